// Bodies, alternatives and charsets of the e-mail tree: the effective body,
// the plain-text and HTML bodies, setting and replacing bodies and
// alternatives, and keeping the charset of each entity, its Content-Type
// parameter and the META tag of an HTML body consistent.
#include <cstring>

#include "core/ExtIntArray.h"
#include "core/XString.h"
#include "email/Email2.h"
#include "email/emailHelpers.h"
#include "encoding/CharsetNaming.h"
#include "encoding/ContentCoding.h"
#include "encoding/EncodingConvert.h"
#include "encoding/UnicodeInfo.h"
#include "encoding/Utf.h"
#include "frame/LogBase.h"
#include "xml/HtmlHelp.h"

namespace {

bool isLeaf(const Email2& e)
{
    return e.getNumParts() == 0;
}

// Types whose bytes are not text. getEffectiveBodyData returns nothing for a node of one of these.
bool binaryMajorType(const StringBuffer& t)
{
    return t.beginsWith("application") || t.beginsWith("image") || t.beginsWith("video") || t.beginsWith("audio");
}

}  // namespace

// Walks down from this node to the part that stands for its body and appends that part's bytes to
// out. Text is appended without clearing, so a caller wanting just this body passes an empty
// buffer. For multipart/mixed holding multipart/alternative holding text/plain first, the walk
// takes two steps down and ends at the plain text.
void Email2::getEffectiveBodyData(const Email2&, DataBuffer& out, LogBase&)
{
    Email2* cur = this;
    for (int steps = 0; steps <= kMaxDepth && cur && cur->tagOk(); ++steps) {
        int n = cur->getNumParts();
        if (cur->m_sbContentType.beginsWithIgnoreCase("multipart") && n > 0) {
            Email2* c0 = cur->getPart(0);
            Email2* c1 = n > 1 ? cur->getPart(1) : nullptr;
            // The first child is taken unless it is no alternative body and the second one is.
            // Then the second is used, for example when an attachment precedes the text. Children
            // after the second are not considered here.
            if (c0 && c0->isNotAlternativeBody() && c1 && !c1->isNotAlternativeBody())
                c0 = c1;
            cur = c0;
            continue;
        }
        // A multipart without children also ends up here and is treated as a leaf.
        if (n == 0)
            break;
        // A node that has children but no multipart type: the first leaf child that can be a body
        // wins. If there is none, the walk goes on through the first child.
        for (int i = 0; i < n; ++i) {
            Email2* c = cur->getPart(i);
            if (c && c->tagOk() && isLeaf(*c) && !c->isNotAlternativeBody()) {
                out.append(c->m_bodyData);
                return;
            }
        }
        cur = cur->getPart(0);
    }
    // The walk may end on a missing or invalid child; out is then left as it was.
    if (!cur || !cur->tagOk())
        return;
    if (binaryMajorType(cur->m_sbContentType)) {
        // This clears whatever the caller had in out, not only what this call would have added.
        out.clear();
        return;
    }
    out.append(cur->m_bodyData);
}

void Email2::getEffectiveBodyMb(const Email2& root, int codePage, DataBuffer& out, LogBase& log)
{
    out.clear();
    DataBuffer utf8;
    getEffectiveBodyData(root, utf8, log);
    // Stored text is UTF-8, so 65001 and values of 0 or less return the bytes without conversion.
    if (codePage <= 0 || codePage == 65001) {
        out.append(utf8);
        return;
    }
    emailutil::convertFromUtf8(codePage, utf8.getData2(), utf8.getSize(), out, log);
}

// Returns the first entry, in the order of enumerateAlternatives, whose type matches without
// regard to case. The pointer refers to a node in this tree and remains the tree's.
Email2* Email2::getAlternativeByContentType(const char* contentType)
{
    if (!tagOk() || !contentType)
        return nullptr;
    ExtPtrArray list;
    enumerateAlternatives(*this, list);
    for (int i = 0; i < list.getSize(); ++i) {
        Email2* e = static_cast<Email2*>(list.elementAt(i));
        if (e && e->m_sbContentType.equalsIgnoreCase(contentType))
            return e;
    }
    return nullptr;
}

Email2* Email2::getPlainTextAlternative()
{
    return getAlternativeByContentType("text/plain");
}

