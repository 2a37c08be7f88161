#include "ftp/FtpMainframeParser.h"

#include <climits>
#include <cstdio>
#include <cstring>

#include "core/ExtPtrArraySb.h"
#include "core/StringBuffer.h"
#include "frame/LogBase.h"
#include "ftp/FtpDirEntries.h"
#include "ftp/FtpListParser.h"
#include "io/VornSysTime.h"
#include "io/vnFileInfo.h"

namespace {

bool containsAll(const StringBuffer& line, const char* const* words, int n)
{
    for (int i = 0; i < n; ++i) {
        if (!line.containsSubstring(words[i]))
            return false;
    }
    return true;
}

bool enclosedIn(const StringBuffer& field, char open, char close)
{
    return field.getSize() >= 2 && field.charAt(0) == open && field.lastChar() == close;
}

// Fields of a trimmed line whose white space runs are single spaces.
unsigned fieldsOfCollapsed(const StringBuffer& line)
{
    return line.getSize() == 0 ? 0 : line.countCharOccurances(' ') + 1;
}

// The owner column of an OpenVMS line, "[GROUP,USER]". Servers cut a long
// one short, closing bracket and all ("[AP_HTTPD,APACHE$WWW"), so only the
// opening bracket is required.
bool isVmsOwner(const StringBuffer& field)
{
    return field.getSize() >= 2 && field.charAt(0) == '[';
}

// An OpenVMS directory line: NAME.EXT;VERSION used/allocated DD-MMM-YYYY
// HH:MM[:SS] [OWNER] (PROTECTION).
bool isVmsEntry(FtpLineFields& f)
{
    return f.count() == 6 && f.at(0).containsChar('.') && f.at(0).containsChar(';') && isVmsOwner(f.at(4)) &&
           enclosedIn(f.at(5), '(', ')');
}

// Case-insensitive search in p..end (not NUL-terminated).
bool rangeContainsNoCase(const char* p, const char* end, const char* word)
{
    StringBuffer seg;
    seg.appendN(p, (unsigned)(end - p));
    return seg.containsSubstringNoCase(word);
}

// Blocks of 512 bytes, saturating instead of overflowing.
long long vmsBlocksToBytes(const StringBuffer& blocks)
{
    long long n = FtpListParser::sizeValue(blocks);
    return n > LLONG_MAX / 512 ? LLONG_MAX : n * 512;
}

// One entry of the assembled OpenVMS text; null when it is to be skipped,
// with the reason in why.
vnFileInfo* vmsEntry(StringBuffer& text, const VornSysTime& now, LogBase& log, const char*& why)
{
    FtpLineFields f;
    why = nullptr;
    if (!f.split(text, false) || f.count() != 6) {
        why = "Not enough fields.";
        return nullptr;
    }
    if (!f.at(0).containsChar('.') || !f.at(0).containsChar(';')) {
        why = "Field 0 missing required chars.";
        return nullptr;
    }
    if (!isVmsOwner(f.at(4)) || !enclosedIn(f.at(5), '(', ')')) {
        why = "Missing requirements (1)";
        return nullptr;
    }
    VornSysTime t;
    t.copyFrom(now);
    StringBuffer clock(f.at(3));
    if (clock.countCharOccurances(':') == 1) {
        clock.append(":00");
        t.m_secondsKnown = false;
    }
    FtpLineFields dateParts, clockParts;
    if (!dateParts.split(f.at(2), false, '-') || !clockParts.split(clock, false, ':') || dateParts.count() != 3 ||
        clockParts.count() != 3) {
        why = "Missing requirements (2)";
        return nullptr;
    }
    FtpListParser::setDate(t, dateParts.at(2).intValue(), FtpListParser::monthNumber(dateParts.at(1), log),
                           dateParts.at(0).intValue());
    FtpListParser::setClock(t, clockParts.at(0).intValue(), clockParts.at(1).intValue(), clockParts.at(2).intValue());

    vnFileInfo* fi = FtpListParser::newEntry(log);
    if (!fi)
        return nullptr;
    // used/allocated blocks: the allocation is what the file takes.
    StringBuffer blocks(f.at(1));
    const char* slash = std::strchr(blocks.getString(), '/');
    if (slash)
        blocks.setString(slash + 1);
    fi->size = vmsBlocksToBytes(blocks);
    fi->owner.setString(f.at(4));
    fi->permType.setString("openvms");
    fi->permType.append(f.at(5));
    fi->filename.setString(f.at(0));
    bool isDir = fi->filename.endsWith(".DIR") || fi->filename.containsSubstring(".DIR;");
    fi->isDirectory = isDir;
    fi->knownNotDir = !isDir;
    FtpListParser::storeTimes(t, *fi);
    return fi;
}

}  // namespace

