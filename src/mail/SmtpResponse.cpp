#include "mail/SmtpResponse.h"

#include <new>

SmtpResponse::SmtpResponse() : m_status(0), m_firstCode(0), m_otherCode(0), m_finalCode(0), m_mixed(false) {}

SmtpResponse::~SmtpResponse() {}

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
    // Kept as text, up to a NUL.
    unsigned before = m_text.getSize();
    if (!m_text.append(line.getString()) || m_text.getSize() > 0x7FFFFFFFu ||
        !m_ends.append((int)m_text.getSize())) {
        m_text.shorten(m_text.getSize() - before);
        return false;
    }
    int code = lineCode(line);
    if (m_ends.getSize() == 1)
        m_firstCode = code;
    else if (code != m_firstCode && !m_mixed) {
        m_mixed = true;
        m_otherCode = code;
    }
    if (kind == kFinal) {
        final = true;
        m_finalCode = code;
        m_status = m_mixed ? kMixedCodes : code;
    }
    return true;
}

void SmtpResponse::getFullResponse(StringBuffer& out) const
{
    out.append(m_text);
}

bool SmtpResponse::line(int i, StringBuffer& out) const
{
    out.clear();
    if (i < 0 || i >= m_ends.getSize())
        return false;
    unsigned start = i == 0 ? 0 : (unsigned)m_ends.elementAt(i - 1);
    unsigned end = (unsigned)m_ends.elementAt(i);
    return out.appendN(m_text.getString() + start, end - start);
}

bool SmtpResponse::lastLineContains(const char* text) const
{
    StringBuffer last;
    if (!text || !line(m_ends.getSize() - 1, last))
        return false;
    return last.containsSubstringNoCase(text);
}

void SmtpResponse::clear()
{
    m_status = 0;
    m_firstCode = m_otherCode = m_finalCode = 0;
    m_mixed = false;
    m_text.clear();
    m_ends.clear();
}

void SmtpExtensions::clear()
{
    pipelining = dsn = starttls = size = false;
    sizeLimit = 0;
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
    StringBuffer line;
    for (int i = 1; i < reply.numLines(); i++) {
        if (!reply.line(i, line))
            continue;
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
        else if (kw.equalsIgnoreCase("SIZE") || kw.beginsWithIgnoreCase("SIZE ")) {
            // "SIZE" [SP limit]; a limit that is no number, or one past 20
            // digits, limits nothing.
            size = true;
            sizeLimit = 0;
            const char* p = kw.getString() + 4;
            while (*p == ' ')
                p++;
            uint64_t v = 0;
            int digits = 0;
            for (; *p >= '0' && *p <= '9' && digits <= 20; p++, digits++) {
                uint64_t d = (uint64_t)(*p - '0');
                if (v > (UINT64_MAX - d) / 10) {
                    digits = 21;
                    break;
                }
                v = v * 10 + d;
            }
            if (*p == '\0' && digits > 0 && digits <= 20)
                sizeLimit = v;
        }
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