Email2* Email2::getHtmlAlternative()
{
    return getAlternativeByContentType("text/html");
}

// The index is a position in the list made by enumerateAlternatives, and it is what
// getAlternativeBodyData expects. It holds only until the tree changes. -1 means no match.
int Email2::getAlternativeIndexByContentType(const char* contentType)
{
    if (!tagOk() || !contentType)
        return -1;
    ExtPtrArray list;
    enumerateAlternatives(*this, list);
    for (int i = 0; i < list.getSize(); ++i) {
        Email2* e = static_cast<Email2*>(list.elementAt(i));
        if (e && e->m_sbContentType.equalsIgnoreCase(contentType))
            return i;
    }
    return -1;
}

int Email2::getPlainTextAlternativeIndex()
{
    return getAlternativeIndexByContentType("text/plain");
}

int Email2::getHtmlAlternativeIndex()
{
    return getAlternativeIndexByContentType("text/html");
}

bool Email2::getAlternativeContentType(int index, StringBuffer& out, LogBase&)
{
    Email2* e = getAlternative(*this, index);
    if (!e)
        return false;
    out.setString(e->m_sbContentType);
    return true;
}

// Appends to out through getEffectiveBodyData, so an alternative that is itself a multipart gives
// the body found inside it.
bool Email2::getAlternativeBodyData(const Email2& root, int index, DataBuffer& out, LogBase& log)
{
    Email2* e = getAlternative(root, index);
    if (!e)
        return false;
    e->getEffectiveBodyData(root, out, log);
    return true;
}

bool Email2::getAlternativeBodyMb(const Email2& root, int index, DataBuffer& out, int codePage, LogBase& log)
{
    if (!getAlternativeBodyData(root, index, out, log))
        return false;
    // The conversion covers everything in out, including bytes that were there before the call, so
    // out should arrive empty.
    if (codePage >= 1 && codePage != 65001) {
        DataBuffer conv;
        emailutil::convertFromUtf8(codePage, out.getData2(), out.getSize(), conv, log);
        out.clear();
        out.append(conv);
    }
    return true;
}

namespace {

Email2* findPart(Email2* e, const char* type)
{
    // Follows first children until an alternative node or a non-multipart is reached. Given
    // multipart/mixed whose first child is text/html, "text/html" finds that child and
    // "text/plain" finds nothing. Later siblings are not searched, and the step limit bounds the
    // descent.
    for (int steps = 0; steps <= Email2::kMaxDepth && e && e->tagOk(); ++steps) {
        if (e->m_sbContentType.equalsIgnoreCase("multipart/alternative"))
            return e->getAlternativeByContentType(type);
        if (!e->m_sbContentType.beginsWithIgnoreCase("multipart"))
            return e->m_sbContentType.equalsIgnoreCase(type) ? e : nullptr;
        e = e->getPart(0);
    }
    return nullptr;
}

bool hasPart(Email2* e, const char* type)
{
    // Takes the same path as findPart but yields only yes or no, so the two must change together.
    for (int steps = 0; steps <= Email2::kMaxDepth && e && e->tagOk(); ++steps) {
        if (e->m_sbContentType.equalsIgnoreCase("multipart/alternative"))
            return e->getAlternativeIndexByContentType(type) >= 0;
        if (!e->m_sbContentType.beginsWithIgnoreCase("multipart"))
            return e->m_sbContentType.equalsIgnoreCase(type);
        e = e->getPart(0);
    }
    return false;
}

}  // namespace

Email2* Email2::findPlainTextPart()
{
    return findPart(this, "text/plain");
}

Email2* Email2::findHtmlPart()
{
    return findPart(this, "text/html");
}

bool Email2::hasPlainTextBody()
{
    return hasPart(this, "text/plain");
}

bool Email2::hasHtmlBody()
{
    return hasPart(this, "text/html");
}

