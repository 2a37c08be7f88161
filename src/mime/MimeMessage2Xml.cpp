// The XML form of a MIME tree (root element "mime_message"): the writer,
// and the reader that builds entities again from header elements, body
// text and "subpart" elements.
#include <cstring>
#include <new>
#include <vector>

#include "core/vnHelpers.h"
#include "encoding/ContentCoding.h"
#include "frame/LogBase.h"
#include "mime/MimeMessage2.h"
#include "xml/ClsXml.h"
#include "xml/TreeInfo.h"
#include "xml/TreeNode.h"

namespace {

const char kPreamble[] = "This is a multi-part message in MIME format.";

// Frees a document parsed with customParseString.
void freeDocument(TreeNode* root)
{
    if (root && root->isValid() && root->m_treeInfo)
        VornObject::deleteObject(root->m_treeInfo);
}

// Text holding "?8bit?" words is decoded to the raw bytes they carry.
void appendMaybe8bit(StringBuffer& out, const char* text, bool ignoreCase)
{
    bool has = ignoreCase ? stristr(text, "?8bit?") != nullptr : std::strstr(text, "?8bit?") != nullptr;
    if (!has) {
        out.append(text);
        return;
    }
    StringBuffer v(text);
    DataBuffer bytes;
    ContentCoding::QB_Decode(v, bytes);
    out.append(bytes);
}

}  // namespace

// ---- writer ----

bool MimeMessage2::getMimeXml(StringBuffer& out, LogBase& log)
{
    if (!isValidMime())
        return false;
    ClsXml* xml = ClsXml::createNewCls();
    if (!xml)
        return false;
    xml->put_TagUtf8("mime_message");
    getMimeXmlR(*xml, log, 0);
    xml->getXml(false, out, log);
    xml->deleteSelf();
    return true;
}

bool MimeMessage2::getMimeXmlR(ClsXml& node, LogBase& log, int depth)
{
    if (!isValidMime())
        return false;
    LogContextExitor ctx(log, "getEmailXml", log.m_verboseMime != 0);
    bool binaryText = m_body.getSize() != 0 && !m_encoding.equalsIgnoreCase("base64") &&
                      !m_encoding.equalsIgnoreCase("quoted-printable") && m_body.containsChar(0);
    if (binaryText) {
        // A body with zero bytes goes into the XML as base64; its element
        // says so, so that it reads back as the same bytes.
        MimeHeader h;
        h.copyMimeHeaderFrom(m_header, log);
        h.replaceMimeFieldUtf8("Content-Transfer-Encoding", "base64", log);
        if (!h.mimeHeaderToXml(node, m_charset, log))
            return false;
    } else if (!m_header.mimeHeaderToXml(node, m_charset, log)) {
        return false;
    }
    ClsXml* body = node.newChild("body", "");
    if (!body)
        return false;
    bool ok = true;
    if (m_parts.getSize() > 0 && depth >= kMaxNesting) {
        log.LogError("MIME parts are nested too deeply: the parts below this depth are not written.");
    } else {
        for (int i = 0; i < m_parts.getSize() && ok; ++i) {
            MimeMessage2* p = getPart(i);
            if (!p || !p->isValidMime())
                continue;
            ClsXml* sub = body->newChild("subpart", "");
            ClsXml* mm = sub ? sub->newChild("mime_message", "") : nullptr;
            ok = mm && p->getMimeXmlR(*mm, log, depth + 1);
            if (mm)
                mm->deleteSelf();
            if (sub)
                sub->deleteSelf();
        }
    }
    if (ok && m_body.getSize() != 0) {
        StringBuffer text;
        if (binaryText) {
            ContentCoding cc;
            cc.encodeBase64(m_body.getData2(), m_body.getSize(), text);
        } else {
            if (!m_encoding.equalsIgnoreCase("base64") && !m_encoding.equalsIgnoreCase("quoted-printable"))
                body->put_Cdata(true);
            getMimeBodyEncoded2aUtf8(text);
        }
        body->put_ContentUtf8(text.getString());
    }
    body->deleteSelf();
    return ok;
}

bool MimeMessage2::needsCData(const char* text) const
{
    if (!text)
        return false;
    if (std::strstr(text, "<![CDATA[") && std::strstr(text, "]]>"))
        return false;
    return std::strpbrk(text, "\n\t&><") != nullptr;
}

// ---- reader ----