// ---- MVS ----

bool FtpMainframeParser::isType_MVS(ExtPtrArraySb& lines, LogBase&)
{
    static const char* const kColumns[] = {"Recfm", "Lrecl", "BlkSz", "Dsorg", "Dsname"};
    StringBuffer* first = lines.sbAt(0);
    return first && first->beginsWith("Volume Unit") && containsAll(*first, kColumns, 5);
}

void FtpMainframeParser::populateFromMvs(FtpDirEntries& dir, ExtPtrArraySb& lines, LogBase& log, bool trace)
{
    auto read = [&](StringBuffer& line, FtpLineFields& f, VornSysTime& t, vnFileInfo& fi) {
        // A second header starts the listing of another volume set.
        if (line.beginsWith("Volume Unit"))
            return FtpRow::kStop;
        // Volume Unit Referred Ext Used Recfm Lrecl BlkSz Dsorg Dsname. Ext
        // and Used touch when Used fills its column ("115807"), so the
        // columns after Referred are read from the line's end.
        int n = f.count();
        if (line.beginsWith("Migrated") || n < 9)
            return FtpRow::kSkip;
        int y = 0, m = 0, d = 0;
        if (std::sscanf(f.at(2).getString(), "%04d/%02d/%02d", &y, &m, &d) == 3) {
            FtpListParser::setDate(t, y, m, d);
            FtpListParser::clearTimeOfDay(t);
        }
        fi.size = FtpListParser::sizeValue(f.at(n - 3));
        fi.filename.setString(f.at(n - 1));
        // A partitioned data set (PO, or PO-E for a PDSE) holds members:
        // it is listed, and entered, as a directory.
        const StringBuffer& dsorg = f.at(n - 2);
        bool partitioned = dsorg.equals("PO") || dsorg.equals("PO-E");
        fi.isDirectory = partitioned;
        fi.knownNotDir = !partitioned;
        FtpListParser::traceEntry(log, trace, fi);
        return FtpRow::kTake;
    };
    FtpRowLoop::run(dir, lines, 1, true, log, read);
}

// ---- MVS z/OS (JES spool) ----

bool FtpMainframeParser::isType_MVS_Z_OS(ExtPtrArraySb& lines, LogBase&)
{
    StringBuffer* first = lines.sbAt(0);
    return first && first->containsSubstring(" CT=") && first->containsSubstring(" BID=");
}

void FtpMainframeParser::populateFromMvs_Z_OS(FtpDirEntries& dir, ExtPtrArraySb& lines, LogBase& log, bool trace)
{
    auto read = [&](StringBuffer& line, FtpLineFields& f, VornSysTime& t, vnFileInfo& fi) {
        if (!line.containsSubstring("BID=") || !line.containsSubstring("CT="))
            return FtpRow::kSkip;
        if (line.beginsWith("226 List complete"))
            return FtpRow::kStop;
        StringBuffer& name = fi.filename;
        name.setString(f.at(3));
        name.replaceFirstOccurance("BID=", "");
        // The name ends in .YYMMDDHHMMSS, the time the batch was made.
        const char* dot = name.getSize() >= 13 ? name.findLastChar('.') : nullptr;
        int yy = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
        if (dot && std::sscanf(dot + 1, "%02d%02d%02d%02d%02d%02d", &yy, &mo, &d, &h, &mi, &s) == 6) {
            FtpListParser::setDate(t, 2000 + yy, mo, d);
            FtpListParser::setClock(t, h, mi, s);
        }
        fi.knownNotDir = true;
        FtpListParser::traceEntry(log, trace, fi);
        return FtpRow::kTake;
    };
    FtpRowLoop::run(dir, lines, 1, true, log, read);
}

// ---- AS/400 ----

namespace {

// The layout of an AS/400 line by where its object type (*FILE, *STMF, ...)
// stands: 6 for OWNER SIZE DATE TIME TYPE NAME, 5 for OWNER DATE TIME TYPE
// NAME, 3 for OWNER TYPE NAME, whatever blanks the name holds; the field
// count for a line without a type column where one of those has it.
int as400Form(FtpLineFields& f)
{
    int count = f.count();
    if (count >= 6 && f.at(4).charAt(0) == '*')
        return 6;
    if (count >= 5 && f.at(3).charAt(0) == '*')
        return 5;
    if (count >= 3 && f.at(1).charAt(0) == '*')
        return 3;
    return count;
}

}  // namespace

