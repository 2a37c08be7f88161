/*
 * Holds a log as a tree of entries and renders it as text, XML or HTML. A new entry is given its
 * role by setContext or setLeaf and is then passed to addChild; from there the parent owns it and
 * deletes it. The stored mark records that ownership and must be cleared before a delete. Deleting
 * and rendering both walk the tree with a work list or stack of their own, so deep nesting does
 * not use up the call stack.
 */
#include "frame/LogEntry2.h"

#include <new>
#include <utility>
#include <vector>

#include "core/ExtPtrArray.h"
#include "core/Psdk.h"
#include "core/StringBuffer.h"

namespace {

enum Style { kText = 0, kXmlStyle = 1, kHtml = 2 };

// Two spaces per level. A depth of zero or less counts as success and adds nothing, which also
// keeps a negative depth from becoming a huge unsigned count.
bool appendIndent(StringBuffer& out, int depth)
{
    return depth <= 0 || out.appendCharN(' ', static_cast<unsigned>(depth) * 2);
}

// A value goes inside CDATA when it holds markup or layout characters,
// unless it already carries a complete CDATA section of its own.
bool needsCdata(const StringBuffer& text)
{
    if (text.containsSubstring("<![CDATA[") && text.containsSubstring("]]>"))
        return false;
    // The set includes '>', so text with a section end but no section start is sure to reach the
    // splitting step in appendXmlText.
    return text.containsAnyOf("\n\t&<>");
}

bool appendXmlText(StringBuffer& out, const StringBuffer& text)
{
    if (!needsCdata(text))
        return out.append(text);
    // A "]]>" inside the text would end the section early; it is split
    // across two sections so the document stays well formed.
    StringBuffer body(text);
    // For a]]>b the first section holds a]] and the second holds >b; a parser that joins the two
    // gets the original text back.
    if (body.containsSubstring("]]>"))
        body.replaceAllOccurances("]]>", "]]]]><![CDATA[>");
    return out.append("<![CDATA[") && out.append(body) && out.append("]]>");
}

bool appendHtmlText(StringBuffer& out, const StringBuffer& text)
{
    // replaceHTMLSpecial edits in place, so it works on a copy and the stored value stays
    // unescaped for the other styles.
    StringBuffer esc(text);
    esc.replaceHTMLSpecial();
    return out.append(esc);
}

}  // namespace

LogEntry2::LogEntry2()
    : m_children(nullptr),
      m_tick(0),
      m_stored(kUnstored),
      m_entry(kAlive),
      m_kind(kInfo),
      m_name(nullptr),
      m_value(nullptr),
      m_open(false)
{
}

LogEntry2::~LogEntry2()
{
    // An entry still marked as stored belongs to a parent that would delete it again, so this is
    // reported. Code that removes an entry from its parent clears the mark first.
    if (m_stored == kStored)
        Psdk::badObjectFound(nullptr);
    if (m_children) {
        // Descendants are moved to a work list and deleted one by one, so a
        // deeply nested tree does not recurse once per level.
        ExtPtrArray pending;
        if (pending.transferPtrs(*m_children)) {
            while (pending.getSize() > 0) {
                LogEntry2* node = static_cast<LogEntry2*>(pending.pop());
                if (!node)
                    continue;
                // The node's children move to the work list before the node is deleted, so its own
                // destructor finds an empty list and does not recurse. If the move fails, that
                // destructor deletes them instead.
                if (node->m_children && node->m_children->getSize() > 0)
                    pending.transferPtrs(*node->m_children);
                node->m_stored = kUnstored;
                delete node;
            }
        }
        // Whatever could not be moved (memory exhausted) is deleted here.
        while (m_children->getSize() > 0) {
            LogEntry2* node = static_cast<LogEntry2*>(m_children->pop());
            if (node) {
                node->m_stored = kUnstored;
                delete node;
            }
        }
        delete m_children;
        m_children = nullptr;
    }
    StringBuffer::deleteSb(m_name);
    StringBuffer::deleteSb(m_value);
    m_name = nullptr;
    m_value = nullptr;
    m_entry = 0;
}

// Returns null when memory runs out instead of throwing, so callers must test the result.
LogEntry2* LogEntry2::createNewObject() { return new (std::nothrow) LogEntry2(); }

bool LogEntry2::checkEntry() const
{
    // Both the base object's validity and this class's own tag must hold. Callers give up on
    // false, so a damaged entry is reported and its fields are left alone.
    if (!isValidObject() || m_entry != kAlive) {
        Psdk::badObjectFound(nullptr);
        return false;
    }
    return true;
}

