// libFuzzer target for the IMAP response reader: the input is cut into
// records as the engine's reader cuts a response (lines to CR LF; a line
// ending in {n} is followed by n bytes of literal), then read as the
// client reads answers: every FETCH response matched to the messages a
// command asked for (by sequence number and by UID, across EXPUNGEs), the
// message of one FETCH, BODYSTRUCTUREs, the tagged status, untagged NO,
// SEARCH numbers, IDLE updates and every value of every response; and the
// whole input as a compact message-set text.
//
// Nothing faults or runs without end; every FETCH response given to a
// message names that message: its sequence number (after the EXPUNGEs
// before it) or its UID, or a number a response with that UID named, as a
// plain model of the rules finds them; a part number is the dot-separated
// numbers of its path and an attachment names one of the parts; a compact
// text that reads, written again, reads back as the same ids.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <set>
#include <vector>

#include "core/ExtIntArray.h"
#include "core/ExtPtrArraySb.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "frame/LogBase.h"
#include "imap/ClsMessageSet.h"
#include "imap/Imap.h"
#include "imap/ImapFetchMatcher.h"
#include "imap/ImapFetchResponse.h"
#include "imap/ImapFlags.h"
#include "imap/ImapMsgSummary.h"
#include "imap/ImapReader.h"
#include "imap/ImapResponse.h"
#include "imap/ImapResultSet.h"

namespace {

// The messages a command asked for, followed the plain way: each asked
// sequence number's current number, renumbered at each EXPUNGE, and the
// sequence numbers responses with a UID named.
struct Model {
    bool byUid;
    std::vector<uint32_t> asked, current;
    std::set<uint32_t> uids;
    std::vector<std::pair<uint32_t, uint32_t>> learnt;  // (sequence number, UID)

