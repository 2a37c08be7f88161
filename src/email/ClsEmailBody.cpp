// Bodies, alternatives, parts of a type and charsets on the public e-mail
// object. Text getters return CRLF-normalised text, byte getters the stored
// bytes.
#include "core/DataBuffer.h"
#include "email/ClsEmail.h"
#include "email/Email2.h"
#include "email/emailHelpers.h"
#include "encoding/CharsetNaming.h"
#include "encoding/EncodingConvert.h"
#include "encoding/UnicodeInfo.h"
#include "encoding/Utf.h"
#include "frame/LogBase.h"
#include "xml/HtmlHelp.h"

namespace {

const char kAttention[] = "ATTENTION: This is the last-error information for the Email object, NOT the MailMan or "
                          "Imap objects.";

// Bytes that are not UTF-8 (a body kept as it came) show as U+FFFD.
void appendCrLf(XString& out, DataBuffer& bytes)
{
    // Adds to whatever out already holds and does not clear it, so a caller that wants only this
    // body must pass an empty string.
    StringBuffer s;
    Utf::appendUtf8Replacing(bytes.getData2(), bytes.getSize(), s);
    // Old and new text are joined before toCRLF runs, so the seam is normalised as well: a CR at
    // the end of out followed by an LF at the start of s is seen as one line break.
    StringBuffer all(out.getUtf8());
    all.append(s);
    all.toCRLF();
    out.setFromUtf8(all.getString());
}

}  // namespace

// ---- internal helpers ----

bool ClsEmail::getTextBodyUtf8(const char* contentType, XString& out, LogBase& log)
{
    // Looks in up to five places, in a fixed order, and the number in "Found text body (n)" tells
    // which one answered: the first part of a report, the single body, the first part of a mixed
    // email, an alternative of the asked type, and a report nested as first part of a mixed email.
    // The result is appended to out, so callers clear it or pass a fresh string.
    Email2* top = m_email;
    if (!top || !top->tagOk()) {
        log.LogError("This is an empty email object.");
        return false;
    }
    DataBuffer b;
    // For a report the asked type is not compared: the first part is returned even when the caller
    // wanted text/html. Without a first part the search goes on below.
    if (top->isMultipartReport()) {
        log.LogInfo("This is a multipart/report email.");
        if (top->getPart(0)) {
            top->getPart(0)->getEffectiveBodyData(*top, b, log);
            appendCrLf(out, b);
            log.LogInfo("Found text body (1)");
            return true;
        }
        log.LogInfo("No sub-part found.");
    } else if (!top->isMultipartAlternative()) {
        log.LogDataSb("contentType", top->m_sbContentType);
        // A missing content type matches any asked type, so an email with no Content-Type header
        // still yields its body.
        if (top->m_sbContentType.equalsIgnoreCase(contentType) || top->m_sbContentType.getSize() == 0) {
            top->getEffectiveBodyData(*top, b, log);
            appendCrLf(out, b);
            log.LogInfo("Found text body (2)");
            return true;
        }
    }
    // first stays null unless the email is multipart/mixed. It is used here and again at the end,
    // when neither this step nor the alternatives gave a body.
    Email2* first = top->isMultipartMixed() ? top->getPart(0) : nullptr;
    if (first) {
        log.LogDataSb("contentType2", first->m_sbContentType);
        if (first->m_sbContentType.equalsIgnoreCase(contentType) || first->m_sbContentType.getSize() == 0) {
            first->getEffectiveBodyData(*top, b, log);
            // A plain-text first part is joined with the later parts of the asked type. Parts
            // text/plain "Hi", image/png and text/plain "Bye" give "Hi", CRLF, "Bye" when
            // text/plain is asked for. Any other type of first part is returned alone.
            if (first->m_sbContentType.equalsIgnoreCase("text/plain")) {
                for (int i = 1; i < top->getNumParts(); ++i) {
                    Email2* c = top->getPart(i);
                    if (!c || !c->tagOk() || !c->m_sbContentType.equalsIgnoreCase(contentType))
                        continue;
                    // The attachment test runs once per candidate part, and its messages are kept
                    // out of the caller's log.
                    LogNull quiet;
                    if (c->isEmailAttachment(true, quiet))
                        continue;
                    // The separator goes in before the next body, which relies on
                    // getEffectiveBodyData adding to b and not replacing its contents.
                    b.append("\r\n", 2);
                    c->getEffectiveBodyData(*top, b, log);
                }
            }
            appendCrLf(out, b);
            log.LogInfo("Found text body (3)");
            return true;
        }
    }
    // A negative index means that no alternative has this type. Zero is a valid hit, hence the
    // test for >= 0.
    int idx = top->getAlternativeIndexByContentType(contentType);
    if (idx >= 0) {
        log.LogDataLong("altBodyIndex", idx);
        top->getAlternativeBodyData(*top, idx, b, log);
        appendCrLf(out, b);
        log.LogInfo("Found text body (4)");
        return true;
    }
    // Last resort: a mixed email whose first part is itself a multipart/report. Its first sub-part
    // is taken as the body, again without comparing its type.
    if (!top->isMultipartMixed() || !first || !first->isMultipartReport()) {
        log.LogInfo("Did not find alternative based on content-type");
        log.LogData("ContentType", contentType);
        return false;
    }
    log.LogInfo("This is a multipart/report email..");
    Email2* r0 = first->getPart(0);
    if (!r0) {
        log.LogInfo("Did not find alternative based on content-type");
        log.LogData("ContentType", contentType);
        return false;
    }
    r0->getEffectiveBodyData(*top, b, log);
    appendCrLf(out, b);
    log.LogInfo("Found text body (5)");
    return true;
}

