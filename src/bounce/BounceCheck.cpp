#include "bounce/BounceCheck.h"

#include <cstring>
#include <memory>

#include "bounce/BouncePatterns.h"
#include "cert/SystemCerts.h"
#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "crypto/CryptoSettings2.h"
#include "email/Email2.h"
#include "email/vnEmailAddress.h"
#include "frame/LogBase.h"
#include "mime/MimeHeader.h"

namespace {

// Walks of an indicator list and of the subject list are bounded.
const int kMaxIndicators = 2001;
const int kMaxSubjectPatterns = 1201;
// The word split of the scan phrase reads at most this much bounce data.
const size_t kMaxScanData = 3999;

char lowerAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? (char)(c + 32) : c;
}

std::string lower(const std::string& s)
{
    std::string out(s);
    for (char& c : out)
        c = lowerAscii(c);
    return out;
}

bool contains(const std::string& text, const char* part)
{
    return text.find(part) != std::string::npos;
}

bool containsNoCase(const std::string& text, const char* part)
{
    return lower(text).find(lower(part)) != std::string::npos;
}

bool beginsWith(const std::string& text, const char* prefix)
{
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

bool beginsWithNoCase(const std::string& text, const char* prefix)
{
    size_t n = std::strlen(prefix);
    return text.size() >= n && lower(text.substr(0, n)) == lower(prefix);
}

bool equalsNoCase(const std::string& a, const char* b)
{
    return lower(a) == lower(b);
}

bool endsWith(const std::string& text, const char* tail)
{
    size_t n = std::strlen(tail);
    return text.size() >= n && text.compare(text.size() - n, n, tail) == 0;
}

bool isWs(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string trim(const std::string& s)
{
    size_t b = 0, e = s.size();
    while (b < e && isWs(s[b]))
        ++b;
    while (e > b && isWs(s[e - 1]))
        --e;
    return s.substr(b, e - b);
}

void removeFirst(std::string& s, const char* part)
{
    size_t at = s.find(part);
    if (at != std::string::npos)
        s.erase(at, std::strlen(part));
}

void replaceAll(std::string& s, const char* from, const char* to)
{
    size_t n = std::strlen(from), m = std::strlen(to);
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + m))
        s.replace(at, n, to);
}

void removeChars(std::string& s, const char* chars)
{
    std::string out;
    out.reserve(s.size());
    for (char c : s)
        if (!std::strchr(chars, c) || c == 0)
            out += c;
    s.swap(out);
}

std::string str(const StringBuffer& sb)
{
    return std::string(sb.getString(), sb.getSize());
}

std::string str(const DataBuffer& db)
{
    return db.getSize() ? std::string(reinterpret_cast<const char*>(db.getData2()), db.getSize()) : std::string();
}

std::string fromAddrOf(Email2& e)
{
    StringBuffer sb;
    e.getFromAddrUtf8(sb);
    return str(sb);
}

// The first mailbox an address field names, read by the address parser: a
// display name or comment in it is never taken for the address. Text that
// names none is kept as it stands.
std::string mailboxIn(const std::string& field, LogBase& log)
{
    _vnEmailAddress a;
    if (!a.loadSingleEmailAddr(field.c_str(), log))
        return field;
    return str(a.m_address);
}

std::string firstToRecipient(Email2& e)
{
    StringBuffer sb;
    e.getRecipientAddrUtf8(1, 0, sb);
    return str(sb);
}

std::string plainTextBody(Email2& e, LogBase& log)
{
    DataBuffer db;
    e.getPlainTextBodyUtf8(e, db, log);
    return str(db);
}

// Capture from text[pos] up to the next space, tab, CR or LF.
std::string captureWord(const std::string& text, size_t pos)
{
    size_t e = pos;
    while (e < text.size() && !isWs(text[e]))
        ++e;
    return text.substr(pos, e - pos);
}

// The first word of a text (up to white space), after leading white space.
std::string firstWord(const std::string& text)
{
    size_t b = 0;
    while (b < text.size() && isWs(text[b]))
        ++b;
    return captureWord(text, b);
}

}  // namespace

// ---- text tests ----

bool BounceCheck::wildMatch(const char* text, const char* pattern)
{
    if (!text || !pattern)
        return false;
    // Iterative match with one backtrack point per star.
    const char* t = text;
    const char* p = pattern;
    const char* star = nullptr;
    const char* mark = nullptr;
    while (*t) {
        if (*p == '*') {
            star = p++;
            mark = t;
        } else if (*p && lowerAscii(*p) == lowerAscii(*t)) {
            ++p;
            ++t;
        } else if (star) {
            p = star + 1;
            t = ++mark;
        } else {
            return false;
        }
    }
    while (*p == '*')
        ++p;
    return *p == 0;
}

bool BounceCheck::containsIndicator(const std::string& text, const char* const* list, std::string& matched)
{
    matched.clear();
    if (!list)
        return false;
    std::string lt = lower(text);
    for (int i = 0; i < kMaxIndicators && list[i] && list[i][0]; ++i) {
        if (lt.find(lower(list[i])) != std::string::npos) {
            matched = list[i];
            return true;
        }
    }
    return false;
}

