/*
 * Classifies a mail message as a bounce, an auto-reply, a report or none of these, and names the
 * address concerned. checkEmail loads subject, sender and notice text into members through
 * loadTransients, then checkEmailInner runs a chain of tests in which the first non-zero type
 * wins. The subject and sender lists open the way to checkEmailBody, which captures an address and
 * judges the wording. Afterwards checkEmail prefers the recipient named in report fields, drops
 * refused addresses and corrects the type. The tests share m_bounceData and memos derived from it,
 * so each change of that text must be followed by dataChanged().
 */
#include "bounce/BounceCheck.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "bounce/BouncePatterns.h"
#include "cert/SystemCerts.h"
#include "core/DataBuffer.h"
#include "core/ExtPtrArray.h"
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
// A delivery-status part is read for at most this many recipient groups.
const size_t kMaxReportGroups = 1000;
// The text forms stop after this many addresses that are not the
// recipient's.
const int kMaxTextFormTries = 100;

// Changes the letters A to Z and leaves other bytes alone, so UTF-8 sequences stay intact and the
// result has the length of the input. The scanners rely on that: an offset found in lowered text
// is used directly in the original text.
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

// Case-sensitive, unlike containsNoCase, which lowers both texts on each call. For repeated
// searches in the notice text the lowered copy of lowerData() spares that work.
bool contains(const std::string& text, const char* part)
{
    return text.find(part) != std::string::npos;
}

bool containsNoCase(const std::string& text, const char* part)
{
    return lower(text).find(lower(part)) != std::string::npos;
}

// compare() clips the range to the text, so a text shorter than the prefix compares unequal and no
// length test is needed.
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

// Erases the first occurrence wherever it stands, not just at the start of the text.
void removeFirst(std::string& s, const char* part)
{
    size_t at = s.find(part);
    if (at != std::string::npos)
        s.erase(at, std::strlen(part));
}

// The search resumes behind the inserted text, so a replacement is not scanned again and four
// newlines become two in one pass of "\n\n" to "\n". from must not be empty: an empty text is
// found at every position and the loop would not end.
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
    // strchr also finds the terminator of chars, so a NUL byte in s would count as listed; the
    // test for c == 0 keeps such bytes.
    for (char c : s)
        if (!std::strchr(chars, c) || c == 0)
            out += c;
    s.swap(out);
}

// Copies by size instead of stopping at a NUL, so binary bytes in a body do not cut the text
// short.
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

std::string recipientOf(Email2& e, int index)
{
    StringBuffer sb;
    e.getRecipientAddrUtf8(1, index, sb);
    return str(sb);
}