bool ClsEmail::getHtmlBodyUtf8(XString& out, LogBase& log)
{
    // Takes the single body if the email itself is text/html, otherwise the HTML alternative. out
    // is only written after the bytes were fetched, so a false return leaves it unchanged and the
    // caller can try another source.
    Email2* top = m_email;
    if (!top || !top->tagOk())
        return false;
    DataBuffer b;
    if (!top->isMultipartAlternative() && top->m_sbContentType.equalsIgnoreCase("text/html")) {
        log.LogInfo("This is an HTML-only email.  It is not multipart/alternative.");
        top->getEffectiveBodyData(*top, b, log);
        appendCrLf(out, b);
        return true;
    }
    int idx = top->getHtmlAlternativeIndex();
    if (idx < 0) {
        log.LogInfo("No HTML alternative.");
        return false;
    }
    if (log.m_verbose)
        log.LogDataLong("HtmlAlternativeIndex", idx);
    // Having an index does not guarantee a body, so this failure is logged apart from the "No HTML
    // alternative" case.
    if (!top->getAlternativeBodyData(*top, idx, b, log)) {
        log.LogError("Failed to get HTML alternative body data");
        return false;
    }
    if (log.m_verbose)
        log.LogDataLong("HtmlSize", (long)b.getSize());
    appendCrLf(out, b);
    return true;
}

void ClsEmail::get_BodyUtf8(XString& out, LogBase& log)
{
    if (!m_email || !m_email->tagOk())
        return;
    // HTML wins over plain text when both exist. If reading it fails, nothing has been added to
    // out yet, and the code below falls back to the email's effective body.
    if (m_email->getHtmlAlternative() || m_email->m_sbContentType.equalsIgnoreCase("text/html")) {
        if (getHtmlBodyUtf8(out, log))
            return;
    }
    DataBuffer b;
    m_email->getEffectiveBodyData(*m_email, b, log);
    StringBuffer s;
    Utf::appendUtf8Replacing(b.getData2(), b.getSize(), s);
    out.appendUtf8(s.getString());
}

