// Header fields, recipients and the sender on the public e-mail object.
#include "core/DataBuffer.h"
#include "core/ExtPtrArraySb.h"
#include "email/ClsEmail.h"
#include "email/Email2.h"
#include "email/emailHelpers.h"
#include "encoding/EncodingConvert.h"
#include "frame/LogBase.h"

namespace {

const char kAttention[] = "ATTENTION: This is the last-error information for the Email object, NOT the MailMan or "
                          "Imap objects.";

}  // namespace

// ---- internal members ----

bool ClsEmail::getHeaderFieldUtf8(const char* name, StringBuffer& out, LogBase& log)
{
    CritSecExitor lock(this);
    if (!name) {
        log.LogError("Field name is missing");
        return false;
    }
    if (!m_email || !m_email->tagOk()) {
        log.LogError("This is an empty email object.");
        return false;
    }
    StringBuffer n(name);
    n.trim2();
    if (n.getSize() == 0) {
        log.LogError("Field name is missing");
        return false;
    }
    if (!m_email->getHeaderFieldUtf8(n.getString(), out, log)) {
        log.LogError("Header field does not exist");
        log.LogDataSb("fieldName", n);
        return false;
    }
    return true;
}

bool ClsEmail::_getHeaderFieldUtf8(const char* name, StringBuffer& out)
{
    if (!isValidCls())
        return false;
    LogNull quiet;
    return getHeaderFieldUtf8(name, out, quiet);
}

void ClsEmail::getSmtpReversePath(StringBuffer& out, LogBase& log)
{
    CritSecExitor lock(this);
    out.clear();
    if (!m_email || !m_email->tagOk())
        return;
    m_email->getSmtpReversePathUtf8(out, log);
    Email2::replaceStringsSb(m_replacePatterns, out);
}

bool ClsEmail::getAllRecipientAddressesA(ExtPtrArraySb& out, LogBase& log)
{
    CritSecExitor lock(this);
    if (!m_email || !m_email->tagOk())
        return false;
    return m_email->getAllRecipientAddressesA(out, m_replacePatterns, log);
}

bool ClsEmail::addBccUtf8(const char* name, const char* address, LogBase& log)
{
    CritSecExitor lock(this);
    if (!verifyEmailObject(true, log))
        return false;
    log.LogInfo(kAttention);
    StringBuffer n(name ? name : ""), a(address ? address : "");
    n.trim2();
    a.trim2();
    log.LogDataSb("name", n);
    log.LogDataSb("address", a);
    if (a.getSize() == 0) {
        log.LogError("No Email Address was provided");
        return false;
    }
    if (!m_email->addRecipient(3, n.getString(), a.getString(), log)) {
        log.LogError("invalid email address");
        log.LogDataSb("name", n);
        log.LogDataSb("address", a);
        return false;
    }
    return true;
}

void ClsEmail::get_SubjectUtf8(StringBuffer& out)
{
    CritSecExitor lock(this);
    LogNull quiet;
    if (m_email && m_email->tagOk())
        m_email->getSubjectUtf8(out, quiet);
}

void ClsEmail::get_FromUtf8(StringBuffer& out)
{
    CritSecExitor lock(this);
    LogNull quiet;
    if (m_email && m_email->tagOk())
        m_email->getFromFullUtf8(out, quiet);
}

void ClsEmail::get_FromNameUtf8(StringBuffer& out)
{
    CritSecExitor lock(this);
    LogNull quiet;
    if (m_email && m_email->tagOk())
        m_email->getFromNameUtf8(out, quiet);
}

void ClsEmail::get_FromAddressUtf8(StringBuffer& out)
{
    CritSecExitor lock(this);
    if (m_email && m_email->tagOk())
        m_email->getFromAddrUtf8(out);
}

bool ClsEmail::_getToUtf8(int index, StringBuffer& out)
{
    LogNull quiet;
    return m_email && m_email->tagOk() && m_email->getRecipientFullUtf8(1, index, out, quiet);
}

bool ClsEmail::getBccAddrUtf8(int index, StringBuffer& out)
{
    if (m_email && m_email->tagOk())
        m_email->getRecipientAddrUtf8(3, index, out);
    return true;
}

bool ClsEmail::getBccNameUtf8(int index, StringBuffer& out)
{
    if (m_email && m_email->tagOk())
        m_email->getRecipientNameUtf8(3, index, out);
    return true;
}

