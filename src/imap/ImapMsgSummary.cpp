// Message summaries: the records, the attachment rule, file names, and the
// BODYSTRUCTURE reader with its token readers. The reader walks the text
// with a bounded cursor and recurses only for nested bodies, never deeper
// than kMaxDepth (embedded messages count).
#include "imap/ImapMsgSummary.h"

#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>

#include "core/StringPair.h"
#include "encoding/ContentCoding.h"
#include "frame/LogBase.h"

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

// A position in the response text; the end of the text (or a NUL) stops
// every reader.
struct Cursor {
    const char* p;
    const char* end;
    bool atEnd() const { return p >= end || *p == '\0'; }
    char peek() const { return atEnd() ? '\0' : *p; }
    bool startsWith(const char* s) const
    {
        size_t n = std::strlen(s);
        return (size_t)(end - p) >= n && std::memcmp(p, s, n) == 0;
    }
};

bool isWs(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

void skipWs(Cursor& c)
{
    while (!c.atEnd() && isWs(*c.p))
        ++c.p;
}

void fail(LogBase& log, const char* name, int code)
{
    log.LogDataLong(name, code);
}

bool captureQuoted(Cursor& c, StringBuffer& out)
{
    if (c.peek() == '"')
        ++c.p;
    while (!c.atEnd() && *c.p != '"') {
        if (*c.p == '\\') {
            ++c.p;
            if (c.atEnd())
                return true;
        }
        out.appendChar(*c.p++);
    }
    if (c.peek() == '"')
        ++c.p;
    return true;
}

bool captureLiteral(Cursor& c, StringBuffer& out)
{
    skipWs(c);
    if (c.peek() != '{')
        return false;
    const char* open = c.p++;
    uint64_t n = 0;
    bool digits = false;
    while (!c.atEnd() && *c.p >= '0' && *c.p <= '9' && c.p - open <= 14) {
        n = n * 10 + (uint64_t)(*c.p++ - '0');
        digits = true;
    }
    if (!digits || c.peek() != '}' || c.p - open > 14)
        return false;
    ++c.p;
    if (!c.startsWith("\r\n"))
        return false;
    c.p += 2;
    if (n > (uint64_t)(c.end - c.p))
        return false;
    out.appendN(c.p, (unsigned)n);
    c.p += n;
    return true;
}

bool captureString(Cursor& c, StringBuffer& out)
{
    if (c.atEnd())
        return true;
    skipWs(c);
    if (c.peek() == '{')
        return captureLiteral(c, out);
    if (c.peek() == '"')
        return captureQuoted(c, out);
    while (!c.atEnd() && !isWs(*c.p) && *c.p != ')')
        out.appendChar(*c.p++);
    return true;
}

// One item of any kind: a string, or a parenthesised list of items (lists
// nest; the nesting is bounded).
bool skipItem(Cursor& c, int depth)
{
    skipWs(c);
    if (c.peek() != '(') {
        StringBuffer dropped;
        return captureString(c, dropped);
    }
    if (depth > ImapBodyStructure::kMaxDepth)
        return false;
    ++c.p;
    for (int n = 0;; ++n) {
        skipWs(c);
        if (c.atEnd())
            return false;
        if (*c.p == ')') {
            ++c.p;
            return true;
        }
        if (n >= ImapBodyStructure::kMaxItems || !skipItem(c, depth + 1))
            return false;
    }
}

// The extension data after the fields the reader keeps, up to the body's
// closing parenthesis (not consumed).
bool discardExtensionData(Cursor& c, LogBase& log)
{
    for (int n = 0;; ++n) {
        skipWs(c);
        if (c.atEnd() || *c.p == ')')
            return true;
        if (n >= ImapBodyStructure::kMaxItems) {
            fail(log, "parseExtensionDataError", 1);
            return false;
        }
        if (!skipItem(c, 0)) {
            fail(log, "parseExtensionDataError", 3);
            return false;
        }
    }
}

bool captureParenList(Cursor& c, ExtPtrArray& list, LogBase& log)
{
    skipWs(c);
    if (c.startsWith("NIL")) {
        c.p += 3;
        return true;
    }
    if (c.peek() != '(') {
        fail(log, "parseParenListError", 2);
        return false;
    }
    ++c.p;
    StringBuffer charset;
    for (int n = 0;; ++n) {
        skipWs(c);
        if (c.peek() == ')') {
            ++c.p;
            return true;
        }
        if (c.peek() != '"' || n >= ImapBodyStructure::kMaxItems) {
            fail(log, "parseParenListError", 3);
            return false;
        }
        StringBuffer key, value;
        if (!captureString(c, key) || c.atEnd()) {
            fail(log, "parseParenListError", 4);
            return false;
        }
        skipWs(c);
        if (!captureString(c, value) || c.atEnd()) {
            fail(log, "parseParenListError", 6);
            return false;
        }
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
    }
}

bool captureDisposition(Cursor& c, StringBuffer& type, ExtPtrArray& params, LogBase& log)
{
    skipWs(c);
    if (c.startsWith("NIL")) {
        c.p += 3;
        return true;
    }
    if (c.peek() == '"')
        return captureQuoted(c, type);
    if (c.peek() != '(') {
        fail(log, "parseDispositionError", 1);
        return false;
    }
    ++c.p;
    skipWs(c);
    if (c.peek() == ')') {
        ++c.p;
        return true;
    }
    if (!captureString(c, type)) {
        fail(log, "parseDispositionError", 2);
        return false;
    }
    skipWs(c);
    if (c.startsWith("NIL")) {
        c.p += 3;
    } else if (c.peek() == '(') {
        if (!captureParenList(c, params, log)) {
            fail(log, "parseDispositionError", 3);
            return false;
        }
    } else {
        fail(log, "parseDispositionError", 5);
        return false;
    }
    skipWs(c);
    if (c.peek() != ')') {
        fail(log, "parseDispositionError", 4);
        return false;
    }
    ++c.p;
    return true;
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
    LogBase& log;
    bool parseBody(Cursor& c, ExtIntArray& path, int depth, ImapMsgSummary& summary, ExtPtrArray& siblings);
    bool parseMultipart(Cursor& c, ExtIntArray& path, int depth, ImapMsgSummary& summary, ExtPtrArray& siblings);
    bool parseSinglePart(Cursor& c, ExtIntArray& path, int depth, ImapMsgSummary& summary, ExtPtrArray& siblings);
};

bool Reader::parseBody(Cursor& c, ExtIntArray& path, int depth, ImapMsgSummary& summary, ExtPtrArray& siblings)
{
    if (depth > ImapBodyStructure::kMaxDepth) {
        fail(log, "parseBodyStructureError", 5);
        return false;
    }
    skipWs(c);
    if (c.peek() != '(') {
        log.LogError("Parse bodystructure: expected open left paren.");
        return false;
    }
    ++c.p;
    bool ok = (c.peek() == '(' || c.startsWith("\"MIXED\"")) ? parseMultipart(c, path, depth, summary, siblings)
                                                                : parseSinglePart(c, path, depth, summary, siblings);
    if (!ok)
        return false;
    skipWs(c);
    if (c.peek() != ')') {
        log.LogError("Parse bodystructure: expected closing right paren.");
        return false;
    }
    ++c.p;
    return true;
}

bool Reader::parseMultipart(Cursor& c, ExtIntArray& path, int depth, ImapMsgSummary& summary, ExtPtrArray& siblings)
{
    int at = summary.parts.getSize();
    path.append(1);
    ExtPtrArray children;  // not owning: the parts belong to the summary
    int n = 0;
    while (c.peek() == '(' && n < ImapBodyStructure::kMaxItems) {
        if (!parseBody(c, path, depth + 1, summary, children)) {
            fail(log, "parseBodyStructureError", 3);
            path.pop();
            return false;
        }
        skipWs(c);
        path.addToValue(path.getSize() - 1, 1);
        ++n;
    }
    path.pop();
    if (c.peek() == '(') {
        fail(log, "parseBodyStructureError", 4);
        return false;
    }
    StringBuffer subType;
    if (!captureString(c, subType) || !subType.getSize()) {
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
    if (!discardExtensionData(c, log)) {
        fail(log, "parseBodyStructureError", 11);
        return false;
    }
    return true;
}

bool Reader::parseSinglePart(Cursor& c, ExtIntArray& path, int depth, ImapMsgSummary& summary, ExtPtrArray& siblings)
{
    StringBuffer type, subType, contentId, descrip, encoding, size, lines;
    ExtPtrArray params, dispParams;
    params.m_ownsObjects = true;
    dispParams.m_ownsObjects = true;
    skipWs(c);
    bool ok = captureString(c, type) && captureString(c, subType) && captureParenList(c, params, log) &&
              captureString(c, contentId) && captureString(c, descrip) && captureString(c, encoding) &&
              captureString(c, size);
    if (!ok) {
        fail(log, "parseBodyStructureError", 6);
        return false;
    }
    if (encoding.equals("NIL"))
        log.LogError("Error: NIL encoding?");
    if (type.equalsIgnoreCase("text") && !captureString(c, lines)) {
        fail(log, "parseBodyStructureError", 10);
        return false;
    }
    skipWs(c);
    if (type.equalsIgnoreCase("message") && subType.equalsIgnoreCase("rfc822") && !c.startsWith("NIL")) {
        // ENVELOPE, the embedded body and its line count. The embedded
        // parts are not this message's; the nesting still counts.
        if (!skipItem(c, depth)) {
            fail(log, "parseBodyStructureError", 13);
            return false;
        }
        ImapMsgSummary inner;
        ExtIntArray innerPath;
        ExtPtrArray innerSiblings;
        if (!parseBody(c, innerPath, depth + 1, inner, innerSiblings)) {
            fail(log, "parseBodyStructureError", 14);
            return false;
        }
        StringBuffer innerLines;
        if (!captureString(c, innerLines)) {
            fail(log, "parseBodyStructureError", 15);
            return false;
        }
    }
    StringBuffer disposition;
    skipWs(c);
    if (!c.atEnd() && *c.p != ')') {
        StringBuffer md5;
        if (!captureString(c, md5)) {
            fail(log, "parseBodyStructureError", 7);
            return false;
        }
        skipWs(c);
        if (!c.atEnd() && *c.p != ')' && !captureDisposition(c, disposition, dispParams, log)) {
            fail(log, "parseBodyStructureError", 8);
            return false;
        }
    }
    if (!discardExtensionData(c, log)) {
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

bool ImapBodyStructure::parse(const char* text, unsigned len, ImapMsgSummary& summary, unsigned* consumed,
                              LogBase& log)
{
    LogContextExitor ctx(log, "parseBodyStructure");
    Cursor c{text, text + len};
    ExtIntArray path;
    ExtPtrArray siblings;
    Reader r{log};
    bool ok = text && r.parseBody(c, path, 0, summary, siblings);
    if (consumed)
        *consumed = text ? (unsigned)(c.p - text) : 0;
    return ok;
}

namespace {

// Walks the items of one FETCH response ("* n FETCH (name value ...)"):
// item(name, cursor) reads the value of each (false ends the walk with
// failure). Item names keep their section brackets (BODY[1.MIME]).
bool walkFetchItems(const char* text, unsigned len, LogBase& log,
                    const std::function<bool(const StringBuffer&, Cursor&)>& item)
{
    Cursor c{text, text + len};
    const char* open = (const char*)std::memchr(text, '(', len);
    if (!open) {
        log.LogError("Failed to find first open paren in IMAP FETCH response.");
        return false;
    }
    c.p = open + 1;
    for (int n = 0; n < ImapBodyStructure::kMaxItems; ++n) {
        skipWs(c);
        if (c.atEnd()) {
            log.LogError("Unexpected end of IMAP response");
            return false;
        }
        if (*c.p == ')')
            return true;
        StringBuffer name;
        int brackets = 0;
        while (!c.atEnd() && (brackets > 0 || (!isWs(*c.p) && *c.p != '(' && *c.p != ')'))) {
            if (*c.p == '[')
                ++brackets;
            else if (*c.p == ']')
                --brackets;
            name.appendChar(*c.p++);
        }
        if (!name.getSize()) {
            log.LogError("Unrecognized parse item.");
            return false;
        }
        skipWs(c);
        if (!item(name, c))
            return false;
    }
    return true;
}

}  // namespace

bool ImapBodyStructure::fetchItemString(const char* text, unsigned len, const char* itemName, StringBuffer& out,
                                        LogBase& log)
{
    out.clear();
    bool found = false;
    walkFetchItems(text, len, log, [&](const StringBuffer& name, Cursor& c) {
        if (found || !name.equalsIgnoreCase(itemName))
            return skipItem(c, 0);
        found = true;
        if (c.startsWith("NIL")) {
            c.p += 3;
            return true;
        }
        return captureString(c, out);
    });
    return found;
}

bool ImapBodyStructure::parseFetchResponse(const char* text, unsigned len, ImapMsgSummary& summary, LogBase& log)
{
    LogContextExitor ctx(log, "parseSummary");
    return walkFetchItems(text, len, log, [&](const StringBuffer& name, Cursor& c) {
        if (name.equals("UID") || name.equals("RFC822.SIZE")) {
            StringBuffer v;
            captureString(c, v);
            uint32_t value = (uint32_t)std::strtoul(v.getString(), nullptr, 10);
            if (name.equals("UID")) {
                summary.uid = value;
                summary.isUid = true;
            } else {
                summary.totalSize = value;
            }
            return true;
        }
        if (name.equals("FLAGS")) {
            if (c.peek() != '(') {
                log.LogError("Expected FLAGS open paren");
                return false;
            }
            const char* close = (const char*)std::memchr(c.p, ')', (size_t)(c.end - c.p));
            if (!close) {
                log.LogError("Expected FLAGS close paren");
                return false;
            }
            StringBuffer list;
            list.appendN(c.p + 1, (unsigned)(close - c.p - 1));
            summary.flags.setFlags(list);
            c.p = close + 1;
            return true;
        }
        if (name.equals("BODYSTRUCTURE")) {
            ExtIntArray path;
            ExtPtrArray siblings;
            Reader r{log};
            if (!r.parseBody(c, path, 0, summary, siblings)) {
                log.LogError("Error parsing BODYSTRUCTURE.");
                return false;
            }
            return true;
        }
        if (name.containsSubstring("BODY") && name.containsSubstring("HEADER")) {
            summary.header.clear();
            if (c.startsWith("NIL")) {
                c.p += 3;
                return true;
            }
            if (!captureString(c, summary.header)) {
                log.LogDataLong("summaryParseError", 101);
                return false;
            }
            return true;
        }
        if (!skipItem(c, 0)) {
            log.LogError("Unrecognized parse item.");
            log.LogDataSb("parseItem", name);
            return false;
        }
        return true;
    });
}