bool Email2::getPlainTextBodyUtf8(const Email2& root, DataBuffer& out, LogBase& log)
{
    if (!tagOk())
        return false;
    // The first part of a report is the text meant for people. It is returned whatever its content
    // type.
    if (isMultipartReport() && getPart(0)) {
        getPart(0)->getEffectiveBodyData(root, out, log);
        return true;
    }
    // A single text/plain node is its own body. Other nodes need a plain-text entry among their
    // alternatives, or the call returns false with out untouched.
    if (!isMultipartAlternative() && m_sbContentType.equalsIgnoreCase("text/plain")) {
        getEffectiveBodyData(root, out, log);
        return true;
    }
    int i = getPlainTextAlternativeIndex();
    if (i < 0)
        return false;
    return getAlternativeBodyData(root, i, out, log);
}

bool Email2::getHtmlBodyUtf8(const Email2& root, DataBuffer& out, LogBase& log)
{
    if (!tagOk())
        return false;
    // The same order as for plain text, but without the report case: a report's first part is not
    // offered as HTML.
    if (!isMultipartAlternative() && m_sbContentType.equalsIgnoreCase("text/html")) {
        getEffectiveBodyData(root, out, log);
        return true;
    }
    int i = getHtmlAlternativeIndex();
    if (i < 0)
        return false;
    return getAlternativeBodyData(root, i, out, log);
}

namespace {

bool bodyQp(Email2& e, const Email2& root, const char* type, StringBuffer& out, LogBase& log)
{
    ContentCoding cc;
    // Three cases: an alternative node is searched by type, another multipart passes the request
    // to its first child, and a leaf must have the wanted type itself. The encoded text is of the
    // stored UTF-8 bytes; no charset conversion takes place.
    if (e.isMultipartAlternative()) {
        int i = e.getAlternativeIndexByContentType(type);
        if (i < 0)
            return false;
        DataBuffer b;
        e.getAlternativeBodyData(root, i, b, log);
        cc.encodeQuotedPrintable(b.getData2(), b.getSize(), out);
        return true;
    }
    if (e.isMultipart()) {
        Email2* c = e.getPart(0);
        return c ? bodyQp(*c, root, type, out, log) : false;
    }
    if (e.m_sbContentType.equalsIgnoreCase(type)) {
        cc.encodeQuotedPrintable(e.m_bodyData.getData2(), e.m_bodyData.getSize(), out);
        return true;
    }
    return false;
}

}  // namespace

bool Email2::getPlainTextBodyQP(const Email2& root, StringBuffer& out, LogBase& log)
{
    return tagOk() && bodyQp(*this, root, "text/plain", out, log);
}

bool Email2::getHtmlBodyQP(const Email2& root, StringBuffer& out, LogBase& log)
{
    return tagOk() && bodyQp(*this, root, "text/html", out, log);
}

bool Email2::equalsContentType(const char* contentType) const
{
    return tagOk() && contentType && m_sbContentType.equalsIgnoreCase(contentType);
}

// On success count includes the part returned; otherwise it is the number of matches in the tree.
// Asking for n = 2 when two parts match returns null with count 2, so a large n serves to count.
Email2* Email2::getNthPartOfType(int n, const char* contentType, bool inlineOnly, bool excludeAttachments,
                                 int& count, LogBase& log)
{
    count = 0;
    if (!tagOk() || !contentType)
        return nullptr;
    LogContextExitor ctx(log, "getNthPartOfType");
    // A message without children is its own only candidate and is matched by type alone. count is
    // 1 even when n asks for a later part.
    if (getNumParts() == 0) {
        if (!m_sbContentType.equalsIgnoreCase(contentType))
            return nullptr;
        count = 1;
        return n == 0 ? this : nullptr;
    }
    // Breadth first; entries carry their depth so a deep tree stays bounded.
    ExtPtrArray queue;
    // Runs parallel to queue: the entry at a position is the depth of the node at the same
    // position. The two must be appended to together.
    ExtIntArray depths;
    for (int i = 0; i < getNumParts(); ++i) {
        queue.appendPtr(getPart(i));
        depths.append(1);
    }
    for (int head = 0; head < queue.getSize(); ++head) {
        Email2* e = static_cast<Email2*>(queue.elementAt(head));
        int d = depths.elementAt(head);
        if (!e || !e->tagOk())
            continue;
        if (e->getNumParts() > 0) {
            // Children below kMaxDepth are not queued. Nodes that have children are never matches
            // themselves, whatever their type.
            if (d < kMaxDepth) {
                for (int i = 0; i < e->getNumParts(); ++i) {
                    queue.appendPtr(e->getPart(i));
                    depths.append(d + 1);
                }
            }
            continue;
        }
        if (!e->m_sbContentType.equalsIgnoreCase(contentType))
            continue;
        // inlineOnly takes precedence: excludeAttachments is looked at only when it is false. A
        // part with no disposition fails the inline test but passes the attachment test.
        if (inlineOnly) {
            if (!e->m_sbDisposition.equalsIgnoreCase("inline"))
                continue;
        } else if (excludeAttachments && e->m_sbDisposition.equalsIgnoreCase("attachment")) {
            continue;
        }
        // count is still the number of earlier matches here, which makes it the zero-based index
        // of e.
        if (count == n) {
            ++count;
            return e;
        }
        ++count;
    }
    return nullptr;
}