// ---- properties ----

void ClsEmail::get_Subject(XString& out)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(m_log, "Subject");
    out.clear();
    if (!m_email || !m_email->tagOk())
        return;
    StringBuffer s;
    m_email->getSubjectUtf8(s, m_log);
    m_log.LogDataSb("subject", s);
    if (m_log.m_verbose)
        m_log.LogDataHex("utf8Bytes", (const unsigned char*)s.getString(), s.getSize());
    out.setFromUtf8(s.getString());
}

void ClsEmail::put_Subject(XString& text)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(m_log, "Subject");
    if (!m_email || !m_email->tagOk())
        return;
    m_log.LogInfo(kAttention);
    suggestAndSetCharset(text, m_log);
    m_email->setHeaderField("Subject", text.getUtf8(), m_log);
}

void ClsEmail::get_From(XString& out)
{
    CritSecExitor lock(this);
    out.clear();
    if (!m_email || !m_email->tagOk())
        return;
    // The display name is held decoded; decoding the rendered text again
    // would read a name that spells an encoded word as one.
    StringBuffer s;
    m_email->getFromFullUtf8(s, m_log);
    out.setFromUtf8(s.getString());
}

void ClsEmail::put_From(XString& text)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(m_log, "put_From");
    if (!m_email || !m_email->tagOk())
        return;
    m_log.LogInfo(kAttention);
    m_log.LogDataX("fromStr", text);
    // The text is taken apart first: only its display name's encoded words
    // are decoded, so none can spell the address.
    StringBuffer s(text.getUtf8());
    _vnEmailAddress parsed;
    LogNull quiet;
    parsed.loadSingleEmailAddr(s.getString(), quiet);
    StringBuffer shown(parsed.m_name);
    shown.appendChar(' ');
    shown.append(parsed.m_address);
    XString forCharset;
    forCharset.setFromUtf8(shown.getString());
    suggestAndSetCharset(forCharset, m_log);
    m_email->setFromFullUtf8(s.getString(), m_log);
}

void ClsEmail::get_FromName(XString& out)
{
    out.clear();
    StringBuffer s;
    get_FromNameUtf8(s);
    out.setFromUtf8(s.getString());
}

void ClsEmail::put_FromName(XString& text)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(m_log, "put_FromName");
    if (!m_email || !m_email->tagOk())
        return;
    m_log.LogInfo(kAttention);
    XString t;
    t.copyFromX(text);
    t.trim2();
    suggestAndSetCharset(t, m_log);
    m_email->setFromName(t.getUtf8(), m_log);
}

void ClsEmail::get_FromAddress(XString& out)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(m_log, "FromAddress");
    out.clear();
    if (!m_email || !m_email->tagOk()) {
        m_log.LogError("No internal email object.");
        return;
    }
    StringBuffer s;
    m_email->getFromAddrUtf8(s);
    m_log.LogDataSb("fromAddress", s);
    out.setFromUtf8(s.getString());
}

void ClsEmail::put_FromAddress(XString& text)
{
    CritSecExitor lock(this);
    if (!m_email || !m_email->tagOk())
        return;
    StringBuffer s(text.getUtf8());
    s.trim2();
    m_email->setFromAddr(s.getString(), m_log);
}

void ClsEmail::get_ReplyTo(XString& out)
{
    CritSecExitor lock(this);
    out.clear();
    if (!m_email || !m_email->tagOk())
        return;
    StringBuffer s;
    LogNull quiet;
    m_email->getReplyToUtf8(s, quiet);
    out.setFromUtf8(s.getString());
}

void ClsEmail::put_ReplyTo(XString& text)
{
    CritSecExitor lock(this);
    if (m_email && m_email->tagOk())
        m_email->setReplyToUtf8(text.getUtf8(), m_log);
}

void ClsEmail::get_BounceAddress(XString& out)
{
    out.clear();
    StringBuffer s;
    _getHeaderFieldUtf8("VNX-Bounce-Address", s);
    out.setFromUtf8(s.getString());
}

void ClsEmail::put_BounceAddress(XString& text)
{
    CritSecExitor lock(this);
    if (m_email && m_email->tagOk())
        m_email->setHeaderField("VNX-Bounce-Address", text.getUtf8(), m_log);
}