bool LogEntry2::setContext(const char* name, bool timed)
{
    if (!checkEntry())
        return false;
    m_kind = kContext;
    // A child list that already exists is kept, so calling this again renames the context without
    // losing its children.
    if (!m_children) {
        m_children = ExtPtrArray::createNewObject();
        if (!m_children)
            return false;
    }
    StringBuffer::deleteSb(m_name);
    m_name = StringBuffer::createNewSB(name ? name : "");
    if (!m_name)
        return false;
    // A tick of 0 means untimed, and both closeTimer and renderOpen rely on that.
    m_tick = timed ? Psdk::getTickCount() : 0;
    return true;
}

bool LogEntry2::setLeaf(unsigned char kind, const char* name, const char* value)
{
    if (!checkEntry())
        return false;
    m_kind = kind;
    // Only data entries carry a name; for the other kinds the name argument is ignored.
    if (kind == kData) {
        StringBuffer::deleteSb(m_name);
        m_name = StringBuffer::createNewSB(name ? name : "");
        if (!m_name)
            return false;
    }
    // The old text is deleted before value is read, so value must not point into it. If the new
    // buffer can't be made, m_value stays null and renderLeaf skips the entry.
    StringBuffer::deleteSb(m_value);
    m_value = StringBuffer::createNewSB(value ? value : "");
    return m_value != nullptr;
}

int LogEntry2::numChildren() const
{
    if (!checkEntry() || !m_children)
        return 0;
    return m_children->getSize();
}

LogEntry2* LogEntry2::childAt(int i) const
{
    return m_children ? static_cast<LogEntry2*>(m_children->elementAt(i)) : nullptr;
}

// On false the child has not been taken over, and the caller still has to delete it.
bool LogEntry2::addChild(LogEntry2* child)
{
    if (!checkEntry() || !child || !child->checkEntry())
        return false;
    if (m_kind != kContext || !m_children || m_children->getSize() >= kMaxChildren)
        return false;
    if (!m_children->appendPtr(child))
        return false;
    // Marked only once the append has worked, so a refused child can be deleted without being
    // reported as still stored.
    child->m_stored = kStored;
    return true;
}

LogEntry2* LogEntry2::lastChild() const
{
    if (!checkEntry() || !m_children)
        return nullptr;
    // The pointer is only lent: the parent still owns the entry, and deleteLastChild makes it
    // invalid.
    return static_cast<LogEntry2*>(m_children->lastElement());
}

void LogEntry2::deleteLastChild()
{
    if (!checkEntry() || !m_children || m_children->getSize() == 0)
        return;
    LogEntry2* node = static_cast<LogEntry2*>(m_children->pop());
    if (node) {
        // The entry has left the list, so the mark is cleared to keep the destructor from
        // reporting it.
        node->m_stored = kUnstored;
        delete node;
    }
}

uint32_t LogEntry2::closeTimer()
{
    if (!checkEntry() || m_tick == 0)
        return 0;
    uint32_t now = Psdk::getTickCount();
    // No measurable time has passed, or the tick counter has wrapped. The tick becomes 0, so the
    // context is shown without a duration.
    if (now <= m_tick) {
        m_tick = 0;
        return 0;
    }
    // The field changes meaning here, from start tick to duration: started at 5000 and closed at
    // 5120, it holds 120. A second call would take 120 for a start tick, so close a context once.
    m_tick = now - m_tick;
    return m_tick;
}

// ---- renderings ----

bool LogEntry2::renderOpen(StringBuffer& out, int depth, int style) const
{
    const char* name = m_name ? m_name->getString() : "";
    // An open context's tick is its start time, not a duration.
    bool showMs = m_tick != 0 && !m_open;
    bool ok = true;
    if (style == kHtml) {
        ok = out.append(name);
        // A context named Connect that took 120 ms is headed "Connect(120ms)". The && chain stops
        // at the first append that fails.
        if (showMs)
            ok = ok && out.appendChar('(') && out.append(static_cast<unsigned>(m_tick)) && out.append("ms)");
        return ok && out.append(":<blockquote>\r\n");
    }
    ok = appendIndent(out, depth);
    if (style == kXmlStyle) {
        ok = ok && out.appendChar('<') && out.append(name);
        if (showMs)
            ok = ok && out.append(" ms=\"") && out.append(static_cast<unsigned>(m_tick)) && out.appendChar('"');
        return ok && out.append(">\r\n");
    }
    ok = ok && out.append(name);
    if (showMs)
        ok = ok && out.appendChar('(') && out.append(static_cast<unsigned>(m_tick)) && out.append("ms)");
    return ok && out.append(":\r\n");
}

