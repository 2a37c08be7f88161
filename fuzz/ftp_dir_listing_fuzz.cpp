// libFuzzer target for a LIST reply as the FTP engine takes it in: the
// bytes turned into UTF-8 by the listing charset, cut into lines and run
// through the dialect detectors in their order (each may trim or collapse
// the lines the next one sees) into the parser they choose; then every
// entry is read back by index and by name. The first byte picks the
// charset, the BSD-4.4 flag and the list pattern. None may crash, hang or
// read out of bounds.
#include <cstddef>
#include <cstdint>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "frame/LogBase.h"
#include "ftp/Ftp2.h"
#include "io/VornFileTime.h"
#include "io/VornSysTime.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (1u << 16))
        return 0;
    const uint8_t flags = data[0];
    ++data;
    --size;
    static const char* const kCharsets[4] = {"utf-8", "ansi", "windows-1252", "shift_jis"};
    static const char* const kPatterns[4] = {"*", "*.txt", "a*", "[x]"};
    Ftp2 engine;
    engine.m_dirListingCharset.setString(kCharsets[flags & 3]);
    engine.m_systIsBsd44 = (flags & 4) != 0;
    engine.m_listPattern.setString(kPatterns[(flags >> 3) & 3]);
    LogNull log;

    DataBuffer bytes;
    bytes.append(data, (unsigned)size);
    // NUL bytes become blanks before the text is decoded, as in a fetch.
    unsigned char* p = bytes.getData2();
    for (unsigned i = 0; p && i < bytes.getSize(); ++i)
        if (p[i] == 0)
            p[i] = ' ';
    StringBuffer text;
    engine.listingBytesToUtf8(bytes, text);
    engine.testParse(text.getString(), log);

    int n = engine.getNumFilesAndDirs();
    for (int i = 0; i <= n; ++i) {
        StringBuffer name, perm;
        engine.getFilenameUtf8(i, name);
        engine.getPermissions(i, perm);
        (void)engine.getFileSize64(i);
        (void)engine.isSymbolicLink(i, log);
        VornFileTime ft;
        VornSysTime st;
        for (int which = 0; which < 3; ++which) {
            engine.getEntryGmtTime(i, which, ft);
            engine.getEntryLocalSysTime(i, which, st);
        }
        (void)engine.getFileSizeByName64Utf8(name.getString());
        (void)engine.findFilenameUtf8(name.getString(), false);
    }
    return 0;
}
