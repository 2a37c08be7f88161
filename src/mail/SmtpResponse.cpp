#include "mail/SmtpResponse.h"

#include <new>

SmtpResponse::SmtpResponse() : m_status(0) { m_lines.m_ownsObjects = true; }

SmtpResponse::~SmtpResponse() { m_lines.removeAllSbs(); }

SmtpResponse* SmtpResponse::createNewObject() { return new (std::nothrow) SmtpResponse(); }

SmtpResponse::LineKind SmtpResponse::classifyLine(const StringBuffer& line)
{
    if (line.getSize() < 4)
        return kUnrecognized;
    char c = line.getString()[3];
    if (c == '-')
        return kContinuation;
    if (c == ' ' || c == '\r' || c == '\n' || c == '\0')
        return kFinal;
    return kUnrecognized;
}

int SmtpResponse::lineCode(const StringBuffer& line)
{
    if (line.getSize() < 3)
        return 0;
    const char* p = line.getString();
    int code = 0;
    for (int i = 0; i < 3; i++) {
        if (p[i] < '0' || p[i] > '9')
            return 0;
        code = code * 10 + (p[i] - '0');
    }
    return code;
}

bool SmtpResponse::addLine(const StringBuffer& line, bool& final)
{
    final = false;
    LineKind kind = classifyLine(line);
    if (kind == kUnrecognized)
        return false;
    StringBuffer* copy = StringBuffer::createNewSB(line.getString());
    if (!copy || !m_lines.appendSb(copy))
        return false;
    if (kind == kFinal) {
        final = true;
        m_status = lineCode(line);
    }
    return true;
}

void SmtpResponse::getFullResponse(StringBuffer& out) const
{
    int n = m_lines.getSize();
    for (int i = 0; i < n; i++) {
        if (const StringBuffer* sb = m_lines.sbAt(i))
            out.append(*sb);
    }
}

bool SmtpResponse::lastLineContains(const char* text) const
{
    if (!text || m_lines.getSize() == 0)
        return false;
    const StringBuffer* last = m_lines.sbAt(m_lines.getSize() - 1);
    return last && last->containsSubstringNoCase(text);
}

void SmtpResponse::clear()
{
    m_status = 0;
    m_lines.removeAllSbs();
}

void SmtpExtensions::clear()
{
    pipelining = dsn = starttls = false;
    cramMd5 = anonymous = plain = login = digestMd5 = gssapi = kerberosV4 = ntlm = msn = xoauth2 = false;
}

bool SmtpExtensions::anyMechanism() const
{
    return cramMd5 || anonymous || plain || login || digestMd5 || gssapi || kerberosV4 || ntlm || msn || xoauth2;
}

void SmtpExtensions::onlyMechanism(bool* which)
{
    cramMd5 = anonymous = plain = login = digestMd5 = gssapi = kerberosV4 = ntlm = msn = xoauth2 = false;
    if (which)
        *which = true;
}

int SmtpExtensions::parseEhloReply(const SmtpResponse& reply, StringBuffer& effectiveAuth)
{
    int tooShort = 0;
    for (int i = 1; i < reply.numLines(); i++) {
        const StringBuffer* raw = reply.line(i);
        if (!raw)
            continue;
        StringBuffer line(raw->getString());
        line.trim2();
        if (line.getSize() <= 2) {
            tooShort++;
            continue;
        }
        StringBuffer kw(line.getSize() > 4 ? line.getString() + 4 : "");
        if (kw.equalsIgnoreCase("AUTH") && effectiveAuth.getSize() == 0)
            effectiveAuth.setString("NONE");
        if (kw.beginsWithIgnoreCase("PIPELINING"))
            pipelining = true;
        else if (kw.beginsWithIgnoreCase("DSN"))
            dsn = true;
        else if (kw.beginsWithIgnoreCase("STARTTLS"))
            starttls = true;
        else if (kw.beginsWithIgnoreCase("AUTH ") || kw.beginsWithIgnoreCase("AUTH=")) {
            // Each mechanism is a whole word of the list.
            StringBuffer list(" ");
            list.append(kw.getString() + 5);
            list.append(" ");
            list.toUpperCase();
            list.replaceAllOccurances("\t", " ");
            struct {
                const char* word;
                bool* flag;
            } mechs[] = {{" LOGIN ", &login},         {" NTLM ", &ntlm},       {" MSN ", &msn},
                         {" GSSAPI ", &gssapi},       {" ANONYMOUS ", &anonymous}, {" PLAIN ", &plain},
                         {" CRAM-MD5 ", &cramMd5},    {" DIGEST-MD5 ", &digestMd5}, {" XOAUTH2 ", &xoauth2},
                         {" KERBEROS_V4 ", &kerberosV4}};
            for (auto& m : mechs) {
                if (list.containsSubstring(m.word))
                    *m.flag = true;
            }
        }
    }
    return tooShort;
}