std::string BounceCheck::header(Email2& email, const char* name, LogBase& log)
{
    StringBuffer sb;
    email.getHeaderFieldUtf8(name, sb, log);
    return str(sb);
}

void BounceCheck::dataChanged()
{
    m_listMemo.clear();
    m_lowerValid = false;
    m_lowerData.clear();
    m_autoReplyMemo = -1;
    m_bodyKnown = false;
}

const std::string& BounceCheck::lowerData()
{
    if (!m_lowerValid) {
        m_lowerData = lower(m_bounceData);
        m_lowerValid = true;
    }
    return m_lowerData;
}

bool BounceCheck::dataHas(const char* const* list, std::string& matched)
{
    auto it = m_listMemo.find(list);
    if (it == m_listMemo.end()) {
        std::pair<bool, std::string> r(false, std::string());
        const std::string& ld = lowerData();
        for (int i = 0; i < kMaxIndicators && list[i] && list[i][0]; ++i) {
            if (ld.find(lower(list[i])) != std::string::npos) {
                r = {true, list[i]};
                break;
            }
        }
        it = m_listMemo.emplace(list, r).first;
    }
    matched = it->second.second;
    return it->second.first;
}

bool BounceCheck::autoReplyInData(Email2& email, LogBase& log)
{
    if (m_autoReplyMemo < 0)
        m_autoReplyMemo = containsAutoReplyIndicator(email, m_bounceData, log) ? 1 : 0;
    return m_autoReplyMemo == 1;
}

// ---- preparation ----

void BounceCheck::loadTransients(Email2& email, LogBase& log)
{
    m_subject.clear();
    m_fromAddr.clear();
    m_fromName.clear();
    m_multipartReport = false;
    m_bounceData.clear();
    m_bounceAddr.clear();

    StringBuffer sb;
    email.getSubjectUtf8(sb, log);
    m_subject = str(sb);
    removeFirst(m_subject, "Possible Spam :");
    removeFirst(m_subject, "SPAM-LOW:");
    removeFirst(m_subject, "SPAM >");
    m_subject = trim(m_subject);
    m_fromAddr = fromAddrOf(email);
    sb.clear();
    email.getFromNameUtf8(sb, log);
    m_fromName = str(sb);
    getBounceData(email, log);
    m_multipartReport = isMultipartReport(email, log);
    log.LogData("subject", m_subject.c_str());
    log.LogData("fromAddr", m_fromAddr.c_str());
    log.LogData("fromName", m_fromName.c_str());
}

bool BounceCheck::isMultipartReport(Email2& email, LogBase& log)
{
    const StringBuffer& ct = email.contentType();
    if (ct.equals("multipart/report"))
        return true;
    if (ct.equals("multipart/mixed")) {
        Email2* first = email.getPart(0);
        if (first && first->contentType().equals("multipart/report")) {
            log.LogInfo("Found multipart/mixed --> multipart/report");
            return true;
        }
    }
    return false;
}

void BounceCheck::getBounceData(Email2& email, LogBase& log)
{
    m_bounceData.clear();
    dataChanged();
    struct Changed {
        BounceCheck& c;
        ~Changed() { c.dataChanged(); }
    } changed{*this};
    Email2* first = email.getNumParts() > 0 ? email.getPart(0) : &email;
    if (!first || !first->getNonMultipartBody3())
        return;
    m_bounceData = str(first->bodyData());

    const StringBuffer& ct = email.contentType();
    Email2* second = email.getNumParts() > 1 ? email.getPart(1) : nullptr;
    if (ct.equalsIgnoreCase("multipart/report")) {
        if (second && second->bodyData().getSize()) {
            if (!second->getNonMultipartBody3())
                return;
            std::string body = str(second->bodyData());
            if (m_bounceData != body)
                m_bounceData += "\r\n" + body;
        }
    } else if (email.isMultipartMixed()) {
        if (second) {
            StringBuffer sct;
            second->getContentType(sct);
            bool rfc822 = sct.containsSubstringNoCase("rfc822");
            if (rfc822 || sct.equals("text/plain")) {
                if (!second->getNonMultipartBody3())
                    return;
                std::string body = str(second->bodyData());
                if (!body.empty()) {
                    if (rfc822 && containsNoCase(body, "Content-Transfer-Encoding: base64")) {
                        std::string plain = plainTextBody(email, log);
                        if (!plain.empty()) {
                            m_bounceData += plain;
                            log.LogDataLong("newBounceDataSize5", (long)m_bounceData.size());
                        }
                    } else if (m_bounceData != body) {
                        m_bounceData += "\r\n" + body;
                        log.LogDataLong("newBounceDataSize1", (long)m_bounceData.size());
                    }
                }
            }
        }
    }
    if (m_bounceData.empty()) {
        if (Email2* ds = email.findContentType("message/delivery-status")) {
            m_bounceData = str(ds->bodyData());
            log.LogDataLong("newBounceDataSize2", (long)m_bounceData.size());
        }
    }
    if (m_bounceData.empty()) {
        m_bounceData = plainTextBody(email, log);
        log.LogDataLong("newBounceDataSize3", (long)m_bounceData.size());
    }
}

// ---- top level ----

