// Message summaries: the records, the attachment rule, file names, and the
// BODYSTRUCTURE reader on the response reader's tokens. It recurses only for
// nested bodies, never deeper than kMaxDepth (embedded messages count), and
// reads at most kMaxParts bodies of one structure.
#include "imap/ImapMsgSummary.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "core/StringPair.h"
#include "encoding/ContentCoding.h"
#include "frame/LogBase.h"
#include "imap/ImapFetchResponse.h"
#include "imap/ImapReader.h"

ImapMsgPart* ImapMsgPart::createNewObject() { return new (std::nothrow) ImapMsgPart(); }
ImapAttachment* ImapAttachment::createNewObject() { return new (std::nothrow) ImapAttachment(); }

ImapMsgSummary::ImapMsgSummary() : uid(0), isUid(false), totalSize(0)
{
    attachments.m_ownsObjects = true;
    parts.m_ownsObjects = true;
}

ImapMsgSummary::~ImapMsgSummary() {}

ImapMsgSummary* ImapMsgSummary::createNewObject() { return new (std::nothrow) ImapMsgSummary(); }

ImapMsgPart* ImapMsgSummary::findMsgPart(const char* partNumber) const
{
    for (int i = 0; i < parts.getSize(); ++i) {
        ImapMsgPart* p = partAt(i);
        if (p && p->partNumber.equals(partNumber ? partNumber : ""))
            return p;
    }
    return nullptr;
}

ImapMsgPart* ImapMsgSummary::findBestMsgPart(StringBuffer& out) const
{
    if (parts.getSize() < 2)
        return nullptr;
    for (int i = 1; i < parts.getSize(); ++i) {
        ImapMsgPart* p = partAt(i);
        if (!p)
            continue;
        if (p->contentType.equalsIgnoreCase("text") ||
            (p->contentType.equalsIgnoreCase("multipart") &&
             (p->subType.equalsIgnoreCase("related") || p->subType.equalsIgnoreCase("alternative")))) {
            out.setString(p->partNumber);
            return p;
        }
    }
    return nullptr;
}

void ImapMsgSummary::logMsgParts(LogBase& log) const
{
    LogContextExitor ctx(log, "ImapMsgParts");
    for (int i = 0; i < parts.getSize(); ++i) {
        ImapMsgPart* p = partAt(i);
        if (!p)
            continue;
        StringBuffer line(p->contentType);
        line.appendChar('/');
        line.append(p->subType);
        line.append(" (");
        line.append(p->partNumber);
        line.appendChar(')');
        log.LogInfo(line.getString());
    }
}

bool ImapMsgPart::checkSetAttachment(bool passedAlternative, bool passedRelated, int childIndex,
                                     const StringBuffer& parentSubType, LogBase& log)
{
    LogContextExitor ctx(log, "checkSetAttachment");
    const char* why = nullptr;
    bool yes = false;
    bool mixed = parentSubType.equalsIgnoreCase("mixed");
    bool related = parentSubType.equalsIgnoreCase("related");
    if (contentType.equalsIgnoreCase("multipart")) {
        yes = false;
    } else if (mixed && childIndex > 0 && (passedAlternative || passedRelated)) {
        yes = true;
        why = "Considered attachment because child of multipart/mixed following multipart/alternative or "
              "multipart/related.";
    } else if (mixed && !contentType.equalsIgnoreCase("text")) {
        yes = true;
        why = "Considered attachment because it is non-text under multipart/mixed.";
    } else if (disposition.equalsIgnoreCase("attachment")) {
        yes = true;
        why = "Considered attachment because the disposition is explicitly indicated as such.";
    } else if (related && (filename.endsWithIgnoreCase(".jpg") || filename.endsWithIgnoreCase(".js") ||
                           filename.endsWithIgnoreCase(".png") || filename.endsWithIgnoreCase(".gif"))) {
        yes = false;
        why = "Not considered an attachment because it is an image/js file within multipart/related.";
    } else if (!related && (contentType.equalsIgnoreCase("application") || contentType.equalsIgnoreCase("audio") ||
                            contentType.equalsIgnoreCase("video") || contentType.equalsIgnoreCase("fax"))) {
        yes = true;
        why = "Considered attachment because the type can only be that of an attachment.";
    } else if (disposition.equalsIgnoreCase("inline") && dispFilename.getSize()) {
        yes = true;
        why = "Considered attachment because it is inline with a specified filename.";
    } else {
        why = "Not considered an attachment.";
    }
    if (why && log.m_verbose)
        log.LogInfo(why);
    isAttachment = yes;
    return yes;
}

