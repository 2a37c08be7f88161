// Which message a FETCH response names, among the ones a command asked
// for (RFC 3501 sections 7.4.1 and 7.4.2). A response names its message by
// sequence number, and by UID when it carries the UID item; a server may
// send FETCH responses for other messages at any time, and EXPUNGE
// responses that shift the sequence numbers of the messages after the one
// removed. The matcher keeps the messages asked for as ranges of their
// current sequence numbers (or of UIDs), follows each EXPUNGE, and learns
// the sequence number of a UID from responses that carry both, so that a
// later response naming that message by number alone still reaches it.
#pragma once

#include <cstdint>
#include <map>
#include <unordered_map>
#include <vector>

class ExtIntArray;
class ImapFetchResponse;

class ImapFetchMatcher {
public:
    explicit ImapFetchMatcher(bool byUid) : m_byUid(byUid) {}

    bool byUid() const { return m_byUid; }
    // Asks for lo..hi (sequence numbers or UIDs as the matcher was made).
    void want(uint32_t lo, uint32_t hi);
    void wantIds(const ExtIntArray& ids);
    // The compact set text of a command ("1:5,9,12:*"); false when it is
    // not one.
    bool wantSet(const char* text);

    // An EXPUNGE of sequence number n.
    void expunged(uint32_t n);
    // The id asked for (sequence number as it was asked, or UID) that the
    // response names, or 0 when it names none of them.
    uint32_t match(const ImapFetchResponse& f);

private:
    struct Range {
        uint32_t lo, hi;  // current numbers (or UIDs)
        uint32_t asked;   // the id lo was asked as
    };
    void sortRanges();
    // The id asked for of a current number (or UID), or 0.
    uint32_t askedFor(uint32_t current);

    bool m_byUid;
    bool m_sorted = true;
    // Sorted by lo and disjoint once sortRanges ran.
    std::vector<Range> m_ranges;
    // Sequence numbers learnt for UIDs, both ways.
    std::map<uint32_t, uint32_t> m_bySeq;
    std::unordered_map<uint32_t, uint32_t> m_seqOfUid;
};
