// Header fields and recipients of one e-mail node: generic field access,
// the To, Cc and Bcc lists, From, Reply-To and the bounce address, the SMTP
// reverse path and the Content-Type, Content-Disposition and Content-ID
// setters, each keeping its cached view and its header field in step.
#include <cstring>

#include "core/ExtPtrArraySb.h"
#include "core/StringPair.h"
#include "core/XString.h"
#include "email/Email2.h"
#include "email/emailHelpers.h"
#include "frame/LogBase.h"

using emailutil::eqNoCase;

namespace {

// The reverse-path fields hold one address, in angle brackets or not; an
// empty one (or "<>") asks for none.
bool checkPathAddress(const char* value, LogBase& log)
{
    StringBuffer a(value ? value : "");
    a.trim2();
    if (a.beginsWith("<") && a.endsWith(">")) {
        a.shorten(1);
        a.removeChunk(0, 1);
        a.trim2();
    }
    return a.getSize() == 0 || _vnEmailAddress::checkAddrSpec(a, log);
}

bool isPathField(const char* name)
{
    return eqNoCase(name, "VNX-Bounce-Address") || eqNoCase(name, "Return-Path");
}

// An address list a program gives may be folded; any other line break in
// it is refused, as in the header field it becomes.
bool unfoldAddressText(StringBuffer& text, LogBase& log)
{
    if (MimeField::unfoldLineBreaks(text))
        return true;
    log.LogError("Address text refused: a line break cannot stand in an address list.");
    log.LogDataQP_sb("text", text);
    return false;
}

// The library's own VNX- fields (the IMAP client's attachment names among
// them) are set from header text: their words are decoded here, once, a
// NUL one decodes to showing as '_'. They are never sent.
void decodeInternalField(const char* name, StringBuffer& v, LogBase& log)
{
    StringBuffer n(name);
    if (!n.beginsWithIgnoreCase("vnx-") || !v.containsSubstring("=?"))
        return;
    emailutil::decodeEncodedWords(v, log);
    v.replaceCharAnsi('\0', '_');
}

}  // namespace

// ---- field access ----

bool Email2::getHeaderFieldUtf8(const char* name, StringBuffer& out, LogBase& log) const
{
    if (!tagOk() || !name || !*name)
        return false;
    return m_header.getMimeFieldForReading(name, out, log);
}

bool Email2::getHeaderFieldX(const char* name, XString& out, LogBase& log) const
{
    StringBuffer v;
    bool ok = getHeaderFieldUtf8(name, v, log);
    out.setFromUtf8(v.getString());
    return ok;
}

void Email2::getSubjectUtf8(StringBuffer& out, LogBase& log) const
{
    getHeaderFieldUtf8("Subject", out, log);
}

void Email2::getReplyToUtf8(StringBuffer& out, LogBase& log) const
{
    getHeaderFieldUtf8("Reply-To", out, log);
}

void Email2::getMailerUtf8(StringBuffer& out, LogBase& log) const
{
    getHeaderFieldUtf8("X-Mailer", out, log);
}

bool Email2::hasHeaderField(const char* name, LogBase& log) const
{
    return tagOk() && name && m_header.hasField(name, log);
}

int Email2::getNumHeaderFields() const
{
    return tagOk() ? m_header.getNumFields() : 0;
}

bool Email2::getHeaderFieldName(int index, StringBuffer& out, LogBase& log) const
{
    return tagOk() && m_header.getFieldNameUtf8(index, out, log);
}

bool Email2::getHeaderFieldValue(int index, StringBuffer& out, LogBase& log) const
{
    return tagOk() && m_header.getFieldValueUtf8(index, out, log);
}

bool Email2::getHeaderFieldAttr(const char* fieldName, const char* attrName, XString& out, LogBase& log)
{
    out.clear();
    if (!tagOk() || !fieldName || !attrName)
        return false;
    StringBuffer v;
    bool ok = m_header.getSubFieldUtf8(fieldName, attrName, v, log);
    out.setFromUtf8(v.getString());
    return ok;
}

