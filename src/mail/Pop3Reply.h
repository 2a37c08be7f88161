// The readers of POP3 replies (RFC 1939): status lines, STAT, LIST and UIDL
// listings, single LIST n and UIDL n answers, and the tidying of RETR and
// TOP texts. Pure functions of the received text, shared by the engine and
// the fuzz target; every number read is bounded before it indexes a table.
#pragma once

#include "core/DataBuffer.h"
#include "core/ExtIntArray.h"
#include "core/ExtPtrArraySb.h"
#include "core/StringBuffer.h"

class Pop3Reply {
public:
    // Listing lines past this length are ignored (a misbehaving server).
    static constexpr unsigned kMaxListingLine = 360;
    // LIST numbers from here on are ignored.
    static constexpr int kMaxMsgNum = 5000000;

    // "+OK" at the start, compared without case.
    static bool isOk(const StringBuffer& line);
    // STAT: a word, the count and the size; false unless all three read.
    static bool parseStat(const StringBuffer& reply, int& count, unsigned& size);
    // LIST: the size of each listed message at its number (0 for numbers
    // not listed below the highest); the table is replaced.
    static void parseList(const StringBuffer& text, ExtIntArray& sizes);
    // UIDL: each "n uidl" line, in order: the numbers into nums and the
    // UIDLs into uidls, each followed by a NUL (one block for any count).
    static void parseUidlListing(const StringBuffer& text, ExtIntArray& nums, DataBuffer& uidls);
    // "+OK n size": false when two numbers do not follow the first word.
    static bool parseListOne(const StringBuffer& reply, int& num, int& size);
    // "+OK n uidl": the UIDL without the line end; false when nothing follows.
    static bool parseUidlOne(const StringBuffer& reply, StringBuffer& uidl);
    // Two or one empty lines before the closing "." line are dropped.
    static void tidyRetr(StringBuffer& text);
    // Removes the closing "." line and undoes the dot-stuffing, as
    // Email2::pop3TextToMime reads it; false when memory runs out.
    static bool processRawPopMime(StringBuffer& text);
    // The listing lines worth reading: trimmed, without "+OK" lines, the "."
    // line or over-long lines.
    static void listingLines(const StringBuffer& text, ExtPtrArraySb& out);

private:
    // Calls f(line) for each listing line worth reading, as listingLines
    // chooses them, without keeping them.
    template <class F>
    static void eachListingLine(const StringBuffer& text, F f);
};