MimeMessage2* MimeMessage2::createMimeFromXml(const StringBuffer& xml, const char* tag, bool useMm, LogBase& log)
{
    TreeNode* root = TreeNode::customParseString(xml, log, true, false, false);
    if (!root) {
        log.LogError("Failed to parse XML");
        return nullptr;
    }
    const char* t = tag ? tag : "mime_message";
    TreeNode* node = vnStrCmp(root->getTag(), t) == 0 ? root : root->searchForTag(nullptr, t);
    MimeMessage2* m = node ? createMimeFromTree(*node, useMm, log, 0) : nullptr;
    freeDocument(root);
    return m;
}

bool MimeMessage2::createMultipleFromXml(const StringBuffer& xml, const char* tag, ExtPtrArray& out, bool useMm,
                                         LogBase& log)
{
    TreeNode* root = TreeNode::customParseString(xml, log, true, false, false);
    if (!root) {
        log.LogError("Failed to parse XML");
        return false;
    }
    findMimeAndCreate(*root, tag ? tag : "mime_message", out, useMm, log);
    freeDocument(root);
    return true;
}

void MimeMessage2::findMimeAndCreate(TreeNode& node, const char* tag, ExtPtrArray& out, bool useMm, LogBase& log)
{
    // Depth first in document order, with a stack of its own: the XML may
    // be nested arbitrarily deep.
    std::vector<TreeNode*> stack;
    stack.push_back(&node);
    while (!stack.empty()) {
        TreeNode* n = stack.back();
        stack.pop_back();
        if (!n)
            continue;
        if (vnStrCmp(n->getTag(), tag) == 0) {
            MimeMessage2* m = createMimeFromTree(*n, useMm, log, 0);
            if (m)
                out.appendObject(m);
            continue;
        }
        for (int i = n->getNumChildren() - 1; i >= 0; --i)
            stack.push_back(n->getChild(i));
    }
}

MimeMessage2* MimeMessage2::createMimeFromTree(TreeNode& node, bool useMm, LogBase& log, int depth)
{
    TreeNode* header = node.getChild("header", nullptr);
    TreeNode* body = node.getChild("body", nullptr);
    if (!header || !body)
        return nullptr;
    StringBuffer h;
    buildHeaderFromXml(*header, h, log);
    StringBuffer text;
    ExtPtrArray parts;
    parts.m_ownsObjects = true;
    buildBodyFromXml(*body, text, parts, useMm, log, depth);
    if (text.getSize() == 0 && parts.getSize() > 0 && useMm)
        text.setString(kPreamble);
    MimeMessage2* m = createNewObject();
    if (!m)
        return nullptr;
    m->loadMime(h.getString(), reinterpret_cast<const unsigned char*>(text.getString()), text.getSize(), parts,
                true, log);
    return m;
}

bool MimeMessage2::buildHeaderFromXml(TreeNode& header, StringBuffer& out, LogBase& log)
{
    for (int i = 0; i < header.getNumChildren(); ++i) {
        TreeNode* f = header.getChild(i);
        if (f)
            addNodeToHeader(*f, out, log);
    }
    return true;
}

bool MimeMessage2::addNodeToHeader(TreeNode& field, StringBuffer& out, LogBase& log)
{
    static const char* const kAddressFields[] = {"from", "return-path", "VNX-Bounce-Address", "sender", "reply-to",
                                                 "to",   "cc",          "bcc",                "x-rcpt-to"};
    const char* tag = field.getTag();
    for (const char* a : kAddressFields) {
        if (vnStrEqualsIgnoreCase(tag, a)) {
            buildAddressesFromXml(field, out, false, log);
            return true;
        }
    }
    StringBuffer content;
    appendMaybe8bit(content, field.getContent(), true);
    content.trimRight2();
    // The value goes into header text: a line break in it that is no fold
    // would start a field of its own.
    StringBuffer unfolded(content);
    if (!MimeField::unfoldLineBreaks(unfolded)) {
        log.LogError("A header field of the XML form holds a line break that is no fold; it is left out.");
        log.LogData("fieldName", tag);
        return false;
    }
    StringBuffer line(tag);
    line.append(": ");
    line.append(content);
    StringBuffer name, value;
    for (int i = 0; i < field.getNumAttributes(); ++i) {
        name.clear();
        value.clear();
        field.getAttributeName(i, name);
        field.getAttributeValue(i, value);
        if (name.getSize() == 0 || value.getSize() == 0)
            continue;
        name.replaceAllOccurances("__ASTERISK__", "*");
        line.append("; ");
        MimeField::appendParam(line, name.getString(), value.getString(), true);
    }
    line.appendChar('\n');
    out.append(line);
    return true;
}

