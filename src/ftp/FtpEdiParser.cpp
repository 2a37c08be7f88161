#include "ftp/FtpEdiParser.h"

#include <cstdio>

#include "core/ExtPtrArraySb.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "frame/LogBase.h"
#include "ftp/FtpDirEntries.h"
#include "ftp/FtpListParser.h"
#include "io/VornSysTime.h"
#include "io/vnFileInfo.h"

namespace {

int firstLines(const ExtPtrArraySb& lines, int max)
{
    return lines.getSize() < max ? lines.getSize() : max;
}

bool containsAny(const StringBuffer& line, const char* const* words, int n)
{
    for (int i = 0; i < n; ++i) {
        if (line.containsSubstring(words[i]))
            return true;
    }
    return false;
}

// Object types that mark an AS/400 listing: the GXS test looks for the
// first three, the CWAY test for all four.
const char* const kAs400Types[] = {"*MEM", "*FILE", "*STMF", "*DOC"};

bool isGxsHeader(const StringBuffer& line)
{
    return line.containsSubstring("Filename") && line.containsSubstring("Sender") &&
           line.containsSubstring("Class") && line.containsSubstring("Size");
}

// The first ten characters of a batch's status column, when it has them.
void setBatchFlags(const StringBuffer& flags, vnFileInfo& fi)
{
    if (flags.getSize() < 10)
        return;
    fi.permissions.appendN(flags.getString(), 10);
    fi.permType.setString("batchStatusFlags");
}

}  // namespace

// ---- EDI ----

bool FtpEdiParser::isType_EDI(ExtPtrArraySb& lines, LogBase&)
{
    StringBuffer* first = lines.sbAt(0);
    return first && first->containsSubstring("Control #") && first->containsSubstring("Sender ID");
}

void FtpEdiParser::populateFromEdi(FtpDirEntries& dir, ExtPtrArraySb& lines, LogBase& log, bool trace)
{
    auto read = [&](StringBuffer&, FtpLineFields& f, VornSysTime& t, vnFileInfo& fi) {
        // CONTROL# ... OWNER SIZE MMDD/HHMM NAME
        if (f.count() <= 6)
            return FtpRow::kSkip;
        int mo = 0, d = 0, h = 0, mi = 0;
        if (std::sscanf(f.at(5).getString(), "%02d%02d/%02d%02d", &mo, &d, &h, &mi) == 4) {
            t.m_month = (uint16_t)mo;
            t.m_day = (uint16_t)d;
            FtpListParser::setHourMinute(t, h, mi);
        }
        fi.filename.setString(f.at(6));
        fi.filename.appendChar('.');
        fi.filename.append(f.at(0));
        fi.owner.setString(f.at(3));
        fi.size = FtpListParser::sizeValue(f.at(4));
        fi.knownNotDir = true;
        FtpListParser::traceEntry(log, trace, fi);
        return FtpRow::kTake;
    };
    FtpRowLoop::run(dir, lines, 1, true, log, read);
}

// ---- Connect:Enterprise ----

bool FtpEdiParser::isTypeConnectEnterprise(ExtPtrArraySb& lines, LogBase&)
{
    int n = lines.getSize();
    for (int i = n < 6 ? 0 : n - 5; i < n; ++i) {
        StringBuffer* line = lines.sbAt(i);
        if (line && line->containsSubstring("Total number of batches listed"))
            return true;
    }
    return false;
}

void FtpEdiParser::populateFromConnectEnterprise(FtpDirEntries& dir, ExtPtrArraySb& lines, LogBase& log, bool)
{
    VornSysTime now;
    FtpListParser::startLocalTime(now);
    StringBuffer joined, piece;
    auto read = [&](StringBuffer&, FtpLineFields& f, VornSysTime& t, vnFileInfo& fi) {
        // FLAGS ... OWNER SIZE Mon DD HH:MM|YYYY NAME...
        if (f.count() <= 8)
            return FtpRow::kSkip;
        joined.clear();
        for (int k = 8; k < f.count(); ++k) {
            piece.setString(f.at(k));
            FtpListParser::collapse(piece);
            if (piece.getSize() == 0)
                continue;
            if (joined.getSize())
                joined.appendChar(' ');
            joined.append(piece);
        }
        // Batch names are text of the ANSI code page.
        XString name;
        name.appendAnsi(joined.getString());
        fi.filename.setString(name.getUtf8());
        FtpListParser::setDateTimeOrYear(t, now, f.at(5), f.at(6), f.at(7), log);
        setBatchFlags(f.at(0), fi);
        fi.owner.setString(f.at(3));
        fi.size = FtpListParser::sizeValue(f.at(4));
        fi.knownNotDir = true;
        return FtpRow::kTake;
    };
    FtpRowLoop::run(dir, lines, 0, false, log, read);
}

