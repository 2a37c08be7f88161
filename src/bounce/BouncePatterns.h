// The constant tables of the bounce classifier: seventeen pattern lists,
// each ending at its first empty entry, the rule table of the last test,
// and the sender addresses, domains and phrases of the mail providers and
// challenge-response services the tests name. Shared read-only by every
// examination.
#pragma once

// The mailer-daemon of a large web-mail provider, whose bounces name the
// lost mailbox after the last colon of the text.
constexpr const char* kWebmailDaemon = "MAILER-DAEMON@yahoo.com";
constexpr const char* kWebmailDomain = "yahoo.com";
constexpr const char* kWebmailName = "Yahoo";
// Senders of automatic answers at two other web-mail providers.
constexpr const char* kAutoResponseSender = "autoresponse@aol.com";
constexpr const char* kAutoAssistSender = "auto-assist@hotmail.com";
// A challenge-response service that mails from its own domain.
constexpr const char* kChallengeDomainMarker = "@boxbe.com";
constexpr const char* kChallengeNoReply = "noreply@boxbe.com";
// A second one, known by its verification sender and the notice it adds.
constexpr const char* kVerifySenderName = "Spam Arrest Sender Verification";
constexpr const char* kVerifyNotice = "protected by Spam Arrest";
constexpr const char* kVerifyHost = "www.spamarrest.com";

extern const char* const BounceFromAddrList[];
extern const char* const BounceSubjectList[];
extern const char* const AutoReplyIndicators[];
extern const char* const AutoReplySubjectIndicators[];
extern const char* const BounceDataMarkers[];
extern const char* const SenderBlockedIndicators[];
extern const char* const MailboxFullIndicators[];
extern const char* const NetworkProblems[];
extern const char* const VirusIndicators[];
extern const char* const SoftBounceIndicators[];
extern const char* const TransientIndicators[];
extern const char* const SpamFilterIndicators[];
extern const char* const CannotDetermineRecipientStrings[];
extern const char* const UnsubscribeBodyIndicators[];
extern const char* const UnsubscribeSubjectIndicators[];
extern const char* const ScanIndicators[];
extern const char* const AbuseIndicators[];
extern const char* const QueueExpiredIndicators[];
extern const char* const ReturnedCopySeparators[];
extern const char* const ReturnedCopyLines[];

// One row of the rule table: which text it tests, how, for what, and the
// type a match gives.
struct BounceRule {
    // 0 ends the table; 1 subject, 2 bounce data, 3 From name, 4 From
    // address; other values are skipped.
    int field;
    // 1 begins with, 2 begins with (any case), 3 contains, 4 contains (any
    // case); other values are skipped.
    int match;
    const char* pattern;
    int type;
};

extern const BounceRule BounceRules[];