std::string firstToRecipient(Email2& e)
{
    return recipientOf(e, 0);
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

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The local part of a mailbox that answers for a mail system, not for a
// person: a postmaster or a mailer-daemon.
bool isDaemonMailbox(const std::string& addr)
{
    std::string local = lower(addr.substr(0, addr.find('@')));
    static const char* const kDaemons[] = {"postmaster", "mailer-daemon", "mailer_daemon", "mailerdaemon",
                                           "mail-daemon", "mail_daemon", "maildaemon"};
    // Compares prefixes, so "postmaster-eu@host" and "mailer-daemon+7@host" count as well as the
    // bare names. Without an '@' the whole text is taken for the local part.
    for (const char* d : kDaemons)
        if (local.compare(0, std::strlen(d), d) == 0)
            return true;
    return false;
}

// The mailbox of a report field such as "rfc822; user@host" (RFC 3464's
// address-type ";" generic-address) or "<user@host>", read by the address
// parser; empty when the value names no mailbox.
std::string fieldMailbox(const std::string& value)
{
    std::string v = trim(value);
    size_t semi = v.find(';');
    if (semi != std::string::npos) {
        // The part before the semicolon is dropped when it looks like a plain type word: "rfc822;
        // user@host" gives "user@host". Text with a bracket, quote, blank or '@' before the
        // semicolon is part of the mailbox itself, as in "\"a;b\"@host", and stays whole.
        std::string type = trim(v.substr(0, semi));
        if (!type.empty() && type.find_first_of("@<>\" \t") == std::string::npos)
            v = trim(v.substr(semi + 1));
    }
    if (v.empty())
        return std::string();
    LogNull quiet;
    _vnEmailAddress a;
    // Parsing alone is not enough: the result must also have the form of an address, so callers
    // can take a non-empty return as a mailbox and an empty one as a cue to try the next field.
    if (!a.loadSingleEmailAddr(v.c_str(), quiet) || !_vnEmailAddress::isAddrSpec(a.m_address))
        return std::string();
    return str(a.m_address);
}

// The first mailbox of an address-list field.
std::string firstListMailbox(const std::string& value)
{
    LogNull quiet;
    ExtPtrArray list;
    list.m_ownsObjects = true;
    _vnEmailAddress::parseAndLoadList(value.c_str(), list, quiet);
    for (int i = 0; i < list.getSize(); ++i) {
        const _vnEmailAddress* a = static_cast<const _vnEmailAddress*>(list.elementAt(i));
        if (a && _vnEmailAddress::isAddrSpec(a->m_address))
            return str(a->m_address);
    }
    return std::string();
}

// The message ids ("<...>") a header value names, in lower case.
void collectIds(const std::string& value, std::vector<std::string>& out)
{
    // The search restarts one character after the last '<', not after its '>', so "<a<b>" yields
    // both "a<b" and "b". An unclosed '<' ends the walk. Ids are lowered because refused()
    // compares them with a lowered address.
    for (size_t lt = value.find('<'); lt != std::string::npos; lt = value.find('<', lt + 1)) {
        size_t gt = value.find('>', lt);
        if (gt == std::string::npos)
            break;
        std::string id = lower(trim(value.substr(lt + 1, gt - lt - 1)));
        if (!id.empty())
            out.push_back(id);
    }
}

// Written as a plain function so that it can be handed to findPartOfType as the test. The second
// type is the internationalized form of the first.
bool isDeliveryStatusType(const StringBuffer& ct)
{
    return ct.equalsIgnoreCase("message/delivery-status") || ct.equalsIgnoreCase("message/global-delivery-status");
}

// One header block (a group of a report part) read as header fields.
struct FieldBlock {
    explicit FieldBlock(const std::string& block)
    {
        StringBuffer clue;
        LogNull quiet;
        // A header section ends at an empty line, so one is added behind the block, which carries
        // none of its own after the group split.
        std::string text = block + "\r\n\r\n";
        h.loadMimeHeaderText(text.c_str(), nullptr, 65001, clue, quiet);
    }
    std::string field(const char* name)
    {
        StringBuffer out;
        h.getMimeFieldUtf8(name, out);
        return trim(str(out));
    }
    MimeHeader h;
};

// An SMTP status in text from offset 0 to end: RFC 3463's enhanced code
// (class.subject.detail, the subject 0 to 7) anywhere, or an RFC 5321 reply
// code opening a line or following "said:" or "<<<". The class (2, 4 or
// 5) of the first failure (4 or 5) found, 0 for none.
int firstFailureStatus(const std::string& d, size_t end)
{
    // Clamping lets callers pass npos, which returnedAt() gives when the text holds no returned
    // copy. The limit applies to where a code starts; its digits may be read beyond it.
    end = std::min(end, d.size());
    for (size_t i = 0; i < end; ++i) {
        char c = d[i];
        if (c != '4' && c != '5')
            continue;
        bool after = i == 0 || (!isDigit(d[i - 1]) && d[i - 1] != '.');
        if (!after)
            continue;
        // class.subject.detail
        if (i + 4 < d.size() && d[i + 1] == '.' && d[i + 2] >= '0' && d[i + 2] <= '7' && d[i + 3] == '.' &&
            isDigit(d[i + 4])) {
            size_t j = i + 4;
            while (j < d.size() && j < i + 7 && isDigit(d[j]))
                ++j;
            bool endsHere = j >= d.size() || (!isDigit(d[j]) && !(d[j] == '.' && j + 1 < d.size() &&
                                                                 isDigit(d[j + 1])));
            if (endsHere)
                return c - '0';
        }
        // A reply code: three digits, then a blank, a hyphen or the line end.
        if (i + 2 < d.size() && isDigit(d[i + 1]) && isDigit(d[i + 2]) &&
            (i + 3 >= d.size() || d[i + 3] == ' ' || d[i + 3] == '-' || d[i + 3] == '\r' || d[i + 3] == '\n')) {
            // Steps back over blanks to see what introduces the number. "host said: 452 try again"
            // ends in "said:" and gives 4, while the number in "more than 500 users" has neither a
            // line start nor a marker before it and is ignored.
            size_t b = i;
            while (b > 0 && (d[b - 1] == ' ' || d[b - 1] == '\t'))
                --b;
            bool lineStart = b == 0 || d[b - 1] == '\n' || d[b - 1] == '\r';
            bool said = (b >= 5 && lower(d.substr(b - 5, 5)) == "said:") || (b >= 3 && d.compare(b - 3, 3, "<<<") == 0);
            if (lineStart || said)
                return c - '0';
        }
    }
    return 0;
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
    // A star is tested for before literal equality, so a '*' in the text cannot use up the star of
    // the pattern. "ab*d" against "abxdyd" first matches the d after x, finds the pattern used up
    // at y, returns to the star and then matches the last d.
    while (*t) {
        if (*p == '*') {
            star = p++;
            mark = t;
        } else if (*p && lowerAscii(*p) == lowerAscii(*t)) {
            ++p;
            ++t;
        } else if (star) {
            // On a mismatch the latest star takes in one more character and the rest of the
            // pattern is tried again from there. Going back to an earlier star is not needed,
            // since the latest one can absorb whatever the earlier one would have.
            p = star + 1;
            t = ++mark;
        } else {
            return false;
        }
    }
    // Stars left over at the end match the empty text; anything else left over means that the
    // pattern asked for more text than there was.
    while (*p == '*')
        ++p;
    return *p == 0;
}

// The list ends at a null pointer or an empty string. matched receives the entry in the spelling
// of the list, not of the text, and is empty when nothing is found; the test ignores ASCII case.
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

// Drops whatever was derived from m_bounceData and m_partReturnedAt: the start of the returned
// copy, the id, list and auto-reply answers, the lowered copy and the result of the body
// examination. Without this call after a change, later tests would answer for the old text. The
// delivery-status memo is not touched, as it comes from the message and not from this text;
// loadTransients resets it.
void BounceCheck::dataChanged()
{
    m_returnedKnown = false;
    m_idMemo.clear();
    m_listMemo.clear();
    m_lowerValid = false;
    m_lowerData.clear();
    m_autoReplyMemo = -1;
    m_bodyKnown = false;
}

// The copy is made on first use and has the same length as m_bounceData, so offsets are valid in
// both. The returned reference shows the lowered text until dataChanged() empties it, so it must
// not be held across a change of the data.
const std::string& BounceCheck::lowerData()
{
    if (!m_lowerValid) {
        m_lowerData = lower(m_bounceData);
        m_lowerValid = true;
    }
    return m_lowerData;
}

// Answers are remembered by the address of the list, since decideCapture asks for the same lists
// for one marker after another. The entry found is stored with the answer, so a repeated call
// fills matched in the same way. list must not be null.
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
    // -1 stands for not yet asked. The memo does not record which message it belongs to, so one
    // run must pass the same email throughout.
    if (m_autoReplyMemo < 0)
        m_autoReplyMemo = containsAutoReplyIndicator(email, m_bounceData, log) ? 1 : 0;
    return m_autoReplyMemo == 1;
}

// ---- preparation ----

void BounceCheck::loadTransients(Email2& email, LogBase& log)
{
    // Clears what an earlier message left behind, so that one object can check several messages in
    // turn. m_dsnKnown must be reset here, or the recipient of the previous report would be
    // returned for this message.
    m_subject.clear();
    m_fromAddr.clear();
    m_fromName.clear();
    m_multipartReport = false;
    m_bounceData.clear();
    m_bounceAddr.clear();
    m_noticeAddrs.clear();
    m_messageIds.clear();
    m_kindFromAction = false;
    m_partReturnedAt = std::string::npos;
    m_dsnKnown = false;

    StringBuffer sb;
    email.getSubjectUtf8(sb, log);
    m_subject = str(sb);
    // Tags set by spam filters would defeat the tests for how a subject begins. "SPAM-LOW:
    // Delivery failure (user@host)" becomes "Delivery failure (user@host)" once the tag and the
    // blank after it are gone.
    removeFirst(m_subject, "Possible Spam :");
    removeFirst(m_subject, "SPAM-LOW:");
    removeFirst(m_subject, "SPAM >");
    m_subject = trim(m_subject);
    m_fromAddr = fromAddrOf(email);
    sb.clear();
    email.getFromNameUtf8(sb, log);
    m_fromName = str(sb);
    // The notice's own recipients and senders, and the ids it names: none
    // of them is the address that bounced.
    for (int i = 0; i < email.getNumRecipients(1); ++i)
        m_noticeAddrs.push_back(lower(mailboxIn(recipientOf(email, i), log)));
    // The '@' is required because the return path of a bounce is often the empty "<>", which names
    // nobody.
    for (const char* name : {"Return-Path", "X-Env-Sender"}) {
        std::string a = lower(mailboxIn(header(email, name, log), log));
        if (contains(a, "@"))
            m_noticeAddrs.push_back(a);
    }
    for (const char* name : {"Message-ID", "In-Reply-To", "References"})
        collectIds(header(email, name, log), m_messageIds);
    getBounceData(email, log);
    m_multipartReport = isMultipartReport(email, log);
    log.LogData("subject", m_subject.c_str());
    log.LogData("fromAddr", m_fromAddr.c_str());
    log.LogData("fromName", m_fromName.c_str());
}