bool LogEntry2::renderClose(StringBuffer& out, int depth, int style) const
{
    const char* name = m_name ? m_name->getString() : "";
    if (style == kHtml)
        return out.append("</blockquote>\r\n");
    if (style == kXmlStyle)
        return appendIndent(out, depth) && out.append("</") && out.append(name) && out.append(">\r\n");
    return appendIndent(out, depth) && out.append("--") && out.append(name) && out.append("\r\n");
}

bool LogEntry2::renderLeaf(StringBuffer& out, int depth, int style) const
{
    // An entry without a value is skipped as a success, so that one incomplete leaf does not end
    // the rendering of the whole tree.
    if (!m_value)
        return true;
    if (m_kind == kData && !m_name)
        return true;
    bool ok = true;
    if (style == kHtml) {
        if (m_kind == kData)
            ok = out.append(*m_name) && out.append(": ");
        return ok && appendHtmlText(out, *m_value) && out.append("<br>\r\n");
    }
    ok = appendIndent(out, depth);
    if (style == kXmlStyle) {
        switch (m_kind) {
        case kData:
            ok = ok && out.appendChar('<') && out.append(*m_name) && out.appendChar('>') &&
                 appendXmlText(out, *m_value) && out.append("</") && out.append(*m_name) && out.appendChar('>');
            break;
        case kError:
            ok = ok && out.append("<error>") && appendXmlText(out, *m_value) && out.append("</error>");
            break;
        case kXml:
            // Written as it stands, with no CDATA or escaping, because the value is itself XML; it
            // has to be well formed for the result to be.
            ok = ok && out.append(*m_value);
            break;
        // Takes info entries and also any kind without a case of its own.
        default:
            ok = ok && out.append("<info>") && appendXmlText(out, *m_value) && out.append("</info>");
            break;
        }
        return ok && out.append("\r\n");
    }
    if (m_kind == kData)
        ok = ok && out.append(*m_name) && out.append(": ");
    return ok && out.append(*m_value) && out.append("\r\n");
}

bool LogEntry2::render(StringBuffer& out, int depth, int style) const
{
    if (!checkEntry())
        return false;
    if (m_kind != kContext)
        return renderLeaf(out, depth, style);
    // Walked with an explicit stack: contexts may nest arbitrarily deep.
    try {
        // Each pair holds an open context and the index of its next child.
        std::vector<std::pair<const LogEntry2*, int>> stack;
        stack.emplace_back(this, 0);
        bool ok = renderOpen(out, depth, style);
        while (ok && !stack.empty()) {
            const LogEntry2* node = stack.back().first;
            // The level of the context on top of the stack: the root alone gives depth, and with
            // three open contexts and a depth of 0 the top one is at level 2.
            int level = depth + static_cast<int>(stack.size()) - 1;
            int i = stack.back().second;
            if (node->m_children && i < node->m_children->getSize()) {
                // Advanced before a child context is pushed, because after the push back() refers
                // to the child.
                stack.back().second = i + 1;
                const LogEntry2* child = node->childAt(i);
                // A missing or damaged child is left out and the walk goes on with the next one.
                if (!child || !child->checkEntry())
                    continue;
                if (child->m_kind == kContext) {
                    ok = child->renderOpen(out, level + 1, style);
                    stack.emplace_back(child, 0);
                }
                else {
                    ok = child->renderLeaf(out, level + 1, style);
                }
                continue;
            }
            // Reached once the children are used up, so the closing line follows them at the same
            // level as the opening one.
            ok = node->renderClose(out, level, style);
            stack.pop_back();
        }
        return ok;
    }
    catch (const std::bad_alloc&) {
        // The vector may throw when it grows; that becomes a plain failure. On any false return,
        // out may already hold part of the output.
        return false;
    }
}

bool LogEntry2::GetText(StringBuffer& out, int depth) const { return render(out, depth, kText); }

bool LogEntry2::GetXml(StringBuffer& out, int depth) const { return render(out, depth, kXmlStyle); }

// Depth is fixed at 0 because the nested blockquotes do the indenting and the HTML branches ignore
// depth.
bool LogEntry2::GetHtml(StringBuffer& out) const { return render(out, 0, kHtml); }