void ClsEmail::get_Sender(XString& out)
{
    get_BounceAddress(out);
}

void ClsEmail::put_Sender(XString& text)
{
    put_BounceAddress(text);
}

void ClsEmail::get_Mailer(XString& out)
{
    CritSecExitor lock(this);
    out.clear();
    if (!m_email || !m_email->tagOk())
        return;
    StringBuffer s;
    LogNull quiet;
    m_email->getMailerUtf8(s, quiet);
    out.setFromUtf8(s.getString());
}

void ClsEmail::put_Mailer(XString& text)
{
    CritSecExitor lock(this);
    if (!m_email || !m_email->tagOk())
        return;
    StringBuffer s(text.getUtf8());
    s.trim2();
    m_email->setHeaderField("X-Mailer", s.getString(), m_log);
}

int ClsEmail::get_NumTo()
{
    return (m_email && m_email->tagOk()) ? m_email->getNumRecipients(1) : 0;
}

int ClsEmail::get_NumCC()
{
    return (m_email && m_email->tagOk()) ? m_email->getNumRecipients(2) : 0;
}

int ClsEmail::get_NumBcc()
{
    return (m_email && m_email->tagOk()) ? m_email->getNumRecipients(3) : 0;
}

int ClsEmail::get_NumHeaderFields()
{
    return (m_email && m_email->tagOk()) ? m_email->getNumHeaderFields() : 0;
}

void ClsEmail::put_PrependHeaders(bool on)
{
    CritSecExitor lock(this);
    m_prependHeaders = on;
}

// ---- recipients ----

bool ClsEmail::addRecipientChecked(int kind, XString& name, XString& address, bool dropEqualName,
                                   bool chooseCharset, LogBase& log)
{
    if (!verifyEmailObject(true, log))
        return false;
    log.LogInfo(kAttention);
    StringBuffer n(name.getUtf8()), a(address.getUtf8());
    n.trim2();
    a.trim2();
    if (dropEqualName && n.equals(a))
        n.clear();
    if (chooseCharset && n.getSize()) {
        XString xn;
        xn.setFromUtf8(n.getString());
        suggestAndSetCharset(xn, log);
    }
    log.LogDataSb("name", n);
    log.LogDataSb("address", a);
    if (a.getSize() == 0) {
        log.LogError("No Email Address was provided");
        return false;
    }
    if (!m_email->addRecipient(kind, n.getString(), a.getString(), log)) {
        log.LogError("invalid email address");
        log.LogDataSb("name", n);
        log.LogDataSb("address", a);
        return false;
    }
    return true;
}

bool ClsEmail::AddTo(XString& name, XString& address)
{
    return runMethodFrame("AddTo", false,
                          [&](LogBase& log) { return addRecipientChecked(1, name, address, true, true, log); });
}

bool ClsEmail::AddCC(XString& name, XString& address)
{
    return runMethodFrame("AddCC", false,
                          [&](LogBase& log) { return addRecipientChecked(2, name, address, true, true, log); });
}

bool ClsEmail::AddBcc(XString& name, XString& address)
{
    return runMethodFrame("AddBcc", false, [&](LogBase& log) {
        return addBccUtf8(name.getUtf8(), address.getUtf8(), log);
    });
}

bool ClsEmail::addMultipleChecked(int kind, XString& list, LogBase& log)
{
    if (!verifyEmailObject(true, log) || !verifyNotReadOnly(log))
        return false;
    StringBuffer t(list.getUtf8());
    t.trim2();
    if (!t.containsChar(',') && t.containsChar(';'))
        t.replaceAllOccurances(";", ",");
    log.LogDataSb("addresses", t);
    if (t.getSize() == 0) {
        log.LogError("No email addresses.");
        return false;
    }
    if (m_email->addMultipleRecip(kind, t.getString(), log) == 0) {
        log.LogError("No valid email addresses found.");
        return false;
    }
    return true;
}

bool ClsEmail::AddMultipleTo(XString& list)
{
    return runMethod("AddMultipleTo", [&](LogBase& log) { return addMultipleChecked(1, list, log); });
}

bool ClsEmail::AddMultipleCC(XString& list)
{
    return runMethod("AddMultipleCC", [&](LogBase& log) { return addMultipleChecked(2, list, log); });
}

