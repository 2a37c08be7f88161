// The common FTP listing parsers fed arbitrary listings. The first byte
// picks the parser (Unix, MS-DOS, MLSD or NLST) and, for Unix, the pattern
// and whether the server is BSD 4.4; bit 3 turns the trace log on. Every
// listing must parse without fault into entries that hold together.
#include <cstddef>
#include <cstdint>

#include "core/StringBuffer.h"
#include "frame/LogBase.h"
#include "ftp/FtpDirEntries.h"
#include "ftp/FtpListParser.h"
#include "ftp_listing_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    uint8_t sel = data[0];
    vfuzz::ListingLines lines(data + 1, size - 1);
    FtpDirEntries dir;
    LogNull log;
    log.m_verbose = (sel & 0x10) != 0;
    bool trace = (sel & 0x08) != 0;
    static const char* const kPatterns[] = {"*", "*.txt", "", "a*b*c"};
    switch (sel & 3) {
    case 0: {
        StringBuffer pattern(kPatterns[(sel >> 5) & 3]);
        FtpListParser::populateFromUnix(dir, lines.get(), pattern, (sel & 0x04) != 0, log, trace);
        break;
    }
    case 1:
        lines.trimLongLines();
        FtpListParser::populateFromType1(dir, lines.get(), log, trace);
        break;
    case 2:
        FtpListParser::parseMlsdEntries(dir, lines.get(), log);
        break;
    default:
        FtpListParser::parseNlstEntries(dir, lines.get(), log);
        break;
    }
    vfuzz::checkEntries(dir);
    return 0;
}