bool Email2::hasHeaderMatchingUtf8(const char* name, const char* pattern, bool ignoreCase, LogBase& log) const
{
    return tagOk() && name && pattern && m_header.hasHeaderMatchingUtf8(name, pattern, ignoreCase, log);
}

bool Email2::setHeaderField(const char* name, const char* value, LogBase& log)
{
    return setHeaderField_a(name, value, false, log);
}

// The value goes to the header as given: a line break stays in text (which
// is written as encoded words) and refuses a structured value (MimeField).
bool Email2::setHeaderField_a(const char* name, const char* value, bool insertAtTop, LogBase& log)
{
    if (!tagOk() || !name || !*name)
        return false;
    StringBuffer v(value ? value : "");
    if (eqNoCase(name, "Date"))
        return setDate(v.getString(), log);
    if (eqNoCase(name, "From")) {
        // Header text may carry encoded words: an address list's are
        // decoded by its parser, in display names only. Text without an at
        // sign is a name.
        if (v.containsChar('@'))
            return setFromFullUtf8(v.getString(), log);
        StringBuffer decoded(v);
        emailutil::decodeEncodedWords(decoded, log);
        if (!setFromName(decoded.getString(), log))
            return false;
        return m_header.replaceMimeFieldUtf8_a("From", v.getString(), false, true, log);
    }
    if (eqNoCase(name, "Reply-To"))
        return setReplyToUtf8(v.getString(), log);
    if (eqNoCase(name, "Content-ID"))
        return setContentId(v.getString(), log);
    if (eqNoCase(name, "Content-Transfer-Encoding"))
        return setContentEncodingNonRecursive(v.getString(), log);
    if (isPathField(name) && !checkPathAddress(v.getString(), log))
        return false;
    decodeInternalField(name, v, log);
    return m_header.replaceMimeFieldUtf8_a(name, v.getString(), insertAtTop, true, log);
}

bool Email2::addHeaderField2(const char* name, const char* value, LogBase& log)
{
    return addHeaderField2_a(name, value, false, log);
}

bool Email2::addHeaderField2_a(const char* name, const char* value, bool insertAtTop, LogBase& log)
{
    if (!tagOk() || !name || !*name)
        return false;
    StringBuffer v(value ? value : "");
    if (eqNoCase(name, "Date") || eqNoCase(name, "Reply-To") || eqNoCase(name, "Content-ID") ||
        eqNoCase(name, "Content-Transfer-Encoding") || eqNoCase(name, "Content-Type"))
        return setHeaderField_a(name, v.getString(), insertAtTop, log);
    if (eqNoCase(name, "From"))
        return setFromFullUtf8(v.getString(), log);
    if (isPathField(name) && !checkPathAddress(v.getString(), log))
        return false;
    decodeInternalField(name, v, log);
    return m_header.addMimeField(name, v.getString(), insertAtTop, log);
}

void Email2::removeHeaderField(const char* name)
{
    if (!tagOk() || !name || !*name)
        return;
    m_header.removeMimeField(name, true);
    if (eqNoCase(name, "Date")) {
        m_hasDate = false;
        m_date.clear();
    } else if (eqNoCase(name, "To")) {
        m_toAddrs.removeAllObjects();
    } else if (eqNoCase(name, "Cc")) {
        m_ccAddrs.removeAllObjects();
    } else if (eqNoCase(name, "From")) {
        m_fromAddr.clearEmailAddress();
    } else if (eqNoCase(name, "Content-ID")) {
        m_sbContentId.clear();
    } else if (eqNoCase(name, "Content-Type")) {
        m_sbContentType.clear();
        m_sbName.clear();
        m_sbProtocol.clear();
        m_sbMicalg.clear();
        m_sbBoundary.clear();
        m_sbSmimeType.clear();
        m_charset.clear();
        m_formatFlowed = false;
    } else if (eqNoCase(name, "Content-Disposition")) {
        m_sbDisposition.clear();
        m_sbFilename.clear();
    } else if (eqNoCase(name, "Content-Transfer-Encoding")) {
        m_sbEncoding.clear();
    }
}

