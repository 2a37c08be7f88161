#include "mail/Pop3Reply.h"

#include <cstdlib>

#include "email/Email2.h"

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// A decimal number of at most 9 digits at p (so it fits an int).
bool readNumber(const char*& p, long& value)
{
    while (isBlank(*p))
        p++;
    if (*p < '0' || *p > '9')
        return false;
    long v = 0;
    int digits = 0;
    while (*p >= '0' && *p <= '9') {
        if (++digits > 9)
            return false;
        v = v * 10 + (*p - '0');
        p++;
    }
    value = v;
    return true;
}

void skipWord(const char*& p)
{
    while (isBlank(*p))
        p++;
    while (*p && !isBlank(*p) && *p != '\r' && *p != '\n')
        p++;
}

}  // namespace

bool Pop3Reply::isOk(const StringBuffer& line) { return line.beginsWithIgnoreCase("+OK"); }

bool Pop3Reply::parseStat(const StringBuffer& reply, int& count, unsigned& size)
{
    const char* p = reply.getString();
    skipWord(p);
    long c = 0, s = 0;
    if (!readNumber(p, c) || !readNumber(p, s))
        return false;
    count = (int)c;
    size = (unsigned)s;
    return true;
}

template <class F>
void Pop3Reply::eachListingLine(const StringBuffer& text, F f)
{
    const char* p = text.getString();
    const char* end = p + text.getSize();
    StringBuffer line;
    while (p < end) {
        while (p < end && (*p == '\r' || *p == '\n'))
            p++;
        const char* start = p;
        while (p < end && *p != '\r' && *p != '\n')
            p++;
        if (p >= end)
            break;  // a last piece without a line end is not a line
        line.clear();
        line.appendN(start, (unsigned)(p - start));
        line.trim2();
        if (line.getSize() == 0 || line.getSize() > kMaxListingLine || isOk(line) || line.equals("."))
            continue;
        f(line);
    }
}

void Pop3Reply::listingLines(const StringBuffer& text, ExtPtrArraySb& out)
{
    eachListingLine(text, [&](const StringBuffer& line) { out.appendString(line.getString()); });
}

void Pop3Reply::parseList(const StringBuffer& text, ExtIntArray& sizes)
{
    sizes.clear();
    eachListingLine(text, [&](const StringBuffer& line) {
        const char* p = line.getString();
        long num = 0, size = 0;
        if (!readNumber(p, num) || !readNumber(p, size) || num >= kMaxMsgNum)
            return;
        while (sizes.getSize() < num)
            sizes.append(0);
        sizes.setAt((int)num, (int)size);
    });
}

void Pop3Reply::parseUidlListing(const StringBuffer& text, ExtIntArray& nums, DataBuffer& uidls)
{
    eachListingLine(text, [&](const StringBuffer& line) {
        const char* p = line.getString();
        long num = 0;
        if (!readNumber(p, num) || num >= kMaxMsgNum)
            return;
        while (isBlank(*p))
            p++;
        const char* w = p;
        // The UIDL is the first word; text stops at a NUL.
        while (*p && !isBlank(*p))
            p++;
        if (p == w)
            return;
        unsigned before = uidls.getSize();
        if (uidls.append(w, (unsigned)(p - w)) && uidls.appendChar(0) && nums.append((int)num))
            return;
        uidls.shorten(uidls.getSize() - before);
    });
}

bool Pop3Reply::parseListOne(const StringBuffer& reply, int& num, int& size)
{
    const char* p = reply.getString();
    skipWord(p);
    long n = 0, s = 0;
    if (!readNumber(p, n) || !readNumber(p, s))
        return false;
    num = (int)n;
    size = (int)s;
    return true;
}

bool Pop3Reply::parseUidlOne(const StringBuffer& reply, StringBuffer& uidl)
{
    uidl.clear();
    const char* p = reply.getString();
    skipWord(p);
    skipWord(p);
    while (isBlank(*p))
        p++;
    const char* w = p;
    while (*p && *p != '\r' && *p != '\n')
        p++;
    if (p == w)
        return false;
    uidl.appendN(w, (unsigned)(p - w));
    uidl.trim2();
    return uidl.getSize() > 0;
}

void Pop3Reply::tidyRetr(StringBuffer& text)
{
    if (text.endsWith("\r\n\r\n\r\n.\r\n")) {
        text.shorten(9);
        text.append("\r\n.\r\n");
    }
    else if (text.endsWith("\r\n\r\n.\r\n")) {
        text.shorten(7);
        text.append("\r\n.\r\n");
    }
}

bool Pop3Reply::processRawPopMime(StringBuffer& text)
{
    // The same reading as the e-mail objects made from a RETR get.
    return Email2::pop3TextToMime(text);
}