void Email2::getRawBodyUtf8(XString& out) const
{
    if (!tagOk())
        return;
    // Bytes that are not UTF-8 (a body kept as it came) show as U+FFFD.
    StringBuffer s;
    Utf::appendUtf8Replacing(m_bodyData.getData2(), m_bodyData.getSize(), s);
    out.appendUtf8(s.getString());
}

// Replaces the bytes only. Content type, charset and transfer encoding stay as they were and are
// for the caller to set.
void Email2::setBodyDb(DataBuffer& bytes)
{
    if (!tagOk())
        return;
    m_bodyData.clear();
    m_bodyData.append(bytes);
}

// ---- setting bodies ----

namespace {

// A multipart type is never a body: text/plain or application/octet-stream
// stands in.
void refuseMultipart(StringBuffer& type, bool isText, LogBase& log)
{
    if (type.beginsWithIgnoreCase("multipart/")) {
        log.LogError("Invalid body content type.");
        type.setString(isText ? "text/plain" : "application/octet-stream");
    }
}

}  // namespace

bool Email2::setBody(DataBuffer& data, bool isText, const char* contentType, const char* preferredCharset,
                     Email2** outPart, LogBase& log)
{
    if (outPart)
        *outPart = nullptr;
    if (!tagOk())
        return false;
    LogContextExitor ctx(log, "setBody");
    StringBuffer type(contentType ? contentType : "");
    // Has to come before the type is compared or passed on, since the calls below use the
    // corrected type.
    refuseMultipart(type, isText, log);
    // An existing alternative enclosure takes the new body as one of its alternatives, so the
    // other alternatives survive.
    if (findMultipartEnclosure(2, 0))
        return addAlternativeBody(data, isText, type.getString(), preferredCharset, outPart, log);
    if (isText) {
        // HTML that belongs to a related enclosure must go inside it, next to the parts it refers
        // to. addAlternativeBody does that.
        if (type.equalsIgnoreCase("text/html") && findMultipartEnclosure(3, 0))
            return addAlternativeBody(data, isText, type.getString(), preferredCharset, outPart, log);
        // The charset must be settled before prepHtmlBody, which writes its name into the META
        // tag, and before the Content-Type is built from m_charset below.
        charsetChooseIfNecessary(data, preferredCharset, log);
        if (type.equalsIgnoreCase("text/html"))
            prepHtmlBody(data, log);
    }
    // A single-part message is changed in place. A multipart keeps its children, and the body
    // replaces the child of the same type or is added as a new one.
    if (!isMultipart()) {
        if (outPart)
            *outPart = this;
        return replaceBody(this, data, isText, type.getString(), log);
    }
    return insertNewNonMultipart(this, false, data, isText, m_charset, type.getString(), outPart, log);
}

bool Email2::addAlternativeBody(DataBuffer& data, bool isText, const char* contentType,
                                const char* preferredCharset, Email2** outPart, LogBase& log)
{
    if (outPart)
        *outPart = nullptr;
    if (!tagOk())
        return false;
    LogContextExitor ctx(log, "addAlternativeBody");
    StringBuffer type(contentType ? contentType : "");
    refuseMultipart(type, isText, log);
    if (isText) {
        charsetChooseIfNecessary(data, preferredCharset, log);
        if (type.equalsIgnoreCase("text/html")) {
            prepHtmlBody(data, log);
            // An HTML body goes into the related enclosure if there is one, and no alternative
            // enclosure is created in that case.
            Email2* related = findMultipartEnclosure(3, 0);
            if (related)
                return insertNewNonMultipart(related, true, data, isText, m_charset, type.getString(), outPart,
                                             log);
        }
    }
    Email2* alt = findMultipartEnclosure(2, 0);
    if (!alt) {
        // Adding the enclosure restructures the tree, so it is looked up again rather than assumed
        // to be this node.
        if (!addAlternativeEnclosure(log))
            return false;
        alt = findMultipartEnclosure(2, 0);
        if (!alt) {
            log.LogError("No multipart/alternative enclosure.");
            return false;
        }
    }
    return insertNewNonMultipart(alt, false, data, isText, m_charset, type.getString(), outPart, log);
}