void Email2::getQBEncodedMimeHeader(StringBuffer& out, LogBase& log, bool) const
{
    if (tagOk())
        m_header.getMimeHeader(out, nullptr, m_charset, false, log);
}

void Email2::copyHeader(Email2& source, LogBase& log)
{
    if (!tagOk() || !source.tagOk())
        return;
    m_toAddrs.removeAllObjects();
    m_ccAddrs.removeAllObjects();
    m_bccAddrs.removeAllObjects();
    m_fromAddr.clearEmailAddress();
    m_header.copyMimeHeaderFrom(source.m_header, log);
    m_sbContentType.setString(source.m_sbContentType);
    m_sbDisposition.setString(source.m_sbDisposition);
    m_sbEncoding.setString(source.m_sbEncoding);
    m_sbContentId.setString(source.m_sbContentId);
    m_sbName.setString(source.m_sbName);
    m_sbProtocol.setString(source.m_sbProtocol);
    m_sbMicalg.setString(source.m_sbMicalg);
    m_charset.setByCodePage(source.m_charset.getCodePage());
    m_sbBoundary.setString(source.m_sbBoundary);
    m_sbSmimeType.setString(source.m_sbSmimeType);
    m_sbFilename.setString(source.m_sbFilename);
    m_sbSubType.setString(source.m_sbSubType);
    m_formatFlowed = source.m_formatFlowed;
    m_fromAddr.copyEmailAddress(source.m_fromAddr);
    // The recipient fields are written again from the lists.
    static const char* const kRecipientFields[] = {"To", "Cc", "Bcc"};
    for (const char* name : kRecipientFields)
        m_header.removeMimeField(name, true);
    copyRecipients(source, log);
    m_date.copyFrom(source.m_date);
    m_hasDate = source.m_hasDate;
    m_idOnServer = source.m_idOnServer;
}

void Email2::transferCustomHeaderFields(MimeHeader& source, LogBase& log)
{
    if (!tagOk())
        return;
    static const char* const kKeep[] = {"to",
                                        "bcc",
                                        "cc",
                                        "subject",
                                        "received",
                                        "from",
                                        "date",
                                        "mime-version",
                                        "content-type",
                                        "message-id",
                                        "x-uidl",
                                        "reply-to",
                                        "return-path",
                                        "VNX-Bounce-Address",
                                        "X-Priority",
                                        "Disposition-Notification-To",
                                        "content-transfer-encoding",
                                        "Content-Disposition",
                                        "Content-ID"};
    ExtPtrArraySb moved;
    moved.m_ownsObjects = true;
    for (int i = 0; i < source.getNumFields(); ++i) {
        MimeField* f = source.getMimeField(i);
        if (!f)
            continue;
        bool keep = false;
        for (const char* k : kKeep)
            keep = keep || f->nameEquals(k);
        if (keep)
            continue;
        setHeaderField_a(f->m_name.getString(), f->m_value.getString(), false, log);
        moved.appendString(f->m_name.getString());
    }
    for (int i = 0; i < moved.getSize(); ++i)
        source.removeMimeField(moved.sbAt(i)->getString(), true);
}

// ---- recipients ----

ExtPtrArray* Email2::recipientList(int kind)
{
    if (!tagOk())
        return nullptr;
    switch (kind) {
    case 1:
        return &m_toAddrs;
    case 2:
        return &m_ccAddrs;
    case 3:
        return &m_bccAddrs;
    default:
        return nullptr;
    }
}

int Email2::getNumRecipients(int kind) const
{
    ExtPtrArray* l = const_cast<Email2*>(this)->recipientList(kind);
    return l ? l->getSize() : 0;
}