bool ClsEmail::AddMultipleBcc(XString& list)
{
    return runMethod("AddMultipleBcc", [&](LogBase& log) { return addMultipleChecked(3, list, log); });
}

void ClsEmail::ClearTo()
{
    CritSecExitor lock(this);
    if (!m_readOnly && m_email && m_email->tagOk())
        m_email->clearRecipients(1);
}

void ClsEmail::ClearCC()
{
    CritSecExitor lock(this);
    if (!m_readOnly && m_email && m_email->tagOk())
        m_email->clearRecipients(2);
}

void ClsEmail::ClearBcc()
{
    CritSecExitor lock(this);
    if (!m_readOnly && m_email && m_email->tagOk())
        m_email->clearRecipients(3);
}

// what: 0 address, 1 name, 2 name without enclosing apostrophes.
bool ClsEmail::recipientAt(int kind, int index, XString& out, int what)
{
    CritSecExitor lock(this);
    out.clear();
    if (!m_email || !m_email->tagOk())
        return true;
    StringBuffer s;
    if (what == 0)
        m_email->getRecipientAddrUtf8(kind, index, s);
    else
        m_email->getRecipientNameUtf8(kind, index, s);
    if (what == 2) {
        if (s.charAt(0) == '\'')
            s.removeChunk(0, 1);
        if (s.lastChar() == '\'')
            s.shorten(1);
    }
    out.setFromUtf8(s.getString());
    return true;
}

bool ClsEmail::GetToAddr(int index, XString& out)
{
    return recipientAt(1, index, out, 0);
}

bool ClsEmail::GetCcAddr(int index, XString& out)
{
    return recipientAt(2, index, out, 0);
}

bool ClsEmail::GetBccAddr(int index, XString& out)
{
    return recipientAt(3, index, out, 0);
}

bool ClsEmail::GetToName(int index, XString& out)
{
    LogContextExitor ctx(m_log, "GetToName");
    return recipientAt(1, index, out, 2);
}

bool ClsEmail::GetCcName(int index, XString& out)
{
    LogContextExitor ctx(m_log, "GetCcName");
    return recipientAt(2, index, out, 1);
}

bool ClsEmail::GetBccName(int index, XString& out)
{
    LogContextExitor ctx(m_log, "GetBccName");
    return recipientAt(3, index, out, 1);
}

namespace {

bool fullRecipient(ClsEmail& self, Email2* e, int kind, int index, XString& out, LogBase& log)
{
    (void)self;
    out.clear();
    if (!e || !e->tagOk())
        return false;
    StringBuffer s;
    if (!e->getRecipientFullUtf8(kind, index, s, log))
        return false;
    out.setFromUtf8(s.getString());
    return true;
}

}  // namespace

bool ClsEmail::GetTo(int index, XString& out)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(m_log, "GetTo");
    return fullRecipient(*this, m_email, 1, index, out, m_log);
}

bool ClsEmail::GetCC(int index, XString& out)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(m_log, "GetCC");
    return fullRecipient(*this, m_email, 2, index, out, m_log);
}

bool ClsEmail::GetBcc(int index, XString& out)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(m_log, "GetBcc");
    return fullRecipient(*this, m_email, 3, index, out, m_log);
}

// ---- header fields ----

bool ClsEmail::GetHeaderField(XString& name, XString& out)
{
    return runMethodFrame("GetHeaderField", false, [&](LogBase& log) {
        out.clear();
        if (!verifyEmailObject(true, log))
            return false;
        StringBuffer v;
        bool ok = getHeaderFieldUtf8(name.getUtf8(), v, log);
        out.setFromUtf8(v.getString());
        return ok;
    });
}

bool ClsEmail::GetHeaderFieldName(int index, XString& out)
{
    return runMethodFrame("GetHeaderFieldName", false, [&](LogBase& log) {
        out.clear();
        StringBuffer v;
        if (m_email && m_email->tagOk())
            m_email->getHeaderFieldName(index, v, log);
        out.setFromUtf8(v.getString());
        return true;
    });
}

bool ClsEmail::GetHeaderFieldValue(int index, XString& out)
{
    return runMethodFrame("GetHeaderFieldValue", false, [&](LogBase& log) {
        out.clear();
        StringBuffer v;
        if (m_email && m_email->tagOk())
            m_email->getHeaderFieldValue(index, v, log);
        out.setFromUtf8(v.getString());
        return true;
    });
}

