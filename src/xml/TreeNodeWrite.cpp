// TreeNode: writing a subtree as XML text, indented (CRLF, four spaces per
// level, at most 50 levels of indentation) or compact.
#include <cstring>
#include <new>
#include <vector>

#include "core/ExtPtrArray.h"
#include "core/Psdk.h"
#include "core/StringBuffer.h"
#include "frame/LogBase.h"
#include "xml/AttributeSet.h"
#include "xml/TreeInfo.h"
#include "xml/TreeNode.h"
#include "xml/XmlChars.h"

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
inline unsigned appendTag(StringBuffer& out, const char* tag)
{
    if (!tag || !*tag) {
        out.append("nothing");
        return 0;
    }
    if (*tag == '!')
        out.appendChar('A');
    // The tag rule leaves no control character: an ASCII tag is written as
    // it is.
    const char* q = tag;
    while ((unsigned char)*q - 1u < 0x7Fu)
        ++q;
    if (!*q) {
        out.append(tag);
        return 0;
    }
    return xmlchars::appendForXml(out, tag, (unsigned)std::strlen(tag), xmlchars::Place::Markup);
}

inline unsigned appendMarkup(StringBuffer& out, const StringBuffer& text)
{
    return xmlchars::appendForXml(out, text.getString(), text.getSize(), xmlchars::Place::Markup);
}

unsigned writeProlog(TreeInfo& rec, bool compact, bool omitDecl, StringBuffer& out)
{
    unsigned replaced = 0;
    if (!omitDecl) {
        out.append("<?xml");
        // "standalone" always goes last.
        StringBuffer standalone;
        if (rec.m_declAttrs.getAttributeValue("standalone", standalone)) {
            rec.m_declAttrs.removeAttribute("standalone");
            rec.m_declAttrs.addAttribute2("standalone", 10, standalone.getString(), standalone.getSize());
        }
        replaced += rec.m_declAttrs.appendXml(out);
        out.append(" ?>\r\n");
    }
    replaced += rec.appendStyleInfoToString(out);
    if (rec.m_docType.getSize() > 0) {
        replaced += appendMarkup(out, rec.m_docType);
        if (!compact)
            out.append("\r\n");
    }
    if (rec.m_otherPis.getSize() > 0) {
        replaced += appendMarkup(out, rec.m_otherPis);
        if (!compact)
            out.append("\r\n");
    }
    return replaced;
}

} // namespace

bool TreeNode::openTag(bool compact, StringBuffer& out, int level, unsigned* replaced)
{
    if (m_magic != kAlive) {
        Psdk::badObjectFound(nullptr);
        return false;
    }
    if (!compact)
        indent(out, level);
    out.appendChar('<');
    unsigned bad = appendTag(out, getTag());
    if (m_attributes)
        bad += m_attributes->appendXml(out);
    if (replaced)
        *replaced += bad;
    if ((!m_content || m_content->getSize() == 0) && !m_children) {
        out.append(compact ? " />" : " />\r\n");
        return true;
    }
    out.appendChar('>');
    return false;
}

bool TreeNode::outputContent(StringBuffer& out, unsigned* replaced) const
{
    if (m_magic != kAlive) {
        Psdk::badObjectFound(nullptr);
        return false;
    }
    if (!m_content || m_content->getSize() == 0)
        return false;
    const char* p = m_content->getString();
    const unsigned n = m_content->getSize();
    unsigned bad;
    if (!m_cdata) {
        bad = xmlchars::appendForXml(out, p, n, xmlchars::Place::Text);
    } else {
        // A "]]>" or a CR inside the text steps out of the section, so the
        // text reads back unchanged.
        out.append("<![CDATA[");
        bad = xmlchars::appendForXml(out, p, n, xmlchars::Place::Cdata);
        out.append("]]>");
    }
    if (replaced)
        *replaced += bad;
    return true;
}

void TreeNode::closeTag(bool compact, StringBuffer& out, int level, unsigned* replaced) const
{
    if (m_magic != kAlive) {
        Psdk::badObjectFound(nullptr);
        return;
    }
    if (!compact)
        indent(out, level);
    out.append("</");
    unsigned bad = appendTag(out, getTag());
    if (replaced)
        *replaced += bad;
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

unsigned TreeNode::createXML(bool compact, StringBuffer& out, int index, int level, bool omitDecl)
{
    if (m_magic != kAlive) {
        Psdk::badObjectFound(nullptr);
        return 0;
    }
    TreeInfo* rec = m_treeInfo;
    if (!rec || !rec->isValid())
        return 0;
    unsigned replaced = 0;
    TreeNode* docRoot = rec->m_root;
    if (this == docRoot)
        replaced += writeProlog(*rec, compact, omitDecl, out);

    // Writes a node's start tag and content; true when its children follow.
    auto enter = [&](TreeNode* n, int idx, int lvl) -> bool {
        if (n != docRoot && idx == 0 && !compact)
            out.append("\r\n");
        if (n->openTag(compact, out, lvl, &replaced))
            return false;
        n->outputContent(out, &replaced);
        if (n->m_children && n->m_children->getSize() > 0)
            return true;
        n->closeTag(compact, out, n->m_children ? lvl : 0, &replaced);
        return false;
    };

    // Instructions that followed the root's end tag follow it again.
    auto epilog = [&]() {
        if (this == docRoot && rec->m_trailingPis.getSize() > 0)
            replaced += appendMarkup(out, rec->m_trailingPis);
    };
    if (!enter(this, index, level)) {
        epilog();
        return replaced;
    }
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
                top.node->closeTag(compact, out, top.level, &replaced);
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
        return replaced;
    }
    epilog();
    return replaced;
}

unsigned TreeNode::createXML(bool compact, StringBuffer& out, int index, int level, bool omitDecl, LogBase& log)
{
    unsigned replaced = createXML(compact, out, index, level, omitDecl);
    if (replaced) {
        log.LogInfo("Characters XML cannot hold (controls, U+FFFE, U+FFFF, bytes that are not UTF-8) were "
                    "written as U+FFFD.");
        log.LogDataLong("numReplaced", (long)replaced);
    }
    return replaced;
}
