// The object behind the public MessageSet class: the message ids of one
// mailbox, sequence numbers or UIDs (HasUids), in insertion order, with the
// compact IMAP sequence-set text (1:5,7) the set-based commands carry.
#pragma once

#include "core/ExtIntArray.h"
#include "frame/ClsBase.h"

class ExtPtrArraySb;
class StringBuffer;
class XString;

class ClsMessageSet : public ClsBase {
public:
    // The widest range a compact text may expand to (a:b with b - a above
    // it is refused), which bounds what one text can allocate.
    static constexpr int kMaxRange = 500000;

    ClsMessageSet();
    ~ClsMessageSet() override;
    ClsMessageSet(const ClsMessageSet&) = delete;
    ClsMessageSet& operator=(const ClsMessageSet&) = delete;

    static ClsMessageSet* createNewCls();

    int get_Count();
    bool get_HasUids() const { return m_hasUids; }
    void put_HasUids(bool b) { m_hasUids = b; }
    // -1 for an index outside the set.
    int GetId(int index);
    bool ContainsId(int id);
    // Appended unless present.
    void InsertId(int id);
    // Every occurrence.
    void RemoveId(int id);
    bool ToCommaSeparatedStr(XString& out);
    bool ToCompactString(XString& out);
    bool FromCompactString(XString& text);
    bool Serialize(XString& out) { return ToCompactString(out); }
    bool Unserialize(XString& text) { return FromCompactString(text); }

    // Compact texts of at most maxIds ids each (below 1: one text).
    void ToStrings(int maxIds, ExtPtrArraySb& out);
    bool replaceSet(const ExtIntArray& ids, bool hasUids);
    ClsMessageSet* createSubset(int index, int count);
    const ExtIntArray& ids() const { return m_ids; }

    // The compact form of ids[begin, end) into out.
    static void compact(const ExtIntArray& ids, int begin, int end, StringBuffer& out);
    // Parses a compact text into ids (cleared first); false on a malformed
    // item, keeping what came before it.
    static bool parseCompact(const char* text, ExtIntArray& ids);

private:
    bool m_hasUids;
    ExtIntArray m_ids;
};
