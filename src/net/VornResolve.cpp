#include "net/VornResolve.h"

#include <arpa/nameser.h>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <new>
#include <resolv.h>
#include <string>
#include <vector>

#include "core/ScoredStrings.h"
#include "core/StringBuffer.h"
#include "frame/LogBase.h"
#include "net/DnsResponse.h"

namespace {

// The largest DNS message (RFC 1035 section 4.2.2, over TCP): a long answer,
// such as the key record of a 4096-bit DKIM key, comes truncated over UDP,
// the resolver asks again over TCP, and the whole answer must fit.
const int kReplyBuffer = 65535;
const int kReplyAsked = kReplyBuffer;

// The domain of an e-mail address (after the first '@'), or the text itself.
void emailAddrToDomain(const char* text, StringBuffer& domain)
{
    domain.clear();
    if (!text)
        return;
    const char* at = std::strchr(text, '@');
    domain.setString(at ? at + 1 : text);
    domain.trim2();
}

// One query through a resolver state of its own (res_nquery), so lookups on
// several threads do not share the process-wide state. The reply length,
// or -1 with herr set.
int query(const char* name, int type, unsigned char* reply, int& herr)
{
    struct __res_state st;
    std::memset(&st, 0, sizeof(st));
    if (res_ninit(&st) != 0) {
        herr = NO_RECOVERY;
        return -1;
    }
    int n = res_nquery(&st, name, ns_c_in, type, reply, kReplyAsked);
    herr = st.res_h_errno;
    res_nclose(&st);
    // The resolver may report more than it placed in the buffer.
    if (n > kReplyAsked)
        n = kReplyAsked;
    return n;
}

bool lookupMx(const char* emailOrDomain, DnsResponse& resp, StringBuffer& domain, LogBase& log)
{
    emailAddrToDomain(emailOrDomain, domain);
    if (domain.getSize() == 0) {
        log.LogError("Invalid email address, cannot parse domain.");
        log.LogData("emailAddr", emailOrDomain ? emailOrDomain : "");
        return false;
    }
    unsigned char* reply = new (std::nothrow) unsigned char[kReplyBuffer];
    if (!reply)
        return false;
    int herr = 0;
    int n = query(domain.getString(), ns_t_mx, reply, herr);
    if (n < 0) {
        VornResolve::logNsError(herr, domain.getString(), log);
        delete[] reply;
        return false;
    }
    resp.loadResponse(reply, (unsigned)n, log);
    delete[] reply;
    return true;
}

// The MX host of answer i when the answer is an MX record for the domain
// asked or a name its CNAME answers lead to (owners); a record for another
// owner is logged and skipped.
bool mxAnswer(const DnsResponse& resp, int i, const std::vector<std::string>& owners, unsigned& pref,
              StringBuffer& host, LogBase& log)
{
    if (resp.getAnswerRrType(i) != 15 || !resp.getMxInfo(i, pref, host, log))
        return false;
    if (resp.answerOwnedBy(i, owners))
        return true;
    log.LogInfo("An MX answer for another name than the one asked is ignored.");
    log.LogDataSb("mxHost", host);
    return false;
}

}  // namespace

void VornResolve::logNsError(int herr, const char* domain, LogBase& log)
{
    LogContextExitor ctx(log, "DNS_error");
    log.LogData("domain", domain ? domain : "");
    switch (herr) {
    case HOST_NOT_FOUND: log.LogError("Domain not found"); break;
    case TRY_AGAIN: log.LogError("No response for NS query"); break;
    case NO_DATA: log.LogError("No NS records"); break;
    default:
        log.LogError("Unexpected error");
        log.LogDataLong("h_errno", herr);
        break;
    }
}

bool VornResolve::bestMxLookup(const char* emailOrDomain, StringBuffer& host, LogBase& log, bool)
{
    host.clear();
    DnsResponse resp;
    StringBuffer domain;
    if (!lookupMx(emailOrDomain, resp, domain, log))
        return false;
    std::vector<std::string> owners;
    resp.ownersFor(domain.getString(), owners);
    bool have = false;
    unsigned best = 0;
    for (int i = 0; i < resp.numAnswers(); ++i) {
        unsigned pref = 0;
        StringBuffer h;
        if (!mxAnswer(resp, i, owners, pref, h, log))
            continue;
        if (!have || pref < best) {
            host.setString(h);
            best = pref;
            have = true;
        }
    }
    return true;
}

bool VornResolve::mxLookup(const char* emailOrDomain, ScoredStrings& hosts, LogBase& log, bool)
{
    DnsResponse resp;
    StringBuffer domain;
    if (!lookupMx(emailOrDomain, resp, domain, log))
        return false;
    std::vector<std::string> owners;
    resp.ownersFor(domain.getString(), owners);
    for (int i = 0; i < resp.numAnswers(); ++i) {
        unsigned pref = 0;
        StringBuffer h;
        if (mxAnswer(resp, i, owners, pref, h, log))
            hosts.SetScore((int)pref, h.getString());
    }
    return true;
}

bool VornResolve::dkimLookup(const char* name, StringBuffer& txt, LogBase& log, bool)
{
    txt.clear();
    unsigned char* reply = new (std::nothrow) unsigned char[kReplyBuffer];
    if (!reply)
        return false;
    int herr = 0;
    int n = query(name ? name : "", ns_t_txt, reply, herr);
    if (n < 0) {
        logNsError(herr, name, log);
        delete[] reply;
        return false;
    }
    DnsResponse resp;
    resp.loadResponse(reply, (unsigned)n, log);
    delete[] reply;
    for (int i = 0; i < resp.numAnswers(); ++i)
        if (resp.getAnswerRrType(i) == 16)
            resp.getTxtInfo(i, txt, log);
    return true;
}

bool vn_dkimLookup(const char* name, StringBuffer& txt, LogBase& log, bool unused)
{
    return VornResolve::dkimLookup(name, txt, log, unused);
}
