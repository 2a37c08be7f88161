// Three analyses of the message an e-mail object holds: the language group
// guessed from its charset and the scripts of its subject and body, the
// hosts its links point to, and undoing simple link obfuscation in its
// HTML body.
#include <cstdio>

#include "core/DataBuffer.h"
#include "core/ExtPtrArraySb.h"
#include "email/ClsEmail.h"
#include "email/Email2.h"
#include "encoding/UnicodeInfo.h"
#include "frame/LogBase.h"
#include "util/ClsStringArray.h"
#include "xml/HtmlHelp.h"
#include "xml/vnHtml.h"

namespace {

void removeChars(StringBuffer& s, const char* chars)
{
    for (const char* c = chars; *c; c++)
        s.removeCharOccurances(*c);
}

void examine(const StringBuffer& utf8, UnicodeInfo& info)
{
    XString x;
    x.setFromUtf8(utf8.getString());
    DataBuffer u16;
    x.getUtf16_le(false, u16);
    info.ExamineUnicode(u16.getData2(), (int)(u16.getSize() / 2));
}

const char* const kIndic[14] = {"devanagari", "bengali", "gurmukhi", "gujarati", "oriya",  "tamil",   "teluga",
                                "kannada",    "malayalam", "sinhala", "lao",      "tibetan", "myanmar", "georgian"};

struct Rival {
    int category;
    const char* answer;
    int subjectPoint;
    int bodyPoint;
};
const Rival kRivals[10] = {{11, "vietnamese", 220, 310}, {8, "russian", 22, 31}, {9, "central", 23, 32},
                           {4, "japanese", 24, 33},      {3, "arabic", 25, 34},  {2, "hebrew", 26, 35},
                           {1, "greek", 27, 36},         {5, "korean", 28, 37},  {7, "thai", 29, 38},
                           {6, "chinese", 30, 39}};

// The competition of steps 5 and 7: the first category, in the table's
// order, whose count exceeds the falling threshold.
const char* compete(const UnicodeInfo& n, int top, int step, int vietnameseAt, bool body, int& point)
{
    for (int t = top; t >= 0; t -= step) {
        for (const Rival& r : kRivals) {
            if ((int)n.GetCount(r.category) <= t)
                continue;
            point = body ? r.bodyPoint : r.subjectPoint;
            if (r.category == 9 && (int)n.GetCount(11) >= vietnameseAt)
                return "vietnamese";
            return r.answer;
        }
    }
    return nullptr;
}

const char* indicScript(const UnicodeInfo& n)
{
    for (int i = 0; i < 14; i++)
        if (n.GetCount(12 + i) >= 1)
            return kIndic[i];
    return nullptr;
}

}  // namespace

void ClsEmail::getTextForLanguageAnalysis(StringBuffer& subject, StringBuffer& body)
{
    subject.clear();
    body.clear();
    if (!m_email || !m_email->tagOk())
        return;
    LogNull log;
    m_email->getSubjectUtf8(subject, log);
    removeChars(subject, " :./;-,");
    DataBuffer b;
    if (m_email->hasPlainTextBody() && m_email->getPlainTextBodyUtf8(*m_email, b, log)) {
        body.append(b);
        body.append(" ");
    }
    b.clear();
    if (m_email->hasHtmlBody() && m_email->getHtmlBodyUtf8(*m_email, b, log)) {
        StringBuffer html;
        html.append(b);
        HtmlHelp::StripHtml(html);
        body.append(html);
    }
    removeChars(body, "\t\r \n:./;-,");
}

void ClsEmail::get_Language(XString& out)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "Language");
    out.setFromUtf8(guessLanguage(m_log));
}

