// One SMTP reply (RFC 5321 section 4.2): its lines as received and the code
// of its final line, and the reader rules that decide where a reply ends.
// The rules are pure functions of the received text, so the engine and the
// fuzz target share them.
#pragma once

#include <cstdint>

#include "core/ExtIntArray.h"
#include "core/StringBuffer.h"
#include "core/VornObject.h"

class SmtpResponse : public VornObject {
public:
    SmtpResponse();
    ~SmtpResponse() override;
    SmtpResponse(const SmtpResponse&) = delete;
    SmtpResponse& operator=(const SmtpResponse&) = delete;

    static SmtpResponse* createNewObject();

    // What one line of a reply is: its fourth byte says.
    enum LineKind { kUnrecognized = -1, kContinuation = 0, kFinal = 1 };
    // A line shorter than 4 bytes, or whose fourth byte is neither '-' nor a
    // blank, CR, LF or NUL, is not SMTP.
    static LineKind classifyLine(const StringBuffer& line);
    // The first three bytes as a decimal number; 0 when they are no digits.
    static int lineCode(const StringBuffer& line);

    // The status of a reply whose lines carry different codes: RFC 5321
    // section 4.2.1 has one code for every line, so such a reply is a
    // protocol error that no check takes for any code.
    static constexpr int kMixedCodes = -1;

    // Appends a line; false when it is unrecognized. A final line sets the
    // status: the code of the lines (0: no reply), or kMixedCodes.
    bool addLine(const StringBuffer& line, bool& final);
    // The codes of the first line, of the first line that differs from it
    // (when one does) and of the final line.
    int firstCode() const { return m_firstCode; }
    int otherCode() const { return m_otherCode; }
    int finalCode() const { return m_finalCode; }

    void getFullResponse(StringBuffer& out) const;
    bool lastLineContains(const char* text) const;
    int numLines() const { return m_ends.getSize(); }
    // Line i as received (its line end included) into out; false when there
    // is no such line.
    bool line(int i, StringBuffer& out) const;
    void clear();

    StringBuffer m_command;
    int m_status;

private:
    int m_firstCode;
    int m_otherCode;
    int m_finalCode;
    bool m_mixed;
    // The lines one after another, and where each ends: a reply of many
    // lines costs about its bytes.
    StringBuffer m_text;
    ExtIntArray m_ends;
};

// The extensions a server names in its EHLO reply (RFC 5321 section 4.1.1.1).
class SmtpExtensions {
public:
    SmtpExtensions() { clear(); }
    void clear();
    // Reads every line after the first (the first names the server, not an
    // extension). An AUTH keyword alone turns an empty effectiveAuth into
    // "NONE". Returns the number of lines too short to read.
    int parseEhloReply(const SmtpResponse& reply, StringBuffer& effectiveAuth);
    bool anyMechanism() const;
    void onlyMechanism(bool* which);

    bool pipelining;
    bool dsn;
    bool starttls;
    // SIZE (RFC 1870): announced, and the largest message the server takes
    // in bytes (0: it names no limit).
    bool size;
    uint64_t sizeLimit;
    bool cramMd5, anonymous, plain, login, digestMd5, gssapi, kerberosV4, ntlm, msn, xoauth2;
};