bool ClsEmail::hasPlainTextBody(LogBase& log)
{
    // Answers from structure and content types alone and decodes no body. A report with a first
    // part counts as having plain text whatever that part's type is; a report without one goes on
    // to the tests below.
    Email2* top = m_email;
    if (!top || !top->tagOk())
        return false;
    if (top->isMultipartReport()) {
        log.LogInfo("This is a multipart/report email.");
        if (top->getPart(0))
            return true;
    }
    if (!top->isMultipartAlternative()) {
        // No content type at all counts as plain text, as it does in getMbPlainTextBody.
        if (top->m_sbContentType.getSize() == 0 || top->m_sbContentType.equalsIgnoreCase("text/plain"))
            return true;
    }
    return top->getPlainTextAlternativeIndex() >= 0;
}

bool ClsEmail::getMbPlainTextBody(XString& charset, DataBuffer& out, LogBase& log)
{
    // Collects the body in b as UTF-8 first and converts it to the asked charset only at the end.
    // out is emptied up front, so the early failures leave it empty and not with old bytes.
    out.clear();
    Email2* top = m_email;
    if (!top || !top->tagOk())
        return false;
    DataBuffer b;
    bool found = false;
    // Both conditions belong to the test: a report without a first part must still reach the later
    // branches and, with found false, the search through the alternatives.
    if (top->isMultipartReport() && top->getPart(0)) {
        top->getPart(0)->getEffectiveBodyData(*top, b, log);
        found = true;
    } else if (!top->isMultipartAlternative()) {
        log.LogDataSb("content-type", top->m_sbContentType);
        if (top->m_sbContentType.equalsIgnoreCase("text/plain") || top->m_sbContentType.getSize() == 0) {
            top->getEffectiveBodyData(*top, b, log);
            found = true;
        }
    }
    if (!found) {
        int idx = top->getPlainTextAlternativeIndex();
        if (idx < 0) {
            log.LogError("No plain-text body found. (2)");
            return false;
        }
        if (!top->getAlternativeBodyData(*top, idx, b, log))
            return false;
    }
    // Code page 65001 is UTF-8, which b already holds, and 0 means that the name gave no code
    // page. In both cases the bytes go out unconverted; "windows-1252" gives 1252 and takes the
    // conversion below.
    int cp = CharsetNaming::GetCodePage_p(charset.getUtf8());
    if (cp == 0 || cp == 65001)
        return out.append(b);
    EncodingConvert conv;
    conv.EncConvert(65001, cp, b.getData2(), b.getSize(), out, log);
    return true;
}

bool ClsEmail::setMbTextBody(const char* charset, DataBuffer& data, const char* contentType, LogBase& log)
{
    // Shared end of the body setters: put_Body, SetTextBody, SetHtmlBody, the SetMb methods and
    // LoadBodyFromFile all come through here. charset names the encoding of data, and the body is
    // handed to setBody as UTF-8.
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "setMbTextBody");
    if (!m_email || !m_email->tagOk())
        return false;
    log.LogData("charset", charset);
    DataBuffer utf8;
    EncodingConvert conv;
    conv.ChConvert2p(charset, 65001, data.getData2(), data.getSize(), utf8, log);
    // An empty result counts as a failed conversion only if there were at least 5 input bytes.
    // Empty data therefore passes and sets an empty body, which is how a body can be blanked.
    if (utf8.getSize() == 0 && data.getSize() >= 5) {
        log.LogError("Failed to convert to internal utf-8 representation.");
        return false;
    }
    // The preferred charset is only passed along here. An unset one goes in as null, so setBody
    // never gets an empty charset name.
    return m_email->setBody(utf8, true, contentType,
                            m_preferredCharset.isEmpty() ? nullptr : m_preferredCharset.getUtf8(), nullptr, log);
}

bool ClsEmail::addAltBodyUtf8(DataBuffer& data, bool isText, const char* contentType, LogBase& log)
{
    // data must already be UTF-8, since nothing is converted here. The two public callers meet
    // this by passing the bytes of getUtf8Sb.
    CritSecExitor lock(this);
    if (!m_email || !m_email->tagOk())
        return false;
    return m_email->addAlternativeBody(data, isText, contentType,
                                       m_preferredCharset.isEmpty() ? nullptr : m_preferredCharset.getUtf8(),
                                       nullptr, log);
}

