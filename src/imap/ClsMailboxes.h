// The object behind the public Mailboxes class: the mailboxes of a LIST or
// LSUB response in order, each with its name and name attributes.
#pragma once

#include "core/DataBuffer.h"
#include "core/ExtIntArray.h"
#include "core/ExtPtrArraySb.h"
#include "core/VornObject.h"
#include "core/XString.h"
#include "frame/ClsBase.h"

// One mailbox as a LIST line is read; the list packs it when it is appended.
class ImapMailbox : public VornObject {
public:
    ImapMailbox() { flags.m_ownsObjects = true; }
    ~ImapMailbox() override {}
    static ImapMailbox* createNewObject();
    // Appends the attribute unless an equal one (ASCII case ignored) is there.
    void addFlag(const char* flag);
    bool hasFlag(const char* flag) const { return flags.containsString(flag, true); }

    XString name;
    ExtPtrArraySb flags;
};

class ClsMailboxes : public ClsBase {
public:
    ClsMailboxes();
    ~ClsMailboxes() override;
    ClsMailboxes(const ClsMailboxes&) = delete;
    ClsMailboxes& operator=(const ClsMailboxes&) = delete;

    static ClsMailboxes* createNewCls();

    int get_Count();
    bool GetName(unsigned index, XString& out);
    // -1 when no mailbox has the name (ASCII case ignored).
    int GetMailboxIndex(XString& name);
    // The attributes joined by ",".
    bool GetFlags(unsigned index, XString& out);
    int GetNumFlags(unsigned index);
    bool GetNthFlag(unsigned index, int flagIndex, XString& out);
    bool HasFlag(unsigned index, XString& flag);
    bool IsMarked(unsigned index);
    bool HasInferiors(unsigned index);
    bool IsSelectable(unsigned index);

    // Takes ownership: the mailbox is packed into the list and deleted.
    void appendMailbox(ImapMailbox* mailbox);
    // This list's mailboxes are replaced by the other's, which is left empty.
    void takeMailboxes(ClsMailboxes& other);

private:
    // A mailbox's record: its UTF-8 name, then each attribute, each ending in
    // a NUL, and an empty string after the last attribute. All records share
    // one block, so a list of many mailboxes costs about the bytes of its
    // names rather than a few objects per mailbox.
    const char* record(unsigned index) const;
    bool recordHasFlag(unsigned index, const char* flag) const;
    DataBuffer m_records;
    ExtIntArray m_starts;
};
