// ClsXml searches, accumulation and sorting over the subtree of the
// current node, and the VornPath expression evaluator. The tree work is in
// TreeNode; these members add the locks, the argument trimming and the
// cursor or new-object results.
#include <cstring>

#include "core/StringBuffer.h"
#include "core/VornCritSec.h"
#include "core/XString.h"
#include "frame/LogBase.h"
#include "xml/ClsXml.h"
#include "xml/ClsXmlFrame.h"
#include "xml/TreeInfo.h"
#include "xml/TreeNode.h"

namespace {

// The node the after object stands on, read under that object's own lock
// and released again before this object's locks are taken, so two objects
// searching "after" each other cannot deadlock. The searches only compare
// the pointer, never follow it.
const TreeNode* afterNodeOf(ClsXml* after)
{
    if (!after || after->m_xmlMagic != ClsXml::kXmlMagic)
        return nullptr;
    CritSecExitor lock(after);
    TreeNode* n = after->m_tree;
    return (n && n->isValid()) ? n : nullptr;
}

// Tag and attribute-name arguments lose surrounding white space.
void trimmedArg(const char* text, StringBuffer& out)
{
    out.clear();
    if (text)
        out.append(text);
    out.trim2();
}

// Accumulated text: white space trimmed at both ends, inner runs collapsed.
void tidyAccumulated(StringBuffer& sb)
{
    sb.trim2();
    sb.trimInsideSpaces();
}

inline bool isWs(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

// ---- searches ----

// Searches returning a new object pin the node under the locks and build
// the object after releasing them, so no object lock nests in a document's.
ClsXml* ClsXml::SearchForTag(ClsXml* after, XString& tag)
{
    const TreeNode* a = afterNodeOf(after);
    return fromPinned([&]() -> Pinned {
        XML_PUBLIC_FRAME("SearchForTag", Pinned());
        StringBuffer t;
        trimmedArg(tag.getUtf8(), t);
        return pin(m_tree->searchForTag(a, t.getString()));
    }());
}

bool ClsXml::SearchForTag2(ClsXml* after, XString& tag)
{
    const TreeNode* a = afterNodeOf(after);
    XML_PUBLIC_FRAME("SearchForTag2", false);
    StringBuffer t;
    trimmedArg(tag.getUtf8(), t);
    return moveTo(m_tree->searchForTag(a, t.getString()));
}

ClsXml* ClsXml::SearchForAttribute(ClsXml* after, XString& tag, XString& attrName, XString& valuePattern)
{
    const TreeNode* a = afterNodeOf(after);
    return fromPinned([&]() -> Pinned {
        XML_PUBLIC_FRAME("SearchForAttribute", Pinned());
        StringBuffer t, n;
        trimmedArg(tag.getUtf8(), t);
        trimmedArg(attrName.getUtf8(), n);
        return pin(m_tree->searchForAttribute(a, t.getString(), n.getString(), valuePattern.getUtf8()));
    }());
}

bool ClsXml::SearchForAttribute2(ClsXml* after, XString& tag, XString& attrName, XString& valuePattern)
{
    const TreeNode* a = afterNodeOf(after);
    XML_PUBLIC_FRAME("SearchForAttribute2", false);
    StringBuffer t, n;
    trimmedArg(tag.getUtf8(), t);
    trimmedArg(attrName.getUtf8(), n);
    return moveTo(m_tree->searchForAttribute(a, t.getString(), n.getString(), valuePattern.getUtf8()));
}

ClsXml* ClsXml::SearchForContent(ClsXml* after, XString& tag, XString& contentPattern)
{
    const TreeNode* a = afterNodeOf(after);
    return fromPinned([&]() -> Pinned {
        XML_PUBLIC_FRAME("SearchForContent", Pinned());
        StringBuffer t;
        trimmedArg(tag.getUtf8(), t);
        return pin(m_tree->searchForMatchingNode(a, t.getString(), contentPattern.getUtf8()));
    }());
}

bool ClsXml::SearchForContent2(ClsXml* after, XString& tag, XString& contentPattern)
{
    const TreeNode* a = afterNodeOf(after);
    XML_PUBLIC_FRAME("SearchForContent2", false);
    StringBuffer t;
    trimmedArg(tag.getUtf8(), t);
    return moveTo(m_tree->searchForMatchingNode(a, t.getString(), contentPattern.getUtf8()));
}

ClsXml* ClsXml::SearchAllForContent(ClsXml* after, XString& contentPattern)
{
    const TreeNode* a = afterNodeOf(after);
    return fromPinned([&]() -> Pinned {
        XML_PUBLIC_FRAME("SearchAllForContent", Pinned());
        return pin(m_tree->searchAllForMatchingNode(a, contentPattern.getUtf8()));
    }());
}

bool ClsXml::SearchAllForContent2(ClsXml* after, XString& contentPattern)
{
    const TreeNode* a = afterNodeOf(after);
    XML_PUBLIC_FRAME("SearchAllForContent2", false);
    return moveTo(m_tree->searchAllForMatchingNode(a, contentPattern.getUtf8()));
}

ClsXml* ClsXml::FindNextRecord(XString& tag, XString& contentPattern)
{
    return fromPinned([&]() -> Pinned {
        XML_PUBLIC_FRAME("FindNextRecord", Pinned());
        return pin(m_tree->nextMatchingRecord(tag.getUtf8(), contentPattern.getUtf8()));
    }());
}

ClsXml* ClsXml::searchForTag(ClsXml* after, const char* tag)
{
    const TreeNode* a = afterNodeOf(after);
    return fromPinned([&]() -> Pinned {
        XML_INTERNAL_FRAME(Pinned());
        StringBuffer t;
        trimmedArg(tag, t);
        return pin(m_tree->searchForTag(a, t.getString()));
    }());
}

ClsXml* ClsXml::searchForAttribute(ClsXml* after, const char* tag, const char* attrName, const char* valuePattern)
{
    const TreeNode* a = afterNodeOf(after);
    return fromPinned([&]() -> Pinned {
        XML_INTERNAL_FRAME(Pinned());
        StringBuffer t, n;
        trimmedArg(tag, t);
        trimmedArg(attrName, n);
        return pin(m_tree->searchForAttribute(a, t.getString(), n.getString(), valuePattern ? valuePattern : ""));
    }());
}

// ---- accumulation ----

bool ClsXml::AccumulateTagContent(XString& tag, XString& skipTags, XString& out)
{
    out.clear();
    XML_PUBLIC_FRAME("AccumulateTagContent", false);
    StringBuffer sb;
    const char* skip = skipTags.isEmpty() ? nullptr : skipTags.getUtf8();
    m_tree->accumulateTagContent(tag.getUtf8(), sb, skip);
    tidyAccumulated(sb);
    out.appendSbUtf8(sb);
    return true;
}

bool ClsXml::accumulateTagContent(const char* tag, const char* skipTags, StringBuffer& out)
{
    out.clear();
    XML_INTERNAL_FRAME(false);
    m_tree->accumulateTagContent(tag, out, (skipTags && *skipTags) ? skipTags : nullptr);
    tidyAccumulated(out);
    return true;
}

bool ClsXml::accumulateContent(StringBuffer& out, const char* skipTags)
{
    out.clear();
    XML_INTERNAL_FRAME(false);
    m_tree->accumulateContent(out, (skipTags && *skipTags) ? skipTags : nullptr);
    tidyAccumulated(out);
    return true;
}

void ClsXml::GetAllContent(XString& out, char separator)
{
    XML_PUBLIC_FRAME("GetAllContent", );
    StringBuffer sb;
    m_tree->getAllContent(sb, separator);
    out.appendSbUtf8(sb);
}

bool ClsXml::accumulateBase64Content(DataBuffer& out, ExtPtrArray* externals)
{
    XML_INTERNAL_FRAME(false);
    return m_tree->accumulateBase64Content(out, externals);
}

// ---- sorting ----

void ClsXml::SortByTag(bool ascending)
{
    XML_PUBLIC_FRAME("SortByTag", );
    m_tree->sortByTag(ascending, SortCaseInsensitive);
}

void ClsXml::SortByContent(bool ascending)
{
    XML_PUBLIC_FRAME("SortByContent", );
    m_tree->sortByContent(ascending, SortCaseInsensitive);
}

void ClsXml::SortByAttribute(XString& attrName, bool ascending)
{
    XML_PUBLIC_FRAME("SortByAttribute", );
    m_tree->sortByAttribute(attrName.getUtf8(), ascending, SortCaseInsensitive);
}

void ClsXml::SortByAttributeInt(XString& attrName, bool ascending)
{
    XML_PUBLIC_FRAME("SortByAttributeInt", );
    m_tree->sortByAttributeInt(attrName.getUtf8(), ascending);
}

void ClsXml::SortRecordsByContent(XString& childTag, bool ascending)
{
    XML_PUBLIC_FRAME("SortRecordsByContent", );
    m_tree->sortRecordsByContent(childTag.getUtf8(), ascending, SortCaseInsensitive);
}

void ClsXml::SortRecordsByContentInt(XString& childTag, bool ascending)
{
    XML_PUBLIC_FRAME("SortRecordsByContentInt", );
    m_tree->sortRecordsByContentInt(childTag.getUtf8(), ascending);
}

void ClsXml::SortRecordsByAttribute(XString& childTag, XString& attrName, bool ascending)
{
    XML_PUBLIC_FRAME("SortRecordsByAttribute", );
    m_tree->sortRecordsByAttribute(childTag.getUtf8(), attrName.getUtf8(), ascending, SortCaseInsensitive);
}

void ClsXml::sortByAttribute(const char* attrName, bool ascending)
{
    XML_INTERNAL_FRAME();
    m_tree->sortByAttribute(attrName, ascending, SortCaseInsensitive);
}

void ClsXml::sortRecordsByContent(const char* childTag, bool ascending)
{
    XML_INTERNAL_FRAME();
    m_tree->sortRecordsByContent(childTag, ascending, SortCaseInsensitive);
}

void ClsXml::sortRecordsByAttribute(const char* childTag, const char* attrName, bool ascending)
{
    XML_INTERNAL_FRAME();
    m_tree->sortRecordsByAttribute(childTag, attrName, ascending, SortCaseInsensitive);
}

bool ClsXml::get_SortCaseInsensitive() { return SortCaseInsensitive; }

void ClsXml::put_SortCaseInsensitive(bool flag)
{
    CritSecExitor lock(this);
    SortCaseInsensitive = flag;
}

// ---- path expressions ----

namespace {

// One step of a path applied to pos; null when it selects nothing. invalid
// is set for a malformed step ("/A/" with fewer than two ',', or a '{'
// without its '}').
TreeNode* applyStep(TreeNode* pos, const StringBuffer& step, bool& invalid)
{
    const char* s = step.getString();
    unsigned len = step.getSize();
    if (step.equals(".."))
        return pos->getParent();
    if (len >= 3 && std::strncmp(s, "/T/", 3) == 0)
        return pos->searchForTag(nullptr, s + 3);
    if (len >= 3 && std::strncmp(s, "/C/", 3) == 0) {
        StringBuffer tag;
        const char* rest = s + 3;
        const char* comma = std::strchr(rest, ',');
        if (!comma)
            return pos->searchForMatchingNode(nullptr, rest, "");
        tag.appendN(rest, (unsigned)(comma - rest));
        return pos->searchForMatchingNode(nullptr, tag.getString(), comma + 1);
    }
    if (len >= 3 && std::strncmp(s, "/A/", 3) == 0) {
        const char* rest = s + 3;
        const char* c1 = std::strchr(rest, ',');
        const char* c2 = c1 ? std::strchr(c1 + 1, ',') : nullptr;
        if (!c2) {
            invalid = true;
            return nullptr;
        }
        StringBuffer tag, attr;
        tag.appendN(rest, (unsigned)(c1 - rest));
        attr.appendN(c1 + 1, (unsigned)(c2 - c1 - 1));
        return pos->searchForAttribute(nullptr, tag.getString(), attr.getString(), c2 + 1);
    }
    if (const char* br = std::strchr(s, '[')) {
        const char* p = br + 1;
        while (isWs(*p))
            ++p;
        bool neg = false;
        if (*p == '-' || *p == '+') {
            neg = (*p == '-');
            ++p;
        }
        if (*p >= '0' && *p <= '9') {
            long long idx = 0;
            while (*p >= '0' && *p <= '9') {
                if (idx <= 0x7FFFFFFF)
                    idx = idx * 10 + (*p - '0');
                ++p;
            }
            if (neg && idx != 0)
                return nullptr;
            if (idx > 0x7FFFFFFF)
                return nullptr;
            StringBuffer tag;
            tag.appendN(s, (unsigned)(br - s));
            tag.trim2();
            if (tag.getSize() == 0)
                return pos->getChild((int)idx);
            return pos->getNthChildWithTag((int)idx, tag.getString());
        }
        // No index: the whole step, '[' included, is a tag.
        return pos->getNthChildWithTag(0, s);
    }
    if (const char* open = std::strchr(s, '{')) {
        const char* close = std::strchr(open + 1, '}');
        // An unclosed '{' names no content: a malformed step, like an
        // "/A/" step without its value.
        if (!close) {
            invalid = true;
            return nullptr;
        }
        StringBuffer content;
        content.appendN(open + 1, (unsigned)(close - open - 1));
        return pos->getNthChildWithContent(0, content.getString());
    }
    if (len == 0)
        return pos;
    return pos->getChild(s, nullptr);
}

}  // namespace

bool ClsXml::VornPath(XString& path, XString& out)
{
    CritSecExitor objLock(this);
    LogContextExitor ctx(this, "VornPath");
    if (!assert_m_tree(m_log))
        return false;
    StringBuffer sb;
    bool ok = vornPath(path.getUtf8(), sb, m_log);
    out.clear();
    out.appendSbUtf8(sb);
    return ok;
}

bool ClsXml::vornPath(const char* path, StringBuffer& out, LogBase& log)
{
    CritSecExitor objLock(this);
    if (!assert_m_tree(log))
        return false;
    CritSecExitor docLock(docCs());
    out.clear();
    if (!path)
        return false;

    TreeNode* pos = m_tree;
    const char* p = path;
    StringBuffer step;
    for (const char* bar = std::strchr(p, '|'); bar; bar = std::strchr(p, '|')) {
        step.clear();
        if (!step.appendN(p, (unsigned)(bar - p)))
            return false;
        bool invalid = false;
        pos = applyStep(pos, step, invalid);
        if (invalid) {
            log.LogDataSb("InvalidCmd", step);
            return false;
        }
        if (!pos || !pos->isValid())
            return false;
        p = bar + 1;
    }

    // The final command: only its first character counts.
    switch (*p) {
    case '\0':
        return true;
    case '$':
        return moveTo(pos);
    case '(': {
        const char* name = p + 1;
        const char* close = std::strchr(name, ')');
        StringBuffer attr;
        if (!attr.appendN(name, close ? (unsigned)(close - name) : (unsigned)std::strlen(name)))
            return false;
        StringBuffer value;
        if (!pos->getAttributeValue(attr.getString(), value))
            return false;
        return out.append(value);
    }
    case '*': {
        StringBuffer* c = pos->getContentSb();
        return !c || out.append(*c);
    }
    default:
        return false;
    }
}
