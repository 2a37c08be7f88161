// The OMA DRM content format fed arbitrary bytes: the DCF fields, their
// uintvar lengths and the header text are read, the content decrypted with
// a fixed key, and a loaded DCF is written again and must read back the same.
// Every input must end without a fault.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/DataBuffer.h"
#include "core/XString.h"
#include "frame/LogBase.h"
#include "util/ClsOmaDrm.h"
#include "util/OmaDrm.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    DataBuffer dcf;
    dcf.append(data, static_cast<unsigned>(size));
    OmaDrm::decodeUintvar(dcf);
    ClsOmaDrm* drm = ClsOmaDrm::createNewCls();
    if (!drm)
        return 0;
    XString key, name, value;
    key.setFromUtf8("AAECAwQFBgcICQoLDA0ODw==");
    drm->put_Base64Key(key);
    if (drm->LoadDcfData(dcf)) {
        name.setFromUtf8("Content-Name");
        drm->GetHeaderField(name, value);
        DataBuffer plain;
        drm->get_DecryptedData(plain);
        LogNull log;
        DataBuffer again;
        if (drm->engine().writeDcf2(again, log)) {
            OmaDrm back;
            const OmaDrm& e = drm->engine();
            auto same = [](const StringBuffer& a, const StringBuffer& b) {
                return a.getSize() == b.getSize() && std::memcmp(a.getString(), b.getString(), a.getSize()) == 0;
            };
            if (!back.loadDcf2(again, log) || !back.m_encrypted.equals(e.m_encrypted) || !back.m_iv.equals(e.m_iv) ||
                !same(back.m_headers, e.m_headers) || !same(back.m_contentType, e.m_contentType) ||
                !same(back.m_contentUri, e.m_contentUri))
                std::abort();
        }
    }
    drm->deleteSelf();
    return 0;
}