// The charset and encoding come from this node while target receives them. That is how
// createNonMultipart gives a new, empty part the charset of the message.
bool Email2::replaceBody(Email2* target, DataBuffer& data, bool isText, const char* contentType, LogBase& log)
{
    if (!tagOk() || !target || !target->tagOk())
        return false;
    LogContextExitor ctx(log, "replaceBody");
    // A binary body gets an empty charset, so no text charset is attached to it.
    _vnCharset none;
    target->setContentTypeUtf8(contentType, nullptr, nullptr, nullptr, isText ? m_charset : none, nullptr, nullptr,
                               nullptr, log);
    if (isText) {
        // With no charset chosen, the transfer encoding of the target is left alone. This is the
        // case for 7-bit text, for which charsetChooseIfNecessary picks nothing.
        if (m_charset.getCodePage() != 0)
            target->setEncodingViaCodePage(m_charset.getCodePage(), 0, log);
    } else {
        target->setContentEncodingNonRecursive("base64", log);
    }
    // Set for text/plain and reset for other types, so that replacing plain text with HTML does
    // not leave the flag on.
    target->m_formatFlowed = contentType && emailutil::eqNoCase(contentType, "text/plain");
    target->m_bodyData.clear();
    target->m_bodyData.takeData(data);
    return true;
}

Email2* Email2::createNonMultipart(DataBuffer& data, bool isText, const char* contentType, LogBase& log)
{
    Email2* e = createNewObject0();
    if (!e)
        return nullptr;
    replaceBody(e, data, isText, contentType, log);
    return e;
}

bool Email2::insertNewNonMultipart(Email2* enclosure, bool relatedRoot, DataBuffer& data, bool isText,
                                   const _vnCharset& charset, const char* contentType, Email2** outPart,
                                   LogBase& log)
{
    if (outPart)
        *outPart = nullptr;
    if (!tagOk() || !enclosure || !enclosure->tagOk())
        return false;
    // A direct child with the same type is overwritten where it stands, so setting the HTML body
    // twice leaves one HTML part. Its position and its other header fields are kept.
    for (int i = 0; i < enclosure->getNumParts(); ++i) {
        Email2* c = enclosure->getPart(i);
        if (c && c->tagOk() && contentType && c->m_sbContentType.equalsIgnoreCase(contentType)) {
            c->setCharset99(charset, log);
            c->m_bodyData.clear();
            c->m_bodyData.takeData(data);
            if (isText) {
                if (m_charset.getCodePage() != 0)
                    c->setEncodingViaCodePage(m_charset.getCodePage(), 0, log);
            } else {
                c->setContentEncodingNonRecursive("base64", log);
            }
            if (outPart)
                *outPart = c;
            return true;
        }
    }
    Email2* e = createNonMultipart(data, isText, contentType, log);
    if (!e)
        return false;
    // Position carries meaning: alternatives run from plainest to richest, so plain text goes
    // first, and the root of a related enclosure is by default its first part. Other new parts are
    // appended.
    bool htmlRoot = relatedRoot && contentType && emailutil::eqNoCase(contentType, "text/html");
    bool first = htmlRoot || (contentType && emailutil::eqNoCase(contentType, "text/plain"));
    if (!(first ? enclosure->insertPart(0, e) : enclosure->addPart(e)))
        return false;
    // The HTML is now the related enclosure's root part.
    if (htmlRoot && enclosure->isMultipartRelated() && !enclosure->m_sbSubType.equalsIgnoreCase("text/html"))
        enclosure->setContentSubtype("text/html", log);
    if (outPart)
        *outPart = e;
    return true;
}

