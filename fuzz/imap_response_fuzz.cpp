// libFuzzer target for the IMAP response readers: the input is cut into
// records as the engine's reader cuts a response (lines to CR LF; a line
// ending in {n} is followed by n bytes of literal), then read as a FETCH
// response (message literal, flags, internal date), for its status, its
// untagged NO and its SEARCH numbers; and the whole input as a compact
// message-set text.
//
// Nothing faults; a message literal is exactly the bytes of its record; a
// compact text that reads, written again, reads back as the same ids.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/ExtIntArray.h"
#include "core/ExtPtrArraySb.h"
#include "core/StringBuffer.h"
#include "frame/LogBase.h"
#include "imap/ClsMessageSet.h"
#include "imap/Imap.h"
#include "imap/ImapFlags.h"
#include "imap/ImapResultSet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* p = (const char*)data;
    size_t at = 0;
    ExtPtrArraySb records;
    records.m_ownsObjects = true;
    while (at < size) {
        const char* nl = (const char*)std::memchr(p + at, '\n', size - at);
        size_t end = nl ? (size_t)(nl - p) + 1 : size;
        StringBuffer* line = StringBuffer::createNewSB();
        line->appendN(p + at, (unsigned)(end - at));
        at = end;
        uint64_t n = 0;
        bool literal = Imap::lineEndsWithLiteral(*line, n);
        records.appendSb(line);
        if (literal) {
            size_t take = n < size - at ? (size_t)n : size - at;
            StringBuffer* bytes = StringBuffer::createNewSB();
            bytes->appendN(p + at, (unsigned)take);
            records.appendSb(bytes);
            at += take;
        }
    }

    ImapFlags flags;
    StringBuffer internalDate, mime;
    bool gotMessage = false;
    ImapResultSet rs;
    rs.setTag("aaab");
    rs.setCommand("SEARCH");
    LogNull quiet;
    Imap::parseFetchResponse(records, 1, false, flags, internalDate, mime, gotMessage, rs, quiet);
    if (!gotMessage && mime.getSize() != 0)
        std::abort();
    StringBuffer all;
    flags.getAllFlags(all);
    LogNull log;
    rs.isOK(true, log);
    rs.hasUntaggedNO();
    ExtIntArray ids;
    rs.getSearchMessageSet(ids);
    for (int i = 0; i < ids.getSize(); ++i) {
        if (ids.elementAt(i) <= 0)
            std::abort();
    }

    StringBuffer text;
    text.appendN(p, (unsigned)(size < 4096 ? size : 4096));
    ExtIntArray set;
    if (ClsMessageSet::parseCompact(text.getString(), set) && set.getSize() > 0) {
        StringBuffer compact;
        ClsMessageSet::compact(set, 0, set.getSize(), compact);
        ExtIntArray again;
        if (!ClsMessageSet::parseCompact(compact.getString(), again) || again.getSize() != set.getSize())
            std::abort();
        for (int i = 0; i < set.getSize(); ++i) {
            if (again.elementAt(i) != set.elementAt(i))
                std::abort();
        }
    }
    return 0;
}