const char* ClsEmail::guessLanguage(LogBase& log)
{
    if (!m_email || !m_email->tagOk())
        return "unknown";
    StringBuffer cs;
    m_email->getCharset(cs);
    cs.toLowerCase();
    cs.replaceCharUtf8('_', '-');
    log.LogDataSb("charset", cs);
    if (cs.equals("windows-1252") || cs.equals("iso-8859-1") || cs.equals("us-ascii"))
        return "latin1";
    StringBuffer subjectText, bodyText;
    getTextForLanguageAnalysis(subjectText, bodyText);
    UnicodeInfo s, b;
    examine(subjectText, s);
    examine(bodyText, b);
    auto decide = [&](const char* answer, int point) {
        log.LogDataLong("returnPoint", point);
        return answer;
    };
    // A charset rule with a script check confirms its answer by the
    // subject, else by a body where the script outweighs Latin-1.
    auto confirmed = [&](int k, int first, int& point) {
        if (s.GetCount(k) >= 1) {
            point = first;
            return true;
        }
        if (2 * b.GetCount(k) > b.GetCount(0)) {
            point = first + 1;
            return true;
        }
        return false;
    };
    struct Rule {
        bool match;
        const char* answer;
        int category;
        int point;
    } rules[] = {
        {cs.equals("windows-1254") || cs.equals("iso-8859-9"), "turkish", -1, 3},
        {cs.equals("windows-1257") || cs.equals("iso-8859-4"), "baltic", -1, 4},
        {cs.equals("windows-1258"), "vietnamese", -1, 5},
        {cs.equals("windows-1251") || cs.equals("iso-8859-5") || cs.beginsWith("koi"), "russian", 8, 6},
        {cs.equals("windows-1253") || cs.equals("iso-8859-7"), "greek", 1, 8},
        {cs.equals("windows-1255") || cs.equals("iso-8859-8"), "hebrew", 2, 10},
        {cs.equals("windows-1256") || cs.equals("iso-8859-6"), "arabic", 3, 12},
        {cs.equals("windows-874"), "thai", 7, 14},
        {cs.endsWith("jis") || cs.endsWith("jp"), "japanese", 4, 16},
        {cs.beginsWith("ks-c") || cs.endsWith("-kr"), "korean", 5, 18},
        {cs.equals("big5") || cs.beginsWith("gb") || cs.endsWith("-cn"), "chinese", 6, 20},
    };
    if (cs.equals("windows-1250") || cs.equals("iso-8859-2")) {
        if (s.GetCount(9) >= 1)
            return decide("central", 1);
        if (b.GetCount(9) >= 1)
            return decide("central", 2);
    }
    for (const Rule& r : rules) {
        if (!r.match)
            continue;
        if (r.category < 0)
            return decide(r.answer, r.point);
        int point = 0;
        if (confirmed(r.category, r.point, point))
            return decide(r.answer, point);
    }
    int point = 0;
    if (const char* a = compete(s, 25, 1, 2, false, point))
        return decide(a, point);
    if (const char* a = indicScript(s))
        return decide(a, 300);
    if (const char* a = compete(b, 250, 10, 11, true, point))
        return decide(a, point);
    if (const char* a = indicScript(b))
        return decide(a, 400);
    return decide("latin1", 40);
}

ClsStringArray* ClsEmail::GetLinkedDomains()
{
    ClsStringArray* a = ClsStringArray::createNewCls();
    if (a)
        getLinkedDomains(*a);
    return a;
}

void ClsEmail::getLinkedDomains(ClsStringArray& out)
{
    CritSecExitor lock(this);
    if (!m_email || !m_email->tagOk())
        return;
    LogContextExitor ctx(this, "GetLinkedDomains");
    out.put_Unique(true);
    ExtPtrArraySb hosts;
    hosts.m_ownsObjects = true;
    m_email->captureHyperlinkUrls(hosts, 0);
    for (int i = 0; i < hosts.getSize(); i++)
        if (const char* h = hosts.strAt(i))
            out.appendAnsi(h);
    hosts.removeAllSbs();
}

void ClsEmail::UnSpamify()
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "UnSpamify");
    if (m_email && m_email->tagOk())
        m_email->unSpamify(m_log);
}

void Email2::captureHyperlinkUrls(ExtPtrArraySb& out, int depth)
{
    if (!tagOk() || depth > kMaxDepth)
        return;
    Email2* plain = getPlainTextAlternative();
    if (plain && plain != this)
        plain->captureHyperlinkUrls(out, depth + 1);
    Email2* html = getHtmlAlternative();
    if (html && html != this)
        html->captureHyperlinkUrls(out, depth + 1);
    DataBuffer* body = getEffectiveBodyObject3(*this);
    if (!body)
        return;
    _vnHtml h;
    h.setHtmlN((const char*)body->getData2(), body->getSize());
    h.unSpam();
    h.getHyperlinkUrls2(out);
}

void Email2::unSpamify(LogBase& log)
{
    if (!tagOk())
        return;
    Email2* html = getHtmlAlternative();
    if (!html)
        return;
    DataBuffer* body = html->getEffectiveBodyObject3(*this);
    if (!body || body->getSize() == 0)
        return;
    _vnHtml h;
    h.setHtmlN((const char*)body->getData2(), body->getSize());
    h.unSpam();
    DataBuffer cleaned;
    cleaned.append(h.getHtml());
    setBody(cleaned, true, "text/html", nullptr, nullptr, log);
}
