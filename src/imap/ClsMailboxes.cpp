// ClsMailboxes: the mailbox list of a LIST response.
#include "imap/ClsMailboxes.h"

#include <cstring>
#include <new>

#include "core/StringBuffer.h"
#include "core/VornCritSec.h"
#include "core/vnHelpers.h"
#include "frame/LogBase.h"

// Keeps the mailboxes of a response as NUL-ended strings packed in one byte block, with an int
// offset for the start of each record. appendMailbox writes a record and its offset together. The
// getters turn an index into a pointer to the name through record(), then walk the flags with
// nextString until the empty string. Such a pointer can go stale when the block changes, so the
// public getters hold the object's lock while they use one.
ImapMailbox* ImapMailbox::createNewObject() { return new (std::nothrow) ImapMailbox(); }

void ImapMailbox::addFlag(const char* flag)
{
    // An empty flag must stay out: once packed, it would read as the end of the record and hide
    // the flags behind it.
    if (flag && *flag && !flags.containsString(flag, true))
        flags.appendString(flag);
}

ClsMailboxes::ClsMailboxes()
{
    m_classCode = kClsCodeMailboxes;
}

ClsMailboxes::~ClsMailboxes() {}

ClsMailboxes* ClsMailboxes::createNewCls() { return new (std::nothrow) ClsMailboxes(); }

namespace {

// Steps over a string and its NUL: from INBOX at offset 0 the next string is at 5 + 1 = 6. Not to
// be called on the closing empty string, as what follows is another record or the end of the
// block.
inline const char* nextString(const char* p) { return p + std::strlen(p) + 1; }

}  // namespace

const char* ClsMailboxes::record(unsigned index) const
{
    // A negative index arrives here as a huge unsigned value, so this one test refuses it too.
    if (index >= (unsigned)m_starts.getSize())
        return nullptr;
    return reinterpret_cast<const char*>(m_records.getData2()) + m_starts.elementAt((int)index);
}

bool ClsMailboxes::recordHasFlag(unsigned index, const char* flag) const
{
    const char* r = record(index);
    if (!r || !flag)
        return false;
    // Starts behind the name, so a mailbox that is named like a flag does not match.
    for (const char* f = nextString(r); *f; f = nextString(f)) {
        if (vnStrICmp(f, flag) == 0)
            return true;
    }
    return false;
}

int ClsMailboxes::get_Count()
{
    return m_starts.getSize();
}

bool ClsMailboxes::GetName(unsigned index, XString& out)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "GetName");
    out.clear();
    const char* r = record(index);
    if (!r)
        return false;
    out.setFromUtf8(r);
    return true;
}

int ClsMailboxes::GetMailboxIndex(XString& name)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "GetMailboxIndex");
    StringBuffer wanted(name.getUtf8());
    for (int i = 0; i < m_starts.getSize(); ++i) {
        // The loop bound keeps the index valid, so record gives no null here. With duplicate names
        // the first one wins.
        if (wanted.equalsIgnoreCase(record((unsigned)i)))
            return i;
    }
    return -1;
}

bool ClsMailboxes::GetFlags(unsigned index, XString& out)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "GetFlags");
    out.clear();
    const char* r = record(index);
    if (!r)
        return false;
    StringBuffer all;
    for (const char* f = nextString(r); *f; f = nextString(f)) {
        if (all.getSize())
            all.appendChar(',');
        all.append(f);
    }
    out.setFromSbUtf8(all);
    return true;
}

int ClsMailboxes::GetNumFlags(unsigned index)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "GetNumFlags");
    const char* r = record(index);
    int n = 0;
    if (r) {
        for (const char* f = nextString(r); *f; f = nextString(f))
            ++n;
    }
    return n;
}

bool ClsMailboxes::GetNthFlag(unsigned index, int flagIndex, XString& out)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "GetNthFlag");
    const char* r = record(index);
    if (!r || flagIndex < 0)
        return false;
    int n = 0;
    // n moves in step with f. A flagIndex past the last flag runs off the loop, and out is then
    // left as it was.
    for (const char* f = nextString(r); *f; f = nextString(f), ++n) {
        if (n == flagIndex) {
            out.setFromUtf8(f);
            return true;
        }
    }
    return false;
}

bool ClsMailboxes::HasFlag(unsigned index, XString& flag)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "HasFlag");
    return recordHasFlag(index, flag.getUtf8());
}

bool ClsMailboxes::IsMarked(unsigned index)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "IsMarked");
    return recordHasFlag(index, "\\Marked");
}

bool ClsMailboxes::HasInferiors(unsigned index)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "HasInferiors");
    // recordHasFlag is also false for a bad index, so the record is tested first; otherwise a
    // missing mailbox would seem to allow children.
    return record(index) && !recordHasFlag(index, "\\Noinferiors");
}

bool ClsMailboxes::IsSelectable(unsigned index)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "IsSelectable");
    return record(index) && !recordHasFlag(index, "\\Noselect");
}

void ClsMailboxes::appendMailbox(ImapMailbox* mailbox)
{
    if (!mailbox)
        return;
    CritSecExitor lock(this);
    unsigned start = m_records.getSize();
    // A name is text: it ends at its first NUL, as getUtf8 gives it.
    const char* name = mailbox->name.getUtf8();
    // Offsets are stored as int, so no record may start past 0x7FFFFFFF.
    bool ok = start <= 0x7FFFFFFFu && m_records.append(name, (unsigned)std::strlen(name) + 1);
    for (int i = 0; ok && i < mailbox->flags.getSize(); ++i) {
        const StringBuffer* f = mailbox->flags.sbAt(i);
        if (f)
            ok = m_records.append(f->getString(), (unsigned)std::strlen(f->getString()) + 1);
    }
    // The extra NUL is the empty string that closes the record: INBOX with \Marked takes 6 + 8 + 1
    // = 15 bytes. The offset goes in last, so a record can be found only once it is complete.
    ok = ok && m_records.appendChar(0) && m_starts.append((int)start);
    // Cuts a half-written record off again, so the block ends where it did before the call.
    if (!ok)
        m_records.shorten(m_records.getSize() - start);
    delete mailbox;
}

void ClsMailboxes::takeMailboxes(ClsMailboxes& other)
{
    if (&other == this)
        return;
    CritSecExitor lock(this);
    CritSecExitor lock2(&other);
    m_records.takeData(other.m_records);
    // Offsets count from the start of the block, so they hold good after the block has changed
    // hands.
    m_starts.clear();
    m_starts.copyIntArray(other.m_starts);
    other.m_starts.clear();
}
