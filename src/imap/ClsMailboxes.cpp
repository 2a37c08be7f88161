// ClsMailboxes: the mailbox list of a LIST response.
#include "imap/ClsMailboxes.h"

#include <new>

#include "core/StringBuffer.h"
#include "core/VornCritSec.h"
#include "frame/LogBase.h"

ImapMailbox* ImapMailbox::createNewObject() { return new (std::nothrow) ImapMailbox(); }

void ImapMailbox::addFlag(const char* flag)
{
    if (flag && *flag && !flags.containsString(flag, true))
        flags.appendString(flag);
}

ClsMailboxes::ClsMailboxes()
{
    m_classCode = kClsCodeMailboxes;
    m_mailboxes.m_ownsObjects = true;
}

ClsMailboxes::~ClsMailboxes() {}

ClsMailboxes* ClsMailboxes::createNewCls() { return new (std::nothrow) ClsMailboxes(); }

ImapMailbox* ClsMailboxes::at(unsigned index) const
{
    if (index >= (unsigned)m_mailboxes.getSize())
        return nullptr;
    return (ImapMailbox*)m_mailboxes.elementAt((int)index);
}

int ClsMailboxes::get_Count()
{
    return m_mailboxes.getSize();
}

bool ClsMailboxes::GetName(unsigned index, XString& out)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "GetName");
    out.clear();
    ImapMailbox* m = at(index);
    if (!m)
        return false;
    out.copyFromX(m->name);
    return true;
}

int ClsMailboxes::GetMailboxIndex(XString& name)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "GetMailboxIndex");
    StringBuffer wanted(name.getUtf8());
    for (int i = 0; i < m_mailboxes.getSize(); ++i) {
        ImapMailbox* m = at((unsigned)i);
        if (m && wanted.equalsIgnoreCase(m->name.getUtf8()))
            return i;
    }
    return -1;
}

bool ClsMailboxes::GetFlags(unsigned index, XString& out)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "GetFlags");
    out.clear();
    ImapMailbox* m = at(index);
    if (!m)
        return false;
    StringBuffer all;
    for (int i = 0; i < m->flags.getSize(); ++i) {
        if (i)
            all.appendChar(',');
        all.append(m->flags.strAt(i));
    }
    out.setFromSbUtf8(all);
    return true;
}

int ClsMailboxes::GetNumFlags(unsigned index)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "GetNumFlags");
    ImapMailbox* m = at(index);
    return m ? m->flags.getSize() : 0;
}

bool ClsMailboxes::GetNthFlag(unsigned index, int flagIndex, XString& out)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "GetNthFlag");
    ImapMailbox* m = at(index);
    if (!m || flagIndex < 0 || flagIndex >= m->flags.getSize())
        return false;
    out.setFromUtf8(m->flags.strAt(flagIndex));
    return true;
}

bool ClsMailboxes::HasFlag(unsigned index, XString& flag)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "HasFlag");
    ImapMailbox* m = at(index);
    return m && m->hasFlag(flag.getUtf8());
}

bool ClsMailboxes::IsMarked(unsigned index)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "IsMarked");
    ImapMailbox* m = at(index);
    return m && m->hasFlag("\\Marked");
}

bool ClsMailboxes::HasInferiors(unsigned index)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "HasInferiors");
    ImapMailbox* m = at(index);
    return m && !m->hasFlag("\\Noinferiors");
}

bool ClsMailboxes::IsSelectable(unsigned index)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "IsSelectable");
    ImapMailbox* m = at(index);
    return m && !m->hasFlag("\\Noselect");
}

void ClsMailboxes::appendMailbox(ImapMailbox* mailbox)
{
    CritSecExitor lock(this);
    if (mailbox)
        m_mailboxes.appendObject(mailbox);
}

void ClsMailboxes::takeMailboxes(ClsMailboxes& other)
{
    if (&other == this)
        return;
    CritSecExitor lock(this);
    CritSecExitor lock2(&other);
    m_mailboxes.removeAllObjects();
    for (int i = 0; i < other.m_mailboxes.getSize(); ++i)
        m_mailboxes.appendObject(other.m_mailboxes.elementAt(i));
    other.m_mailboxes.removeAll();
}
