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

private:
    // One recipient-marker entry of the body examination: a type, or 0 to
    // try the next entry.
    int bodyMarker(Email2& email, const char* entry, LogBase& log);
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

    std::map<const void*, std::pair<bool, std::string>> m_listMemo;
    std::string m_lowerData;
    bool m_lowerValid = false;
    int m_autoReplyMemo = -1;
    bool m_bodyKnown = false;
    int m_bodyType = 0;
    std::string m_bodyAddr;
};