bool FtpMainframeParser::isType_as400(ExtPtrArraySb& lines, LogBase&)
{
    FtpLineFields f;
    int n = lines.getSize() < 5 ? lines.getSize() : 5;
    for (int i = 0; i < n; ++i) {
        StringBuffer* line = lines.sbAt(i);
        if (!line)
            continue;
        FtpListParser::collapse(*line);
        if (line->beginsWith("250"))
            continue;
        if (!f.split(*line, false))
            return false;
        switch (as400Form(f)) {
        case 0:
            continue;
        case 3:
            // OWNER *MEM LIB/FILE.MBR(MEMBER)
            if (f.at(1).equals("*MEM"))
                continue;
            return false;
        case 5:
            if (line->containsSubstring("*DOC"))
                return true;
            continue;
        case 6:
            if (line->containsSubstring("*STMF"))
                return true;
            if ((f.at(2).containsChar('/') || f.at(2).containsChar('.')) && f.at(3).containsChar(':'))
                continue;
            return false;
        default:
            return false;
        }
    }
    return true;
}

void FtpMainframeParser::populateFromAs400(FtpDirEntries& dir, ExtPtrArraySb& lines, LogBase& log, bool trace)
{
    bool seen250 = false;
    auto read = [&](StringBuffer& line, FtpLineFields& f, VornSysTime& t, vnFileInfo& fi) {
        if (!seen250 && line.beginsWith("250 ")) {
            seen250 = true;
            return FtpRow::kSkip;
        }
        // OWNER SIZE DATE TIME TYPE NAME; without the size; or
        // OWNER TYPE NAME for a member. The name is the rest of the line.
        int form = as400Form(f);
        int sizeAt, dateAt, timeAt, typeAt, nameAt;
        if (form == 6) {
            sizeAt = 1, dateAt = 2, timeAt = 3, typeAt = 4, nameAt = 5;
        } else if (form == 5) {
            sizeAt = 0, dateAt = 1, timeAt = 2, typeAt = 3, nameAt = 4;
        } else if (form == 3) {
            sizeAt = dateAt = timeAt = -1, typeAt = 1, nameAt = 2;
        } else {
            return FtpRow::kSkip;
        }
        if (f.at(nameAt).getSize() == 0)
            return FtpRow::kSkip;
        if (form != 3 && (f.at(sizeAt).getSize() == 0 || f.at(dateAt).getSize() == 0 || f.at(timeAt).getSize() == 0))
            return FtpRow::kSkip;

        if (dateAt >= 0) {
            const StringBuffer& date = f.at(dateAt);
            int a = 0, b = 0, y = 0;
            bool slashes = date.containsChar('/');
            if (std::sscanf(date.getString(), slashes ? "%d/%d/%d" : "%d.%d.%d", &a, &b, &y) == 3) {
                if (y < 50)
                    y += 2000;
                if (y <= 99)
                    y += 1900;
                // MM/DD/YY, or DD.MM.YY
                FtpListParser::setDate(t, y, slashes ? a : b, slashes ? b : a);
            }
        }
        if (timeAt >= 0)
            FtpListParser::readClock(t, f.at(timeAt), "%d:%d:%d");
        else
            FtpListParser::clearTimeOfDay(t);

        fi.owner.setString(f.at(0));
        if (sizeAt >= 0)
            fi.size = FtpListParser::sizeValue(f.at(sizeAt));
        f.restFrom(line, nameAt, fi.filename);
        // An IFS directory; libraries, files and members are listed as
        // files.
        bool isDir = f.at(typeAt).equals("*DIR");
        fi.isDirectory = isDir;
        fi.knownNotDir = !isDir;
        if (trace) {
            log.LogDataInt64("fileSize", fi.size);
            log.LogDataSb("filename", fi.filename);
        }
        return FtpRow::kTake;
    };
    FtpRowLoop::run(dir, lines, 0, false, log, read);
}

// ---- OpenVMS ----