// ---- GXS ----

bool FtpEdiParser::isType_gxs(ExtPtrArraySb& lines, LogBase& log)
{
    int n = firstLines(lines, 20);
    for (int i = 0; i < n; ++i) {
        StringBuffer* line = lines.sbAt(i);
        if (line && containsAny(*line, kAs400Types, 3)) {
            log.LogInfo("Looks like an AS/400 directory listing...");
            return false;
        }
    }
    return FtpListParser::findLine(lines, isGxsHeader, 5) >= 0;
}

void FtpEdiParser::populateFromGxs(FtpDirEntries& dir, ExtPtrArraySb& lines, LogBase& log, bool)
{
    int header = FtpListParser::findLine(lines, isGxsHeader);
    if (header < 0)
        return;

    auto read = [&](StringBuffer& line, FtpLineFields& f, VornSysTime& t, vnFileInfo& fi) {
        // NAME SENDER GROUP CLASS SIZE YYMMDD HHMMSS
        if (line.beginsWith("250") || f.count() != 7)
            return FtpRow::kSkip;
        int y = 0, mo = 0, d = 0;
        if (std::sscanf(f.at(5).getString(), "%02d%02d%02d", &y, &mo, &d) == 3) {
            if (y < 50)
                y += 2000;
            if (y <= 99)
                y += 1900;
            FtpListParser::setDate(t, y, mo, d);
        }
        FtpListParser::readClock(t, f.at(6), "%02d%02d%02d");
        fi.filename.setString(f.at(0));
        fi.owner.setString(f.at(1));
        fi.group.setString(f.at(2));
        // Zero-padded; leading zeros do not make it octal.
        fi.size = FtpListParser::sizeValue(f.at(4));
        fi.knownNotDir = true;
        return FtpRow::kTake;
    };
    FtpRowLoop::run(dir, lines, header + 1, false, log, read);
}

// ---- CWAY ----

bool FtpEdiParser::isType_cway(ExtPtrArraySb& lines, LogBase& log)
{
    int n = firstLines(lines, 10);
    for (int i = 0; i < n; ++i) {
        StringBuffer* line = lines.sbAt(i);
        if (!line)
            continue;
        if (containsAny(*line, kAs400Types, 4)) {
            log.LogInfo("Looks like an AS/400 directory listing...");
            return false;
        }
        if (line->containsSubstring("MSGKEY") && line->containsSubstring("Sender")) {
            log.LogInfo("Looks like a GXS directory listing...");
            return false;
        }
    }
    FtpLineFields f;
    n = firstLines(lines, 5);
    for (int i = 0; i < n; ++i) {
        StringBuffer* line = lines.sbAt(i);
        if (!line)
            continue;
        FtpListParser::collapse(*line);
        if (!f.split(*line, false))
            return false;
        if (f.count() != 7)
            continue;
        if (!f.at(3).containsChar('.') || f.at(5).countCharOccurances('.') != 2)
            return false;
    }
    return true;
}

void FtpEdiParser::populateFromCway(FtpDirEntries& dir, ExtPtrArraySb& lines, LogBase& log, bool)
{
    auto read = [&](StringBuffer&, FtpLineFields& f, VornSysTime& t, vnFileInfo& fi) {
        // OWNER - SIZE DD.MM YYYY HH.MM.SS NAME
        if (f.count() != 7)
            return FtpRow::kSkip;
        int d = 0, mo = 0;
        if (std::sscanf(f.at(3).getString(), "%02d.%02d", &d, &mo) == 2)
            FtpListParser::setDate(t, f.at(4).intValue(), mo, d);
        FtpListParser::readClock(t, f.at(5), "%02d.%02d.%02d");
        fi.owner.setString(f.at(0));
        fi.size = FtpListParser::sizeValue(f.at(2));
        fi.filename.setString(f.at(6));
        fi.knownNotDir = true;
        return FtpRow::kTake;
    };
    FtpRowLoop::run(dir, lines, 0, false, log, read);
}