void BounceCheck::cleanBounceAddress()
{
    if (m_bounceAddr.size() >= 301 && contains(m_bounceAddr, "vFileStorage"))
        m_bounceAddr.clear();
    if (beginsWith(m_bounceAddr, "<"))
        removeChars(m_bounceAddr, "<>");
    if (!m_bounceAddr.empty()) {
        replaceAll(m_bounceAddr, "+AEA-", "@");
        replaceAll(m_bounceAddr, "+AF8-", "_");
        if (m_bounceAddr[0] == '@')
            m_bounceAddr.erase(0, 1);
    }
}

int BounceCheck::checkEmail(Email2& email, StringBuffer& bounceAddr, StringBuffer& bounceData, LogBase& log)
{
    bounceAddr.clear();
    bounceData.clear();
    loadTransients(email, log);
    int type;
    {
        LogContextExitor ctx(log, "checkEmailInner");
        type = checkEmailInner(email, log);
    }
    log.LogDataLong("bounceType", type);
    cleanBounceAddress();

    bool byType = true;
    if (type == 0) {
        byType = false;
        if (contains(m_bounceData, "I am out of the office") || contains(m_bounceData, "I will be out of the office")) {
            log.LogInfo("Bounce type: 6.481");
            m_bounceAddr += m_fromAddr;
            type = 6;
            byType = true;
        }
    } else {
        if (m_bounceAddr.empty() && email.isMultipartReport()) {
            for (int i = 0; i < email.getNumParts(); ++i) {
                Email2* p = email.getPart(i);
                if (!p || !p->contentType().containsSubstringNoCase("text/rfc822-headers"))
                    continue;
                StringBuffer text;
                text.append(p->bodyData());
                text.append("\r\n\r\n");
                MimeHeader h;
                StringBuffer clue;
                h.loadMimeHeaderText(text.getString(), nullptr, 0, clue, log);
                StringBuffer to;
                h.getMimeFieldUtf8("To", to);
                m_bounceAddr = mailboxIn(str(to), log);
                break;
            }
        }
        if (m_bounceAddr.empty())
            m_bounceAddr = mailboxIn(header(email, "X-Env-Sender", log), log);
    }
    if (byType) {
        if (type == 2 && m_bounceAddr.empty()) {
            log.LogInfo("Using FROM address for soft bounce.");
            m_bounceAddr = m_fromAddr;
        } else if (type == 11) {
            std::string arf = mailboxIn(header(email, "X-Autoreply-From", log), log);
            if (!arf.empty()) {
                m_bounceAddr = arf;
                type = 6;
                log.LogInfo("Bounce type: 6.482");
            }
        } else if (type == 6 && m_bounceAddr.empty()) {
            log.LogInfo("Using FROM address for out-of-office/auto-reply.");
            m_bounceAddr = m_fromAddr;
        }
    }
    bounceData.appendN(m_bounceData.data(), (unsigned)m_bounceData.size());
    bounceAddr.appendN(m_bounceAddr.data(), (unsigned)m_bounceAddr.size());
    return type;
}

int BounceCheck::checkEmailInner(Email2& email, LogBase& log)
{
    int t;
    {
        LogContextExitor ctx(log, "checkAVGMAIL");
        if ((t = checkAVGMAIL(email, log)) != 0)
            return t;
    }
    {
        LogContextExitor ctx(log, "checkSpecialCases1");
        if ((t = checkSpecialCases1(email, log)) != 0)
            return t;
    }
    if (m_multipartReport) {
        LogContextExitor ctx(log, "checkMultipartReport");
        bool filled = false;
        if ((t = checkMultipartReport(email, log, filled)) != 0)
            return t;
    }
    {
        LogContextExitor ctx(log, "checkSpecialSubjects");
        if ((t = checkSpecialSubjects(email, log)) != 0)
            return t;
    }
    {
        LogContextExitor ctx(log, "checkSubjectList");
        if ((t = checkSubjectList(email, log)) != 0)
            return t;
    }
    {
        LogContextExitor ctx(log, "checkFromAddrList");
        if ((t = checkFromAddrList(email, log)) != 0)
            return t;
    }
    {
        LogContextExitor ctx(log, "checkSpecialCases2");
        if ((t = checkSpecialCases2(email, log)) != 0)
            return t;
    }
    if (m_multipartReport) {
        std::string matched;
        if (dataHas(MailboxFullIndicators, matched) ||
            dataHas(NetworkProblems, matched)) {
            log.LogInfo("Bounce type 2.6");
            return 2;
        }
        log.LogInfo("Bounce type 1.8");
        return 1;
    }
    LogContextExitor ctx(log, "checkSpecialCases3");
    return checkSpecialCases3(email, log);
}

// ---- header, sender and subject tests ----

int BounceCheck::checkAVGMAIL(Email2& email, LogBase& log)
{
    if (!email.isMultipartMixed() || !containsNoCase(header(email, "content-type", log), "AVGMAIL"))
        return 0;
    Email2* first = email.getPart(0);
    if (!first || !first->contentType().equals("multipart/report"))
        return 0;
    bool filled = false;
    int t = checkMultipartReport(email, log, filled);
    if (t == 0) {
        log.LogInfo("Bounce type 1.AVG");
        t = 1;
    }
    return t;
}