bool Email2::getRecipientNameUtf8(int kind, int index, StringBuffer& out) const
{
    ExtPtrArray* l = const_cast<Email2*>(this)->recipientList(kind);
    _vnEmailAddress* a = l ? static_cast<_vnEmailAddress*>(l->elementAt(index)) : nullptr;
    if (!a)
        return false;
    out.append(a->m_name);
    return true;
}

bool Email2::getRecipientAddrUtf8(int kind, int index, StringBuffer& out) const
{
    ExtPtrArray* l = const_cast<Email2*>(this)->recipientList(kind);
    _vnEmailAddress* a = l ? static_cast<_vnEmailAddress*>(l->elementAt(index)) : nullptr;
    if (!a)
        return false;
    out.append(a->m_address);
    return true;
}

bool Email2::getRecipientFullUtf8(int kind, int index, StringBuffer& out, LogBase& log) const
{
    ExtPtrArray* l = const_cast<Email2*>(this)->recipientList(kind);
    _vnEmailAddress* a = l ? static_cast<_vnEmailAddress*>(l->elementAt(index)) : nullptr;
    if (!a)
        return false;
    (void)log;
    a->emitSelfForReading(out);
    return true;
}

void Email2::getAllRecipients(int kind, StringBuffer& out, LogBase& log) const
{
    ExtPtrArray* l = const_cast<Email2*>(this)->recipientList(kind);
    if (l)
        _vnEmailAddress::emitForReading(*l, "\r\n ", out, log);
}

void Email2::getAllRecipientAddresses(StringBuffer& out) const
{
    out.clear();
    if (!tagOk())
        return;
    const ExtPtrArray* lists[] = {&m_toAddrs, &m_ccAddrs, &m_bccAddrs};
    bool first = true;
    for (const ExtPtrArray* l : lists) {
        for (int i = 0; i < l->getSize(); ++i) {
            _vnEmailAddress* a = static_cast<_vnEmailAddress*>(l->elementAt(i));
            if (!a)
                continue;
            if (!first)
                out.appendChar(',');
            first = false;
            out.append(a->m_address);
        }
    }
}

bool Email2::getAllRecipientAddressesA(ExtPtrArraySb& out, const ExtPtrArray& replacements, LogBase& log) const
{
    if (!tagOk())
        return false;
    LogContextExitor ctx(log, "getAllRecipientAddressesA");
    for (int kind = 1; kind <= 3; ++kind) {
        if (!addRecipientsForType(kind, out, replacements, log))
            return false;
    }
    return true;
}

bool Email2::addRecipientsForType(int kind, ExtPtrArraySb& out, const ExtPtrArray& replacements, LogBase& log) const
{
    ExtPtrArray* l = const_cast<Email2*>(this)->recipientList(kind);
    if (!l || l->getSize() == 0)
        return true;
    LogContextExitor ctx(log, "getAllRecipientAddressesA");
    auto add = [&](const StringBuffer& addr) {
        for (int k = 0; k < out.getSize(); ++k)
            if (out.sbAt(k) && out.sbAt(k)->equalsIgnoreCase(addr))
                return true;
        return out.appendString(addr.getString());
    };
    for (int i = 0; i < l->getSize(); ++i) {
        _vnEmailAddress* a = static_cast<_vnEmailAddress*>(l->elementAt(i));
        if (!a)
            return false;
        StringBuffer addr(a->m_address);
        replaceStringsSb(replacements, addr);
        if (addr.getSize() == 0)
            continue;
        if (addr.equals(a->m_address)) {
            if (!add(addr))
                return false;
            continue;
        }
        // A replacement may give text that is no one address: it names the
        // addresses the header's reader finds in it, checked as a
        // program's are, and only those.
        ExtPtrArray named;
        named.m_ownsObjects = true;
        _vnEmailAddress::parseAndLoadList(addr.getString(), named, log);
        for (int j = 0; j < named.getSize(); ++j) {
            _vnEmailAddress* n = static_cast<_vnEmailAddress*>(named.elementAt(j));
            if (n && _vnEmailAddress::checkAddrSpec(n->m_address, log) && !add(n->m_address))
                return false;
        }
    }
    return true;
}

