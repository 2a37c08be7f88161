#include "net/DnsResponse.h"

#include <new>

#include "frame/LogBase.h"

namespace {

uint16_t be16(const unsigned char* p) { return (uint16_t)((p[0] << 8) | p[1]); }

// Followed pointers per name: a loop ends here.
const int kMaxPointers = 64;

}  // namespace

DnsResponse::DnsResponse()
{
    m_answers.m_ownsObjects = true;
    m_authority.m_ownsObjects = true;
    m_additional.m_ownsObjects = true;
}

DnsResponse::~DnsResponse() { clearResponse(); }

void DnsResponse::clearResponse()
{
    m_message.clear();
    m_answers.removeAllObjects();
    m_authority.removeAllObjects();
    m_additional.removeAllObjects();
}

int DnsResponse::headerCount(unsigned at) const
{
    if (m_message.getSize() < 12)
        return 0;
    return be16(m_message.getData2() + at);
}

const unsigned char* DnsResponse::parseName(const unsigned char* p, const unsigned char* msgStart,
                                            const unsigned char* msgEnd, const unsigned char* inlineEnd,
                                            StringBuffer& out, LogBase& log)
{
    int code = 0;
    if (!p)
        code = 1;
    else if (p < msgStart)
        code = 2;
    else if (p >= msgEnd || p >= inlineEnd)
        code = 3;
    if (code) {
        log.LogDataLong("parseNameError", code);
        return nullptr;
    }
    out.clear();
    const unsigned char* ret = nullptr;
    const unsigned char* limit = inlineEnd;
    int pointers = 0;
    for (;;) {
        if (p >= limit) {
            log.LogDataLong("parseNameError", 3);
            return nullptr;
        }
        unsigned len = *p;
        if (len == 0)
            return ret ? ret : p + 1;
        if ((len & 0xC0) == 0) {
            const unsigned char* label = p + 1;
            if (label >= limit) {
                log.LogDataLong("parseNameError", 5);
                return nullptr;
            }
            if (label + len >= limit) {
                log.LogDataLong("parseNameError", 6);
                return nullptr;
            }
            if (out.getSize() > 0)
                out.appendChar('.');
            out.appendN(reinterpret_cast<const char*>(label), len);
            if (log.m_verbose)
                log.LogDataSb("label", out);
            p = label + len;
            continue;
        }
        if (p + 1 >= limit) {
            log.LogDataLong("parseNameError", 4);
            return nullptr;
        }
        unsigned offset = ((len & 0x3F) << 8) | p[1];
        if (log.m_verbose)
            log.LogDataLong("pointerOffset", (long)offset);
        if (!ret)
            ret = p + 2;
        if (++pointers > kMaxPointers || msgStart + offset >= msgEnd) {
            log.LogDataLong("parseNameError", 7);
            return nullptr;
        }
        p = msgStart + offset;
        // A pointer may lead anywhere in the message.
        limit = msgEnd;
    }
}

const unsigned char* DnsResponse::parseQuestionRecord(const unsigned char* p, const unsigned char* start,
                                                      const unsigned char* end, LogBase& log)
{
    StringBuffer name;
    const unsigned char* q = parseName(p, start, end, end, name, log);
    if (!q || end - q < 4)
        return nullptr;
    return q + 4;
}

bool DnsResponse::parseCharString(const unsigned char* data, unsigned int len, DataBuffer& out, LogBase& log)
{
    LogContextExitor ctx(log, "parseCharString");
    if (!data || len == 0) {
        log.LogError("Cannot parse DNS response character string.");
        return false;
    }
    unsigned i = 0;
    while (i < len) {
        unsigned n = data[i++];
        if (n == 0) {
            if (log.m_verbose)
                log.LogInfo("Reached end of character string.");
            return true;
        }
        if (n > len - i) {
            log.LogError("Invalid DNS character string (1)");
            return false;
        }
        out.append(data + i, n);
        if (log.m_verbose) {
            StringBuffer s;
            s.appendN(reinterpret_cast<const char*>(data + i), n);
            log.LogBracketed("DNS_char_string", s.getString());
        }
        i += n;
    }
    return true;
}

void DnsResponse::logRrType(uint32_t type, LogBase& log)
{
    const char* t = nullptr;
    switch (type) {
    case 1: t = "A (host address)"; break;
    case 2: t = "NS (authoritative name server)"; break;
    case 3: t = "MD (mail destination (Obsolete - use MX))"; break;
    case 4: t = "MF (mail forwarder (Obsolete - use MX))"; break;
    case 5: t = "CNAME (canonical name for an alias)"; break;
    case 6: t = "SOA (start of a zone of authority)"; break;
    case 15: t = "MX (mail exchange)"; break;
    case 16: t = "TXT (text strings)"; break;
    default: break;
    }
    if (t)
        log.LogData("RR_Type", t);
    else
        log.LogDataLong("RR_Type", (long)type);
}