int BounceCheck::checkSpecialCases1(Email2& email, LogBase& log)
{
    if (email.hasHeaderMatchingUtf8("X-Autoreply", "yes", true, log) || containsNoCase(m_fromName, "Autoresponder")) {
        m_bounceAddr += m_fromAddr;
        log.LogInfo("Bounce type 6.15");
        return 6;
    }
    if (equalsNoCase(m_fromAddr, kWebmailDaemon)) {
        size_t colon = m_bounceData.rfind(':');
        if (colon == std::string::npos) {
            log.LogInfo("No colon found.");
            log.LogData("sbBounceData", m_bounceData.c_str());
        } else {
            std::string word = trim(m_bounceData.substr(colon + 1));
            if (word.find(' ') == std::string::npos && word.find('\n') == std::string::npos && word.size() <= 49) {
                m_bounceAddr = word + "@" + kWebmailDomain;
                std::string matched;
                if (dataHas(SenderBlockedIndicators, matched)) {
                    log.LogInfo((std::string("Bounce type 5.") + kWebmailName).c_str());
                    return 5;
                }
                log.LogInfo((std::string("Bounce type 1.") + kWebmailName).c_str());
                return 1;
            }
            log.LogInfo((std::string("No address found in the ") + kWebmailName + " bounce.").c_str());
            log.LogData("sb", word.c_str());
        }
    }
    if (containsNoCase(m_fromAddr, kChallengeDomainMarker)) {
        if (contains(m_fromName, "@")) {
            m_bounceAddr = m_fromName;
            log.LogInfo("Bounce type 12.6");
            return 12;
        }
        if (containsNoCase(header(email, "Errors-to", log), kChallengeNoReply)) {
            if (contains(m_subject, "(verification)")) {
                log.LogInfo("Bounce type 12.8");
                return 12;
            }
            log.LogInfo("Bounce type 6.1");
            return 6;
        }
    }
    if (contains(m_fromName, kVerifySenderName) || contains(m_bounceData, kVerifyNotice) ||
        contains(m_subject, "My spam filter requires") || contains(m_fromName, "Challenge Response") ||
        contains(m_fromAddr, "rfxnoreply") || contains(m_bounceData, "one-time request to confirm") ||
        contains(m_bounceData, "MailInBlack")) {
        if (m_bounceAddr.empty())
            m_bounceAddr = m_fromAddr;
        log.LogInfo("Bounce type 12.11");
        return 12;
    }
    if (equalsNoCase(m_subject, "Out of office") || containsNoCase(m_fromName, "Auto-reply") ||
        contains(m_bounceData, "We will get back to you within")) {
        log.LogInfo("Bounce type 6.13");
        return 6;
    }
    return 0;
}

int BounceCheck::checkSpecialSubjects(Email2& email, LogBase& log)
{
    const std::string& s = m_subject;
    bool unknownUser = beginsWith(s, "Returned mail: User unknown:");
    if (unknownUser && contains(s, "<")) {
        std::string a = s.substr(s.find('<'));
        removeChars(a, "<>");
        m_bounceAddr = trim(a);
        log.LogInfo("Bounce type 1.1");
        return 1;
    }
    if (!unknownUser) {
        if (beginsWith(s, "Delivery failure (")) {
            std::string a = s.substr(18);
            removeChars(a, ")");
            m_bounceAddr = trim(a);
            log.LogInfo("Bounce type 1.2");
            return 1;
        }
        if (beginsWith(s, "Unable to deliver to ")) {
            std::string rest = s.substr(21);
            std::string w = firstWord(rest);
            if (rest.size() < 300 && contains(w, "@"))
                m_bounceAddr = trim(w);
            log.LogInfo("Bounce type 1.3");
            return 1;
        }
        if (beginsWith(s, "DELIVERY FAILURE: User ")) {
            size_t paren = s.find('(', 23);
            if (paren != std::string::npos) {
                std::string rest = s.substr(paren + 1);
                std::string w = firstWord(rest);
                if (rest.size() < 300 && contains(w, "@")) {
                    removeChars(w, "()");
                    m_bounceAddr = trim(w);
                }
            }
            log.LogInfo("Bounce type 1.4");
            return 1;
        }
        if (s == "Invalid E-Mail Address") {
            std::string a = header(email, "original-recipient", log);
            replaceAll(a, "rfc822;", "");
            m_bounceAddr = trim(a);
            if (!m_bounceAddr.empty()) {
                log.LogInfo("Bounce type 1.5");
                return 1;
            }
        }
    }
    if (containsNoCase(s, "confirmation") && !header(email, "X-WhiteList-Confirmation", log).empty()) {
        m_bounceAddr = m_fromAddr;
        log.LogInfo("Bounce type 12.1");
        return 12;
    }
    return 0;
}

int BounceCheck::checkSubjectList(Email2& email, LogBase& log)
{
    int fitted = 0;
    for (int i = 0; i < kMaxSubjectPatterns && BounceSubjectList[i][0]; ++i) {
        const char* p = BounceSubjectList[i];
        bool fits = std::strchr(p, '*') ? wildMatch(m_subject.c_str(), p) : beginsWithNoCase(m_subject, p);
        if (!fits)
            continue;
        ++fitted;
        log.LogData("SubjectMatch", p);
        int t = checkEmailBody(email, log);
        if (t != 0) {
            log.LogInfo("Bounce type determined after checking email body.");
            log.LogDataLong("bType", t);
            return t;
        }
    }
    log.LogDataLong("numSubjectsMatched", fitted);
    return 0;
}

