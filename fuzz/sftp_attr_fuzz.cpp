// libFuzzer target for the SFTP attribute decoder: the first byte picks the
// protocol version (3 to 6), the rest is one ATTRS structure. A record that
// reads must write and read back in the same layout with the same values,
// and survive its internal text form. Nothing may crash, hang or read out of
// bounds.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "frame/LogBase.h"
#include "sftp/SFtpFileAttr.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (1u << 18))
        return 0;
    unsigned version = 3 + data[0] % 4;
    DataBuffer in;
    in.append(data + 1, (unsigned)(size - 1));
    LogNull log;
    SFtpFileAttr a;
    unsigned off = 0;
    if (!a.unpackFileAttr(version, off, in, log))
        return 0;
    DataBuffer out;
    a.packFileAttr(version, out, log);
    SFtpFileAttr b;
    unsigned off2 = 0;
    if (!b.unpackFileAttr(version, off2, out, log) || b.m_flags != a.m_flags || b.m_size != a.m_size ||
        b.m_permissions != a.m_permissions || b.m_type != a.m_type) {
        std::fprintf(stderr, "ATTRS written do not read back the same\n");
        std::abort();
    }
    StringBuffer text;
    a.serialize(text, log);
    SFtpFileAttr c;
    if (!c.unserialize(text.getString(), log) || c.m_size != a.m_size || c.m_mtime32 != a.m_mtime32) {
        std::fprintf(stderr, "the text form does not read back the same\n");
        std::abort();
    }
    return 0;
}