bool Email2::addRecipient(int kind, const char* name, const char* address, LogBase& log)
{
    ExtPtrArray* l = recipientList(kind);
    if (!l || !address || !*address)
        return false;
    _vnEmailAddress* a = _vnEmailAddress::createNewObject();
    if (!a)
        return false;
    if (name) {
        a->m_name.setString(name);
        a->m_name.trim2();
    }
    a->m_address.setString(address);
    a->m_address.trim2();
    // The list is what both the envelope and the header are made from: an
    // address that would read as another one, or as two, in either is not
    // taken.
    if (!_vnEmailAddress::checkAddrSpec(a->m_address, log) || !_vnEmailAddress::checkDisplayName(a->m_name, log)) {
        delete a;
        return false;
    }
    if (!l->appendObject(a)) {
        delete a;
        return false;
    }
    if (kind == 1 || kind == 2) {
        // Names are quoted (and encoded) here already: a comma or a quote in
        // an unquoted name would split or change it when the field is read.
        int cp = m_charset.getCodePage();
        StringBuffer v;
        _vnEmailAddress::emitAsMimeField(*l, cp, true, qbChooseForEmailAddrEncoding(cp ? cp : 65001), v, log);
        m_header.replaceMimeFieldUtf8(kind == 1 ? "To" : "Cc", v.getString(), log);
    }
    return true;
}

int Email2::addMultipleRecip(int kind, const char* text, LogBase& log)
{
    return addRecipientList(kind, text, true, log);
}

int Email2::addRecipientList(int kind, const char* text, bool check, LogBase& log)
{
    ExtPtrArray* l = recipientList(kind);
    if (!l || !text)
        return 0;
    StringBuffer t(text);
    if (check && !unfoldAddressText(t, log))
        return 0;
    // Every address the text names is checked before any is taken.
    ExtPtrArray parsed;
    parsed.m_ownsObjects = true;
    _vnEmailAddress::parseAndLoadList(t.getString(), parsed, log);
    if (check && !_vnEmailAddress::checkEntries(parsed, 0, log))
        return 0;
    int before = l->getSize();
    while (parsed.getSize() > 0) {
        VornObject* a = parsed.removeAt(0);
        if (!l->appendObject(a))
            delete a;
    }
    int added = l->getSize() - before;
    if (kind == 1 || kind == 2) {
        int cp = m_charset.getCodePage();
        StringBuffer v;
        _vnEmailAddress::emitAsMimeField(*l, cp, true, qbChooseForEmailAddrEncoding(cp ? cp : 65001), v, log);
        m_header.replaceMimeFieldUtf8(kind == 1 ? "To" : "CC", v.getString(), log);
    }
    return added;
}

void Email2::clearRecipients(int kind)
{
    if (!tagOk())
        return;
    if (kind == 3) {
        m_bccAddrs.removeAllObjects();
        m_header.removeMimeField("bcc", true);
    } else if (kind == 2) {
        m_ccAddrs.removeAllObjects();
        m_header.removeMimeField("Cc", true);
    } else {
        m_toAddrs.removeAllObjects();
        m_header.removeMimeField("To", true);
    }
}

void Email2::clearBccFromHeader()
{
    if (tagOk())
        m_header.removeMimeField("bcc", true);
}

void Email2::copyRecipients(Email2& source, LogBase& log)
{
    if (!tagOk() || !source.tagOk())
        return;
    int cp = m_charset.getCodePage();
    for (int kind = 1; kind <= 3; ++kind) {
        ExtPtrArray* l = source.recipientList(kind);
        if (!l || l->getSize() == 0)
            continue;
        StringBuffer v;
        _vnEmailAddress::emitAsMimeField(*l, cp, true, qbChooseForEmailAddrEncoding(cp ? cp : 65001), v, log);
        // The source's lists, as they are (a loaded message's among them).
        addRecipientList(kind, v.getString(), false, log);
    }
}

// ---- From, Reply-To, reverse path ----