// Takes ownership of part: it is deleted when no enclosure can be had, and otherwise handed to the
// enclosure. The caller must not use it after a false return.
bool Email2::addReplaceAlternative(Email2* part, const char* contentType, LogBase& log)
{
    if (!part)
        return false;
    Email2* alt = tagOk() ? ensureAlternativeEnclosure(log) : nullptr;
    if (!alt) {
        delete part;
        return false;
    }
    // The old alternative must go before the new one is added. In the other order the search by
    // type could remove the part just added.
    removeAlternative(contentType, log);
    return alt->addPart(part);
}

void Email2::removeAlternative(const char* contentType, LogBase& log)
{
    if (!tagOk() || !contentType)
        return;
    LogContextExitor ctx(log, "removeAlternative");
    Email2* alt = findMultipartEnclosure(2, 0);
    if (!alt) {
        if (log.m_verbose)
            log.LogInfo("No alternative enclosure found.");
        return;
    }
    for (int i = 0; i < alt->getNumParts(); ++i) {
        Email2* c = alt->getPart(i);
        if (!c || !c->tagOk())
            continue;
        // HTML with its images sits in a related node whose subtype names the HTML. Removing
        // "text/html" then drops that whole node, images included. Only the first match is
        // removed.
        if (c->m_sbContentType.equalsIgnoreCase(contentType) ||
            (c->isMultipartRelated() && c->m_sbSubType.equalsIgnoreCase(contentType))) {
            delete alt->detachPart(i);
            return;
        }
    }
}

Email2* Email2::createCalendarAlternativeUtf8(DataBuffer& data, const char* method, int codePage, LogBase& log)
{
    Email2* e = createNewObject0();
    if (!e)
        return nullptr;
    e->m_bodyData.takeData(data);
    e->m_formatFlowed = true;
    _vnCharset cs;
    // A code page of 0 leaves the charset empty.
    if (codePage)
        cs.setByCodePage(codePage);
    e->setContentTypeUtf8("text/calendar", nullptr, nullptr, nullptr, cs, nullptr, nullptr, nullptr, log);
    StringBuffer v;
    // The method parameter is added to the value that setContentTypeUtf8 has just written, so this
    // read must follow that call. A later rebuild from scratch would have to add the parameter
    // again.
    e->m_header.getMimeFieldUtf8("content-type", v, log);
    v.append("; ");
    MimeField::appendParam(v, "method", method ? method : "", true);
    e->m_header.replaceMimeFieldUtf8("Content-Type", v.getString(), log);
    e->setContentEncodingNonRecursive("base64", log);
    return e;
}

void Email2::prepHtmlBody(DataBuffer& data, LogBase& log)
{
    if (!tagOk())
        return;
    LogContextExitor ctx(log, "prepHtmlBody");
    StringBuffer html;
    html.append(data);
    // The structure is completed first, so that a META tag added below has a place to go.
    bool changed = HtmlHelp::ensureStructure(html);
    StringBuffer declared;
    HtmlHelp::getCharset(html, declared, &log);
    // A charset already declared in the HTML is left as it is. A tag is added only when there is
    // none and this node has a charset name.
    if (declared.getSize() == 0 && m_charset.getName()[0]) {
        if (HtmlHelp::addCharsetMetaTag(html, m_charset.getName(), log))
            changed = true;
    }
    // data is rewritten only if something changed; otherwise the caller's bytes stay untouched.
    if (changed) {
        data.clear();
        data.append(html);
    }
}

// ---- charsets ----