namespace {

void fail(LogBase& log, const char* name, int code)
{
    log.LogDataLong(name, code);
}

// Text fields are read as astring: a string, or an atom or number as some
// servers send them (NIL reads as the three letters).

// body-fld-param: "(" string SP string *(SP string SP string) ")" / nil.
bool captureParenList(ImapReader& r, ExtPtrArray& list, LogBase& log)
{
    if (r.nil())
        return true;
    if (!r.expect('(', "expected a parameter list")) {
        fail(log, "parseParenListError", 2);
        return false;
    }
    StringBuffer charset;
    r.skipSpaces();
    for (int n = 0; !r.tryChar(')'); ++n) {
        if (n >= ImapBodyStructure::kMaxParams) {
            log.LogError("A body part has more parameters than the reader takes.");
            log.LogDataLong("maxParameters", ImapBodyStructure::kMaxParams);
            r.fail("too many body parameters");
            fail(log, "parseParenListError", 3);
            return false;
        }
        StringBuffer key, value;
        if (!r.astring(key) || !r.sp()) {
            fail(log, "parseParenListError", 4);
            return false;
        }
        if (!r.astring(value)) {
            fail(log, "parseParenListError", 6);
            return false;
        }
        r.skipSpaces();
        if (key.endsWith("*")) {
            // RFC 2231: the first extended value names the charset of all.
            StringBuffer cs, decoded;
            if (ContentCoding::decodeStarEncoded(value, charset.getSize() ? charset.getString() : "utf-8", cs,
                                                 decoded, log)) {
                if (!charset.getSize())
                    charset.setString(cs.getSize() ? cs.getString() : "utf-8");
                value.setString(decoded);
            }
        }
        if (log.m_verbose)
            log.LogDataSb(key.getString(), value);
        // The value goes in by its length: a NUL from "%00" stays in it.
        StringPair* pair = StringPair::createNewObject2(key.getString(), nullptr);
        StringBuffer* v = pair ? pair->getValueBuf() : nullptr;
        if (v && v->setString(value))
            list.appendObject(pair);
        else
            VornObject::deleteObject(pair);
        if (!r.ok())
            return false;
    }
    return true;
}

// body-fld-dsp: "(" string SP body-fld-param ")" / nil; a bare string as
// some servers send it is the type alone.
bool captureDisposition(ImapReader& r, StringBuffer& type, ExtPtrArray& params, LogBase& log)
{
    if (r.nil())
        return true;
    if (r.peek() == '"' || r.peek() == '{')
        return r.string(type);
    if (!r.expect('(', "expected a disposition")) {
        fail(log, "parseDispositionError", 1);
        return false;
    }
    r.skipSpaces();
    if (r.tryChar(')'))
        return true;
    if (!r.astring(type)) {
        fail(log, "parseDispositionError", 2);
        return false;
    }
    if (log.m_verbose)
        log.LogDataSb("disposition", type);
    r.skipSpaces();
    if (r.peek() != ')' && !captureParenList(r, params, log)) {
        fail(log, "parseDispositionError", 3);
        return false;
    }
    r.skipSpaces();
    if (!r.expect(')', "a disposition is not closed")) {
        fail(log, "parseDispositionError", 4);
        return false;
    }
    return true;
}

// The extension data after the fields the reader keeps, up to the body's
// closing parenthesis (not consumed).
bool discardExtensionData(ImapReader& r, LogBase& log)
{
    while (true) {
        r.skipSpaces();
        if (!r.ok() || r.peek() == ')' || r.atEnd())
            return r.ok();
        if (!r.skipValue()) {
            fail(log, "parseExtensionDataError", 3);
            return false;
        }
    }
}

// A parameter's value with every byte it holds.
const StringBuffer& valueOf(StringPair& p)
{
    static const StringBuffer none;
    StringBuffer* v = p.getValueBuf();
    return v ? *v : none;
}

// isText: a piece of the name came from an extended (RFC 2231) parameter,
// which the list reader has decoded to text.
bool extractFilename(ExtPtrArray& dispParams, ExtPtrArray& bodyParams, StringBuffer& filename,
                     StringBuffer& dispFilename, bool& isText)
{
    filename.clear();
    dispFilename.clear();
    isText = false;
    for (int i = 0; i < dispParams.getSize(); ++i) {
        StringPair* p = (StringPair*)dispParams.elementAt(i);
        if (!p)
            continue;
        StringBuffer key(p->getKey());
        if (key.equalsIgnoreCase("filename") || key.beginsWith("filename*")) {
            filename.append(valueOf(*p));
            dispFilename.append(valueOf(*p));
            isText = isText || key.endsWith("*");
        }
    }
    if (!filename.getSize()) {
        for (int i = 0; i < bodyParams.getSize(); ++i) {
            StringPair* p = (StringPair*)bodyParams.elementAt(i);
            if (p && StringBuffer(p->getKey()).equalsIgnoreCase("name"))
                filename.append(valueOf(*p));
        }
        if ((filename.containsSubstring("?Q?") || filename.containsSubstring("?B?")) &&
            filename.containsSubstring("=?") && filename.containsSubstring("?=")) {
            filename.replaceAllOccurances("?=  =?", "?==?");
            filename.replaceAllOccurances("?= =?", "?==?");
        }
    }
    return filename.getSize() != 0;
}

void partNumberOf(const ExtIntArray& path, StringBuffer& out)
{
    out.clear();
    for (int i = 0; i < path.getSize(); ++i) {
        if (i)
            out.appendChar('.');
        out.append(path.elementAt(i));
    }
}

struct Reader {
    ImapReader& r;
    LogBase& log;
    // Bodies read so far, those of embedded messages included.
    int bodies = 0;
    bool parseBody(ExtIntArray& path, int depth, ImapMsgSummary& summary, ExtPtrArray& siblings);
    bool parseMultipart(ExtIntArray& path, int depth, ImapMsgSummary& summary, ExtPtrArray& siblings);
    bool parseSinglePart(ExtIntArray& path, int depth, ImapMsgSummary& summary, ExtPtrArray& siblings);
};

bool Reader::parseBody(ExtIntArray& path, int depth, ImapMsgSummary& summary, ExtPtrArray& siblings)
{
    if (depth > ImapBodyStructure::kMaxDepth) {
        log.LogError("BODYSTRUCTURE nests deeper than the reader takes.");
        log.LogDataLong("maxNesting", ImapBodyStructure::kMaxDepth);
        r.fail("BODYSTRUCTURE nests too deep");
        fail(log, "parseBodyStructureError", 5);
        return false;
    }
    if (++bodies > ImapBodyStructure::kMaxParts) {
        log.LogError("BODYSTRUCTURE has more parts than the reader takes.");
        log.LogDataLong("maxParts", ImapBodyStructure::kMaxParts);
        r.fail("BODYSTRUCTURE has too many parts");
        fail(log, "parseBodyStructureError", 9);
        return false;
    }
    r.skipSpaces();
    if (!r.expect('(', "expected a body")) {
        log.LogError("Parse bodystructure: expected open left paren.");
        return false;
    }
    r.skipSpaces();
    bool ok = r.peek() == '(' ? parseMultipart(path, depth, summary, siblings)
                              : parseSinglePart(path, depth, summary, siblings);
    if (!ok)
        return false;
    r.skipSpaces();
    if (!r.expect(')', "a body is not closed")) {
        log.LogError("Parse bodystructure: expected closing right paren.");
        return false;
    }
    return true;
}

bool Reader::parseMultipart(ExtIntArray& path, int depth, ImapMsgSummary& summary, ExtPtrArray& siblings)
{
    int at = summary.parts.getSize();
    path.append(1);
    ExtPtrArray children;  // not owning: the parts belong to the summary
    while (r.peek() == '(') {
        if (!parseBody(path, depth + 1, summary, children)) {
            fail(log, "parseBodyStructureError", 3);
            path.pop();
            return false;
        }
        r.skipSpaces();
        path.addToValue(path.getSize() - 1, 1);
    }
    path.pop();
    StringBuffer subType;
    if (!r.astring(subType) || !subType.getSize()) {
        fail(log, "parseBodyStructureError", 2);
        return false;
    }
    bool passedAlternative = false, passedRelated = false;
    for (int i = 0; i < children.getSize(); ++i) {
        ImapMsgPart* child = (ImapMsgPart*)children.elementAt(i);
        if (!child)
            continue;
        if (child->subType.equalsIgnoreCase("alternative")) {
            passedAlternative = true;
            continue;
        }
        if (child->subType.equalsIgnoreCase("related")) {
            passedRelated = true;
            continue;
        }
        if (!child->checkSetAttachment(passedAlternative, passedRelated, i, subType, log))
            continue;
        ImapAttachment* a = ImapAttachment::createNewObject();
        if (!a)
            continue;
        a->encoding.setString(child->encoding);
        a->filename.setString(child->filename);
        a->filenameIsText = child->filenameIsText;
        a->partNumber.setString(child->partNumber);
        a->size = std::atoi(child->size.getString());
        summary.attachments.appendObject(a);
    }
    if (ImapMsgPart* part = ImapMsgPart::createNewObject()) {
        part->contentType.setString("multipart");
        part->subType.setString(subType);
        partNumberOf(path, part->partNumber);
        summary.parts.insertAt(at, part);
        siblings.appendObject(part);
    }
    if (!discardExtensionData(r, log)) {
        fail(log, "parseBodyStructureError", 11);
        return false;
    }
    return true;
}

bool Reader::parseSinglePart(ExtIntArray& path, int depth, ImapMsgSummary& summary, ExtPtrArray& siblings)
{
    StringBuffer type, subType, contentId, descrip, encoding, size, lines;
    ExtPtrArray params, dispParams;
    params.m_ownsObjects = true;
    dispParams.m_ownsObjects = true;
    bool ok = r.astring(type) && r.sp() && r.astring(subType) && r.sp() && captureParenList(r, params, log) &&
              r.sp() && r.astring(contentId) && r.sp() && r.astring(descrip) && r.sp() &&
              r.astring(encoding) && r.sp() && r.astring(size);
    if (!ok) {
        fail(log, "parseBodyStructureError", 6);
        return false;
    }
    if (encoding.equals("NIL"))
        log.LogError("Error: NIL encoding?");
    r.skipSpaces();
    if (type.equalsIgnoreCase("message") && subType.equalsIgnoreCase("rfc822") && r.peek() == '(') {
        // ENVELOPE, the embedded body and its line count. The embedded
        // parts are not this message's; the nesting and the parts count.
        if (!r.skipValue()) {
            fail(log, "parseBodyStructureError", 13);
            return false;
        }
        ImapMsgSummary inner;
        ExtIntArray innerPath;
        ExtPtrArray innerSiblings;
        if (!parseBody(innerPath, depth + 1, inner, innerSiblings)) {
            fail(log, "parseBodyStructureError", 14);
            return false;
        }
        r.skipSpaces();
        if (!r.astring(lines)) {
            fail(log, "parseBodyStructureError", 15);
            return false;
        }
    } else if (type.equalsIgnoreCase("text") && r.peek() != ')') {
        if (!r.astring(lines)) {
            fail(log, "parseBodyStructureError", 10);
            return false;
        }
    }
    StringBuffer disposition;
    r.skipSpaces();
    if (r.ok() && !r.atEnd() && r.peek() != ')') {
        // body-fld-md5, then the disposition.
        if (!r.skipValue()) {
            fail(log, "parseBodyStructureError", 7);
            return false;
        }
        r.skipSpaces();
        if (r.ok() && !r.atEnd() && r.peek() != ')' && !captureDisposition(r, disposition, dispParams, log)) {
            fail(log, "parseBodyStructureError", 8);
            return false;
        }
    }
    if (!discardExtensionData(r, log)) {
        fail(log, "parseBodyStructureError", 12);
        return false;
    }
    ImapMsgPart* part = ImapMsgPart::createNewObject();
    if (!part)
        return true;
    part->contentType.setString(type);
    part->subType.setString(subType);
    partNumberOf(path, part->partNumber);
    part->disposition.setString(disposition);
    extractFilename(dispParams, params, part->filename, part->dispFilename, part->filenameIsText);
    part->encoding.setString(encoding);
    part->size.setString(size);
    summary.parts.appendObject(part);
    siblings.appendObject(part);
    return true;
}

}  // namespace