int BounceCheck::checkFromAddrList(Email2& email, LogBase& log)
{
    log.LogInfo("Checking fromAddr...");
    for (int i = 0; BounceFromAddrList[i][0]; ++i) {
        const char* p = BounceFromAddrList[i];
        bool fits = std::strchr(p, '*') ? wildMatch(m_fromAddr.c_str(), p) : beginsWith(m_fromAddr, p);
        if (!fits)
            continue;
        log.LogData("FromMatch", p);
        int t = checkEmailBody(email, log);
        if (t != 0) {
            log.LogInfo("Bounce type determined after checking email body..");
            log.LogDataLong("bType", t);
            return t;
        }
    }
    return 0;
}

int BounceCheck::checkSpecialCases2(Email2& email, LogBase& log)
{
    log.LogInfo("Checking specific headers...");
    if (email.hasHeaderMatchingUtf8("X-Autoreply", "yes", true, log)) {
        m_bounceAddr = m_fromAddr;
        log.LogInfo("Bounce type 6.14");
        return 6;
    }
    if (!header(email, "X-ChoiceMail-Registration-Request", log).empty()) {
        m_bounceAddr = m_fromAddr;
        if (containsNoCase(m_bounceAddr, "donotreply"))
            m_bounceAddr.clear();
        log.LogInfo("Bounce type 12.2");
        return 12;
    }
    if (containsNoCase(header(email, "Reply-To", log), "webmaster-confirm")) {
        checkEmailBody(email, log);
        log.LogInfo("Bounce type 12.3");
        return 12;
    }
    if (!header(email, "X-DSNContext", log).empty())
        return checkEmailBody(email, log);
    if (equalsNoCase(header(email, "delivered-to", log), "autoresponder")) {
        m_bounceAddr = m_fromAddr;
        log.LogInfo("Bounce type 6.2");
        return 6;
    }
    DataBuffer eff;
    email.getEffectiveBodyData(email, eff, log);
    std::string body = str(eff);
    if (containsNoCase(body, "this is an auto response") || containsNoCase(body, "This is an automatic reply")) {
        log.LogInfo("Bounce type 6.3");
        return 6;
    }
    if (containsNoCase(body, kVerifyHost)) {
        if (m_bounceAddr.empty())
            m_bounceAddr = firstToRecipient(email);
        log.LogInfo("Bounce type 12.12");
        return 12;
    }
    return 0;
}

int BounceCheck::checkSpecialCases3(Email2& email, LogBase& log)
{
    if (!header(email, "Auto-Submitted", log).empty()) {
        m_bounceAddr = m_fromAddr;
        log.LogInfo("Bounce type 6.4");
        return 6;
    }
    if (header(email, "Precedence", log) == "auto_reply") {
        m_bounceAddr = m_fromAddr;
        if (contains(m_bounceData, "one-time inconvenience")) {
            log.LogInfo("Bounce type 12.9");
            return 12;
        }
        log.LogInfo("Bounce type 6.5");
        return 6;
    }
    if (containsNoCase(header(email, "Reply-To", log), "challengereply")) {
        m_bounceAddr = m_fromAddr;
        log.LogInfo("Bounce type 6.6");
        return 6;
    }
    if (containsNoCase(m_fromAddr, "autoresponder")) {
        log.LogInfo("Bounce type 6.7");
        return 6;
    }
    return 0;
}

// ---- reports ----

bool BounceCheck::getReportFeedbackType(Email2& email, StringBuffer& type, LogBase& log)
{
    type.clear();
    LogNull quiet;
    email.getDeliveryStatusInfo("Feedback-Type", type, quiet);
    type.trim2();
    (void)log;
    return type.getSize() > 0;
}

bool BounceCheck::getMultipartReportInfo(Email2& email, LogBase& log, StringBuffer& content, StringBuffer& action,
                                         StringBuffer& disposition)
{
    LogContextExitor ctx(log, "getMultipartReportInfo");
    LogNull quiet;
    disposition.clear();
    action.clear();
    content.clear();
    email.getDeliveryStatusInfo("Disposition", disposition, quiet);
    email.getDeliveryStatusInfo("Action", action, quiet);
    disposition.trim2();
    action.trim2();
    StringBuffer rcpt;
    email.getDeliveryStatusInfo("Original-recipient", rcpt, quiet);
    if (rcpt.getSize() == 0)
        email.getDeliveryStatusInfo("Final-Recipient", rcpt, quiet);
    if (rcpt.getSize() == 0)
        email.getDeliveryStatusInfo("Original-Rcpt-To", rcpt, quiet);
    if (rcpt.getSize())
        log.LogDataSb("OriginalRecipient", rcpt);
    std::string r = str(rcpt);
    removeFirst(r, "RFC822;");
    removeFirst(r, "rfc822;");
    removeFirst(r, "LOCAL;");
    removeFirst(r, "local;");
    m_bounceAddr = trim(r);
    if (contains(m_bounceAddr, "vFileStorage"))
        m_bounceAddr.clear();
    email.getDeliveryStatusContent(content, quiet);
    return true;
}