void Email2::charsetChooseIfNecessary(const DataBuffer& data, const char* preferredCharset, LogBase& log)
{
    // An existing charset is never overridden here. Empty and 7-bit data need none, so they leave
    // the code page at 0.
    if (!tagOk() || m_charset.getCodePage() != 0 || data.getSize() == 0 || data.is7bit(0))
        return;
    LogContextExitor ctx(log, "chooseCharsetIfNeeded");
    int detected = m_header.getDetectedCP();
    if (detected > 0) {
        if (log.m_verbose)
            log.LogDataLong("cpDetectedInHeader", detected);
        // The code page seen in the header is taken only if the whole text converts to it.
        // Otherwise some characters would be lost on sending.
        if (emailutil::convertsFully(detected, data.getData2(), data.getSize(), log)) {
            if (log.m_verbose)
                log.LogInfo("Setting charset to what was detected in the MIME header.");
            _vnCharset cs;
            cs.setByCodePage(detected);
            setCharset99(cs, log);
            return;
        }
    }
    DataBuffer utf16;
    EncodingConvert conv;
    LogNull quiet;
    // The text is UTF-8 and the examination works on UTF-16, hence this conversion.
    conv.EncConvert(65001, 1200, data.getData2(), data.getSize(), utf16, quiet);
    UnicodeInfo info;
    // The length is given in 16-bit units, not bytes: 10 bytes of UTF-16 are 5 units.
    info.ExamineUnicode(utf16.getData2(), (int)(utf16.getSize() / 2));
    _vnCharset suggestion;
    info.SuggestCharset(suggestion, (preferredCharset && *preferredCharset) ? preferredCharset : nullptr, log,
                        log.m_verbose);
    if (suggestion.getCodePage() != 0) {
        if (log.m_verbose)
            log.LogInfo("Setting charset after examining as Unicode.");
        setCharset99(suggestion, log);
        return;
    }
    // The last resort tries two single-byte code pages in order, so text that fits both gets
    // 28591. Text that fits neither stays with UTF-8, which can hold any of it.
    int pick = 65001;
    if (emailutil::convertsFully(28591, data.getData2(), data.getSize(), log))
        pick = 28591;
    else if (emailutil::convertsFully(28592, data.getData2(), data.getSize(), log))
        pick = 28592;
    _vnCharset cs;
    cs.setByCodePage(pick);
    setCharset99(cs, log);
}

void Email2::setCharset99(const char* name, LogBase& log)
{
    if (!tagOk())
        return;
    _vnCharset cs;
    // A null or empty name selects "ansi" rather than clearing the charset.
    if (!name || !*name)
        cs.setByName("ansi");
    else
        cs.setByName(name);
    setCharset99(cs, log);
}

void Email2::setCharset99(const _vnCharset& charset, LogBase& log)
{
    if (!tagOk())
        return;
    _vnCharset cs;
    cs.copy(charset);
    // The member and the Content-Type parameter are changed together. Assigning m_charset alone
    // would leave the header naming the old charset. The body bytes are not converted.
    m_charset.copy(cs);
    rebuildContentType(nullptr, nullptr, &cs, nullptr, nullptr, log);
}

bool Email2::setHtmlCharset99(const _vnCharset& charset, LogBase& log)
{
    if (!tagOk() || charset.getCodePage() == 0)
        return false;
    Email2* html = findHtmlPart();
    if (!html) {
        // With no HTML part yet, the charset is remembered and getHtmlCharset reports it. The
        // return value is still false, since no part was changed.
        m_htmlCharset.copy(charset);
        return false;
    }
    int cur = html->m_charset.getCodePage();
    // The META tag is rewritten only when the code page really changes, and not for a part marked
    // as UTF-16 (1200 or 1201).
    if (cur != charset.getCodePage() && cur != 1200 && cur != 1201) {
        StringBuffer text;
        text.append(html->m_bodyData);
        HtmlHelp::ensureStructure(text);
        // The old declaration is removed before the new one is added, so the HTML does not end up
        // with two that disagree.
        HtmlHelp::removeCharsetMetaTag(text, log);
        HtmlHelp::addCharsetMetaTag(text, charset.getName(), log);
        html->m_bodyData.clear();
        html->m_bodyData.append(text);
    }
    // This comes after the test above, which needs the part's previous code page.
    html->setCharset99(charset, log);
    html->setContentEncodingNonRecursive(charset.getCodePage() == 20127 ? "7bit" : "quoted-printable", log);
    return true;
}

bool Email2::setPlainTextCharset99(const _vnCharset& charset, LogBase& log)
{
    if (!tagOk() || charset.getCodePage() == 0)
        return false;
    Email2* plain = findPlainTextPart();
    if (!plain)
        return false;
    plain->setCharset99(charset, log);
    return true;
}

