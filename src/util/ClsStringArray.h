// The ordered list of UTF-8 strings behind the public StringArray class, and
// the list in which many other components hand back lists of texts. Stored
// strings are normalised as they arrive (Trim, Crlf); with Unique on, a text
// already present is dropped, detected through a set of digest keys rather
// than by searching the list. The strings are packed in one block, and the
// set is built only once a lookup needs it, so a long list costs little more
// than its bytes.
#pragma once

#include "core/ExtPtrArraySb.h"
#include "core/StringConsumer.h"
#include "frame/ClsBase.h"
#include "util/PackedStrings.h"

class StringBuffer;
class StringSeen;
class XString;
class LogBase;

class ClsStringArray : public StringConsumer, public ClsBase {
public:
    // Bucket count of a duplicate set made without a size.
    static constexpr int kDefaultSeenBuckets = 521;

    ClsStringArray();
    ~ClsStringArray() override;

    ClsStringArray(const ClsStringArray&) = delete;
    ClsStringArray& operator=(const ClsStringArray&) = delete;

    // One reference, owned by the caller (release with deleteSelf); null when
    // memory is exhausted.
    static ClsStringArray* createNewCls();

    // ---- properties ----
    int get_Count();
    int get_Length();
    bool get_Unique() const { return m_unique; }
    // Only the flag: duplicates already stored stay.
    void put_Unique(bool b) { m_unique = b; }
    bool get_Trim() const { return m_trim; }
    bool get_Crlf() const { return m_crlf; }
    // A changed value normalises every stored string again.
    void put_Trim(bool b);
    void put_Crlf(bool b);

    // ---- internal adding (locked, no log) ----
    bool appendUtf8(const char* s);
    bool appendUtf8N(const char* s, unsigned n);
    bool appendAnsi(const char* s);
    bool appendPtrArray(ExtPtrArraySb& list);
    // Takes sb as it is: no normalisation, no uniqueness test, no key. From
    // then on no stored string is normalised again.
    bool appendMime(StringBuffer* sb);

    // ---- public adding and editing ----
    bool Append(XString& s);
    bool InsertAt(int index, XString& s);
    bool Prepend(XString& s);
    bool ReplaceAt(int index, XString& s);
    void SplitAndAppend(XString& text, XString& boundary);
    bool LoadFromText(XString& text);
    bool AppendSerialized(XString& text);
    void Union(ClsStringArray& other);
    void Subtract(ClsStringArray& other);

    // ---- reading ----
    // Into the stored string: valid only until the list changes.
    const char* getStringUtf8(int i);
    // The stored string itself, still owned by the array (a packed string
    // gets a StringBuffer of its own for this).
    StringBuffer* GetSb(int i);
    // Appends to out.
    bool getToSbUtf8(int i, StringBuffer& out);
    bool getString(int i, XString& out);
    bool lastString(XString& out);
    bool GetString(int i, XString& out);
    bool StrAt(int i, XString& out);
    bool LastString(XString& out);
    int GetStringLen(int i);
    bool Pop(XString& out);

    // ---- searching ----
    // A negative start searches from 0; -1 when absent.
    int findStrUtf8(const char* s, int start);
    int Find(XString& s, int start);
    // A case-significant pass, then an ASCII-case-insensitive one.
    int FindFirstMatch(XString& pattern, int start);
    bool containsUtf8(const char* s);
    bool Contains(XString& s);

    // ---- removing ----
    bool removeAt(int i);
    bool RemoveAt(int i);
    // Every equal string; true also when none matched.
    bool removeUtf8(const char* s);
    bool Remove(XString& s);
    bool clearSa();
    bool Clear();

    // ---- ordering ----
    // strcmp order of the UTF-8 bytes, which is code-point order.
    void Sort(bool ascending);

    // ---- text and files ----
    bool loadFromSbUtf8(const StringBuffer& text, LogBase& log);
    bool loadFromSbAnsi(const StringBuffer& text, LogBase& log);
    bool loadFromFileUtf8(const char* path, LogBase& log);
    bool LoadFromFile(XString& path);
    bool LoadFromFile2(XString& path, XString& charset);
    bool saveToText(XString& out, LogBase& log);
    bool SaveToText(XString& out);
    bool SaveToFile(XString& path);
    bool SaveToFile2(XString& path, XString& charset);
    bool saveToFile2(XString& path, XString& charset, LogBase& log);
    bool SaveNthToFile(int i, XString& path);
    bool Serialize(XString& out);
    bool appendSerializedSb(const StringBuffer& text, LogBase& log);

    // ---- further internal operations ----
    // The first stored string that occurs inside text.
    bool findSubstring(const StringBuffer& text, bool caseSensitive, StringBuffer& out);
    void toDelimitedString(const char* delim, XString& out);

    // Makes the duplicate set when there is none, with at least 521 buckets.
    bool checkCreateSeen(int numBuckets);
    // Bucket count of the current duplicate set, 0 when there is none (the
    // set counts as made from the first add on, even before a lookup has
    // needed its keys).
    int seenBucketCount() const { return m_seenBuckets; }

private:
    // Trim, then the line-end form; nothing but releasing spare capacity
    // once the mime flag is set.
    void prepareString(StringBuffer& sb) const;
    // The normalised form of n bytes: s itself when normalising changes
    // nothing, else scratch's text.
    void normalise(const char*& s, unsigned& n, StringBuffer& scratch) const;
    // Adds n normalised bytes; index < 0 appends.
    bool addPrepared(int index, const char* s, unsigned n);
    // Copies, normalises and adds n bytes; index < 0 appends.
    bool addCopy(int index, const char* s, unsigned n);
    // The duplicate set with the keys of every normalised string, built now
    // when only its size was fixed; null when there is none or memory fails.
    StringSeen* liveSeen();
    // Removes the string at i, keeping the set in step.
    bool removeAtNoLock(int i);
    // Forgets the key of n bytes unless another stored string has them.
    void forgetKey(const char* s, unsigned n);
    // Rebuilds the set from the stored strings (after re-normalisation).
    void rebuildSeen();
    void updateStrings();
    void deleteSeen();
    // The string as saveToText writes it, without changing the stored one.
    void textForSave(int i, StringBuffer& out) const;

    bool m_mime;
    bool m_unique;
    bool m_trim;
    bool m_crlf;
    PackedStrings m_strings;
    // Built lazily; m_seenBuckets > 0 means the set counts as present.
    StringSeen* m_seen;
    int m_seenBuckets;
};