int ClsEmail::suggestAndSetCharset(XString& text, LogBase& log)
{
    // Returns the code page in force after the call, or 0 if none was set. A charset the email
    // already has is kept, even if the text might suit another one better.
    if (!m_email || !m_email->tagOk())
        return 0;
    int cp = 0;
    m_email->findExistingCharset(cp);
    if (cp != 0) {
        if (log.m_verbose) {
            log.LogInfo("Email charset already defined.");
            log.LogData("charset", CharsetNaming::canonicalName(cp) ? CharsetNaming::canonicalName(cp) : "");
        }
        return cp;
    }
    if (text.isEmpty())
        return 0;
    const StringBuffer& u = text.getUtf8Sb();
    // Pure 7-bit text reads the same in the ASCII-based charsets, so the email is left without one
    // and the choice stays open until text arrives that needs it.
    if (u.is7bit(0))
        return 0;
    DataBuffer utf16;
    EncodingConvert conv;
    LogNull quiet;
    // ExamineUnicode works on 16-bit units, so the text is turned into UTF-16 (1200) and the byte
    // count halved. "Zoë" is 4 bytes in UTF-8 and 6 in UTF-16, which makes 3 units.
    conv.EncConvert(65001, 1200, (const unsigned char*)u.getString(), u.getSize(), utf16, quiet);
    UnicodeInfo info;
    info.ExamineUnicode(utf16.getData2(), (int)(utf16.getSize() / 2));
    _vnCharset suggestion;
    info.SuggestCharset(suggestion, m_preferredCharset.isEmpty() ? nullptr : m_preferredCharset.getUtf8(), log,
                        log.m_verbose);
    m_email->setCharset99(suggestion, log);
    if (log.m_verbose) {
        log.LogInfo("No email charset defined yet.");
        log.LogData("usingCharset", suggestion.getName());
    }
    return suggestion.getCodePage();
}

// ---- properties ----

void ClsEmail::get_Body(XString& out)
{
    // Cleared before the check, so an invalid email object gives an empty string and not the
    // caller's old text.
    out.clear();
    CritSecExitor lock(this);
    m_log.ClearLog();
    LogContextExitor ctx(m_log, "Body");
    logVornVersion();
    if (!verifyEmailObject(true, m_log))
        return;
    get_BodyUtf8(out, m_log);
}

void ClsEmail::put_Body(XString& text)
{
    // Chooses the content type from the current one and the new text, then goes through
    // setMbTextBody. A text/ type is kept, and anything else, such as multipart/mixed, becomes
    // text/plain.
    runMethodFrame("Body", false, [&](LogBase& log) {
        if (!verifyEmailObject(true, log))
            return false;
        log.LogInfo(kAttention);
        StringBuffer type(m_email->m_sbContentType);
        if (!type.beginsWithIgnoreCase("text/"))
            type.setString("text/plain");
        const StringBuffer& u = text.getUtf8Sb();
        // The text is promoted to HTML if it holds a bare <html> or <body> tag in any letter case.
        // "<BODY>Hi" on a text/plain email becomes text/html. There is no step the other way: an
        // email that is text/html stays so when it gets plain text.
        if (!type.equalsIgnoreCase("text/html") &&
            (u.containsSubstringNoCase("<html>") || u.containsSubstringNoCase("<body>")))
            type.setString("text/html");
        // micalg is read before the body is replaced and put back after it, because setting a new
        // body can rewrite the content type header that carries it. An email without the value is
        // left without it.
        StringBuffer micalg;
        m_email->getMicalg(micalg);
        DataBuffer bytes;
        bytes.append(u);
        setMbTextBody("utf-8", bytes, type.getString(), log);
        if (micalg.getSize())
            m_email->setMicalg(micalg.getString());
        return true;
    });
}

void ClsEmail::get_Charset(XString& out)
{
    CritSecExitor lock(this);
    out.clear();
    if (!m_email || !m_email->tagOk())
        return;
    LogNull quiet;
    // This must come before getCharset, so that the name returned is the one in place after the
    // check.
    m_email->checkSetCharset(quiet);
    StringBuffer name;
    m_email->getCharset(name);
    out.setFromUtf8(name.getString());
}