bool Email2::setFromFullUtf8(const char* text, LogBase& log)
{
    if (!tagOk() || !text)
        return false;
    StringBuffer t(text);
    _vnEmailAddress a;
    if (!unfoldAddressText(t, log) || !a.loadSingleEmailAddr(t.getString(), log))
        return false;
    if (!_vnEmailAddress::checkAddrSpec(a.m_address, log) || !_vnEmailAddress::checkDisplayName(a.m_name, log))
        return false;
    m_fromAddr.copyEmailAddress(a);
    updateFromInHeader(log);
    return true;
}

bool Email2::setFromName(const char* name, LogBase& log)
{
    if (!tagOk())
        return false;
    StringBuffer n(name ? name : "");
    if (!_vnEmailAddress::checkDisplayName(n, log))
        return false;
    m_fromAddr.m_name.takeSb(n);
    updateFromInHeader(log);
    return true;
}

bool Email2::setFromAddr(const char* address, LogBase& log)
{
    if (!tagOk() || !address || !std::strchr(address, '@'))
        return false;
    StringBuffer a(address);
    if (!_vnEmailAddress::checkAddrSpec(a, log))
        return false;
    m_fromAddr.m_address.takeSb(a);
    updateFromInHeader(log);
    return true;
}

void Email2::updateFromInHeader(LogBase& log)
{
    if (!tagOk())
        return;
    int cp = m_charset.getCodePage();
    StringBuffer v;
    m_fromAddr.emitSelfAsMimeField(cp, true, qbChooseForEmailAddrEncoding(cp ? cp : 65001), v, log);
    m_header.replaceMimeFieldUtf8("From", v.getString(), log);
    m_header.replaceMimeFieldUtf8("VNX-Bounce-Address", m_fromAddr.m_address.getString(), log);
}

void Email2::getFromFullUtf8(StringBuffer& out, LogBase& log) const
{
    (void)log;
    if (!tagOk() || m_fromAddr.m_address.getSize() == 0)
        return;
    m_fromAddr.emitSelfForReading(out);
}

void Email2::getFromNameUtf8(StringBuffer& out, LogBase&) const
{
    if (tagOk())
        out.append(m_fromAddr.m_name);
}

void Email2::getFromAddrUtf8(StringBuffer& out) const
{
    if (tagOk())
        out.append(m_fromAddr.m_address);
}

bool Email2::setReplyToUtf8(const char* text, LogBase& log)
{
    if (!tagOk())
        return false;
    StringBuffer t(text ? text : "");
    t.trim2();
    if (t.getSize() == 0) {
        m_header.removeMimeField("Reply-To", true);
        return true;
    }
    if (!unfoldAddressText(t, log))
        return false;
    _vnEmailAddress a;
    if (!a.loadSingleEmailAddr(t.getString(), log)) {
        m_header.removeMimeField("Reply-To", true);
        return true;
    }
    if (!_vnEmailAddress::checkAddrSpec(a.m_address, log) || !_vnEmailAddress::checkDisplayName(a.m_name, log))
        return false;
    int cp = m_charset.getCodePage();
    StringBuffer v;
    a.emitSelfAsMimeField(cp, true, qbChooseForEmailAddrEncoding(cp ? cp : 65001), v, log);
    return m_header.replaceMimeFieldUtf8("Reply-To", v.getString(), log);
}