bool BounceCheck::isMultipartReport(Email2& email, LogBase& log)
{
    // Looks at the top level and at the first part of a multipart/mixed. checkEmailInner finds
    // reports elsewhere through findReportPart, but m_multipartReport then stays false and the
    // closing answer for reports, type 1 or 2, does not apply to them.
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
    m_partReturnedAt = std::string::npos;
    dataChanged();
    // The destructor runs at every exit, including the early returns, so no memo taken while the
    // text was being put together outlives this method.
    struct Changed {
        BounceCheck& c;
        ~Changed() { c.dataChanged(); }
    } changed{*this};
    // A message without parts serves as its own first part. If its body cannot be had, the method
    // ends with an empty text.
    Email2* first = email.getNumParts() > 0 ? email.getPart(0) : &email;
    if (!first || !first->getNonMultipartBody3())
        return;
    m_bounceData = str(first->bodyData());

    const StringBuffer& ct = email.contentType();
    Email2* second = email.getNumParts() > 1 ? email.getPart(1) : nullptr;
    // A returned message or header appended to the text: no address read
    // from there is the recipient's.
    auto isReturned = [](Email2* part) {
        StringBuffer pct;
        part->getContentType(pct);
        return pct.containsSubstringNoCase("rfc822");
    };
    // Joins the text for people and the part behind it, which is normally the delivery status.
    // When that second part is a returned message, m_partReturnedAt keeps the offset at which it
    // starts: after 100 bytes of text and the line break it is 102. A second part equal to the
    // first is not added again.
    if (ct.equalsIgnoreCase("multipart/report")) {
        if (second && second->bodyData().getSize()) {
            if (!second->getNonMultipartBody3())
                return;
            std::string body = str(second->bodyData());
            if (m_bounceData != body) {
                m_bounceData += "\r\n";
                if (isReturned(second))
                    m_partReturnedAt = m_bounceData.size();
                m_bounceData += body;
            }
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
                    // A returned message in base64 would add encoded text in which no phrase or
                    // address can be found, so the plain text of the whole message is appended in
                    // its place.
                    if (rfc822 && containsNoCase(body, "Content-Transfer-Encoding: base64")) {
                        std::string plain = plainTextBody(email, log);
                        if (!plain.empty()) {
                            m_bounceData += plain;
                            log.LogDataLong("newBounceDataSize5", (long)m_bounceData.size());
                        }
                    } else if (m_bounceData != body) {
                        m_bounceData += "\r\n";
                        if (rfc822)
                            m_partReturnedAt = m_bounceData.size();
                        m_bounceData += body;
                        log.LogDataLong("newBounceDataSize1", (long)m_bounceData.size());
                    }
                }
            }
        }
    }
    // Fallbacks for a first part without text: the delivery-status part, then the plain text body.
    // The later tests need some text to search, and the first source that yields any is kept.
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
        // These are the UTF-7 forms of '@' and '_', left in the text when a notice was not
        // decoded: "user+AEA-host" becomes "user@host". The test for a leading '@' follows, since
        // the replacement can produce one.
        replaceAll(m_bounceAddr, "+AEA-", "@");
        replaceAll(m_bounceAddr, "+AF8-", "_");
        if (m_bounceAddr[0] == '@')
            m_bounceAddr.erase(0, 1);
    }
}

// Returns 0 when nothing matched. As the branches assign them, 1 is a failed delivery, 2 a
// temporary failure, 3 a bounce without a recipient, 5 a blocked sender, 6 an automatic reply, 7
// delays and informational reports, 9 an unsubscribe request, 10 a virus notice, 11 an undecided
// text, 12 a challenge or spam filter, 14 a relayed or displayed message and 15 an abuse report.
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
    // The notice's own fields name the recipient before anything its text
    // says.
    bool reported = false;
    // The recipient from the report fields replaces whatever the tests captured from the text. It
    // also sets reported, which exempts the address from the refusal test further down.
    if (type != 0) {
        std::string r = reportedRecipient(email, log);
        if (!r.empty() && !contains(r, "vFileStorage")) {
            log.LogData("reportedRecipient", r.c_str());
            m_bounceAddr = r;
            reported = true;
        }
    }
    cleanBounceAddress();

    if (type == 0) {
        if (contains(m_bounceData, "I am out of the office") || contains(m_bounceData, "I will be out of the office")) {
            log.LogInfo("Bounce type: 6.481");
            m_bounceAddr += m_fromAddr;
            type = 6;
        }
    } else if (type == 11) {
        // An undecided text becomes an automatic reply when this header names who answered.
        // mailboxIn returns the field as it stands if it finds no mailbox there, and the refusal
        // test below then judges that text.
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
    // A failure whose status is temporary did not refuse the address: the
    // message was given up after its retries. A report's own Action stands.
    if (type == 1 && !m_kindFromAction && noticeStatusClass(email, log) == 4) {
        // A line such as "452 4.2.2 mailbox full" in the notice gives class 4, so the failure is
        // reported as temporary. With an Action of "failed" in the report, m_kindFromAction is set
        // and this step is not taken.
        log.LogInfo("Bounce type 2.41: the notice's status is temporary.");
        type = 2;
    }
    // For types 6, 9 and 12 the sender of the message is the person concerned, so the From address
    // may stand; for the others it is refused. npos says that the place of the address is not
    // known here. This must come before the next step, because a refused address leaves types 1
    // and 2 without a recipient and they then become 3.
    if (!reported && !m_bounceAddr.empty()) {
        bool person = type == 6 || type == 9 || type == 12;
        if (refused(m_bounceAddr, std::string::npos, person, log))
            m_bounceAddr.clear();
    }
    // A bounce that names no recipient says so.
    if ((type == 1 || type == 2) && m_bounceAddr.empty()) {
        log.LogInfo("Bounce type 3.3: the notice names no recipient.");
        type = 3;
    }
    bounceData.appendN(m_bounceData.data(), (unsigned)m_bounceData.size());
    bounceAddr.appendN(m_bounceAddr.data(), (unsigned)m_bounceAddr.size());
    return type;
}