bool ClsEmail::put_Charset(XString& name)
{
    CritSecExitor lock(this);
    if (!m_email || !m_email->tagOk())
        return false;
    LogContextExitor ctx(m_log, "Charset");
    _vnCharset cs;
    cs.setByName(name.getUtf8());
    // The HTML and plain-text bodies get the charset as well as the email itself, so the parts do
    // not go on declaring a different one.
    m_email->setHtmlCharset99(cs, m_log);
    m_email->setPlainTextCharset99(cs, m_log);
    m_email->setCharset99(name.getUtf8(), m_log);
    return true;
}

void ClsEmail::get_PreferredCharset(XString& out)
{
    CritSecExitor lock(this);
    out.copyFromX(m_preferredCharset);
}

void ClsEmail::put_PreferredCharset(XString& name)
{
    // Only stores the name. It affects bodies and alternatives set afterwards and the suggestion
    // in suggestAndSetCharset; a body already in the email is not converted.
    CritSecExitor lock(this);
    m_preferredCharset.copyFromX(name);
}

int ClsEmail::get_NumAlternatives()
{
    CritSecExitor lock(this);
    // An empty email object reports 0 and not an error, so a loop over the alternatives simply
    // does not run.
    return (m_email && m_email->tagOk()) ? m_email->getNumAlternatives() : 0;
}

// ---- methods ----

bool ClsEmail::GetPlainTextBody(XString& out)
{
    return runMethod("GetPlainTextBody", [&](LogBase& log) {
        // Needed because getTextBodyUtf8 appends: without it the body would follow the caller's
        // old text.
        out.clear();
        if (!verifyEmailObject(true, log))
            return false;
        return getTextBodyUtf8("text/plain", out, log);
    });
}

bool ClsEmail::GetHtmlBody(XString& out)
{
    return runMethod("GetHtmlBody", [&](LogBase& log) {
        // The body is built in tmp, so a failed call leaves out as the caller passed it, unlike
        // GetPlainTextBody, which empties it first.
        XString tmp;
        if (!getHtmlBodyUtf8(tmp, log))
            return false;
        out.copyFromX(tmp);
        return true;
    });
}

bool ClsEmail::GetAlternativeBodyByContentType(XString& contentType, XString& out)
{
    return runMethod("GetAlternativeBodyByContentType", [&](LogBase& log) {
        if (!verifyEmailObject(true, log))
            return false;
        XString tmp;
        // Uses the same search as GetPlainTextBody, so the answer may also come from a single body
        // or a report and not just from a multipart/alternative.
        bool ok = getTextBodyUtf8(contentType.getUtf8(), tmp, log);
        if (!tmp.isEmpty())
            out.copyFromX(tmp);
        return ok;
    });
}

bool ClsEmail::GetAlternativeBody(int index, XString& out)
{
    return runMethod("GetAlternativeBody", [&](LogBase& log) {
        out.clear();
        if (!verifyEmailObject(true, log))
            return false;
        DataBuffer b;
        // The index is not checked here. One that is out of range has to come back as false from
        // getAlternativeBodyData, and out then stays empty.
        if (!m_email->getAlternativeBodyData(*m_email, index, b, log))
            return false;
        appendCrLf(out, b);
        return true;
    });
}

bool ClsEmail::GetAlternativeContentType(int index, XString& out)
{
    return runMethod("GetAlternativeContentType", [&](LogBase& log) {
        out.clear();
        if (!verifyEmailObject(true, log))
            return false;
        StringBuffer t;
        if (!m_email->getAlternativeContentType(index, t, log))
            return false;
        out.setFromUtf8(t.getString());
        return true;
    });
}

bool ClsEmail::HasHtmlBody()
{
    return runMethodFrame("HasHtmlBody", false, [&](LogBase& log) {
        bool has = m_email && m_email->tagOk() && m_email->getHtmlAlternative() != nullptr;
        log.LogDataLong("hasHtmlBody", has ? 1 : 0);
        return has;
    });
}

