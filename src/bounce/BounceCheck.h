// The bounce and auto-reply classifier: decides which kind of automatic
// mail a received message is (a hard or soft bounce, a delay notice, an
// auto-reply, a challenge-response request, a virus notice, a delivery
// report, a feedback report ...) and finds the address it is about. A
// fixed series of tests over the header fields, subject, sender and body
// text, driven by the pattern lists of BouncePatterns; every decision is
// logged. One object serves one examination.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

class Email2;
class LogBase;
class StringBuffer;
struct BounceRule;

class BounceCheck {
public:
    BounceCheck() {}
    virtual ~BounceCheck() {}
    BounceCheck(const BounceCheck&) = delete;
    BounceCheck& operator=(const BounceCheck&) = delete;

    // The bounce type, 0 (not a bounce) to 15; bounceAddr and bounceData are
    // cleared and receive the address and the text examined. Never fails.
    int checkEmail(Email2& email, StringBuffer& bounceAddr, StringBuffer& bounceData, LogBase& log);

    // The tests, in the order checkEmailInner runs them; 0 is no decision.
    int checkEmailInner(Email2& email, LogBase& log);
    int checkAVGMAIL(Email2& email, LogBase& log);
    int checkSpecialCases1(Email2& email, LogBase& log);
    int checkMultipartReport(Email2& email, LogBase& log, bool& infoFilled);
    int checkFeedbackReport(Email2& email, LogBase& log);
    int checkSpecialSubjects(Email2& email, LogBase& log);
    int checkSubjectList(Email2& email, LogBase& log);
    int checkFromAddrList(Email2& email, LogBase& log);
    int checkSpecialCases2(Email2& email, LogBase& log);
    int checkSpecialCases3(Email2& email, LogBase& log);
    int checkEmailBody(Email2& email, LogBase& log);

    // Preparation.
    void loadTransients(Email2& email, LogBase& log);
    void getBounceData(Email2& email, LogBase& log);
    bool isMultipartReport(Email2& email, LogBase& log);

    // The report fields: the Feedback-Type, and the action, disposition,
    // recipient (into the bounce address) and whole text of the report part.
    bool getReportFeedbackType(Email2& email, StringBuffer& type, LogBase& log);
    bool getMultipartReportInfo(Email2& email, LogBase& log, StringBuffer& content, StringBuffer& action,
                                StringBuffer& disposition);

    // The first entry of list (up to its first empty entry, at most 2,001)
    // that text contains ignoring ASCII case, into matched.
    static bool containsIndicator(const std::string& text, const char* const* list, std::string& matched);
    bool containsAutoReplyIndicator(Email2& email, const std::string& text, LogBase& log);
    // The type of the first row that matches (row receives its number), 0
    // when the table ends first.
    int applyRules(const BounceRule* rules, int& row, LogBase& log);
    void cleanBounceAddress();

    // Wildcard match: '*' stands for any run of bytes, ASCII case ignored.
    static bool wildMatch(const char* text, const char* pattern);

    const std::string& subject() const { return m_subject; }
    const std::string& bounceAddr() const { return m_bounceAddr; }
    const std::string& bounceData() const { return m_bounceData; }

    // The recipient the notice's own fields name, in this order: its
    // delivery-status part wherever it stands (the recipient that failed,
    // else the one delayed, else the first; Final-Recipient, else
    // Original-Recipient), a read report's recipient, X-Failed-Recipients,
    // a feedback report's Original-Rcpt-To. Empty when none names a
    // mailbox.
    std::string reportedRecipient(Email2& email, LogBase& log);
    // The class (2, 4 or 5) of the status the notice gives: its
    // delivery-status part's Status, else the first SMTP status or reply
    // code of a failure in its text, else 4 when the text says the message
    // expired in the queue; 0 when it gives none.
    int noticeStatusClass(Email2& email, LogBase& log);

private:
    // One group of a delivery-status part: one recipient's fields.
    struct ReportRecipient {
        std::string action, status, finalRcpt, origRcpt;
    };
    bool deliveryStatusRecipient(Email2& email, ReportRecipient& out, LogBase& log);

    // One recipient-marker entry of the body examination: a type, or 0 to
    // try the next entry.
    int bodyMarker(Email2& email, const char* entry, LogBase& log);
    // The lines in which mail transfer agents name a failed recipient
    // ("<user@host>: ...", "user@host... reason", Exim's list head broken
    // over two lines, "error delivering your mail to <user@host>"), tried
    // when no marker entry names one: a type, or 0.
    int textForms(Email2& email, LogBase& log);
    // The decision of the body examination once a marker or a text form
    // gave m_bounceAddr (the rows "a" to "j").
    int decideCapture(Email2& email, LogBase& log);
    // A captured address with the marks the text put around it taken off;
    // empty when no mailbox is left.
    static void tidyCapture(std::string& addr);
    // An address found in the text is not the bounced recipient, the
    // reason logged: it stands in the returned message (at is its offset
    // in the bounce data, npos when unknown), it is a postmaster or
    // mailer-daemon mailbox, a message id, the notice's own sender or
    // recipient, or no mailbox at all. The From address passes when the
    // sender is the person the message is from (an auto-reply).
    bool refused(const std::string& addr, size_t at, bool fromIsPerson, LogBase& log);
    // The address (in lower case) stands as the value of an id field in
    // the bounce data.
    bool isIdInData(const std::string& lowerAddr);
    // Where the returned message begins in the bounce data (npos for
    // none): a message/rfc822 or text/rfc822-headers part appended to it,
    // or the line that opens a copy of the message inside the text.
    size_t returnedAt();
    // The whole-text tests of the body examination.
    int bodyWholeText(Email2& email, LogBase& log);
    int attachedMessageTest(Email2& email, LogBase& log, bool& decided);
    std::string header(Email2& email, const char* name, LogBase& log);

    // The tests ask the same questions of the bounce data many times (once
    // per marker, once per fitting subject and sender pattern): the answers
    // are kept until the data changes. The body examination depends on
    // nothing else that changes during an examination, so its result is
    // kept too.
    void dataChanged();
    bool dataHas(const char* const* list, std::string& matched);
    const std::string& lowerData();
    bool autoReplyInData(Email2& email, LogBase& log);

    std::string m_subject;
    std::string m_fromAddr;
    std::string m_fromName;
    bool m_multipartReport = false;
    std::string m_bounceData;
    std::string m_bounceAddr;

    // The notice's own addresses (its To recipients, Return-Path and
    // X-Env-Sender) and the message ids it names, in lower case.
    std::vector<std::string> m_noticeAddrs;
    std::vector<std::string> m_messageIds;
    // A report's Action or Disposition decided the type.
    bool m_kindFromAction = false;
    // Where an appended returned message begins in the bounce data.
    size_t m_partReturnedAt = std::string::npos;
    size_t m_returnedAt = std::string::npos;
    bool m_returnedKnown = false;
    std::map<std::string, bool> m_idMemo;
    // The delivery-status part's recipient, read once.
    bool m_dsnKnown = false;
    bool m_dsnFound = false;
    ReportRecipient m_dsn;

    std::map<const void*, std::pair<bool, std::string>> m_listMemo;
    std::string m_lowerData;
    bool m_lowerValid = false;
    int m_autoReplyMemo = -1;
    bool m_bodyKnown = false;
    int m_bodyType = 0;
    std::string m_bodyAddr;
};