const unsigned char* DnsResponse::parseRecord(const unsigned char* p, const unsigned char* start,
                                              const unsigned char* end, ExtPtrArray& array, LogBase& log)
{
    StringBuffer name;
    const unsigned char* q = parseName(p, start, end, end, name, log);
    if (!q || end - q < 2)
        return nullptr;
    uint32_t type = be16(q);
    if (log.m_verbose) {
        logRrType(type, log);
        log.LogDataSb("name", name);
    }
    if (end - q < 10)
        return nullptr;
    unsigned rdlen = be16(q + 8);
    const unsigned char* rdata = q + 10;
    if ((unsigned)(end - rdata) < rdlen)
        return nullptr;
    DnsResourceRecord* rec = new (std::nothrow) DnsResourceRecord();
    if (!rec)
        return nullptr;
    rec->m_rrType = type;
    rec->m_name.setString(name);
    if (!array.appendObject(rec)) {
        delete rec;
        return nullptr;
    }
    if (type == 15 && rdlen >= 4) {
        rec->m_mxPreference = be16(rdata);
        parseName(rdata + 2, start, end, rdata + rdlen, rec->m_mxHost, log);
    }
    else if (type == 16 && rdlen >= 2) {
        parseCharString(rdata, rdlen, rec->m_txtData, log);
    }
    else if (type == 5 && rdlen >= 1) {
        parseName(rdata, start, end, rdata + rdlen, rec->m_cname, log);
    }
    return rdata + rdlen;
}

bool DnsResponse::loadResponse(const unsigned char* msg, unsigned int len, LogBase& log)
{
    LogContextExitor ctx(log, "ParseDnsResponse", log.m_verbose);
    clearResponse();
    if (msg && len)
        m_message.append(msg, len);
    if (m_message.getSize() < 13)
        return true;
    const unsigned char* start = m_message.getData2();
    const unsigned char* end = start + m_message.getSize();
    const unsigned char* p = start + 12;
    if (log.m_verbose)
        log.LogDataLong("numQuestions", numQuestions());
    for (int i = 0; i < numQuestions(); ++i) {
        p = parseQuestionRecord(p, start, end, log);
        if (!p)
            return false;
    }
    struct Section {
        const char* tag;
        int count;
        ExtPtrArray* array;
    } sections[] = {{"numAnswers", numAnswers(), &m_answers},
                    {"numRRs", numNameServerRRs(), &m_authority},
                    {"numAdditional", numAdditional(), &m_additional}};
    for (const Section& s : sections) {
        if (p >= end)
            return true;
        if (log.m_verbose)
            log.LogDataLong(s.tag, s.count);
        for (int i = 0; i < s.count; ++i) {
            p = parseRecord(p, start, end, *s.array, log);
            if (!p)
                return false;
        }
    }
    return true;
}

uint32_t DnsResponse::getAnswerRrType(int i) const
{
    const DnsResourceRecord* r = static_cast<const DnsResourceRecord*>(m_answers.elementAt(i));
    return r ? r->m_rrType : 0;
}

namespace {

// A name as the owner comparison takes it: lower case, no final dot.
std::string ownerKey(const StringBuffer& name)
{
    std::string k(name.getString(), name.getSize());
    if (!k.empty() && k.back() == '.')
        k.pop_back();
    for (char& c : k)
        if (c >= 'A' && c <= 'Z')
            c = (char)(c - 'A' + 'a');
    return k;
}

}  // namespace

void DnsResponse::ownersFor(const char* name, std::vector<std::string>& owners) const
{
    owners.clear();
    StringBuffer asked(name ? name : "");
    asked.trim2();
    std::string cur = ownerKey(asked);
    if (cur.empty())
        return;
    owners.push_back(cur);
    int n = m_answers.getSize();
    for (int link = 0; link < kMaxCnameLinks; ++link) {
        const DnsResourceRecord* next = nullptr;
        for (int j = 0; j < n && !next; ++j) {
            const DnsResourceRecord* c = static_cast<const DnsResourceRecord*>(m_answers.elementAt(j));
            if (c && c->m_rrType == 5 && c->m_cname.getSize() > 0 && ownerKey(c->m_name) == cur)
                next = c;
        }
        if (!next)
            return;
        cur = ownerKey(next->m_cname);
        for (const std::string& o : owners)
            if (o == cur)
                return;  // a loop of CNAMEs
        owners.push_back(cur);
    }
}

bool DnsResponse::answerOwnedBy(int i, const std::vector<std::string>& owners) const
{
    const DnsResourceRecord* r = static_cast<const DnsResourceRecord*>(m_answers.elementAt(i));
    if (!r)
        return false;
    std::string k = ownerKey(r->m_name);
    for (const std::string& o : owners)
        if (o == k)
            return true;
    return false;
}

bool DnsResponse::getMxInfo(int i, unsigned int& preference, StringBuffer& host, LogBase&) const
{
    preference = 0;
    host.clear();
    const DnsResourceRecord* r = static_cast<const DnsResourceRecord*>(m_answers.elementAt(i));
    if (r && r->m_rrType == 15) {
        preference = r->m_mxPreference;
        host.setString(r->m_mxHost);
    }
    return host.getSize() > 0;
}

bool DnsResponse::getTxtInfo(int i, StringBuffer& txt, LogBase&) const
{
    const DnsResourceRecord* r = static_cast<const DnsResourceRecord*>(m_answers.elementAt(i));
    if (!r || r->m_rrType != 16)
        return false;
    txt.append(r->m_txtData);
    return true;
}