bool FtpMainframeParser::isType_openVms(ExtPtrArraySb& lines, LogBase&)
{
    FtpLineFields f;
    StringBuffer joined;
    int n = lines.getSize();
    for (int i = 0; i < n; ++i) {
        StringBuffer* line = lines.sbAt(i);
        if (!line)
            continue;
        FtpListParser::collapse(*line);
        if (!f.split(*line, false))
            return false;
        // A long name stands alone, its columns on the next line.
        if (f.count() == 1 && i + 1 < n && f.at(0).containsChar('.') && f.at(0).containsChar(';')) {
            joined.setString(f.at(0));
            joined.appendChar(' ');
            StringBuffer* next = lines.sbAt(i + 1);
            if (next)
                joined.append(*next);
            FtpListParser::collapse(joined);
            ++i;
            if (!f.split(joined, false))
                return false;
        }
        if (isVmsEntry(f))
            return true;
    }
    return false;
}

void FtpMainframeParser::populateFromOpenVMS(FtpDirEntries& dir, ExtPtrArraySb& lines, LogBase& log, bool trace)
{
    VornSysTime now;
    FtpListParser::startLocalTime(now);

    // First pass: one entry per line of the assembly text. A line of more
    // than five fields is an entry of its own; shorter ones (a long name,
    // the columns wrapped after it) are joined until they make one.
    StringBuffer assembly, pending;
    unsigned pendingSpaces = 0;
    int n = lines.getSize();
    for (int i = 0; i < n; ++i) {
        StringBuffer* line = lines.sbAt(i);
        if (!line)
            continue;
        FtpListParser::collapse(*line);
        if (line->beginsWith("Directory ") || line->beginsWith("Total of "))
            continue;
        unsigned spaces = line->countCharOccurances(' ');
        if (fieldsOfCollapsed(*line) > 5) {
            assembly.append(*line);
            assembly.appendChar('\n');
            pending.clear();
            continue;
        }
        if (pending.getSize() == 0) {
            pending.setString(*line);
            pending.appendChar(' ');
            pendingSpaces = spaces + 1;
            continue;
        }
        // Joined without a blank between; the field count is kept as a
        // running count of blanks, as the joined text has no runs of them.
        pending.append(*line);
        pendingSpaces += spaces;
        pendingSpaces -= (unsigned)pending.trim2();
        unsigned fields = pending.getSize() == 0 ? 0 : pendingSpaces + 1;
        if (fields > 5) {
            assembly.append(pending);
            assembly.appendChar('\n');
            pending.clear();
        }
    }

    // Second pass: each entry ends at its protection's ')'. A line end
    // before it separates entries, unless the entry wraps over exactly that
    // one line end; text of a "No privilege" line is dropped. The next ')'
    // and line end are kept from one round to the next, so the pass is
    // linear in the text.
    const char* text = assembly.getString();
    const char* end = text + assembly.getSize();
    const char* p = text;
    const char* paren = nullptr;
    const char* lf = nullptr;
    StringBuffer entryText;
    for (;;) {
        if (!paren || paren < p)
            paren = (const char*)std::memchr(p, ')', (size_t)(end - p));
        if (!paren)
            return;
        if (!lf || lf < p)
            lf = (const char*)std::memchr(p, '\n', (size_t)(end - p));
        if (lf && lf < paren) {
            if (rangeContainsNoCase(p, lf, "No privilege")) {
                p = lf + 1;
                continue;
            }
            const char* nextLf = (const char*)std::memchr(lf + 1, '\n', (size_t)(end - lf - 1));
            if (!nextLf || nextLf < paren) {
                p = lf + 1;
                lf = nextLf;
                continue;
            }
        }
        entryText.clear();
        entryText.appendN(p, (unsigned)(paren - p + 1));
        p = paren + 1;
        FtpListParser::collapse(entryText);

        LogContextExitor ctx(log, "line", trace);
        if (trace)
            log.LogDataSb("line", entryText);
        const char* why = nullptr;
        vnFileInfo* fi = vmsEntry(entryText, now, log, why);
        if (!fi) {
            if (!why)
                return;  // out of memory
            if (trace)
                log.LogError(why);
            continue;
        }
        if (trace) {
            log.LogDataInt64("fileSize", fi->size);
            log.LogDataSb("filename", fi->filename);
            log.LogInfo("OK");
        }
        if (!dir.addEntry(fi))
            return;
    }
}

// ---- Netware ----

bool FtpMainframeParser::isType_netware(ExtPtrArraySb& lines, LogBase&)
{
    int n = lines.getSize();
    for (int i = 0; i < n; ++i) {
        StringBuffer* line = lines.sbAt(i);
        if (!line)
            continue;
        line->trim2();
        if (line->getSize() >= 12 && (line->beginsWith("d [") || line->beginsWith("- [")) && line->charAt(11) == ']')
            return true;
    }
    return false;
}