void MimeMessage2::buildAddressesFromXml(TreeNode& field, StringBuffer& out, bool, LogBase& log)
{
    out.append(field.getTag());
    out.append(": ");
    bool first = true;
    const char* description = nullptr;
    for (int i = 0; i < field.getNumChildren(); ++i) {
        TreeNode* c = field.getChild(i);
        TreeNode* addr = c ? c->getChild("addr", nullptr) : nullptr;
        TreeNode* name = c ? c->getChild("name", nullptr) : nullptr;
        if (c && !description && vnStrCmp(c->getTag(), "description") == 0)
            description = c->getContent();
        if (!addr || !name)
            continue;
        StringBuffer n(name->getContent());
        n.trim2();
        StringBuffer a(addr->getContent());
        // Header text takes no line break in an address or a name.
        if (a.containsChar('\r') || a.containsChar('\n') || n.containsChar('\r') || n.containsChar('\n')) {
            log.LogError("An address of the XML form holds a line break; it is left out.");
            log.LogDataQP_sb("address", a);
            continue;
        }
        if (!first)
            out.append(",\n\t");
        first = false;
        if (n.getSize() != 0) {
            StringBuffer shown;
            appendMaybe8bit(shown, n.getString(), false);
            MimeField::appendQuotedString(out, shown.getString(), shown.getSize());
            out.appendChar(' ');
        }
        out.appendChar('<');
        out.append(a);
        out.appendChar('>');
    }
    // A value that held no address (or was too long to take apart) comes
    // back as the text it was, folds unfolded; with another line break, not.
    StringBuffer text(description ? description : "");
    if (first && !MimeField::unfoldLineBreaks(text)) {
        log.LogError("A header field of the XML form holds a line break that is no fold; it is left out.");
        log.LogData("fieldName", field.getTag());
        text.clear();
    }
    if (first)
        out.append(text);
    out.appendChar('\n');
}

bool MimeMessage2::buildBodyFromXml(TreeNode& body, StringBuffer& bodyText, ExtPtrArray& parts, bool useMm,
                                    LogBase& log, int depth)
{
    int n = body.getNumChildren();
    if (n == 0) {
        bodyText.setString(body.getContent());
        return true;
    }
    if (depth >= kMaxNesting) {
        log.LogError("MIME parts are nested too deeply: the parts below this depth are not read.");
        return true;
    }
    for (int i = 0; i < n; ++i) {
        TreeNode* c = body.getChild(i);
        if (!c || vnStrCmp(c->getTag(), "subpart") != 0)
            continue;
        TreeNode* mm = c->getChild(0);
        MimeMessage2* part = mm ? createMimeFromTree(*mm, useMm, log, depth + 1) : nullptr;
        if (part)
            parts.appendObject(part);
    }
    return true;
}

bool MimeMessage2::loadMime(const char* headerText, const unsigned char* body, unsigned n, ExtPtrArray& parts,
                            bool fromXml, LogBase& log)
{
    if (!isValidMime())
        return false;
    if (!body)
        n = 0;
    clear();
    StringBuffer clue;
    m_header.loadMimeHeaderText(headerText ? headerText : "", nullptr, fromXml ? 65001 : 0, clue, log);
    cacheAll(0, log);

    StringBuffer v;
    m_header.getMimeFieldUtf8("Content-Type", v);
    if (v.containsSubstringNoCase("image/") || v.containsSubstringNoCase("audio/") ||
        v.containsSubstringNoCase("video/") || v.containsSubstringNoCase("application/"))
        m_charset.clear();
    bool isText = v.containsSubstringNoCase("text/") || v.containsSubstringNoCase("application/xml");
    const void* data = body ? static_cast<const void*>(body) : "";
    if (fromXml) {
        _vnCharset cs;
        cs.setByCodePage(65001);
        if (m_charset.getCodePage() == 1200 && vn_binstrstr(reinterpret_cast<const char*>(data), n, "=00"))
            cs.setByCodePage(1200);
        setMimeBodyByEncoding(m_encoding.getString(), data, n, cs, isText, true, log);
    } else {
        setMimeBodyByEncoding(m_encoding.getString(), data, n, m_charset, isText, false, log);
    }
    for (int i = 0; i < parts.getSize(); ++i) {
        VornObject* p = parts.elementAt(i);
        if (p)
            m_parts.appendObject(p);
        parts.setAt(i, nullptr);
    }
    return true;
}
