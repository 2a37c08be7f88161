// libFuzzer target for the MIME parser: any bytes as MIME text (byte mode,
// or text mode whose line ends the parser may repair, by the first byte),
// then every walk of the tree: written again and parsed again, its XML form
// written and read back, its structure, HTML body, 7-bit conversion and
// the lookups. Nothing may crash, leak or recurse without bound.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "frame/LogBase.h"
#include "mime/MimeMessage2.h"

namespace {

void written(MimeMessage2& m, DataBuffer& out, LogBase& log)
{
    out.clear();
    m.getMimeTextDb(out, log);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t sel = data[0];
    LogNull log;
    MimeMessage2 m;
    if (sel & 1) {
        StringBuffer text;
        text.appendN(reinterpret_cast<const char*>(data + 1), (unsigned)(size - 1));
        m.loadMimeComplete(text, log, (sel & 2) != 0);
    } else {
        DataBuffer bytes;
        bytes.append(data + 1, (unsigned)(size - 1));
        m.loadMimeCompleteDb(bytes, log);
    }

    DataBuffer first;
    written(m, first, log);
    MimeMessage2 again;
    again.loadMimeCompleteDb(first, log);
    DataBuffer second;
    written(again, second, log);

    StringBuffer structure;
    m.getMimeStructure(0, structure, log);
    m.getHtmlBodyObject(log);
    DataBuffer html;
    m.getHtmlBody(html, log);
    m.containsSignedParts(log);
    m.containsEncryptedParts(log);
    StringBuffer cs;
    m.getAssembledMime8bitCharset(cs);

    if (sel & 4) {
        StringBuffer xml;
        m.getMimeXml(xml, log);
        MimeMessage2* back = MimeMessage2::createMimeFromXml(xml, "mime_message", (sel & 8) != 0, log);
        if (back) {
            DataBuffer fromXml;
            written(*back, fromXml, log);
            delete back;
        }
    }
    if (sel & 16) {
        m.convert8Bit(log);
        m.makeAttachmentFilenamesRelative(log);
        DataBuffer converted;
        written(m, converted, log);
    }
    return 0;
}
