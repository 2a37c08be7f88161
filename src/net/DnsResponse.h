// One DNS reply message (RFC 1035) parsed into its resource records, of
// which MX and TXT records keep their data. The parser reads only inside
// the message: compression pointers outside it, pointer loops and names
// that run past their record are refused.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/DataBuffer.h"
#include "core/ExtPtrArray.h"
#include "core/StringBuffer.h"
#include "core/VornObject.h"

class LogBase;

class DnsResourceRecord : public VornObject {
public:
    DnsResourceRecord() : m_rrType(0), m_mxPreference(0) {}
    ~DnsResourceRecord() override {}

    uint32_t m_rrType;
    StringBuffer m_name;
    uint32_t m_mxPreference;
    StringBuffer m_mxHost;
    // CNAME records: the canonical name.
    StringBuffer m_cname;
    // The character strings of a TXT record joined without separators.
    DataBuffer m_txtData;
};

class DnsResponse {
public:
    DnsResponse();
    virtual ~DnsResponse();

    DnsResponse(const DnsResponse&) = delete;
    DnsResponse& operator=(const DnsResponse&) = delete;

    // False at the first record that cannot be read; the records before it
    // stay. A message of fewer than 13 bytes has no records.
    bool loadResponse(const unsigned char* msg, unsigned int len, LogBase& log);
    void clearResponse();

    // The header counts; 0 for a message shorter than 12 bytes.
    int numQuestions() const { return headerCount(4); }
    int numAnswers() const { return headerCount(6); }
    int numNameServerRRs() const { return headerCount(8); }
    int numAdditional() const { return headerCount(10); }
    // 0 when there is no such answer.
    uint32_t getAnswerRrType(int i) const;
    // True when answer i is an MX record with a host.
    bool getMxInfo(int i, unsigned int& preference, StringBuffer& host, LogBase& log) const;
    // The names the answers speak for when name was asked (RFC 1034 3.6.2):
    // name itself, then each canonical name the CNAME answers lead to from
    // it, at most kMaxCnameLinks of them; lower case, without a final dot.
    static constexpr int kMaxCnameLinks = 16;
    void ownersFor(const char* name, std::vector<std::string>& owners) const;
    // True when the owner of answer i is one of owners: an answer for
    // another owner is not the reply to the question asked.
    bool answerOwnedBy(int i, const std::vector<std::string>& owners) const;
    // Appends the TXT data of answer i; false when it is not a TXT record.
    bool getTxtInfo(int i, StringBuffer& txt, LogBase& log) const;

    // The name at p; null on failure. inlineEnd bounds the labels written
    // in place (the record's data for names inside RDATA).
    static const unsigned char* parseName(const unsigned char* p, const unsigned char* msgStart,
                                          const unsigned char* msgEnd, const unsigned char* inlineEnd,
                                          StringBuffer& out, LogBase& log);
    static bool parseCharString(const unsigned char* data, unsigned int len, DataBuffer& out, LogBase& log);
    static void logRrType(uint32_t type, LogBase& log);

private:
    int headerCount(unsigned at) const;
    const unsigned char* parseQuestionRecord(const unsigned char* p, const unsigned char* start,
                                             const unsigned char* end, LogBase& log);
    const unsigned char* parseRecord(const unsigned char* p, const unsigned char* start, const unsigned char* end,
                                     ExtPtrArray& array, LogBase& log);

    DataBuffer m_message;
    ExtPtrArray m_answers;
    ExtPtrArray m_authority;
    ExtPtrArray m_additional;
};