void Email2::getSmtpReversePathUtf8(StringBuffer& out, LogBase& log)
{
    out.clear();
    if (!tagOk())
        return;
    LogContextExitor ctx(log, "getSmtpReversePath", log.m_verbose);
    // The mailbox a field names, read by the address parser: a display
    // name or comment in it is never the path. A bare word without an at
    // sign (a local name) is taken as it stands; "<>" is no path.
    auto pathOf = [&](const char* field, StringBuffer& v) {
        v.clear();
        StringBuffer raw;
        if (!m_header.getMimeFieldUtf8(field, raw, log))
            return;
        _vnEmailAddress a;
        if (a.loadSingleEmailAddr(raw.getString(), log)) {
            v.setString(a.m_address);
            return;
        }
        raw.removeCharOccurances('<');
        raw.removeCharOccurances('>');
        raw.trim2();
        if (!raw.containsChar('@') && !raw.containsChar(' ') && !raw.containsChar('\t'))
            v.setString(raw);
    };
    const char* how = "fromNothing";
    StringBuffer v;
    pathOf("VNX-Bounce-Address", v);
    if (v.getSize()) {
        how = "fromVnxBounceAddr";
    } else {
        pathOf("return-path", v);
        if (v.getSize()) {
            how = "fromReturnPath";
        } else {
            v.setString(m_fromAddr.m_address);
            v.trim2();
            if (v.getSize()) {
                how = "fromAddr822";
            } else {
                StringBuffer from;
                if (m_header.getMimeFieldUtf8("from", from, log))
                    m_fromAddr.loadSingleEmailAddr(from.getString(), log);
                v.setString(m_fromAddr.m_address);
                if (v.getSize()) {
                    how = "fromMimeHeader";
                } else {
                    pathOf("reply-to", v);
                    if (v.getSize())
                        how = "fromReplyTo";
                }
            }
        }
    }
    out.append(v);
    if (log.m_verbose)
        log.LogDataSb(how, out);
}

bool Email2::qbChooseForEmailAddrEncoding(int codePage)
{
    switch (codePage) {
    case 874:
    case 932:
    case 936:
    case 949:
    case 950:
    case 1200:
    case 1201:
    case 1256:
    case 1361:
    case 20866:
    case 21866:
    case 28596:
    case 52936:
        return false;
    default:
        return !(codePage >= 50001 && codePage <= 64999);
    }
}

// ---- content fields ----

void Email2::setContentTypeUtf8(const char* contentType, const char* name, const char* protocol,
                                const char* micalg, const _vnCharset& charset, const char* boundary,
                                const char* smimeType, const char* subType, LogBase& log)
{
    if (!tagOk())
        return;
    StringBuffer type(contentType ? contentType : "");
    type.trim2();
    if (type.getSize() == 0)
        type.setString(m_sbContentType.getSize() ? m_sbContentType.getString() : "text/plain");
    // Copies first: the arguments may point into the cached fields cleared below.
    StringBuffer nm(name ? name : ""), pr(protocol ? protocol : ""), mi(micalg ? micalg : ""),
        bo(boundary ? boundary : ""), sm(smimeType ? smimeType : ""), su(subType ? subType : "");
    _vnCharset cs;
    cs.copy(charset);
    m_sbContentType.setString(type);
    m_sbName.clear();
    m_sbProtocol.clear();
    m_sbMicalg.clear();
    m_sbBoundary.clear();
    m_sbSmimeType.clear();
    m_sbSubType.clear();

    StringBuffer v(type);
    bool textLike = type.beginsWithIgnoreCaseN("text", 4) || su.beginsWithIgnoreCaseN("text", 4) ||
                    type.containsSubstring("multipart/signed") || type.beginsWithIgnoreCaseN("message", 7);
    if (textLike) {
        if (!type.containsSubstring("multipart/signed") && cs.getCodePage() != 0) {
            v.append("; ");
            MimeField::appendParam(v, "charset", cs.getName(), true);
            v.append(";");
        }
        m_charset.copy(cs);
    } else {
        v.appendChar(';');
    }
    // Values are quoted with their escapes, or in RFC 2231 form, so that
    // the field gives back each one whole.
    auto addParam = [&](const char* pname, const StringBuffer& value, bool quote, OptionalSb& cache) {
        if (value.getSize() == 0)
            return;
        if (v.lastChar() != ';')
            v.appendChar(';');
        v.appendChar(' ');
        MimeField::appendParam(v, pname, value.getString(), quote);
        v.appendChar(';');
        cache.setString(value);
    };
    if (!type.containsSubstringNoCase("multipart") || type.equalsIgnoreCase("multipart/related"))
        addParam("type", su, true, m_sbSubType);
    addParam("name", nm, true, m_sbName);
    addParam("protocol", pr, true, m_sbProtocol);
    addParam("micalg", mi, false, m_sbMicalg);
    addParam("smime-type", sm, false, m_sbSmimeType);
    addParam("boundary", bo, true, m_sbBoundary);
    if (m_formatFlowed && type.equalsIgnoreCase("text/plain")) {
        if (v.lastChar() != ';')
            v.appendChar(';');
        v.append(" format=flowed;");
    }
    v.trim2();
    if (v.lastChar() == ';') {
        v.shorten(1);
        v.trim2();
    }
    m_header.replaceMimeFieldUtf8("Content-Type", v.getString(), log);
}