void FtpMainframeParser::populateFromNetware(FtpDirEntries& dir, ExtPtrArraySb& lines, LogBase& log, bool)
{
    VornSysTime now;
    FtpListParser::startLocalTime(now);
    StringBuffer rights, owner, size, month, day, timeOrYear, name;
    int n = lines.getSize();
    for (int i = 0; i < n; ++i) {
        StringBuffer* sb = lines.sbAt(i);
        if (!sb)
            continue;
        // d [RWCEAFMS] owner size Mon DD HH:MM|YYYY name
        const StringBuffer& line = *sb;
        if (line.getSize() < 12 || line.charAt(1) != ' ' || line.charAt(2) != '[')
            continue;
        const char* close = std::strchr(line.getString() + 3, ']');
        if (!close)
            continue;
        rights.clear();
        rights.appendN(line.getString() + 3, (unsigned)(close - line.getString() - 3));
        FtpColumnReader r(line, (unsigned)(close - line.getString() + 1));
        if (!r.skip(false) || !r.column(owner, true) || !r.skip(true) || !r.column(size, true) || !r.skip(false) ||
            !r.column(month, false) || !r.skip(false) || !r.column(day, false) || !r.skip(false) ||
            !r.column(timeOrYear, true) || !r.skip(true))
            continue;
        r.rest(name);

        VornSysTime t;
        t.copyFrom(now);
        FtpListParser::setDateTimeOrYear(t, now, month, day, timeOrYear, log);
        vnFileInfo* fi = FtpListParser::newEntry(log);
        if (!fi)
            return;
        fi->owner.setString(owner);
        fi->permType.setString("netware");
        fi->permissions.setString(rights);
        fi->size = FtpListParser::sizeValue(size);
        fi->filename.setString(name);
        bool isDir = line.charAt(0) == 'd';
        fi->isDirectory = isDir;
        fi->knownNotDir = !isDir;
        FtpListParser::storeTimes(t, *fi);
        if (!dir.addEntry(fi))
            return;
    }
}

// ---- NonStop (Tandem) ----

namespace {

bool isNonStopHeader(const StringBuffer& line)
{
    // File Code EOF Last Modification Owner RWEP
    return line.beginsWith("File") && line.endsWith("RWEP");
}

}  // namespace

bool FtpMainframeParser::isTypeNonStopTandem(ExtPtrArraySb& lines, LogBase& log)
{
    int n = lines.getSize() < 4 ? lines.getSize() : 4;
    for (int i = 0; i < n; ++i) {
        StringBuffer* line = lines.sbAt(i);
        if (!line)
            continue;
        log.LogBracketed("line", line->getString());
        if (isNonStopHeader(*line))
            return true;
    }
    return false;
}

void FtpMainframeParser::populateFromNonStopTandem(FtpDirEntries& dir, ExtPtrArraySb& lines, LogBase& log, bool)
{
    int header = FtpListParser::findLine(lines, isNonStopHeader);
    if (header < 0)
        return;

    auto read = [&](StringBuffer&, FtpLineFields& f, VornSysTime& t, vnFileInfo& fi) {
        // NAME CODE EOF DD-Mon-YY HH:MM:SS OWNER RWEP
        if (f.count() < 5)
            return FtpRow::kSkip;
        StringBuffer& name = f.at(0);
        StringBuffer& date = f.at(3);
        StringBuffer& clock = f.at(4);
        if (date.countCharOccurances('-') != 2 || clock.countCharOccurances(':') != 2)
            return FtpRow::kSkip;
        // The first entry of a name wins.
        if (name.equals(".") || name.equals("..") || dir.hasDirHashKey(name.getString()))
            return FtpRow::kSkip;
        int d = 0, yy = 0;
        char mon[4] = {0};
        if (std::sscanf(date.getString(), "%02d-%3s-%02d", &d, mon, &yy) == 3) {
            StringBuffer monthName(mon);
            FtpListParser::setDate(t, yy <= 50 ? 2000 + yy : 1900 + yy, FtpListParser::monthNumber(monthName, log), d);
        }
        FtpListParser::readClock(t, clock, "%02d:%02d:%02d");
        fi.filename.setString(name);
        fi.knownNotDir = true;
        return FtpRow::kTake;
    };
    FtpRowLoop::run(dir, lines, header + 1, false, log, read);
}
