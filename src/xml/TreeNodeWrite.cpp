// TreeNode: writing a subtree as XML text, indented (CRLF, four spaces per
// level, at most 50 levels of indentation) or compact.
#include <cstring>
#include <new>
#include <vector>

#include "core/ExtPtrArray.h"
#include "core/Psdk.h"
#include "core/StringBuffer.h"
#include "xml/AttributeSet.h"
#include "xml/TreeInfo.h"
#include "xml/TreeNode.h"

namespace {

const int kMaxIndentLevels = 50;

inline void indent(StringBuffer& out, int level)
{
    if (level <= 0)
        return;
    out.appendCharN(' ', 4u * (unsigned)(level < kMaxIndentLevels ? level : kMaxIndentLevels));
}

// A tag set to begin with '!' would read back as "<!...", a declaration
// that is skipped; "A" in front keeps it an element, as for attribute names.
inline void appendTag(StringBuffer& out, const char* tag)
{
    if (!tag || !*tag) {
        out.append("nothing");
        return;
    }
    if (*tag == '!')
        out.appendChar('A');
    out.append(tag);
}

// Copies [p, end) with & < > escaped, one run between specials at a time.
void appendEscapedContent(StringBuffer& out, const char* p, const char* end)
{
    const char* run = p;
    for (; p < end; ++p) {
        const char* ref;
        switch (*p) {
        case '&': ref = "&amp;"; break;
        case '<': ref = "&lt;"; break;
        case '>': ref = "&gt;"; break;
        default: continue;
        }
        if (p > run)
            out.appendN(run, (unsigned)(p - run));
        out.append(ref);
        run = p + 1;
    }
    if (end > run)
        out.appendN(run, (unsigned)(end - run));
}

void writeProlog(TreeInfo& rec, bool compact, bool omitDecl, StringBuffer& out)
{
    if (!omitDecl) {
        out.append("<?xml");
        // "standalone" always goes last.
        StringBuffer standalone;
        if (rec.m_declAttrs.getAttributeValue("standalone", standalone)) {
            rec.m_declAttrs.removeAttribute("standalone");
            rec.m_declAttrs.addAttribute2("standalone", 10, standalone.getString(), standalone.getSize());
        }
        rec.m_declAttrs.appendXml(out);
        out.append(" ?>\r\n");
    }
    rec.appendStyleInfoToString(out);
    if (rec.m_docType.getSize() > 0) {
        out.append(rec.m_docType);
        if (!compact)
            out.append("\r\n");
    }
    if (rec.m_otherPis.getSize() > 0) {
        out.append(rec.m_otherPis);
        if (!compact)
            out.append("\r\n");
    }
}

} // namespace

bool TreeNode::openTag(bool compact, StringBuffer& out, int level)
{
    if (m_magic != kAlive) {
        Psdk::badObjectFound(nullptr);
        return false;
    }
    if (!compact)
        indent(out, level);
    out.appendChar('<');
    appendTag(out, getTag());
    if (m_attributes)
        m_attributes->appendXml(out);
    if ((!m_content || m_content->getSize() == 0) && !m_children) {
        out.append(compact ? " />" : " />\r\n");
        return true;
    }
    out.appendChar('>');
    return false;
}

bool TreeNode::outputContent(StringBuffer& out) const
{
    if (m_magic != kAlive) {
        Psdk::badObjectFound(nullptr);
        return false;
    }
    if (!m_content || m_content->getSize() == 0)
        return false;
    const char* p = m_content->getString();
    const char* end = p + m_content->getSize();
    if (!m_cdata) {
        appendEscapedContent(out, p, end);
        return true;
    }
    // A "]]>" inside the text is split across two sections, so the text
    // reads back unchanged.
    out.append("<![CDATA[");
    const char* run = p;
    for (;;) {
        const char* hit = static_cast<const char*>(memmem(run, (size_t)(end - run), "]]>", 3));
        if (!hit)
            break;
        out.appendN(run, (unsigned)(hit + 2 - run));
        out.append("]]><![CDATA[");
        run = hit + 2;
    }
    if (end > run)
        out.appendN(run, (unsigned)(end - run));
    out.append("]]>");
    return true;
}

void TreeNode::closeTag(bool compact, StringBuffer& out, int level) const
{
    if (m_magic != kAlive) {
        Psdk::badObjectFound(nullptr);
        return;
    }
    if (!compact)
        indent(out, level);
    out.append("</");
    appendTag(out, getTag());
    out.append(compact ? ">" : ">\r\n");
}

void TreeNode::checkCdataRequired()
{
    if (m_magic != kAlive) {
        Psdk::badObjectFound(nullptr);
        return;
    }
    if (!m_content || m_cdata)
        return;
    const char* p = m_content->getString();
    unsigned n = m_content->getSize();
    for (unsigned i = 0; i < n; ++i) {
        char c = p[i];
        if (c == '"' || c == '<' || c == '>') {
            m_cdata = 1;
            return;
        }
    }
}

void TreeNode::createXML(bool compact, StringBuffer& out, int index, int level, bool omitDecl)
{
    if (m_magic != kAlive) {
        Psdk::badObjectFound(nullptr);
        return;
    }
    TreeInfo* rec = m_treeInfo;
    if (!rec || !rec->isValid())
        return;
    TreeNode* docRoot = rec->m_root;
    if (this == docRoot)
        writeProlog(*rec, compact, omitDecl, out);

    // Writes a node's start tag and content; true when its children follow.
    auto enter = [&](TreeNode* n, int idx, int lvl) -> bool {
        if (n != docRoot && idx == 0 && !compact)
            out.append("\r\n");
        if (n->openTag(compact, out, lvl))
            return false;
        n->outputContent(out);
        if (n->m_children && n->m_children->getSize() > 0)
            return true;
        n->closeTag(compact, out, n->m_children ? lvl : 0);
        return false;
    };

    if (!enter(this, index, level))
        return;
    // Nesting is followed on an explicit stack, so depth costs no call stack.
    struct Frame {
        TreeNode* node;
        int next;
        int level;
    };
    try {
        std::vector<Frame> stack;
        stack.reserve(16);
        stack.push_back({this, 0, level});
        while (!stack.empty()) {
            Frame& top = stack.back();
            ExtPtrArray* kids = top.node->m_children;
            if (!kids || top.next >= kids->getSize()) {
                top.node->closeTag(compact, out, top.level);
                stack.pop_back();
                continue;
            }
            int idx = top.next++;
            int childLevel = top.level + 1;
            TreeNode* c = static_cast<TreeNode*>(kids->elementAt(idx));
            if (!c || !c->isValid() || !c->m_treeInfo || !c->m_treeInfo->isValid())
                continue;
            if (enter(c, idx, childLevel))
                stack.push_back({c, 0, childLevel});
        }
    } catch (const std::bad_alloc&) {
        // Output is cut short, as for any other append that runs out.
    }
}