// The order is part of the result: fixed senders and report fields are asked before subject and
// sender patterns, and general headers come last. Each test sits in its own block so that its log
// context closes before the next one opens. A test that returns 0 can still leave text in
// m_bounceAddr.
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
    // A report part is read wherever it stands: inside a multipart/mixed or
    // an alternative it is the same report.
    if (m_multipartReport || email.findReportPart()) {
        LogContextExitor ctx(log, "checkMultipartReport");
        if (!m_multipartReport)
            log.LogInfo("The message holds a report part.");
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
    // A report is a bounce even when no test recognized it: 2 if the text speaks of a full mailbox
    // or network trouble, otherwise 1. The general header tests below are therefore reached for
    // other messages only.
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
    // The wrapper and the report inside it already mark this as a failure notice, so a report
    // without a usable action still counts as type 1 instead of passing to the later tests.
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
    // Notices of this sender give a bare user name after their last colon, and the domain has to
    // be added: a text ending in "recipient: jsmith" yields jsmith at kWebmailDomain. A blank, a
    // newline or more than 49 characters means that the colon belonged to a sentence, and the
    // remaining tests go on.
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
        // This service puts the address it speaks for into the display name, so the name is
        // preferred to the sender when it contains an '@'.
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
        // No address is set here; checkEmail fills in the From address for a type 6 that comes
        // back without one.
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
        // "Returned mail: User unknown: <user@host>" is cut at the '<', and removing the brackets
        // leaves "user@host".
        std::string a = s.substr(s.find('<'));
        removeChars(a, "<>");
        m_bounceAddr = trim(a);
        log.LogInfo("Bounce type 1.1");
        return 1;
    }
    // A "User unknown" subject without a bracket passes over these forms and goes on to the
    // confirmation test and then to the subject list.
    if (!unknownUser) {
        if (beginsWith(s, "Delivery failure (")) {
            // 18 is the length of "Delivery failure (", so the text starts inside the parentheses;
            // 21 and 23 below are the lengths of their prefixes in the same way. A change of a
            // prefix needs a change of its number.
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
            // The subject alone settles the type, whether or not an address was found. Without
            // one, checkEmail turns the 1 into a 3 unless the report fields name a recipient.
            log.LogInfo("Bounce type 1.3");
            return 1;
        }
        if (beginsWith(s, "DELIVERY FAILURE: User ")) {
            // "DELIVERY FAILURE: User jdoe (jdoe@host) not listed" gives the first word after the
            // parenthesis, "jdoe@host)", and removing the parenthesis leaves the address.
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
        // This subject says nothing about the user, so the type depends on the header:
        // "rfc822;user@host" gives "user@host" and type 1, while an empty header leaves the
        // decision to later tests.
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
    // A matching subject is no verdict, it merely has the body examined. If that gives 0 the walk
    // goes on, and further matches cost little because checkEmailBody remembers its answer.
    for (int i = 0; i < kMaxSubjectPatterns && BounceSubjectList[i][0]; ++i) {
        const char* p = BounceSubjectList[i];
        // A pattern with a star must fit the whole subject, while one without a star has to fit
        // its beginning; both ignore case. The list ends at an empty entry.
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
        // As in checkSubjectList, a star asks for a match of the whole text, but the plain prefix
        // is compared with case here.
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
        // A sender that takes no mail is of no use as the address of a challenge, so type 12 is
        // returned without one.
        if (containsNoCase(m_bounceAddr, "donotreply"))
            m_bounceAddr.clear();
        log.LogInfo("Bounce type 12.2");
        return 12;
    }
    if (containsNoCase(header(email, "Reply-To", log), "webmaster-confirm")) {
        // Called for the address it leaves in m_bounceAddr. Its type is dropped, because the
        // Reply-To header already marks the message as a challenge.
        checkEmailBody(email, log);
        log.LogInfo("Bounce type 12.3");
        return 12;
    }
    // With this header present the body examination has the last word in this method, even when it
    // gives 0; the tests below are skipped and checkEmailInner goes on.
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
    // The challenge goes to the notice's own To, the original sender, who
    // is not the address it is about.
    if (containsNoCase(body, kVerifyHost)) {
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
        // Both kinds take the From address. The phrase belongs to a request to confirm the sender
        // once, so it is tested before the plain automatic reply.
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
    // The action of the recipient the report is read for: the one that
    // failed when any did.
    ReportRecipient rcpt;
    // Action and address are read from the same recipient group, so that in a report on several
    // recipients the action of one is not paired with the address of another. The general lookup
    // serves reports in which no such group was found.
    if (deliveryStatusRecipient(email, rcpt, log))
        action.append(rcpt.action.c_str());
    else
        email.getDeliveryStatusInfo("Action", action, quiet);
    disposition.trim2();
    action.trim2();
    // Besides filling the three outputs this sets m_bounceAddr, and callers depend on it. The
    // value stays in place even if checkMultipartReport then returns 0.
    m_bounceAddr = reportedRecipient(email, log);
    if (!m_bounceAddr.empty())
        log.LogData("OriginalRecipient", m_bounceAddr.c_str());
    if (contains(m_bounceAddr, "vFileStorage"))
        m_bounceAddr.clear();
    email.getDeliveryStatusContent(content, quiet);
    return true;
}

// Handles reports that carry a Feedback-Type field, such as complaints sent by a mailbox provider.
// They are tested before the delivery actions, because they report on a message that did arrive.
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
    // Called for the address it stores in m_bounceAddr; the three texts are not used here, and
    // m_bounceData keeps the text of the message.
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
    const char* line = nullptr;
    // RFC 3464 section 2.3.3: "delivered" and "expanded" are successes,
    // "relayed" a successful hand-over to a system that sends no further
    // reports; none of them is a bounce.
    if (equalsNoCase(a, "delayed") || equalsNoCase(a, "delivered") || equalsNoCase(a, "expanded")) {
        line = "Bounce type 7.6a";
        t = 7;
    } else if (equalsNoCase(a, "failed")) {
        line = "Bounce type 1.mri";
        t = 1;
    } else if (equalsNoCase(a, "relayed")) {
        line = "Bounce type 14.3r";
        // A disposition such as "manual-action/MDN-sent-manually; displayed" ends in the word that
        // matters, which is why its end is tested. It is asked last, after the delivery actions.
        t = 14;
    } else if (endsWith(str(disposition), "displayed")) {
        line = "Bounce type 14.3b";
        t = 14;
    } else {
        // Without a known action or disposition the text is left as it was, so the following tests
        // search the original notice.
        return 0;
    }
    // From here on the notice text is the content of the report. The offset of the returned part
    // belonged to the old text, so it is reset before dataChanged() drops what was derived from
    // it. m_kindFromAction then keeps checkEmail from turning a reported failure into a temporary
    // one because of some status number.
    m_bounceData = str(content);
    m_partReturnedAt = std::string::npos;
    dataChanged();
    m_kindFromAction = true;
    log.LogInfo(line);
    return t;
}

// ---- the notice's own fields and statements ----

bool BounceCheck::deliveryStatusRecipient(Email2& email, ReportRecipient& out, LogBase& log)
{
    // Several steps ask for this recipient in one run, so the result is kept. The flag is set
    // before the work begins, which means that a message without such a part is not searched again
    // either.
    if (m_dsnKnown) {
        out = m_dsn;
        return m_dsnFound;
    }
    m_dsnKnown = true;
    m_dsnFound = false;
    m_dsn = ReportRecipient();
    out = m_dsn;
    Email2* part = email.findPartOfType(isDeliveryStatusType);
    if (!part)
        return false;
    // The per-message group, then one group per recipient, separated by
    // empty lines (RFC 3464 section 2.1).
    std::string text = str(part->bodyData());
    // With single newlines an empty line is found by looking at one line at a time. Lines go back
    // into their group with CRLF and are not trimmed, so the leading blank that marks a folded
    // field survives for the header parser.
    replaceAll(text, "\r\n", "\n");
    std::vector<std::string> groups;
    std::string cur;
    // A line of blanks separates groups as an empty one does, and several in a row create no empty
    // group because cur is then empty. The last line may lack a newline; the loop ends there and
    // the group is added after it.
    for (size_t p = 0; p <= text.size();) {
        size_t nl = text.find('\n', p);
        std::string line = text.substr(p, nl == std::string::npos ? std::string::npos : nl - p);
        if (!trim(line).empty()) {
            cur += line + "\r\n";
        } else if (!cur.empty()) {
            groups.push_back(cur);
            cur.clear();
        }
        if (nl == std::string::npos)
            break;
        p = nl + 1;
    }
    if (!cur.empty())
        groups.push_back(cur);
    if (groups.size() > kMaxReportGroups) {
        log.LogInfo("The delivery-status part is read for its first recipients only.");
        log.LogDataLong("maxReportGroups", (long)kMaxReportGroups);
        groups.resize(kMaxReportGroups);
    }
    // The recipient that failed, else the one delayed, else the first.
    int rank = 0;
    // The per-message group has none of the three fields and is skipped. With the actions
    // delivered, delayed, failed, delayed the ranks are 1, 2 and 3, and the walk stops at the
    // third group. Equal ranks do not replace each other, so the first of them is kept.
    for (const std::string& g : groups) {
        FieldBlock b(g);
        ReportRecipient r;
        r.finalRcpt = b.field("Final-Recipient");
        r.origRcpt = b.field("Original-Recipient");
        r.action = b.field("Action");
        r.status = b.field("Status");
        if (r.finalRcpt.empty() && r.origRcpt.empty() && r.action.empty())
            continue;
        int k = equalsNoCase(r.action, "failed") ? 3 : equalsNoCase(r.action, "delayed") ? 2 : 1;
        if (k > rank) {
            m_dsn = r;
            rank = k;
            m_dsnFound = true;
        }
        if (k == 3)
            break;
    }
    out = m_dsn;
    return m_dsnFound;
}

// Sources are asked in a fixed order and the first mailbox wins: the final recipient of the
// delivery status, its original recipient, the same two fields of a read receipt, the
// X-Failed-Recipients header, and last the Original-Rcpt-To of a feedback report. An empty result
// means that none of them names a mailbox.
std::string BounceCheck::reportedRecipient(Email2& email, LogBase& log)
{
    ReportRecipient r;
    if (deliveryStatusRecipient(email, r, log)) {
        std::string a = fieldMailbox(r.finalRcpt);
        if (a.empty())
            a = fieldMailbox(r.origRcpt);
        if (!a.empty())
            return a;
    }
    LogNull quiet;
    auto reportField = [&](bool (*test)(const StringBuffer&), const char* name) {
        Email2* part = email.findPartOfType(test);
        if (!part)
            return std::string();
        std::string text = str(part->bodyData());
        // Line ends are reduced to "\n" first, or an empty line in a CRLF text would not appear as
        // "\n\n". The collapse is a loop because replaceAll does not look again at what it
        // inserted: four newlines need two passes. Without it a field behind an empty line would
        // lie outside the header block.
        replaceAll(text, "\r\n", "\n");
        // One block: the fields of these reports stand in one group.
        while (contains(text, "\n\n"))
            replaceAll(text, "\n\n", "\n");
        replaceAll(text, "\n", "\r\n");
        return fieldMailbox(FieldBlock(trim(text)).field(name));
    };
    auto isMdn = [](const StringBuffer& ct) { return ct.equalsIgnoreCase("message/disposition-notification"); };
    std::string a = reportField(isMdn, "Final-Recipient");
    if (a.empty())
        a = reportField(isMdn, "Original-Recipient");
    if (a.empty())
        a = firstListMailbox(header(email, "X-Failed-Recipients", log));
    if (a.empty()) {
        auto isFeedback = [](const StringBuffer& ct) { return ct.equalsIgnoreCase("message/feedback-report"); };
        a = reportField(isFeedback, "Original-Rcpt-To");
    }
    return a;
}

int BounceCheck::noticeStatusClass(Email2& email, LogBase& log)
{
    int k = 0;
    ReportRecipient r;
    // The first character of the Status field is its class, so "4.2.2" gives 4. A value outside 2
    // to 5 is passed over and the text is searched instead.
    if (deliveryStatusRecipient(email, r, log) && !r.status.empty() && r.status[0] >= '2' && r.status[0] <= '5')
        k = r.status[0] - '0';
    if (k == 0)
        k = firstFailureStatus(m_bounceData, returnedAt());
    if (k == 0) {
        std::string matched;
        // Cuts off the returned copy, so that wording of the original message is not read as a
        // statement of the mail system.
        std::string notice = m_bounceData.substr(0, std::min(returnedAt(), m_bounceData.size()));
        if (containsIndicator(notice, QueueExpiredIndicators, matched)) {
            log.LogData("matchedIndicator", matched.c_str());
            k = 4;
        }
    }
    if (k)
        log.LogDataLong("noticeStatusClass", k);
    return k;
}

// Gives the offset at which the returned message starts, or npos when there is none, so callers
// clamp it to the size of the text. Addresses at or behind it belong to the original message. The
// result is kept until dataChanged().
size_t BounceCheck::returnedAt()
{
    if (m_returnedKnown)
        return m_returnedAt;
    m_returnedKnown = true;
    m_returnedAt = m_partReturnedAt;
    const std::string& d = m_bounceData;
    // The part boundary found by getBounceData is the upper limit; the scan looks for a copy that
    // starts earlier, quoted in the text of the notice itself.
    const size_t end = std::min(m_partReturnedAt, d.size());
    for (size_t p = 0; p < end;) {
        size_t nl = d.find('\n', p);
        size_t le = nl == std::string::npos ? d.size() : nl;
        std::string line = trim(d.substr(p, le - p));
        bool opens = false;
        // A separator line opens with the same mark twice, as in "----- Original message". The
        // mark alone is not enough: the line must also contain an entry of the separator list, so
        // an ordinary ruled line does not end the notice.
        if (line.size() >= 2 && std::strchr("-=*_", line[0]) && line[1] == line[0]) {
            std::string matched;
            opens = containsIndicator(line, ReturnedCopySeparators, matched);
        } else if (!line.empty()) {
            // Trailing dots and colons are taken off, so "copy follows:" and "copy follows"
            // compare alike. The whole line must equal an entry, so the same words inside a
            // sentence do not count.
            std::string bare = line;
            while (!bare.empty() && (bare.back() == '.' || bare.back() == ':'))
                bare.pop_back();
            for (int i = 0; !opens && ReturnedCopyLines[i][0]; ++i)
                opens = equalsNoCase(bare, ReturnedCopyLines[i]);
            // The header of a copy given without a separator.
            opens = opens || ((beginsWithNoCase(d.substr(p, 12), "Received:") ||
                               beginsWithNoCase(d.substr(p, 12), "Return-Path:")));
        }
        // The first such line decides, and p is its beginning. The header test above reads the
        // untrimmed line, so an indented "Received:" does not count; its 12 characters are the
        // length of "Return-Path:", the longer of the two names.
        if (opens) {
            m_returnedAt = p;
            break;
        }
        if (nl == std::string::npos)
            break;
        p = nl + 1;
    }
    return m_returnedAt;
}

bool BounceCheck::refused(const std::string& addr, size_t at, bool fromIsPerson, LogBase& log)
{
    // The lambda yields the reason for a refusal, or null when the address may stand, so that all
    // refusals are logged in one place below. at is the offset of the address in m_bounceData, or
    // npos if it was not read from there, in which case the test of its position is left out.
    const char* why = [&]() -> const char* {
        if (at != std::string::npos && at >= returnedAt())
            return "An address in the returned message is not the bounced recipient.";
        StringBuffer sb;
        sb.append(addr.c_str());
        if (!contains(addr, "@") || !_vnEmailAddress::isAddrSpec(sb))
            return "Not a mailbox.";
        if (isDaemonMailbox(addr))
            return "A postmaster or mailer-daemon mailbox is not the bounced recipient.";
        std::string la = lower(addr);
        // A message id has the form of an address, "something@host", so its shape does not give it
        // away. It is looked up among the ids of the header and then among the id fields within
        // the text.
        if (std::find(m_messageIds.begin(), m_messageIds.end(), la) != m_messageIds.end() || isIdInData(la))
            return "A message id is not an address.";
        // Must stand before the test of the notice's own addresses: the sender often appears in
        // Return-Path too, and an automatic reply would otherwise lose the address of the person
        // who sent it.
        if (la == lower(m_fromAddr))
            return fromIsPerson ? nullptr : "The notice's own sender is not the bounced address.";
        if (std::find(m_noticeAddrs.begin(), m_noticeAddrs.end(), la) != m_noticeAddrs.end())
            return "The notice's own recipient or sender is not the bounced address.";
        return nullptr;
    }();
    if (!why)
        return false;
    log.LogData("refusedAddress", addr.c_str());
    log.LogInfo(why);
    return true;
}

// la must be in lower case, because it is searched for in the lowered text. Answers are kept by
// address until the text changes, as one address can be captured by several markers.
bool BounceCheck::isIdInData(const std::string& la)
{
    auto known = m_idMemo.find(la);
    if (known != m_idMemo.end())
        return known->second;
    // The value of an id field of the text (a returned Message-ID,
    // References, ...). The first few places the text names it decide.
    bool id = false;
    const std::string& ld = lowerData();
    int looked = 0;
    for (size_t hit = ld.find(la); !id && hit != std::string::npos && looked < 16;
         hit = ld.find(la, hit + 1), ++looked) {
        // Takes the line up to the address and checks that it starts like a header field. For
        // "message-id: <abc@host>" the head is "message-id: <" and the name before the colon
        // matches. A blank before the colon means a sentence, and that place is passed over.
        size_t ls = ld.rfind('\n', hit);
        ls = ls == std::string::npos ? 0 : ls + 1;
        std::string head = trim(ld.substr(ls, hit - ls));
        size_t colon = head.find(':');
        if (colon == std::string::npos || head.find_first_of(" \t") < colon)
            continue;
        std::string name = head.substr(0, colon);
        // The test of the ending also covers longer names, such as "resent-message-id".
        id = endsWith(name, "message-id") || name == "in-reply-to" || name == "references" || name == "content-id";
    }
    m_idMemo[la] = id;
    return id;
}

int BounceCheck::textForms(Email2& email, LogBase& log)
{
    const std::string& d = m_bounceData;
    const size_t end = std::min(returnedAt(), d.size());
    int tries = 0;
    // Shared by the forms below: it tidies a candidate, counts it, and stores it in m_bounceAddr
    // unless it is refused. The count bounds the work on long lists of foreign addresses;
    // candidates that tidy to nothing are not counted. The From address is allowed here, and
    // checkEmail decides about it once the type is known.
    auto take = [&](std::string addr, size_t at, const char* form) {
        tidyCapture(addr);
        if (addr.empty())
            return false;
        ++tries;
        if (refused(addr, at, true, log))
            return false;
        log.LogData("textForm", form);
        m_bounceAddr = addr;
        return true;
    };
    // Exim's list head with its line broken: "address(es)\nfailed:".
    const std::string& ld = lowerData();
    for (size_t h = ld.find("address(es)"); h != std::string::npos && h < end && tries < kMaxTextFormTries;
         h = ld.find("address(es)", h + 1)) {
        // 11 is the length of "address(es)". The blanks behind it must include a newline and lead
        // to "failed:", whose 7 characters are skipped below; the word after that is the
        // candidate.
        size_t q = h + 11;
        bool broken = false;
        for (; q < end && isWs(d[q]); ++q)
            broken = broken || d[q] == '\n';
        if (!broken || ld.compare(q, 7, "failed:") != 0)
            continue;
        q += 7;
        while (q < end && isWs(d[q]))
            ++q;
        if (q < end && take(captureWord(d, q), q, "list of failed addresses"))
            return decideCapture(email, log);
    }
    for (size_t p = 0; p < end && tries < kMaxTextFormTries;) {
        size_t nl = d.find('\n', p);
        // The line is cut where the returned copy starts. It is then stored without its leading
        // blanks, so a position in line becomes a position in the data by adding b, which is what
        // take() needs.
        size_t le = std::min(nl == std::string::npos ? d.size() : nl, end);
        size_t b = p;
        while (b < le && (d[b] == ' ' || d[b] == '\t'))
            ++b;
        std::string line = d.substr(b, le - b);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // "<user@host>: reason" (Postfix, qmail).
        if (beginsWith(line, "<")) {
            // The colon directly behind the '>' is what marks a recipient here. "<user@host>:
            // unknown user" is taken, while a line that merely opens with a bracketed address is
            // not.
            size_t gt = line.find('>');
            if (gt != std::string::npos && gt + 1 < line.size() && line[gt + 1] == ':' &&
                take(line.substr(1, gt - 1), b + 1, "<recipient>:"))
                return decideCapture(email, log);
        }
        // "[550 5.1.1 ]user@host... reason" (sendmail).
        {
            size_t q = 0;
            if (beginsWith(line, "<<<"))
                q = 3;
            while (q < line.size() && line[q] == ' ')
                ++q;
            // Two rounds remove a reply code and an enhanced code. In "550 5.1.1 user@host... User
            // unknown" the first round skips "550 " and the second "5.1.1 ", which leaves the word
            // "user@host...". A local part of digits is kept, since an '@' and not a blank or
            // hyphen follows it.
            for (int skip = 0; skip < 2; ++skip) {
                size_t w = q;
                while (w < line.size() && (isDigit(line[w]) || line[w] == '.'))
                    ++w;
                if (w > q && w < line.size() && (line[w] == ' ' || line[w] == '-')) {
                    q = w + 1;
                    while (q < line.size() && line[q] == ' ')
                        ++q;
                }
            }
            std::string word = captureWord(line, q);
            size_t dots = word.find("...");
            if (dots != std::string::npos && dots > 0 && contains(word.substr(0, dots), "@") &&
                take(word.substr(0, dots), b + q, "recipient... reason"))
                return decideCapture(email, log);
        }
        // "There was an error delivering your mail to <user@host>." (the
        // DragonFly mail agent).
        {
            std::string ll = lower(line);
            size_t at = ll.find("error delivering your mail to <");
            if (at != std::string::npos) {
                // The phrase searched for is 31 characters long and ends in '<', so the bracket
                // lies 30 characters behind its start. The phrase is found in the lowered line,
                // and the address is cut from the original one.
                size_t lt = at + 30;
                size_t gt = line.find('>', lt);
                if (gt != std::string::npos && take(line.substr(lt + 1, gt - lt - 1), b + lt + 1, "error delivering to"))
                    return decideCapture(email, log);
            }
        }
        if (nl == std::string::npos || nl >= end)
            break;
        p = nl + 1;
    }
    return 0;
}

// ---- auto-replies and rules ----

bool BounceCheck::containsAutoReplyIndicator(Email2& email, const std::string& text, LogBase& log)
{
    LogContextExitor ctx(log, "CheckingForAutoReply");
    // The phrases for the body are compared with case, while the list for the subject below goes
    // through containsIndicator, which ignores it.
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
    // Reads the subject from the message again, so spam tags that loadTransients strips from
    // m_subject are still in this copy.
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
    // The table ends at a row whose field is 0, and row is then 0 as well. On a hit, row is the
    // index of the rule that matched.
    for (int i = 0; rules; ++i) {
        const BounceRule& r = rules[i];
        if (r.field == 0) {
            row = 0;
            return 0;
        }
        // Rows with numbers outside 1 to 4 or without a pattern are skipped, because the choices
        // below treat whatever is left over as case 4.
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
        // The first match ends the walk, even if its type is 0; bodyWholeText treats that as no
        // verdict.
        if (hit)
            return r.type;
    }
    return 0;
}

// ---- body examination ----

int BounceCheck::checkEmailBody(Email2& email, LogBase& log)
{
    // The subject list, the sender list and the header tests can each ask for this examination in
    // one run. The address is restored together with the type, because other steps may have
    // overwritten m_bounceAddr since. dataChanged() makes the answer invalid.
    if (m_bodyKnown) {
        log.LogInfo("The body examination gives what it gave before.");
        m_bounceAddr = m_bodyAddr;
        return m_bodyType;
    }
    m_bounceAddr.clear();
    int t = 0;
    // From the most specific to the most general: known phrases in front of an address, then
    // typical line forms, then the text as a whole. The address is cleared between the stages, so
    // a failed stage cannot leave one for the next.
    for (int i = 0; t == 0 && BounceDataMarkers[i][0]; ++i)
        t = bodyMarker(email, BounceDataMarkers[i], log);
    if (t == 0) {
        m_bounceAddr.clear();
        t = textForms(email, log);
    }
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
    // An entry is a marker, optionally with a context in front. "[abc]to:" asks for "abc"
    // somewhere in the text. "[[abc]to:" also starts the search for "to:" behind the first "abc".
    // Without a closing bracket the rest of the entry is the marker and there is no context.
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
    // Found in the lowered copy, whose offsets equal those of d, so the address behind the marker
    // is read from d in its original spelling.
    size_t at = ld.find(lower(marker), cur);
    if (at == std::string::npos)
        return 0;
    cur = at + marker.size();
    while (cur < d.size() && isWs(d[cur]))
        ++cur;
    // Steps over what can stand between the marker and the address: a list star, or a quoted
    // display name as in "\"J. Doe\" <user@host>". A quote that is not closed moves to the end of
    // the text, and the capture is then empty.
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
    // capAt is where the address starts, for the test against the returned copy; after is where
    // the captured text ends and the search on the same line goes on. Both must follow whenever
    // the capture moves.
    size_t capAt = cur;
    size_t after = cur + addr.size();
    // A blank behind the bracket cuts the word short: for "< user@host >" the first word is just
    // "<". The capture is then extended to the '>' on the same line, and tidyCapture removes
    // brackets and blanks.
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
    // The marker was followed by a name without quotes, as in "J. Doe <user@host>". A '<' on the
    // same line leads to the address; one on a later line belongs to something else and is
    // ignored.
    if (!contains(addr, "@")) {
        size_t eol = after;
        while (eol < d.size() && d[eol] != '\r' && d[eol] != '\n')
            ++eol;
        size_t lt = d.find('<', after);
        if (lt != std::string::npos && lt < eol) {
            addr = captureWord(d, lt + 1);
            capAt = lt + 1;
        }
    }
    tidyCapture(addr);
    if (containsNoCase(addr, "postmaster")) {
        log.LogInfo("Postmaster is not the original recipient..");
        m_bounceAddr.clear();
        return 0;
    }
    // An empty capture is not a refusal: it goes on to decideCapture, which can still recognize
    // the notice by its wording. A refused address returns 0 instead, so the next marker is tried.
    if (!addr.empty() && refused(addr, capAt, true, log)) {
        m_bounceAddr.clear();
        return 0;
    }
    m_bounceAddr = addr;
    return decideCapture(email, log);
}

// Strips what surrounds an address in running text; a result that is not empty contains an '@'.
// For "'user@host'." the opening quote goes first, then the full stop, and the closing quote in
// the last loops. Quotes inside, as in "o'neil@host", are kept.
void BounceCheck::tidyCapture(std::string& addr)
{
    if (!addr.empty() && addr[0] == '\'')
        addr.erase(0, 1);
    if (!addr.empty() && addr.back() == '\'')
        addr.pop_back();
    removeChars(addr, "<>`;\":()[]");
    // Cuts at the first slash, so a path or mailbox folder behind the address goes:
    // "user@host/inbox" becomes "user@host".
    size_t slash = addr.find('/');
    if (slash != std::string::npos)
        addr.resize(slash);
    while (!addr.empty() && addr.back() == '.')
        addr.pop_back();
    replaceAll(addr, "+AEA-", "@");
    replaceAll(addr, "+AF8-", "_");
    addr = trim(addr);
    if (!addr.empty() && addr[0] == '@')
        addr.erase(0, 1);
    // The punctuation of the sentence around it: "user@host," "'user@host'."
    static const char* const kMarks = ",.;:!?'\"*{}";
    while (!addr.empty() && std::strchr(kMarks, addr.back()))
        addr.pop_back();
    while (!addr.empty() && std::strchr(kMarks, addr[0]))
        addr.erase(0, 1);
    if (!contains(addr, "@"))
        addr.clear();
}

// The order ranks the verdicts: virus, blocked sender, full mailbox and automatic reply come first
// and hold without an address. The searches cover the whole of m_bounceData, including a returned
// copy.
int BounceCheck::decideCapture(Email2& email, LogBase& log)
{
    const std::string& d = m_bounceData;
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
    // The verdicts below speak of a recipient and need one. 0 sends checkEmailBody on to the next
    // marker or stage.
    if (m_bounceAddr.empty())
        return 0;
    // When one of the literal phrases matches instead of the list, matched is empty and so is the
    // logged indicator.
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
    // An address behind a known phrase and no milder wording means a failed delivery. checkEmail
    // can still lower this to 2 when the notice carries a temporary status.
    log.LogInfo("Bounce type 1.10");
    return 1;
}

// The last stage, reached when no form yielded a type. It judges by wording and by any attached
// message, and where it does set an address this is mostly the sender of the notice.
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
        // An automatic reply is sent by the person who was written to, so the sender is the
        // address sought. A postmaster answers for a system, and the address then stays empty.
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
        // Notices of scanners often use the words of spam filters too. The flag keeps the spam
        // test below from claiming them and sends them on to the attached message.
        toAttached = true;
        if (d.size() <= kMaxScanData) {
            // The words of the notice's own text, not of a returned copy.
            const size_t end = std::min(returnedAt(), d.size());
            size_t p = 0;
            // Splits at blanks and takes the first piece with an '@': in "Mail to 'user@host' was
            // scanned" that is "'user@host'", which loses its quotes. refused() is not asked here,
            // but checkEmail does so before it returns the address.
            while (p < end) {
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
    // For a report 0 lets checkEmailInner close with its own type 1 or 2. For other messages 11
    // ends the chain when it comes through the subject or sender list, and checkEmail can still
    // make it a 6 if X-Autoreply-From is present.
    if (m_multipartReport)
        return 0;
    log.LogData("m_sbBounceData", m_bounceData.c_str());
    log.LogInfo("Bounce type 11.1");
    return 11;
}

// decided tells the caller whether the return value is final. It is true with type 0 when the
// system certificates cannot be had, which ends the whole-text stage, and false when there is no
// attached message or its first recipient is empty; the rule table is then tried.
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
    // The unique_ptr owns the message that is returned, so it is freed on each of the returns
    // below.
    std::unique_ptr<Email2> attached(email.getAttachedMessage(0, counter, cs, *certs.getSystemCertsPtr(), quiet));
    if (!attached)
        return 0;
    std::string to = firstToRecipient(*attached);
    if (to.empty())
        return 0;
    decided = true;
    // The returned message's To is whom its sender wrote to, which need not
    // be the mailbox that refused it (an alias, a list, a Bcc): the type is
    // decided here, the address is left to the notice's own fields.
    log.LogInfo("The returned message's To is not taken for the bounced address.");
    std::string plain = plainTextBody(email, log);
    const std::string& d = m_bounceData;
    std::string matched;
    // Looks in the plain text body as well as in m_bounceData, since the two need not hold the
    // same text. A blocked sender gives 2 here, while decideCapture, which has an address to go
    // with it, answers 5.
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
    // A returned message without any milder sign means a failed delivery. No address is set, so
    // checkEmail reports 3 instead of 1 unless the fields of the notice name the recipient.
    log.LogInfo("Bounce type 1.14");
    return 1;
}