bool ClsEmail::HasPlainTextBody()
{
    return runMethodFrame("HasPlainTextBody", false, [&](LogBase& log) {
        // The work is done in a separate helper that takes a log, so this wrapper only adds the
        // method frame and records the answer.
        bool has = hasPlainTextBody(log);
        log.LogDataLong("hasPlainTextBody", has ? 1 : 0);
        return has;
    });
}

bool ClsEmail::AddPlainTextAlternativeBody(XString& text)
{
    return runMethod("AddPlainTextAlternativeBody", [&](LogBase& log) {
        DataBuffer b;
        // getUtf8Sb already gives the UTF-8 that addAltBodyUtf8 expects, so no charset argument is
        // needed.
        b.append(text.getUtf8Sb());
        return addAltBodyUtf8(b, true, "text/plain", log);
    });
}

bool ClsEmail::AddHtmlAlternativeBody(XString& html)
{
    return runMethod("AddHtmlAlternativeBody", [&](LogBase& log) {
        DataBuffer b;
        b.append(html.getUtf8Sb());
        return addAltBodyUtf8(b, true, "text/html", log);
    });
}

bool ClsEmail::AddiCalendarAlternativeBody(XString& body, XString& method)
{
    return runMethod("AddiCalendarAlternativeBody", [&](LogBase& log) {
        if (!verifyEmailObject(true, log))
            return false;
        // Must run before findExistingCharset, so that a charset chosen for this text is found by
        // it. With 7-bit text and no charset on the email, cp stays 0 and that is what the
        // calendar part is created with.
        suggestAndSetCharset(body, log);
        int cp = 0;
        m_email->findExistingCharset(cp);
        DataBuffer b;
        b.append(body.getUtf8Sb());
        Email2* cal = Email2::createCalendarAlternativeUtf8(b, method.getUtf8(), cp, log);
        if (!cal)
            return false;
        return m_email->addReplaceAlternative(cal, "text/calendar", log);
    });
}

void ClsEmail::RemoveHtmlAlternative()
{
    CritSecExitor lock(this);
    // On an empty email object this does nothing and reports nothing, since the method has no
    // return value.
    if (m_email && m_email->tagOk())
        m_email->removeAlternative("text/html", m_log);
}

void ClsEmail::RemovePlainTextAlternative()
{
    CritSecExitor lock(this);
    if (m_email && m_email->tagOk())
        m_email->removeAlternative("text/plain", m_log);
}

void ClsEmail::SetTextBody(XString& text, XString& contentType)
{
    runMethodFrame("SetTextBody", false, [&](LogBase& log) {
        if (!verifyEmailObject(true, log))
            return false;
        log.LogDataX("contentType", contentType);
        StringBuffer type(contentType.getUtf8());
        // Parameters are cut off, so "text/html; charset=utf-8" becomes "text/html". A charset
        // given there has no effect, because the text is always handed on as UTF-8. The caller's
        // contentType is overwritten with the shortened form.
        type.chopAtFirstChar(';');
        type.trim2();
        contentType.setFromUtf8(type.getString());
        DataBuffer b;
        b.append(text.getUtf8Sb());
        // Any spelling of the HTML type, such as "TEXT/HTML", is passed on in lower case; other
        // types keep the caller's spelling.
        return setMbTextBody("utf-8", b, type.equalsIgnoreCase("text/html") ? "text/html" : type.getString(), log);
    });
}

void ClsEmail::SetHtmlBody(XString& html)
{
    runMethodFrame("SetHtmlBody", false, [&](LogBase& log) {
        if (!verifyNotReadOnly(log))
            return false;
        DataBuffer b;
        b.append(html.getUtf8Sb());
        return setMbTextBody("utf-8", b, "text/html", log);
    });
}

bool ClsEmail::SetMbPlainTextBody(XString& charset, const DataBuffer& data)
{
    return runMethod("SetMbPlainTextBody", [&](LogBase& log) {
        // The read-only check comes first and && stops there, so a read-only email is neither
        // converted nor changed. charset tells how the bytes in data are encoded.
        return verifyNotReadOnly(log) && setMbTextBody(charset.getUtf8(), DataBufferView(data), "text/plain", log);
    });
}

