#include "frame/ErrorLog.h"

#include "core/Psdk.h"
#include "core/StringBuffer.h"
#include "frame/LogEntry2.h"

namespace {

// A new entry under cur, filled by fill; null when cur is missing or full,
// or the entry cannot be made or attached.
template <class Fill>
LogEntry2* addChildEntry(LogEntry2* cur, Fill fill)
{
    if (!cur || cur->numChildren() >= LogEntry2::kMaxChildren)
        return nullptr;
    LogEntry2* node = LogEntry2::createNewObject();
    if (!node)
        return nullptr;
    if (!fill(*node) || !cur->addChild(node)) {
        delete node;
        return nullptr;
    }
    return node;
}

}  // namespace

ErrorLog::ErrorLog() { ClearLog("VornLog"); }

ErrorLog::~ErrorLog() { deleteTree(); }

void ErrorLog::deleteTree()
{
    LogEntry2* root = getRoot();
    m_stack.removeAll();
    if (root) {
        root->m_stored = LogEntry2::kUnstored;
        delete root;
    }
}

LogEntry2* ErrorLog::getRoot() const
{
    return m_stack.getSize() > 0 ? static_cast<LogEntry2*>(m_stack.elementAt(0)) : nullptr;
}

LogEntry2* ErrorLog::currentContext() const { return static_cast<LogEntry2*>(m_stack.lastElement()); }

bool ErrorLog::ClearLog(const char* rootName)
{
    deleteTree();
    LogEntry2* root = LogEntry2::createNewObject();
    if (!root)
        return false;
    if (!root->setContext(rootName, false) || !m_stack.appendPtr(root)) {
        delete root;
        return false;
    }
    root->m_stored = LogEntry2::kStored;
    root->m_open = true;
    return true;
}

bool ErrorLog::OpenContext(const char* name, bool timed)
{
    LogEntry2* node = addChildEntry(currentContext(), [&](LogEntry2& n) { return n.setContext(name, timed); });
    if (!node)
        return false;
    if (!m_stack.appendPtr(node)) {
        // Left in the tree but not current: the matching close then closes
        // the enclosing context, as for a context dropped at the limit.
        return false;
    }
    node->m_open = true;
    return true;
}

uint32_t ErrorLog::CloseContext(bool timed)
{
    uint32_t elapsed = 0;
    if (m_stack.getSize() >= 2) {
        LogEntry2* node = static_cast<LogEntry2*>(m_stack.pop());
        if (node && node->checkEntry()) {
            node->m_open = false;
            if (timed)
                elapsed = node->closeTimer();
        }
    }
    if (m_stack.getSize() >= 2) {
        // An empty sub-context leaves no trace; a method's own context
        // (directly under the root) stays even when empty.
        LogEntry2* cur = currentContext();
        LogEntry2* last = cur ? cur->lastChild() : nullptr;
        if (last && last->isContext() && last->numChildren() == 0)
            cur->deleteLastChild();
    }
    return elapsed;
}

bool ErrorLog::addEntry(unsigned char kind, const char* name, const char* value)
{
    return addChildEntry(currentContext(), [&](LogEntry2& n) { return n.setLeaf(kind, name, value); }) != nullptr;
}

bool ErrorLog::GetText(StringBuffer& out) const
{
    LogEntry2* root = getRoot();
    return root && root->GetText(out, 0);
}

bool ErrorLog::GetXml(StringBuffer& out) const
{
    LogEntry2* root = getRoot();
    return root && root->GetXml(out, 0);
}

bool ErrorLog::GetHtml(StringBuffer& out) const
{
    LogEntry2* root = getRoot();
    return root && root->GetHtml(out);
}

void ErrorLog::validateErrorLog() const
{
    for (int i = 0; i < m_stack.getSize(); ++i) {
        const LogEntry2* e = static_cast<const LogEntry2*>(m_stack.elementAt(i));
        if (!e || e->m_stored != LogEntry2::kStored || e->m_entry != LogEntry2::kAlive)
            Psdk::badObjectFound(nullptr);
    }
}