// ---- eGateway ----

bool FtpEdiParser::isType_eGateway(ExtPtrArraySb& lines, LogBase&)
{
    FtpLineFields f;
    int n = firstLines(lines, 5);
    for (int i = 0; i < n; ++i) {
        StringBuffer* line = lines.sbAt(i);
        if (!line)
            continue;
        FtpListParser::collapse(*line);
        if (line->beginsWith("226 Transfer") || line->getSize() == 0)
            return true;
        if (!f.split(*line, false))
            return false;
        if (f.count() != 9 || f.at(0).isDecimalNumber() || !f.at(1).isDecimalNumber() ||
            !f.at(3).isDecimalNumber() || !f.at(4).isDecimalNumber() || !f.at(6).isDecimalNumber())
            return false;
    }
    return true;
}

void FtpEdiParser::populateFromEGateway(FtpDirEntries& dir, ExtPtrArraySb& lines, LogBase& log, bool)
{
    auto read = [&](StringBuffer&, FtpLineFields& f, VornSysTime& t, vnFileInfo& fi) {
        // FLAGS - OWNER SIZE - Mon DD HH:MM NAME
        if (f.count() != 9)
            return FtpRow::kSkip;
        FtpListParser::setDate(t, t.m_year, FtpListParser::monthNumber(f.at(5), log), f.at(6).intValue());
        int h = 0, mi = 0;
        if (std::sscanf(f.at(7).getString(), "%02d:%02d", &h, &mi) == 2)
            FtpListParser::setHourMinute(t, h, mi);
        else
            FtpListParser::clearTimeOfDay(t);
        setBatchFlags(f.at(0), fi);
        fi.owner.setString(f.at(2));
        fi.size = FtpListParser::sizeValue(f.at(3));
        fi.filename.setString(f.at(8));
        fi.knownNotDir = true;
        return FtpRow::kTake;
    };
    FtpRowLoop::run(dir, lines, 0, false, log, read);
}

// ---- U1 ----

bool FtpEdiParser::isType_u1(ExtPtrArraySb& lines, LogBase&)
{
    StringBuffer probe;
    int n = firstLines(lines, 4);
    for (int i = 0; i < n; ++i) {
        StringBuffer* line = lines.sbAt(i);
        if (!line)
            continue;
        probe.setString(*line);
        probe.removeCharOccurances(' ');
        probe.trim2();
        if (probe.equals("sizedatetimename"))
            return true;
    }
    return false;
}

void FtpEdiParser::populateFromU1(FtpDirEntries& dir, ExtPtrArraySb& lines, LogBase& log, bool)
{
    auto read = [&](StringBuffer& line, FtpLineFields& f, VornSysTime& t, vnFileInfo& fi) {
        // SIZE Mon-DD-YYYY HH:MM:SS NAME [<DIR>]
        bool isDir = f.count() == 5 && line.containsSubstring("<DIR>");
        if (f.count() != 4 && !isDir)
            return FtpRow::kSkip;
        StringBuffer& name = f.at(3);
        if (f.at(1).countCharOccurances('-') != 2 || f.at(2).countCharOccurances(':') != 2)
            return FtpRow::kSkip;
        // The first entry of a name wins.
        if (name.equals(".") || name.equals("..") || dir.hasDirHashKey(name.getString()))
            return FtpRow::kSkip;
        char mon[4] = {0};
        int d = 0, y = 0;
        if (std::sscanf(f.at(1).getString(), "%3s-%02d-%04d", mon, &d, &y) == 3) {
            StringBuffer monthName(mon);
            FtpListParser::setDate(t, y, FtpListParser::monthNumber(monthName, log), d);
        }
        FtpListParser::readClock(t, f.at(2), "%02d:%02d:%02d");
        fi.filename.setString(name);
        if (isDir) {
            fi.isDirectory = true;
        } else {
            fi.size = FtpListParser::sizeValue(f.at(0));
            fi.knownNotDir = true;
        }
        return FtpRow::kTake;
    };
    FtpRowLoop::run(dir, lines, 0, false, log, read);
}