int BounceCheck::checkFeedbackReport(Email2& email, LogBase& log)
{
    StringBuffer fbType;
    if (!getReportFeedbackType(email, fbType, log))
        return 0;
    int t;
    std::string v = str(fbType);
    if (equalsNoCase(v, "virus")) {
        log.LogInfo("Bounce type 10.3");
        t = 10;
    } else if (equalsNoCase(v, "abuse") || equalsNoCase(v, "fraud")) {
        log.LogInfo("Bounce type 15.1");
        t = 15;
    } else {
        log.LogInfo("Bounce type 7.11");
        t = 7;
    }
    StringBuffer content, action, disposition;
    getMultipartReportInfo(email, log, content, action, disposition);
    log.LogDataLong("feedbackReportBounceType2", t);
    return t;
}

int BounceCheck::checkMultipartReport(Email2& email, LogBase& log, bool& infoFilled)
{
    infoFilled = false;
    log.LogInfo("This is a multipart/report email.");
    int t = checkFeedbackReport(email, log);
    if (t != 0)
        return t;
    log.LogInfo("Getting multipart/report info (2)");
    log.LogInfo("Filling sbBounceData with multipart/report info..");
    StringBuffer content, action, disposition;
    getMultipartReportInfo(email, log, content, action, disposition);
    infoFilled = true;
    log.LogDataSb("reportAction", action);
    log.LogDataSb("reportDisposition", disposition);
    std::string a = str(action);
    if (equalsNoCase(a, "delayed") || equalsNoCase(a, "delivered")) {
        m_bounceData = str(content);
        dataChanged();
        log.LogInfo("Bounce type 7.6a");
        return 7;
    }
    if (equalsNoCase(a, "failed")) {
        m_bounceData = str(content);
        dataChanged();
        log.LogInfo("Bounce type 1.mri");
        return 1;
    }
    // RFC 3464 section 2.3.3: "relayed" is a successful hand-over to a
    // system that sends no further reports.
    if (equalsNoCase(a, "relayed")) {
        m_bounceData = str(content);
        dataChanged();
        log.LogInfo("Bounce type 14.3r");
        return 14;
    }
    if (endsWith(str(disposition), "displayed")) {
        m_bounceData = str(content);
        dataChanged();
        log.LogInfo("Bounce type 14.3b");
        return 14;
    }
    return 0;
}

// ---- auto-replies and rules ----

bool BounceCheck::containsAutoReplyIndicator(Email2& email, const std::string& text, LogBase& log)
{
    LogContextExitor ctx(log, "CheckingForAutoReply");
    for (int i = 0; i < kMaxIndicators && AutoReplyIndicators[i][0]; ++i) {
        if (contains(text, AutoReplyIndicators[i])) {
            log.LogInfo("Found auto-reply indicator in body.");
            return true;
        }
    }
    std::string from = fromAddrOf(email);
    if (from == kAutoAssistSender || from == kAutoResponseSender || containsNoCase(from, "listserv@")) {
        log.LogInfo("Found auto-reply indicator (1)");
        return true;
    }
    StringBuffer sb;
    email.getFromNameUtf8(sb, log);
    if (containsNoCase(str(sb), "auto response")) {
        log.LogInfo("Found auto-reply indicator (2)");
        return true;
    }
    sb.clear();
    email.getSubjectUtf8(sb, log);
    std::string subj = trim(str(sb));
    if (containsNoCase(subj, "Auto reply")) {
        log.LogInfo("Found auto-reply indicator (3)");
        return true;
    }
    if (containsNoCase(from, "postmaster") && containsNoCase(subj, "Email changed")) {
        log.LogInfo("Found auto-reply indicator (4)");
        return true;
    }
    std::string matched;
    if (containsIndicator(subj, AutoReplySubjectIndicators, matched)) {
        log.LogInfo("Found auto-reply indicator in subject.");
        return true;
    }
    return false;
}

int BounceCheck::applyRules(const BounceRule* rules, int& row, LogBase& log)
{
    (void)log;
    for (int i = 0; rules; ++i) {
        const BounceRule& r = rules[i];
        if (r.field == 0) {
            row = 0;
            return 0;
        }
        if (r.field < 1 || r.field > 4 || r.match < 1 || r.match > 4 || !r.pattern)
            continue;
        row = i;
        const std::string& text = r.field == 1   ? m_subject
                                  : r.field == 2 ? m_bounceData
                                  : r.field == 3 ? m_fromName
                                                 : m_fromAddr;
        bool hit = r.match == 1   ? beginsWith(text, r.pattern)
                   : r.match == 2 ? beginsWithNoCase(text, r.pattern)
                   : r.match == 3 ? contains(text, r.pattern)
                                  : containsNoCase(text, r.pattern);
        if (hit)
            return r.type;
    }
    return 0;
}

// ---- body examination ----