bool ClsEmail::SetMbHtmlBody(XString& charset, const DataBuffer& data)
{
    return runMethod("SetMbHtmlBody", [&](LogBase& log) {
        return verifyNotReadOnly(log) && setMbTextBody(charset.getUtf8(), DataBufferView(data), "text/html", log);
    });
}

bool ClsEmail::LoadBodyFromFile(XString& path, bool isHtml, XString& charset)
{
    return runMethod("LoadBodyFromFile", [&](LogBase& log) {
        if (!verifyNotReadOnly(log))
            return false;
        DataBuffer b;
        // path is given as UTF-8, while charset describes the contents of the file. A file that
        // cannot be read leaves the present body in place.
        if (!b.loadFileUtf8(path.getUtf8(), &log))
            return false;
        return setMbTextBody(charset.getUtf8(), b, isHtml ? "text/html" : "text/plain", log);
    });
}

void ClsEmail::AppendToBody(XString& text)
{
    // Held across both the read and the write so that no other thread can change the body in
    // between. get_Body locks the same object again, so this depends on the lock being re-entrant.
    CritSecExitor lock(this);
    XString body;
    get_Body(body);
    body.appendX(text);
    // The whole body is set anew, so put_Body decides the type again: appending text that contains
    // <html> can turn a plain-text email into an HTML one.
    put_Body(body);
}

void ClsEmail::SetEdifactBody(XString& message, XString& name, XString& filename, XString& charset)
{
    runMethodFrame("SetEdifactBody", false, [&](LogBase& log) {
        if (!m_email || !m_email->tagOk()) {
            log.LogError("No internal email object.");
            return false;
        }
        DataBuffer b;
        // The message is encoded in the same charset that is declared in the content type further
        // down. The two must stay in step, or a receiver would decode the bytes wrongly.
        message.getConverted2(charset.getUtf8(), b);
        m_email->setBodyDb(b);
        m_email->setContentEncodingNonRecursive("base64", log);
        _vnCharset cs;
        cs.setByName(charset.getUtf8());
        m_email->setContentTypeUtf8("application/EDIFACT", name.getUtf8(), nullptr, nullptr, cs, nullptr, nullptr,
                                    nullptr, log);
        m_email->setContentDispositionUtf8("attachment", filename.getUtf8(), log);
        // With the sub-parts gone, the email is a single part whose own body is the EDIFACT data,
        // sent as a base64 attachment.
        m_email->removeAllSubparts();
        return true;
    });
}

bool ClsEmail::SetBinaryBody(const DataBuffer& data, XString& contentType, XString& disposition, XString& filename)
{
    return runMethod("SetBinaryBody", [&](LogBase& log) {
        if (!verifyNotReadOnly(log) || !m_email || !m_email->tagOk())
            return false;
        // setBody reports through this pointer which part received the data, which need not be the
        // top one. The disposition goes on that part, and the step is skipped if the pointer stays
        // null.
        Email2* part = nullptr;
        DataBuffer copy;
        // setBody takes a buffer it may modify, so the caller's const data is copied first.
        copy.append(data);
        bool ok = m_email->setBody(copy, false, contentType.getUtf8(),
                                   m_preferredCharset.isEmpty() ? nullptr : m_preferredCharset.getUtf8(), &part, log);
        if (part && !disposition.isEmpty())
            part->setContentDispositionUtf8(disposition.getUtf8(), filename.getUtf8(), log);
        return ok;
    });
}

int ClsEmail::GetNumPartsOfType(XString& contentType, bool inlineOnly, bool excludeAttachments)
{
    CritSecExitor lock(this);
    LogNull quiet;
    if (!verifyEmailObject(false, m_log))
        return 0;
    int count = 0;
    // The index is set far above any expected number of parts, so no part is meant to be returned;
    // the search walks through the email and leaves the number of matches in count. The returned
    // pointer is ignored.
    m_email->getNthPartOfType(99999, contentType.getUtf8(), inlineOnly, excludeAttachments, count, quiet);
    return count;
}