bool ClsEmail::GetAltHeaderField(int index, XString& name, XString& out)
{
    return runMethodFrame("GetAltHeaderField", false, [&](LogBase& log) {
        out.clear();
        if (!verifyEmailObject(true, log))
            return false;
        StringBuffer n(name.getUtf8());
        n.trim2();
        if (n.getSize() == 0) {
            log.LogError("Field name is missing");
            return false;
        }
        Email2* alt = m_email->getAlternative(*m_email, index);
        if (!alt) {
            log.LogError("Alternative does not exist");
            log.LogDataLong("index", index);
            return false;
        }
        StringBuffer v;
        if (!alt->getHeaderFieldUtf8(n.getString(), v, log)) {
            log.LogError("Header field does not exist");
            log.LogDataSb("fieldName", n);
            return false;
        }
        out.setFromUtf8(v.getString());
        return true;
    });
}

bool ClsEmail::HasHeaderMatching(XString& name, XString& pattern, bool ignoreCase)
{
    return runMethodFrame("HasHeaderMatching", false, [&](LogBase& log) {
        if (!verifyEmailObject(true, log))
            return false;
        return m_email->hasHeaderMatchingUtf8(name.getUtf8(), pattern.getUtf8(), ignoreCase, log);
    });
}

void ClsEmail::RemoveHeaderField(XString& name)
{
    CritSecExitor lock(this);
    if (m_email && m_email->tagOk())
        m_email->removeHeaderField(name.getUtf8());
}

bool ClsEmail::AddHeaderField(XString& name, XString& value)
{
    return runMethodFrame("AddHeaderField", false, [&](LogBase& log) {
        if (!verifyEmailObject(true, log))
            return false;
        suggestAndSetCharset(value, log);
        StringBuffer n(name.getUtf8());
        n.trim2();
        if (n.equalsIgnoreCase("content-transfer-encoding"))
            return m_email->setContentEncodingRecursive(value.getUtf8(), log);
        return m_email->setHeaderField_a(name.getUtf8(), value.getUtf8(), m_prependHeaders, log);
    });
}

bool ClsEmail::AddHeaderField2(XString& name, XString& value)
{
    return runMethodFrame("AddHeaderField2", false, [&](LogBase& log) {
        if (!verifyEmailObject(true, log))
            return false;
        suggestAndSetCharset(value, log);
        StringBuffer n(name.getUtf8());
        n.trim2();
        if (n.equalsIgnoreCase("content-transfer-encoding"))
            return m_email->setContentEncodingRecursive(value.getUtf8(), log);
        return m_email->addHeaderField2_a(n.getString(), value.getUtf8(), m_prependHeaders, log);
    });
}

bool ClsEmail::GetMbHeaderField(XString& name, XString& charset, DataBuffer& out)
{
    return GetMbHeaderField2(charset, name, out);
}

bool ClsEmail::GetMbHeaderField2(XString& charset, XString& name, DataBuffer& out)
{
    return runMethodFrame("GetMbHeaderField2", false, [&](LogBase& log) {
        if (!verifyEmailObject(true, log))
            return false;
        StringBuffer v;
        if (name.isEmpty() || !m_email->getHeaderFieldUtf8(name.getUtf8(), v, log) || v.getSize() == 0)
            return true;
        if (charset.isEmpty() || emailutil::eqNoCase(charset.getUtf8(), "utf-8")) {
            out.append(v);
            return true;
        }
        EncodingConvert conv;
        conv.ChConvert3p(65001, charset.getUtf8(), (const unsigned char*)v.getString(), v.getSize(), out, log);
        return true;
    });
}

bool ClsEmail::HasHeaderField(XString& name)
{
    CritSecExitor lock(this);
    LogNull quiet;
    return m_email && m_email->tagOk() && m_email->hasHeaderField(name.getUtf8(), quiet);
}

int ClsEmail::GetHeaderFieldInt(XString& name)
{
    StringBuffer v;
    if (!_getHeaderFieldUtf8(name.getUtf8(), v))
        return 0;
    return v.intValue();
}

bool ClsEmail::IsMultipartReport()
{
    CritSecExitor lock(this);
    return m_email && m_email->tagOk() && m_email->isMultipartReport();
}
