// Character counts of a UTF-16 text by script, and the charset those counts
// suggest for sending it.
#pragma once

class _vnCharset;
class LogBase;

class UnicodeInfo {
public:
    static constexpr int kNumCounters = 27;

    UnicodeInfo();
    virtual ~UnicodeInfo();

    // Counts numUnits little-endian UTF-16 units. A surrogate pair counts
    // once, as "other".
    void ExamineUnicode(const unsigned char* p, int numUnits);
    unsigned int GetCount(int index) const;
    // Sets out to the suggested charset, or clears it for plain ASCII.
    void SuggestCharset(_vnCharset& out, const char* preferredCharset, LogBase& log, bool verbose);

    unsigned int numUnits;
    unsigned int m_counts[kNumCounters];
};