bool ImapBodyStructure::read(ImapReader& r, ImapMsgSummary& summary, LogBase& log)
{
    LogContextExitor ctx(log, "parseBodyStructure");
    ExtIntArray path;
    ExtPtrArray siblings;
    Reader rd{r, log};
    return rd.parseBody(path, 0, summary, siblings) && r.ok();
}

bool ImapBodyStructure::parse(const char* text, unsigned len, ImapMsgSummary& summary, unsigned* consumed,
                              LogBase& log)
{
    ImapResponse one;
    one.setText(text, len);
    ImapReader r(one);
    bool ok = text && read(r, summary, log);
    if (consumed)
        *consumed = r.offset();
    return ok;
}

bool ImapBodyStructure::parseFetchResponse(const char* text, unsigned len, ImapMsgSummary& summary, LogBase& log)
{
    LogContextExitor ctx(log, "parseSummary");
    ImapResponse one;
    one.setText(text, len);
    ImapReader r(one);
    ImapHead head;
    if (!r.head(head) || head.kind != ImapHead::Untagged || !head.numbered || !head.is("FETCH")) {
        log.LogError("Not a FETCH response.");
        return false;
    }
    ImapFetchResponse f;
    if (!ImapFetchResponse::read(r, head.number, f, true, false, log)) {
        r.logFault("A FETCH response breaks the IMAP grammar.", one, log);
        return false;
    }
    f.fillSummary(summary);
    return true;
}