bool ClsEmail::GetNthTextPartOfType(int index, XString& contentType, bool inlineOnly, bool excludeAttachments,
                                    XString& out)
{
    return runMethodFrame("GetNthTextPartOfType", false, [&](LogBase& log) {
        out.clear();
        if (!verifyEmailObject(true, log))
            return false;
        // count is the running counter of the search and must start at 0. Its final value matters
        // only to GetNumPartsOfType.
        int count = 0;
        Email2* p = m_email->getNthPartOfType(index, contentType.getUtf8(), inlineOnly, excludeAttachments, count,
                                              log);
        if (!p)
            return false;
        p->getRawBodyUtf8(out);
        return true;
    });
}

bool ClsEmail::GetNthBinaryPartOfType(int index, XString& contentType, bool inlineOnly, bool excludeAttachments,
                                      DataBuffer& out)
{
    return runMethodFrame("GetNthBinaryPartOfType", false, [&](LogBase& log) {
        out.clear();
        if (!verifyEmailObject(true, log))
            return false;
        int count = 0;
        Email2* p = m_email->getNthPartOfType(index, contentType.getUtf8(), inlineOnly, excludeAttachments, count,
                                              log);
        if (!p)
            return false;
        return p->getRawBodyThisPart(out);
    });
}

bool ClsEmail::GetMbPlainTextBody(XString& charset, DataBuffer& out)
{
    return runMethodFrame("GetMbPlainTextBody", false,
                          [&](LogBase& log) { return getMbPlainTextBody(charset, out, log); });
}

bool ClsEmail::GetMbHtmlBody(XString& charset, DataBuffer& out)
{
    // Returns the HTML as bytes in the asked charset and makes the charset declared inside the
    // HTML agree with them. The name is trimmed and lowercased first, so " UTF-8 " takes the path
    // without conversion.
    return runMethodFrame("GetMbHtmlBody", false, [&](LogBase& log) {
        out.clear();
        StringBuffer name(charset.getUtf8());
        name.trim2();
        name.toLowerCase();
        if (!verifyEmailObject(true, log))
            return false;
        Email2* top = m_email;
        DataBuffer html;
        if (!top->isMultipartAlternative() && top->m_sbContentType.equalsIgnoreCase("text/html")) {
            top->getEffectiveBodyData(*top, html, log);
        } else {
            int idx = top->getHtmlAlternativeIndex();
            if (idx < 0 || !top->getAlternativeBodyData(*top, idx, html, log))
                return false;
        }
        StringBuffer text;
        if (!name.equals("utf-8")) {
            DataBuffer conv;
            EncodingConvert ec;
            ec.ChConvert3(65001, name, html.getData2(), html.getSize(), conv, log);
            // A charset the converter does not know gives the UTF-8 text.
            if (conv.getSize() == 0 && html.getSize() > 0) {
                // The name changes together with the text, so the meta tag written below states
                // UTF-8, the encoding the bytes really have.
                name.setString("utf-8");
                text.append(html);
            } else {
                text.append(conv);
            }
        } else {
            text.append(html);
        }
        StringBuffer declared;
        HtmlHelp::getCharset(text, declared, &log);
        // Asked for iso-8859-1, HTML that declares utf-8 has its tag removed and a new one added.
        // HTML with no declaration gives an empty string here and gets a tag too; one that already
        // matches is left untouched.
        if (!declared.equalsIgnoreCase(name)) {
            HtmlHelp::removeCharsetMetaTag(text, log);
            HtmlHelp::addCharsetMetaTag(text, name.getString(), log);
        }
        out.append(text);
        return true;
    });
}

bool ClsEmail::GetFileContent(XString& path, DataBuffer& out)
{
    // Does not use the email at all: it reads the file into out, which is empty if the file cannot
    // be loaded.
    return runMethod("GetFileContent", [&](LogBase& log) {
        out.clear();
        return out.loadFileUtf8(path.getUtf8(), &log);
    });
}