void Email2::checkSetCharset(LogBase& log)
{
    if (!tagOk() || m_charset.getCodePage() != 0)
        return;
    _vnCharset cs;
    // The HTML alternative's charset wins over the plain text's. If neither has one, this node
    // stays without a charset.
    Email2* html = getHtmlAlternative();
    if (html && html->m_charset.getCodePage() != 0) {
        cs.copy(html->m_charset);
    } else {
        Email2* plain = getPlainTextAlternative();
        if (plain && plain->m_charset.getCodePage() != 0)
            cs.copy(plain->m_charset);
    }
    if (cs.getCodePage() != 0)
        setCharset99(cs, log);
}

// Looks in the same order as checkSetCharset, this node, HTML, then plain text, but changes
// nothing in the tree. codePage is 0 when none of them has a charset.
void Email2::findExistingCharset(int& codePage)
{
    codePage = 0;
    if (!tagOk())
        return;
    codePage = m_charset.getCodePage();
    if (codePage)
        return;
    Email2* html = getHtmlAlternative();
    if (html && html->m_charset.getCodePage()) {
        codePage = html->m_charset.getCodePage();
        return;
    }
    Email2* plain = getPlainTextAlternative();
    if (plain)
        codePage = plain->m_charset.getCodePage();
}

void Email2::checkFixUnicodeHtml(LogBase& log)
{
    // Acts only on an HTML node without a charset name. One that names a charset is left as it is.
    if (!tagOk() || m_charset.getName()[0] || !m_sbContentType.equals("text/html"))
        return;
    StringBuffer fname;
    LogNull quiet;
    getFilenameUtf8(fname, quiet);
    if (fname.containsSubstringNoCase(".doc"))
        return;
    static const unsigned char kLtLe[2] = {0x3C, 0x00};
    // A "<" followed by a zero byte is how UTF-16 little-endian stores the bracket. HTML in UTF-8
    // has no zero bytes there, so the absence of the pair means nothing needs converting.
    if (!m_bodyData.findBytes(kLtLe, 2))
        return;
    log.LogInfo("Converting email body from utf-16 to utf-8...");
    setCharset99("utf-8", log);
    DataBuffer utf8;
    EncodingConvert conv;
    const unsigned char* p = m_bodyData.getData2();
    unsigned n = m_bodyData.getSize();
    // A byte-order mark is no character of the text.
    if (n >= 2 && p[0] == 0xFF && p[1] == 0xFE) {
        p += 2;
        n -= 2;
    }
    conv.setReplaceInvalid(true);
    // The mask drops an odd last byte, since UTF-16 needs pairs: 9 bytes with a mark leave 7 after
    // it, of which 6 are converted. p points into m_bodyData, so the result goes to a separate
    // buffer before the body is cleared.
    conv.EncConvert(1200, 65001, p, n & ~1u, utf8, quiet);
    m_bodyData.clear();
    m_bodyData.takeData(utf8);
}

void Email2::getDetectedCharset(_vnCharset& out) const
{
    if (!tagOk())
        return;
    // The charset set on this node comes first, then the one detected while the header was read.
    // With neither, out is cleared.
    if (m_charset.getCodePage() != 0) {
        out.copy(m_charset);
    } else if (m_header.getDetectedCP() != 0) {
        out.setByCodePage(m_header.getDetectedCP());
    } else {
        out.clear();
    }
}

void Email2::getCharset(_vnCharset& out) const
{
    if (tagOk())
        out.copy(m_charset);
}

void Email2::getCharset(StringBuffer& name) const
{
    if (tagOk())
        name.setString(m_charset.getName());
}

int Email2::getCharsetCP() const
{
    return tagOk() ? m_charset.getCodePage() : 0;
}

bool Email2::getHtmlCharset(_vnCharset& out)
{
    if (!tagOk())
        return false;
    Email2* html = findHtmlPart();
    // Falls back to the charset that setHtmlCharset99 remembered when there was no HTML part. The
    // result is true only if a code page is known.
    out.copy(html ? html->m_charset : m_htmlCharset);
    return out.getCodePage() != 0;
}

bool Email2::getPlainTextCharset(_vnCharset& out)
{
    if (!tagOk())
        return false;
    Email2* plain = findPlainTextPart();
    // Without a plain-text part the charset of this node itself is reported.
    out.copy(plain ? plain->m_charset : m_charset);
    return out.getCodePage() != 0;
}
