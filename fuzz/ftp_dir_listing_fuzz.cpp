// libFuzzer target for a listing as the FTP engine takes it in: the bytes
// turned into text by the listing charset, cut into lines and read as LIST
// output (through the dialect detectors in their order, each of which may
// trim or collapse the lines the next one sees), MLSD facts or NLST names;
// each entry keeps the bytes of its name beside the name shown. Then every
// entry is read back by index and by name, and asked for as a path. The
// first byte picks the charset, the BSD-4.4 flag, the list pattern and the
// listing command. None may crash, hang or read out of bounds; a name
// shown from a UTF-8 listing is well-formed UTF-8, and a path that goes
// out as listed bytes goes out as bytes that show as that path.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "encoding/Utf.h"
#include "frame/LogBase.h"
#include "ftp/Ftp2.h"
#include "io/VornFileTime.h"
#include "io/VornSysTime.h"

namespace {

bool wellFormed(const StringBuffer& s)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(s.getString());
    return Utf::wellFormedUtf8Prefix(p, s.getSize()) == s.getSize();
}

}  // namespace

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
    static const Ftp2::ListingKind kKinds[4] = {Ftp2::kListLines, Ftp2::kMlsdLines, Ftp2::kNlstLines,
                                               Ftp2::kListLines};
    StringBuffer text;
    engine.readListing(kKinds[(flags >> 5) & 3], bytes, true, log, text);
    bool utf8 = (flags & 3) == 0;
    if (utf8 && !wellFormed(text))
        std::abort();
    engine.m_dirEntriesHere = true;

    int n = engine.getNumFilesAndDirs();
    for (int i = 0; i <= n; ++i) {
        StringBuffer name, perm;
        engine.getFilenameUtf8(i, name);
        if (utf8 && !wellFormed(name))
            std::abort();
        Ftp2::PathArg arg;
        if (engine.pathArg("", name.getString(), "", arg, log) && arg.listed && utf8) {
            StringBuffer shown;
            Utf::appendUtf8Replacing(reinterpret_cast<const unsigned char*>(arg.bytes.getString()),
                                     arg.bytes.getSize(), shown);
            StringBuffer sent;
            Ftp2::remotePathArg(name.getString(), sent);
            if (!shown.equals(sent))
                std::abort();
        }
        (void)engine.entryByName(name.getString(), &log);
        {
            FtpNamedEntryScope named(engine, "d/", i);
            StringBuffer path;
            path.append("d/");
            path.append(name);
            engine.pathArg("", path.getString(), "", arg, log);
        }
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