void Email2::rebuildContentType(const char* type, const char* name, const _vnCharset* charset,
                                const char* boundary, const char* subType, LogBase& log)
{
    if (!tagOk())
        return;
    StringBuffer t, n, protocol, micalg, b, smime, sub;
    _vnCharset cs;
    getContentType(t, n, protocol, micalg, cs, b, smime, sub);
    if (charset)
        cs.copy(*charset);
    setContentTypeUtf8(type ? type : t.getString(), name ? name : n.getString(), protocol.getString(),
                       micalg.getString(), cs, boundary ? boundary : b.getString(), smime.getString(),
                       subType ? subType : sub.getString(), log);
}

void Email2::setContentSubtype(const char* subType, LogBase& log)
{
    rebuildContentType(nullptr, nullptr, nullptr, nullptr, subType ? subType : "", log);
}

void Email2::setBoundary(const char* boundary, LogBase& log)
{
    rebuildContentType(nullptr, nullptr, nullptr, boundary ? boundary : "", nullptr, log);
}

void Email2::setContentDispositionUtf8(const char* disposition, const char* filename, LogBase& log)
{
    if (!tagOk())
        return;
    StringBuffer d(disposition ? disposition : "");
    StringBuffer f(filename ? filename : "");
    StringBuffer ft(f);
    ft.trim2();
    m_sbDisposition.setString(d);
    m_sbFilename.setString(ft);
    StringBuffer v(d);
    if (filename && ft.getSize() > 0) {
        v.append("; ");
        MimeField::appendParam(v, "filename", f.getString(), true);
    }
    m_header.replaceMimeFieldUtf8("Content-Disposition", v.getString(), log);
}

void Email2::setContentDisposition1(const char* disposition, LogBase& log)
{
    if (!tagOk())
        return;
    StringBuffer f(m_sbFilename);
    setContentDispositionUtf8(disposition, f.getString(), log);
}

void Email2::getContentDisposition(StringBuffer& disposition, StringBuffer& filename) const
{
    if (!tagOk())
        return;
    disposition.setString(m_sbDisposition);
    filename.setString(m_sbFilename);
}

bool Email2::setContentId(const char* id, LogBase& log)
{
    if (!tagOk())
        return false;
    if (!m_header.replaceMimeFieldUtf8("Content-ID", id ? id : "", log))
        return false;
    m_sbContentId.setString(id ? id : "");
    return true;
}

void Email2::getContentId(StringBuffer& out) const
{
    if (tagOk())
        out.append(m_sbContentId);
}

void Email2::getMicalg(StringBuffer& out) const
{
    if (tagOk())
        out.append(m_sbMicalg);
}

void Email2::setMicalg(const char* value)
{
    if (tagOk())
        m_sbMicalg.setString(value ? value : "");
}

void Email2::getName(StringBuffer& out) const
{
    if (tagOk())
        out.setString(m_sbName);
}

void Email2::replaceStringsSb(const ExtPtrArray& patterns, StringBuffer& text)
{
    for (int i = 0; i < patterns.getSize(); ++i) {
        StringPair* p = static_cast<StringPair*>(patterns.elementAt(i));
        if (p && p->getKey()[0])
            text.replaceAllOccurances(p->getKey(), p->getValue());
    }
}