int BounceCheck::checkEmailBody(Email2& email, LogBase& log)
{
    if (m_bodyKnown) {
        log.LogInfo("The body examination gives what it gave before.");
        m_bounceAddr = m_bodyAddr;
        return m_bodyType;
    }
    m_bounceAddr.clear();
    int t = 0;
    for (int i = 0; t == 0 && BounceDataMarkers[i][0]; ++i)
        t = bodyMarker(email, BounceDataMarkers[i], log);
    if (t == 0) {
        m_bounceAddr.clear();
        t = bodyWholeText(email, log);
    }
    m_bodyKnown = true;
    m_bodyType = t;
    m_bodyAddr = m_bounceAddr;
    return t;
}

int BounceCheck::bodyMarker(Email2& email, const char* entry, LogBase& log)
{
    std::string e(entry);
    std::string context, marker = e;
    bool skipContext = false;
    if (!e.empty() && e[0] == '[') {
        bool dbl = e.size() > 1 && e[1] == '[';
        size_t close = e.find(']');
        size_t open = dbl ? 2 : 1;
        if (close == std::string::npos) {
            marker = e.substr(open);
        } else {
            context = e.substr(open, close - open);
            marker = e.substr(close + 1);
            skipContext = dbl;
            if (!contains(m_bounceData, context.c_str()))
                return 0;
        }
    }
    if (marker.empty() || !contains(m_bounceData, marker.c_str()))
        return 0;

    const std::string& d = m_bounceData;
    size_t cur = 0;
    const std::string& ld = lowerData();
    if (skipContext) {
        size_t at = ld.find(lower(context));
        if (at != std::string::npos)
            cur = at + context.size();
    }
    size_t at = ld.find(lower(marker), cur);
    if (at == std::string::npos)
        return 0;
    cur = at + marker.size();
    while (cur < d.size() && isWs(d[cur]))
        ++cur;
    if (cur < d.size() && d[cur] == '*') {
        ++cur;
        while (cur < d.size() && isWs(d[cur]))
            ++cur;
    } else if (cur < d.size() && d[cur] == '"') {
        size_t q = d.find('"', cur + 1);
        cur = q == std::string::npos ? d.size() : q + 1;
        while (cur < d.size() && isWs(d[cur]))
            ++cur;
    }
    std::string addr = captureWord(d, cur);
    size_t after = cur + addr.size();
    if (!contains(addr, "@") && beginsWith(addr, "<")) {
        size_t e2 = cur;
        while (e2 < d.size() && d[e2] != '>' && d[e2] != '\r' && d[e2] != '\n' && d[e2] != '\t')
            ++e2;
        if (e2 < d.size() && d[e2] == '>')
            ++e2;
        addr = d.substr(cur, e2 - cur);
        after = e2;
    }
    replaceAll(addr, "[AT]", "@");
    replaceAll(addr, "[DOT]", ".");
    if (!contains(addr, "@")) {
        size_t eol = after;
        while (eol < d.size() && d[eol] != '\r' && d[eol] != '\n')
            ++eol;
        size_t lt = d.find('<', after);
        if (lt != std::string::npos && lt < eol)
            addr = captureWord(d, lt + 1);
    }
    if (!addr.empty() && addr[0] == '\'')
        addr.erase(0, 1);
    if (!addr.empty() && addr.back() == '\'')
        addr.pop_back();
    removeChars(addr, "<>`;\":()[]");
    size_t slash = addr.find('/');
    if (slash != std::string::npos)
        addr.resize(slash);
    while (!addr.empty() && addr.back() == '.')
        addr.pop_back();
    replaceAll(addr, "+AEA-", "@");
    replaceAll(addr, "+AF8-", "_");
    addr = trim(addr);
    if (!contains(addr, "@"))
        addr.clear();
    if (containsNoCase(addr, "postmaster")) {
        log.LogInfo("Postmaster is not the original recipient..");
        m_bounceAddr.clear();
        return 0;
    }
    m_bounceAddr = addr;

    std::string matched;
    if (dataHas(VirusIndicators, matched)) {
        log.LogData("matchedIndicator", matched.c_str());
        log.LogInfo("Bounce type 10.1");
        return 10;
    }
    if (dataHas(SenderBlockedIndicators, matched)) {
        log.LogData("matchedIndicator", matched.c_str());
        log.LogInfo("Bounce type 5.3");
        return 5;
    }
    if (dataHas(MailboxFullIndicators, matched) || dataHas(SoftBounceIndicators, matched)) {
        log.LogData("matchedIndicator", matched.c_str());
        log.LogInfo("Bounce type 2.3");
        return 2;
    }
    if (containsIndicator(m_subject, VirusIndicators, matched)) {
        log.LogData("matchedIndicator", matched.c_str());
        log.LogInfo("Bounce type 10.1.1");
        return 10;
    }
    if (autoReplyInData(email, log)) {
        if (contains(m_subject, "Please confirm")) {
            log.LogInfo("Bounce type 12.10");
            return 12;
        }
        log.LogInfo("Bounce type 6.8");
        return 6;
    }
    if (m_bounceAddr.empty())
        return 0;
    if (dataHas(NetworkProblems, matched) || containsNoCase(d, "Temporary local problem") ||
        containsNoCase(d, "please try later") || containsNoCase(d, "451 Temporary") ||
        containsNoCase(d, "Status: 4.4.1")) {
        log.LogData("matchedIndicator", matched.c_str());
        log.LogInfo("Bounce type 2.1");
        return 2;
    }
    if (dataHas(TransientIndicators, matched)) {
        log.LogData("matchedIndicator", matched.c_str());
        log.LogInfo("Bounce type 7.2");
        return 7;
    }
    if (dataHas(SpamFilterIndicators, matched)) {
        log.LogData("matchedIndicator", matched.c_str());
        log.LogInfo("Bounce type 12.4");
        return 12;
    }
    log.LogInfo("Bounce type 1.10");
    return 1;
}