    void expunge(uint32_t n)
    {
        if (n == 0)
            return;
        for (uint32_t& c : current) {
            if (c == n)
                c = 0;
            else if (c > n)
                --c;
        }
        std::vector<std::pair<uint32_t, uint32_t>> kept;
        for (auto& l : learnt) {
            if (l.first != n)
                kept.push_back({l.first > n ? l.first - 1 : l.first, l.second});
        }
        learnt.swap(kept);
    }
    uint32_t match(const ImapFetchResponse& f)
    {
        if (!byUid) {
            for (size_t i = 0; i < current.size(); ++i) {
                if (current[i] && current[i] == f.seqNum)
                    return asked[i];
            }
            return 0;
        }
        uint32_t uid = 0;
        if (f.hasUid) {
            uid = f.uid;
            std::vector<std::pair<uint32_t, uint32_t>> kept;
            for (auto& l : learnt) {
                if (l.first != f.seqNum && l.second != uid)
                    kept.push_back(l);
            }
            learnt.swap(kept);
            if (f.seqNum)
                learnt.push_back({f.seqNum, uid});
        } else {
            for (auto& l : learnt) {
                if (l.first == f.seqNum)
                    uid = l.second;
            }
        }
        return uids.count(uid) ? uid : 0;
    }
};

struct Given {
    uint32_t id, seqNum, uid;
    bool hasUid;
    bool operator==(const Given& o) const
    {
        return id == o.id && seqNum == o.seqNum && uid == o.uid && hasUid == o.hasUid;
    }
};

// Each response with a reader standing after its head.
void eachResponse(const ExtPtrArraySb& records,
                  const std::function<void(const ImapResponse&, ImapReader&, ImapHead&)>& fn)
{
    int index = 0;
    ImapResponse r;
    while (ImapResponse::cut(records, index, r)) {
        ImapReader rd(r);
        ImapHead head;
        rd.head(head);
        fn(r, rd, head);
    }
}

void checkMatching(const ExtPtrArraySb& records, bool byUid, const char* set, LogBase& log)
{
    Model model{byUid, {}, {}, {}, {}};
    ExtIntArray ids;
    if (!ClsMessageSet::parseCompact(set, ids))
        std::abort();
    for (int i = 0; i < ids.getSize(); ++i) {
        model.asked.push_back((uint32_t)ids.elementAt(i));
        model.uids.insert((uint32_t)ids.elementAt(i));
    }
    model.current = model.asked;
    std::vector<Given> expected, given;
    eachResponse(records, [&](const ImapResponse&, ImapReader& rd, ImapHead& head) {
        if (!rd.ok() || head.kind != ImapHead::Untagged || !head.numbered)
            return;
        if (head.is("EXPUNGE") && rd.atEnd()) {
            model.expunge(head.number);
        } else if (head.is("FETCH")) {
            ImapFetchResponse f;
            if (!ImapFetchResponse::read(rd, head.number, f, false, false, log))
                return;
            if (uint32_t id = model.match(f))
                expected.push_back({id, f.seqNum, f.uid, f.hasUid});
        }
    });
    ImapFetchMatcher matcher(byUid);
    if (!matcher.wantSet(set))
        std::abort();
    ImapResultSet::readFetches(records, matcher, false, false, log, [&](uint32_t id, ImapFetchResponse& f) {
        // A response that carries a UID names that message and no other.
        if (byUid && f.hasUid && id != f.uid)
            std::abort();
        given.push_back({id, f.seqNum, f.uid, f.hasUid});
    });
    if (!(given == expected))
        std::abort();
}

void checkStructures(const ExtPtrArraySb& records, LogBase& log)
{
    eachResponse(records, [&](const ImapResponse&, ImapReader& rd, ImapHead& head) {
        if (!rd.ok() || !head.numbered || !head.is("FETCH"))
            return;
        ImapFetchResponse f;
        ImapFetchResponse::read(rd, head.number, f, true, false, log);
        if (!f.structure)
            return;
        ImapMsgSummary& s = *f.structure;
        for (int i = 0; i < s.numAttachments(); ++i) {
            ImapAttachment* a = s.attachmentAt(i);
            if (!a || !s.findMsgPart(a->partNumber.getString()))
                std::abort();
        }
        for (int i = 0; i < s.numParts(); ++i) {
            for (const char* p = s.partAt(i)->partNumber.getString(); *p; ++p) {
                if (!((*p >= '0' && *p <= '9') || *p == '.'))
                    std::abort();
            }
        }
    });
}

// Every response read value by value to its end: each step either reads
// something or stops the reader.
void walkValues(const ExtPtrArraySb& records, LogBase& log)
{
    eachResponse(records, [&](const ImapResponse& r, ImapReader& rd, ImapHead&) {
        for (unsigned steps = 0; rd.ok() && !rd.atEnd(); ++steps) {
            rd.skipSpaces();
            if (!rd.atEnd())
                rd.skipValue();
            if (steps > 1000000)
                std::abort();
        }
        XString xml;
        Imap::parseAddIdleResponse(r, xml, log);
    });
}

}  // namespace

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
    LogNull log;

    checkMatching(records, false, "1:4,7,9:10", log);
    checkMatching(records, true, "5,10:12,1000", log);
    checkStructures(records, log);
    walkValues(records, log);

    ImapResultSet rs;
    rs.setTag("aaab");
    rs.setCommand("SEARCH");
    for (int i = 0; i < records.getSize(); ++i)
        rs.getArray2().appendString(records.strAt(i));
    rs.isOK(true, log);
    rs.hasUntaggedNO();
    ExtIntArray found;
    rs.getSearchMessageSet(found);
    for (int i = 0; i < found.getSize(); ++i) {
        if (found.elementAt(i) <= 0)
            std::abort();
    }
    StringBuffer code;
    rs.responseCode("UIDNEXT", code);

    // The message of FETCH 1, its literal moved out of its record.
    ImapFlags flags;
    StringBuffer internalDate, mime;
    bool gotMessage = false;
    ImapResultSet fetched;
    Imap::parseFetchResponse(records, 1, false, flags, internalDate, mime, gotMessage, fetched, log);
    if (!gotMessage && mime.getSize() != 0)
        std::abort();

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