int BounceCheck::bodyWholeText(Email2& email, LogBase& log)
{
    const std::string& d = m_bounceData;
    std::string matched;
    if (dataHas(VirusIndicators, matched) || containsIndicator(m_subject, VirusIndicators, matched)) {
        if (matched == "GFI MailSecurity")
            m_bounceAddr = m_fromAddr;
        log.LogInfo("Bounce type 10.2");
        return 10;
    }
    if (dataHas(CannotDetermineRecipientStrings, matched)) {
        log.LogInfo("Bounce type 3.2");
        return 3;
    }
    if (autoReplyInData(email, log)) {
        m_bounceAddr = m_fromAddr;
        if (containsNoCase(m_bounceAddr, "postmaster"))
            m_bounceAddr.clear();
        if (contains(d, "Sender Address Verification")) {
            log.LogInfo("Bounce type 12.7");
            return 12;
        }
        log.LogInfo("Bounce type 6.9");
        return 6;
    }
    if (dataHas(UnsubscribeBodyIndicators, matched) ||
        containsIndicator(m_subject, UnsubscribeSubjectIndicators, matched)) {
        m_bounceAddr = m_fromAddr;
        log.LogData("MatchedUnsubscribeIndicator", matched.c_str());
        log.LogInfo("Bounce type 9.1");
        return 9;
    }
    if (dataHas(TransientIndicators, matched)) {
        log.LogInfo("Bounce type 7.1");
        return 7;
    }
    if (dataHas(SoftBounceIndicators, matched)) {
        log.LogInfo("Bounce type 2.5");
        return 2;
    }
    bool toAttached = false;
    if (dataHas(ScanIndicators, matched)) {
        toAttached = true;
        if (d.size() <= kMaxScanData) {
            size_t p = 0;
            while (p <= d.size()) {
                size_t sp = d.find(' ', p);
                std::string piece = d.substr(p, sp == std::string::npos ? std::string::npos : sp - p);
                if (contains(piece, "@")) {
                    std::string a = trim(piece);
                    if (!a.empty() && a[0] == '\'')
                        a.erase(0, 1);
                    if (!a.empty() && a.back() == '\'')
                        a.pop_back();
                    removeChars(a, "<>`;");
                    m_bounceAddr = trim(a);
                    break;
                }
                if (sp == std::string::npos)
                    break;
                p = sp + 1;
            }
            if (!m_bounceAddr.empty()) {
                log.LogInfo("Bounce type 1.11");
                return 1;
            }
        }
    }
    if (!toAttached && dataHas(SpamFilterIndicators, matched)) {
        log.LogInfo("Bounce type 12.5");
        return 12;
    }
    bool decided = false;
    int t = attachedMessageTest(email, log, decided);
    if (decided)
        return t;
    int row = 0;
    t = applyRules(BounceRules, row, log);
    if (t > 0) {
        log.LogDataLong("BounceType", t);
        return t;
    }
    if (m_multipartReport)
        return 0;
    log.LogData("m_sbBounceData", m_bounceData.c_str());
    log.LogInfo("Bounce type 11.1");
    return 11;
}

int BounceCheck::attachedMessageTest(Email2& email, LogBase& log, bool& decided)
{
    decided = false;
    SystemCertsHolder certs;
    if (!certs.getSystemCertsPtr()) {
        decided = true;
        return 0;
    }
    CryptoSettings2 cs;
    LogNull quiet;
    int counter = 0;
    std::unique_ptr<Email2> attached(email.getAttachedMessage(0, counter, cs, *certs.getSystemCertsPtr(), quiet));
    if (!attached)
        return 0;
    std::string to = firstToRecipient(*attached);
    if (to.empty())
        return 0;
    decided = true;
    m_bounceAddr = to;
    std::string plain = plainTextBody(email, log);
    const std::string& d = m_bounceData;
    std::string matched;
    if (containsIndicator(plain, MailboxFullIndicators, matched) || dataHas(MailboxFullIndicators, matched) ||
        containsIndicator(plain, SenderBlockedIndicators, matched) || dataHas(NetworkProblems, matched) ||
        dataHas(SenderBlockedIndicators, matched)) {
        log.LogInfo("Bounce type 2.2");
        return 2;
    }
    if (containsIndicator(m_subject, AbuseIndicators, matched)) {
        log.LogInfo("Bounce type 15.2");
        return 15;
    }
    if (containsNoCase(m_subject, "delay")) {
        log.LogInfo("Bounce type 7.10");
        return 7;
    }
    if (containsNoCase(d, "452 4.1.1")) {
        log.LogInfo("Bounce type 2.14");
        return 2;
    }
    log.LogInfo("Bounce type 1.14");
    return 1;
}
