/*
 * Keeps an ordered list of UTF-8 strings with optional trimming, line-end conversion and
 * uniqueness, and moves it to and from text, files and a base64 form. Added text flows through
 * addCopy, which normalises it, and addPrepared, which checks for duplicates and inserts; only
 * appendMime goes round both. Beside the list stands a set of keys for fast lookup: m_seenBuckets
 * holds its intended size and m_seen the set itself, built by liveSeen when first needed. Code
 * that changes m_strings has to keep a built set in step. Once m_mime is set, texts are stored
 * untouched and lookups scan the list.
 */
#include "util/ClsStringArray.h"

#include <cstring>
#include <new>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "core/StringSeen.h"
#include "core/VornCritSec.h"
#include "core/XString.h"
#include "core/vnHelpers.h"
#include "encoding/ContentCoding.h"
#include "encoding/EncodingConvert.h"
#include "encoding/vnCharset.h"
#include "frame/LogBase.h"
#include "io/DirAutoCreate.h"
#include "io/FileSys.h"
#include "io/VornHandle.h"

namespace {

constexpr int kCpUtf8 = 65001;
constexpr int kCpUtf16Le = 1200;
constexpr int kCpUtf16Be = 1201;

// Loading this many lines into an empty list sizes the set to the load.
constexpr unsigned kLargeLoad = 522;
// Added to the line count of a large load: 1000 lines give a set of 1100 buckets.
constexpr int kLargeLoadExtraBuckets = 100;

inline bool isWhiteByte(unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Opens a method's context (clearing the log) without an outcome line, for
// the methods whose result is a value rather than a success flag.
class ValueMethodFrame {
public:
    ValueMethodFrame(ClsBase* obj, const char* name) : m_lock(obj), m_ctx(obj, name) {}

private:
    // Declared before the context, so it is taken first and released last: the context opens and
    // closes under the lock.
    CritSecExitor m_lock;
    LogContextExitor m_ctx;
};

}  // namespace

ClsStringArray::ClsStringArray()
    : m_mime(false), m_unique(false), m_trim(false), m_crlf(true), m_seen(nullptr), m_seenBuckets(0)
{
    m_classCode = kClsCodeStringArray;
}

ClsStringArray::~ClsStringArray()
{
    CritSecExitor lock(this);
    m_strings.clear();
    deleteSeen();
}

ClsStringArray* ClsStringArray::createNewCls()
{
    return new (std::nothrow) ClsStringArray();
}

// ---- properties ----

int ClsStringArray::get_Count()
{
    CritSecExitor lock(this);
    return m_strings.count();
}

int ClsStringArray::get_Length() { return get_Count(); }

void ClsStringArray::put_Trim(bool b)
{
    CritSecExitor lock(this);
    // An unchanged setting skips rewriting the whole list. Turning trimming off does not bring
    // back white space already removed from the stored strings.
    if (b == m_trim)
        return;
    m_trim = b;
    updateStrings();
}

void ClsStringArray::put_Crlf(bool b)
{
    CritSecExitor lock(this);
    if (b == m_crlf)
        return;
    m_crlf = b;
    updateStrings();
}

// ---- normalisation and the duplicate set ----

void ClsStringArray::prepareString(StringBuffer& sb) const
{
    // Message texts must keep their bytes as they came, so with m_mime set only the spare memory
    // is given up.
    if (!m_mime) {
        if (m_trim)
            sb.trim2();
        if (m_crlf)
            sb.toCRLF();
        else
            sb.toLF();
    }
    sb.minimizeMemoryUsage();
}

// Both s and n are in and out: on return they describe either the caller's own bytes or the new
// text in scratch. The caller must therefore keep scratch alive and unchanged for as long as it
// uses s.
void ClsStringArray::normalise(const char*& s, unsigned& n, StringBuffer& scratch) const
{
    if (m_mime)
        return;
    // Most strings (a UIDL, a file name) have no line end and no white ends:
    // they are stored as they came, without a copy.
    bool hasCr = n && std::memchr(s, '\r', n);
    // A bare LF matters only when CRLF is wanted. In LF mode "a\nb" is already in its final form
    // and is stored without a copy, whereas in CRLF mode it goes through prepareString.
    bool hasLf = m_crlf && n && std::memchr(s, '\n', n);
    bool whiteEnd = m_trim && n && (isWhiteByte((unsigned char)s[0]) || isWhiteByte((unsigned char)s[n - 1]));
    if (!hasCr && !hasLf && !whiteEnd)
        return;
    scratch.clear();
    scratch.appendN(s, n);
    prepareString(scratch);
    s = scratch.getString();
    n = scratch.getSize();
}

// Resets the size as well as the set. Until an add or checkCreateSeen gives a size again, liveSeen
// returns null and containsUtf8 scans the list.
void ClsStringArray::deleteSeen()
{
    if (m_seen)
        VornObject::deleteObject(m_seen);
    m_seen = nullptr;
    m_seenBuckets = 0;
}

// Only records a size; the set itself is made later by liveSeen. The first size wins, and a
// request below kDefaultSeenBuckets is raised to that value.
bool ClsStringArray::checkCreateSeen(int numBuckets)
{
    CritSecExitor lock(this);
    if (m_seenBuckets)
        return true;
    m_seenBuckets = numBuckets < kDefaultSeenBuckets ? kDefaultSeenBuckets : numBuckets;
    return true;
}

// Returns the set, building it from the stored strings if a size is recorded but no set exists
// yet. Null means that no size is recorded or that memory ran out, so callers need another way to
// answer or have to fail.
StringSeen* ClsStringArray::liveSeen()
{
    if (m_seen || !m_seenBuckets)
        return m_seen;
    StringSeen* fresh = StringSeen::createNewObject(m_seenBuckets);
    if (!fresh)
        return nullptr;
    // Whole message texts never have a key.
    StringBuffer key;
    int count = m_strings.count();
    for (int i = 0; i < count; ++i) {
        if (m_strings.isMime(i))
            continue;
        key.clear();
        key.appendN(m_strings.text(i), m_strings.length(i));
        fresh->addSeen(key);
    }
    // Published only once filled, so m_seen is never left pointing to a half-built set.
    m_seen = fresh;
    return m_seen;
}

void ClsStringArray::rebuildSeen()
{
    // A set not built yet gets the new keys when it is.
    if (!m_seen)
        return;
    // liveSeen builds only while m_seen is null, so the old set is put aside first. It is freed
    // once a new one exists and put back if none could be made.
    StringSeen* old = m_seen;
    m_seen = nullptr;
    if (liveSeen())
        VornObject::deleteObject(old);
    else
        m_seen = old;
}

// Must run after the string has left the list, or the scan would find the string itself and keep
// its key. The key goes only when no equal string remains: taking one "a" out of "a", "b", "a"
// leaves the key for the other.
void ClsStringArray::forgetKey(const char* s, unsigned n)
{
    if (!m_seen)
        return;
    int count = m_strings.count();
    for (int i = 0; i < count; ++i) {
        if (m_strings.length(i) == n && std::strcmp(m_strings.text(i), s) == 0)
            return;
    }
    StringBuffer key;
    key.appendN(s, n);
    m_seen->removeSeen(key);
}

// Applies the current trim and line-end settings to strings already stored. Strings that become
// equal this way both stay; nothing is removed here, even when m_unique is set.
void ClsStringArray::updateStrings()
{
    // Once whole message texts are stored nothing is normalised again.
    if (m_mime)
        return;
    StringBuffer scratch;
    int count = m_strings.count();
    for (int i = 0; i < count; ++i) {
        // A boxed string has a StringBuffer of its own and is edited in place; the others have to
        // be replaced through the list.
        if (m_strings.isBoxed(i)) {
            prepareString(*m_strings.box(i));
            continue;
        }
        const char* s = m_strings.text(i);
        unsigned n = m_strings.length(i);
        // normalise moves s to scratch only when it had to rewrite the text, so an unchanged
        // pointer means the slot can be left alone.
        const char* before = s;
        normalise(s, n, scratch);
        if (s != before)
            m_strings.replace(i, s, n);
    }
    // The keys are the normalised texts, so the old ones may no longer match what is stored.
    rebuildSeen();
}

// Inserts text that is already normalised, with index -1 for the end. With m_unique set a
// duplicate returns true without being inserted, so true does not mean that the count grew.
bool ClsStringArray::addPrepared(int index, const char* s, unsigned n)
{
    // The set counts as made from the first add; its keys are computed only
    // once something looks one up.
    if (!m_seenBuckets)
        m_seenBuckets = kDefaultSeenBuckets;
    // Uniqueness needs a set and builds one if necessary. Without it an existing set is kept in
    // step, but none is built just for an add.
    StringSeen* seen = m_unique ? liveSeen() : m_seen;
    // With no set the text cannot be checked, so the add fails rather than risk a duplicate.
    if (m_unique && !seen)
        return false;
    bool keyAdded = false;
    StringBuffer key;
    if (seen) {
        if (!key.appendN(s, n))
            return false;
        if (m_unique && seen->alreadySeen(key))
            return true;
        keyAdded = seen->addSeen(key);
        // addSeen also returns false for a key already there, which is normal for a repeated text
        // in a list that allows duplicates. It is a failure only if the key is still missing
        // afterwards.
        if (!keyAdded && !seen->alreadySeen(key))
            return false;
    }
    if (!m_strings.insert(index, s, n)) {
        // Takes back only a key added by this call. A key that was there before still belongs to
        // an equal string in the list.
        if (keyAdded)
            seen->removeSeen(key);
        return false;
    }
    return true;
}

bool ClsStringArray::addCopy(int index, const char* s, unsigned n)
{
    if (!s)
        return false;
    // May hold the bytes that s points to after normalise, so it has to live until addPrepared is
    // done.
    StringBuffer scratch;
    normalise(s, n, scratch);
    return addPrepared(index, s, n);
}

// ---- internal adding ----

bool ClsStringArray::appendUtf8(const char* s)
{
    if (!s)
        return false;
    CritSecExitor lock(this);
    return addCopy(-1, s, (unsigned)std::strlen(s));
}

bool ClsStringArray::appendUtf8N(const char* s, unsigned n)
{
    if (!s)
        return false;
    CritSecExitor lock(this);
    return addCopy(-1, s, n);
}

bool ClsStringArray::appendAnsi(const char* s)
{
    if (!s)
        return false;
    // The conversion touches no member, so the lock is taken only afterwards for the add.
    XString x;
    if (!x.setFromAnsi(s))
        return false;
    const StringBuffer& u = x.getUtf8Sb();
    CritSecExitor lock(this);
    return addCopy(-1, u.getString(), u.getSize());
}

bool ClsStringArray::appendPtrArray(ExtPtrArraySb& list)
{
    CritSecExitor lock(this);
    int count = list.getSize();
    for (int i = 0; i < count; ++i) {
        StringBuffer* sb = list.sbAt(i);
        if (sb)
            addCopy(-1, sb->getString(), sb->getSize());
    }
    return true;
}

bool ClsStringArray::appendMime(StringBuffer* sb)
{
    if (!sb)
        return false;
    CritSecExitor lock(this);
    // The flag covers the whole list, not just this text: strings added later by other methods are
    // no longer normalised either.
    m_mime = true;
    sb->minimizeMemoryUsage();
    // The buffer itself is handed to the list instead of being copied. No key is added and
    // m_unique is not consulted.
    return m_strings.adoptSb(-1, sb, true);
}

// ---- public adding and editing ----

bool ClsStringArray::Append(XString& s)
{
    return runMethod("Append", [&](LogBase&) {
        const StringBuffer& u = s.getUtf8Sb();
        return addCopy(-1, u.getString(), u.getSize());
    });
}

bool ClsStringArray::InsertAt(int index, XString& s)
{
    return runMethod("InsertAt", [&](LogBase&) {
        const StringBuffer& u = s.getUtf8Sb();
        // An index outside the list means append. With three strings, 3, 7 and -1 all add at the
        // end, while 2 is passed on as it is.
        int at = (index < 0 || index >= m_strings.count()) ? -1 : index;
        return addCopy(at, u.getString(), u.getSize());
    });
}

bool ClsStringArray::Prepend(XString& s)
{
    return runMethod("Prepend", [&](LogBase&) {
        const StringBuffer& u = s.getUtf8Sb();
        return addCopy(0, u.getString(), u.getSize());
    });
}

bool ClsStringArray::ReplaceAt(int index, XString& s)
{
    return runMethod("ReplaceAt", [&](LogBase&) {
        // An index outside the list turns the call into an append, where m_unique does apply.
        if (index < 0 || index >= m_strings.count()) {
            const StringBuffer& u = s.getUtf8Sb();
            return addCopy(-1, u.getString(), u.getSize());
        }
        const char* text = s.getUtf8();
        unsigned n = (unsigned)std::strlen(text);
        StringBuffer scratch;
        normalise(text, n, scratch);
        // Copied before the slot is overwritten, because forgetKey needs the old text afterwards.
        StringBuffer old;
        if (!old.appendN(m_strings.text(index), m_strings.length(index)))
            return false;
        // No uniqueness test here: the slot keeps its place whatever the text.
        if (!m_strings.replace(index, text, n))
            return false;
        if (m_seen && !m_mime) {
            // The slot already holds the new text here, so the scan in forgetKey sees the list as
            // it now is. If old and new are equal, it finds the slot and the key stays.
            forgetKey(old.getString(), old.getSize());
            StringBuffer key;
            key.appendN(m_strings.text(index), m_strings.length(index));
            m_seen->addSeen(key);
        }
        return true;
    });
}

void ClsStringArray::SplitAndAppend(XString& text, XString& boundary)
{
    runMethod("SplitAndAppend", [&](LogBase&) {
        const StringBuffer& t = text.getUtf8Sb();
        const StringBuffer& b = boundary.getUtf8Sb();
        // Without a boundary there is nothing to split at: the whole text is
        // the one piece.
        if (b.getSize() == 0) {
            if (t.getSize() == 0)
                return true;
            return addCopy(-1, t.getString(), (unsigned)std::strlen(t.getString()));
        }
        ExtPtrArraySb pieces;
        // Frees the pieces on the early return in the loop as well.
        pieces.m_ownsObjects = true;
        // The pieces that were produced are added whatever ok says; it only decides the outcome
        // reported at the end.
        bool ok = t.splitUsingBoundary(b, pieces, 0);
        int count = pieces.getSize();
        for (int i = 0; i < count; ++i) {
            StringBuffer* sb = pieces.sbAt(i);
            if (!sb)
                continue;
            if (!addCopy(-1, sb->getString(), (unsigned)std::strlen(sb->getString())))
                return false;
        }
        return ok;
    });
}

bool ClsStringArray::LoadFromText(XString& text)
{
    return runMethod("LoadFromText", [&](LogBase& log) { return loadFromSbUtf8(text.getUtf8Sb(), log); });
}

bool ClsStringArray::AppendSerialized(XString& text)
{
    runMethod("AppendSerialized", [&](LogBase& log) {
        appendSerializedSb(text.getUtf8Sb(), log);
        return true;
    });
    return true;
}

void ClsStringArray::Union(ClsStringArray& other)
{
    runMethod("Union", [&](LogBase& log) {
        if (!other.isValidCls()) {
            log.LogError("Invalid Vorn object arg.");
            return false;
        }
        CritSecExitor otherLock(&other);
        // Read once, before anything is added. When the list is united with itself, a count read
        // anew in each round could keep growing along with the loop.
        int count = other.m_strings.count();
        StringBuffer copy;
        for (int i = 0; i < count; ++i) {
            // A copy first: uniting with itself appends into the same list.
            copy.clear();
            if (!copy.append(other.m_strings.text(i)))
                return false;
            addCopy(-1, copy.getString(), copy.getSize());
        }
        return true;
    });
}

void ClsStringArray::Subtract(ClsStringArray& other)
{
    runMethod("Subtract", [&](LogBase& log) {
        if (!other.isValidCls()) {
            log.LogError("Invalid Vorn object arg.");
            return false;
        }
        CritSecExitor otherLock(&other);
        // Taken apart from the loop below, which would otherwise remove strings from the very list
        // it is stepping through.
        if (&other == this) {
            // Every string occurs in the list itself.
            m_strings.clear();
            deleteSeen();
            return true;
        }
        // The set misses the keys of whole message texts, so it can only
        // rule a text out while none is stored.
        StringSeen* seen = m_mime ? nullptr : liveSeen();
        StringBuffer key;
        int count = other.m_strings.count();
        for (int i = 0; i < count; ++i) {
            // A key that is absent spares a pass over the whole list. removeUtf8 also drops the
            // key, so a text that occurs twice in the other list is removed once and skipped the
            // second time.
            if (seen) {
                key.clear();
                key.appendN(other.m_strings.text(i), other.m_strings.length(i));
                if (!seen->alreadySeen(key))
                    continue;
            }
            removeUtf8(other.m_strings.text(i));
        }
        return true;
    });
}

// ---- reading ----

const char* ClsStringArray::getStringUtf8(int i)
{
    // The lock ends with the return, so the pointer must not be used after another call may have
    // changed the list.
    CritSecExitor lock(this);
    return m_strings.text(i);
}

// A text changed through this pointer does not update the duplicate set; its key stays that of the
// old text.
StringBuffer* ClsStringArray::GetSb(int i)
{
    CritSecExitor lock(this);
    return m_strings.box(i);
}

// Appends to out without clearing it, unlike getString.
bool ClsStringArray::getToSbUtf8(int i, StringBuffer& out)
{
    CritSecExitor lock(this);
    const char* t = m_strings.text(i);
    if (!t)
        return false;
    return out.appendN(t, m_strings.length(i));
}

bool ClsStringArray::getString(int i, XString& out)
{
    CritSecExitor lock(this);
    out.clear();
    const char* t = m_strings.text(i);
    if (!t)
        return false;
    unsigned n = m_strings.length(i);
    if (n && !*t) {
        // Bytes after a leading NUL are kept, which the counted form drops.
        StringBuffer whole;
        return whole.appendN(t, n) && out.setFromSbUtf8(whole);
    }
    return out.setFromUtf8N(t, n);
}

bool ClsStringArray::lastString(XString& out)
{
    CritSecExitor lock(this);
    // For an empty list the index is -1, which getString answers with false and an empty out.
    return getString(m_strings.count() - 1, out);
}

bool ClsStringArray::GetString(int i, XString& out)
{
    return runMethod("GetString", [&](LogBase&) { return getString(i, out); });
}

bool ClsStringArray::StrAt(int i, XString& out)
{
    return runMethod("StrAt", [&](LogBase&) { return getString(i, out); });
}

bool ClsStringArray::LastString(XString& out)
{
    return runMethod("LastString", [&](LogBase&) { return lastString(out); });
}

int ClsStringArray::GetStringLen(int i)
{
    CritSecExitor lock(this);
    return (int)m_strings.length(i);
}

bool ClsStringArray::Pop(XString& out)
{
    return runMethod("Pop", [&](LogBase&) {
        out.clear();
        int n = m_strings.count();
        if (n <= 0)
            return false;
        // The string is copied out before it is removed, so if the copy fails it is still in the
        // list.
        if (!getString(n - 1, out))
            return false;
        removeAtNoLock(n - 1);
        return true;
    });
}

// ---- searching ----

int ClsStringArray::findStrUtf8(const char* s, int start)
{
    if (!s)
        return -1;
    CritSecExitor lock(this);
    int count = m_strings.count();
    // A negative start counts as 0, and a start past the end finds nothing and gives -1.
    for (int i = start < 0 ? 0 : start; i < count; ++i) {
        if (std::strcmp(m_strings.text(i), s) == 0)
            return i;
    }
    return -1;
}

int ClsStringArray::Find(XString& s, int start)
{
    ValueMethodFrame frame(this, "FindStr");
    return findStrUtf8(s.getUtf8(), start);
}

int ClsStringArray::FindFirstMatch(XString& pattern, int start)
{
    ValueMethodFrame frame(this, "FindFirstMatch");
    const char* pat = pattern.getUtf8();
    int count = m_strings.count();
    int from = start < 0 ? 0 : start;
    // The first pass respects case over the whole range, and only then does a second one ignore
    // it. For the pattern "abc" in "ABC", "abc" the result is 1, not 0, though the earlier string
    // would match without case.
    for (int pass = 0; pass < 2; ++pass) {
        bool caseSensitive = pass == 0;
        for (int i = from; i < count; ++i) {
            if (wildcardMatch(m_strings.text(i), pat, caseSensitive))
                return i;
        }
    }
    return -1;
}

bool ClsStringArray::containsUtf8(const char* s)
{
    if (!s)
        return false;
    CritSecExitor lock(this);
    // Whole message texts have no key, so the set answers only without them.
    if (m_seenBuckets && !m_mime) {
        // The first lookup pays for building the set. If it cannot be built, the scan below gives
        // the answer instead.
        if (StringSeen* seen = liveSeen())
            return seen->alreadySeenStr(s);
    }
    return findStrUtf8(s, 0) >= 0;
}

bool ClsStringArray::Contains(XString& s)
{
    ValueMethodFrame frame(this, "Contains");
    return containsUtf8(s.getUtf8());
}

// ---- removing ----

bool ClsStringArray::removeAtNoLock(int i)
{
    if (i < 0 || i >= m_strings.count())
        return false;
    // The text is needed after its slot is gone, since forgetKey must look at the list without it.
    // With no set built the copy is skipped.
    StringBuffer text;
    if (m_seen)
        text.appendN(m_strings.text(i), m_strings.length(i));
    m_strings.removeAt(i);
    if (m_seen)
        forgetKey(text.getString(), text.getSize());
    return true;
}

bool ClsStringArray::removeAt(int i)
{
    CritSecExitor lock(this);
    return removeAtNoLock(i);
}

bool ClsStringArray::RemoveAt(int i)
{
    ValueMethodFrame frame(this, "RemoveAt");
    return removeAt(i);
}

bool ClsStringArray::removeUtf8(const char* s)
{
    if (!s)
        return false;
    CritSecExitor lock(this);
    // Takes out all equal strings at once, so the key can go without the scan that forgetKey
    // makes. The method returns true for a non-null text whether or not it was found.
    m_strings.removeEqual(s);
    if (m_seen)
        m_seen->removeSeen(StringBuffer(s));
    return true;
}

bool ClsStringArray::Remove(XString& s)
{
    return runMethod("Remove", [&](LogBase&) { return removeUtf8(s.getUtf8()); });
}

bool ClsStringArray::clearSa()
{
    CritSecExitor lock(this);
    m_strings.clear();
    deleteSeen();
    return true;
}

bool ClsStringArray::Clear()
{
    return runMethod("Clear", [&](LogBase&) { return clearSa(); });
}

// ---- ordering ----

void ClsStringArray::Sort(bool ascending)
{
    runMethod("Sort", [&](LogBase&) {
        // Keys do not depend on position, so the set stays valid.
        m_strings.sort(ascending);
        return true;
    });
}

// ---- text and files ----

bool ClsStringArray::loadFromSbUtf8(const StringBuffer& text, LogBase&)
{
    CritSecExitor lock(this);
    // The text is read where it is: every CR goes, and one LF ending the
    // text (after its CRs) ends the last line rather than starting another.
    const char* p = text.getString();
    // For "a\r\nb\r\n" last stops behind the final LF and end moves in front of it, leaving "a"
    // and "b" with no empty string after them. A lone "\n" adds nothing, but "\n\n" adds two empty
    // strings.
    const char* end = p + text.getSize();
    const char* last = end;
    while (last > p && last[-1] == '\r')
        --last;
    if (last == p)
        return true;
    if (last[-1] == '\n')
        end = last - 1;
    const char* firstByte = p;
    while (firstByte < end && *firstByte == '\r')
        ++firstByte;
    // Only CRs before that LF: the text is empty.
    if (firstByte == end && std::memchr(p, '\n', (size_t)(end - p)) == nullptr)
        return true;

    // Lines are one more than the LFs left in the range: "a\nb\nc" has two LFs and three pieces.
    unsigned lfs = 0;
    for (const char* q = p; (q = static_cast<const char*>(std::memchr(q, '\n', (size_t)(end - q)))) != nullptr; ++q)
        ++lfs;
    unsigned long long pieces = (unsigned long long)lfs + 1;
    // Only an empty list gets a new size, so no existing set is thrown away while strings are
    // stored. The upper limit keeps the bucket count within an int.
    if (m_strings.count() == 0 && pieces >= kLargeLoad && pieces < 0x7FFFFFFFull - kLargeLoadExtraBuckets) {
        deleteSeen();
        m_seenBuckets = (int)pieces + kLargeLoadExtraBuckets;
    }
    // One growth for the whole load (a line may still grow by its line ends).
    if (pieces < 0x7FFFFFFFull)
        m_strings.reserve((unsigned)pieces, (size_t)(end - p) + (size_t)pieces);

    StringBuffer piece;
    // The test includes p == end, because a line may be empty at the very end. For "a\n\n" the
    // range is "a\n": the first round adds "a", the second starts at end and adds "".
    while (p <= end) {
        const char* lf = static_cast<const char*>(std::memchr(p, '\n', (size_t)(end - p)));
        const char* stop = lf ? lf : end;
        const char* s = p;
        unsigned n = (unsigned)(stop - p);
        // Only a line with a CR in it is copied; the others are added straight from the source
        // text.
        if (n && std::memchr(s, '\r', n)) {
            piece.clear();
            if (!piece.appendN(s, n))
                return false;
            piece.removeCharOccurances('\r');
            s = piece.getString();
            n = piece.getSize();
        }
        if (!addCopy(-1, s, n))
            return false;
        if (!lf)
            break;
        p = lf + 1;
    }
    return true;
}

bool ClsStringArray::loadFromSbAnsi(const StringBuffer& text, LogBase& log)
{
    // The caller's text is const, and both the CR removal and the conversion work in place.
    StringBuffer copy;
    if (!copy.append(text))
        return false;
    copy.removeCharOccurances('\r');
    copy.cvAnsiToUtf8(log);
    return loadFromSbUtf8(copy, log);
}

bool ClsStringArray::loadFromFileUtf8(const char* path, LogBase& log)
{
    if (!path)
        return false;
    DataBuffer raw;
    if (!raw.loadFileUtf8(path, &log))
        return false;
    const unsigned char* f = raw.getData2();
    unsigned n = raw.getSize();

    // A file that declares its encoding with a byte-order mark is already
    // Unicode; only an unmarked file is text in the ANSI code page.
    if (n >= 2 && ((f[0] == 0xFF && f[1] == 0xFE) || (f[0] == 0xFE && f[1] == 0xFF))) {
        // The mark bytes FF FE stand for little-endian UTF-16 and FE FF for big-endian.
        int cp = f[0] == 0xFF ? kCpUtf16Le : kCpUtf16Be;
        EncodingConvert conv;
        DataBuffer utf8;
        // Starts behind the two mark bytes, which would otherwise become part of the first string.
        conv.EncConvert(cp, kCpUtf8, f + 2, n - 2, utf8, log);
        StringBuffer text;
        if (!text.append(utf8))
            return false;
        return loadFromSbUtf8(text, log);
    }
    StringBuffer text;
    // The three-byte UTF-8 mark is left out in the same way, and the rest needs no conversion.
    if (n >= 3 && f[0] == 0xEF && f[1] == 0xBB && f[2] == 0xBF) {
        if (!text.appendN(reinterpret_cast<const char*>(f + 3), n - 3))
            return false;
        return loadFromSbUtf8(text, log);
    }
    if (!text.append(raw))
        return false;
    return loadFromSbAnsi(text, log);
}

bool ClsStringArray::LoadFromFile(XString& path)
{
    return runMethod("LoadFromFile", [&](LogBase& log) {
        log.LogDataX("path", path);
        return loadFromFileUtf8(path.getUtf8(), log);
    });
}

bool ClsStringArray::LoadFromFile2(XString& path, XString& charset)
{
    return runMethod("LoadFromFile2", [&](LogBase& log) {
        log.LogDataX("path", path);
        log.LogDataX("charset", charset);
        XString text;
        // Here the caller names the charset and readFile does the decoding, so the mark tests of
        // loadFromFileUtf8 are not used.
        if (!text.readFile(path, charset, &log))
            return false;
        return loadFromSbUtf8(text.getUtf8Sb(), log);
    });
}

// Stored strings are normally in final form already, but one changed through GetSb may not be, so
// the settings are applied once more to the copy. With m_mime set the bytes go out as stored.
void ClsStringArray::textForSave(int i, StringBuffer& out) const
{
    out.clear();
    out.appendN(m_strings.text(i), m_strings.length(i));
    prepareString(out);
}

bool ClsStringArray::saveToText(XString& out, LogBase&)
{
    CritSecExitor lock(this);
    out.clear();
    StringBuffer& joined = out.getUtf8Sb_rw();
    const char* eol = m_crlf ? "\r\n" : "\n";
    int count = m_strings.count();
    StringBuffer line;
    for (int i = 0; i < count; ++i) {
        // Worked on a copy: saving must leave the stored strings as they are.
        textForSave(i, line);
        // A string that ends in line ends of its own would otherwise give blank lines: "a\r\n" is
        // written as "a" and one line end.
        line.trimTrailingCRLFs();
        if (!joined.append(line) || !joined.append(eol))
            return false;
    }
    // Takes off the line end after the last string, so "a" and "b" give "a\r\nb" in CRLF mode.
    joined.trim2();
    return true;
}

bool ClsStringArray::SaveToText(XString& out)
{
    return runMethod("SaveToText", [&](LogBase& log) {
        saveToText(out, log);
        return true;
    });
}

bool ClsStringArray::SaveToFile(XString& path)
{
    return runMethod("SaveToFile", [&](LogBase& log) {
        StringBuffer dir;
        // Must come before the open, which needs the target directory to exist.
        if (!DirAutoCreate::ensureFileUtf8(path.getUtf8(), dir, log))
            return false;
        VornHandle h;
        int err = 0;
        if (!FileSys::OpenForWrite3(h, 0, path, err, &log))
            return false;
        const char* eol = m_crlf ? "\r\n" : "\n";
        unsigned eolLen = m_crlf ? 2 : 1;
        int count = m_strings.count();
        StringBuffer line;
        for (int i = 0; i < count; ++i) {
            textForSave(i, line);
            // An empty string writes just its line end. Unlike saveToText, this keeps a string's
            // own trailing line ends and ends the last line too: "a" and "b" give "a\r\nb\r\n" in
            // CRLF mode.
            if ((line.getSize() && !FileSys::writeToOpenFile(h, line.getString(), line.getSize(), &log)) ||
                !FileSys::writeToOpenFile(h, eol, eolLen, &log)) {
                log.LogError("Failed to write string entry.");
                return false;
            }
        }
        h.closeHandle();
        return true;
    });
}

bool ClsStringArray::saveToFile2(XString& path, XString& charset, LogBase& log)
{
    LogContextExitor ctx(log, "saveToFile2");
    XString text;
    // The text comes from saveToText, so the file has no line end after the last string, unlike
    // one written by SaveToFile.
    saveToText(text, log);
    // "ansi" is the ANSI code page without a mark; any other name has its
    // charset's mark, and an unknown one leaves code page 0, which gives
    // marked UTF-8. A charset that lacks a character writes nothing.
    bool ansi = charset.equalsIgnoreCaseUsAscii("ansi");
    _vnCharset cs;
    cs.setByName(charset.getUtf8());
    DataBuffer bytes;
    // The whole text is converted before the file is touched, so a failed conversion leaves an
    // existing file as it was.
    if (!text.getConvertedExact(cs, !ansi, bytes, log))
        return false;
    return FileSys::writeFileUtf8(path.getUtf8(), bytes, &log);
}

bool ClsStringArray::SaveToFile2(XString& path, XString& charset)
{
    return runMethod("SaveToFile2", [&](LogBase& log) { return saveToFile2(path, charset, log); });
}

bool ClsStringArray::SaveNthToFile(int i, XString& path)
{
    return runMethod("SaveNthToFile", [&](LogBase& log) {
        // A null text is how the list reports a bad index. Otherwise the stored bytes are written
        // exactly, with no line end added.
        const char* t = m_strings.text(i);
        if (!t) {
            log.LogError("Index out of range.");
            log.LogDataLong("index", i);
            return false;
        }
        return FileSys::writeFileX(path, t, m_strings.length(i), &log);
    });
}

bool ClsStringArray::Serialize(XString& out)
{
    return runMethod("Serialize", [&](LogBase&) {
        out.clear();
        StringBuffer& text = out.getUtf8Sb_rw();
        ContentCoding coder;
        StringBuffer field;
        int count = m_strings.count();
        for (int i = 0; i < count; ++i) {
            // The comma does not occur in base64, so it can separate the fields without escaping.
            // The strings "a", "", "b" become "YQ==,,Yg==", where the empty field keeps the place
            // of the empty string.
            if (i && !text.appendChar(','))
                return false;
            unsigned n = m_strings.length(i);
            if (n == 0)
                continue;
            field.clear();
            if (!coder.encodeBase64(m_strings.text(i), n, field))
                return false;
            field.trim2();
            if (!text.append(field))
                return false;
        }
        return true;
    });
}

bool ClsStringArray::appendSerializedSb(const StringBuffer& text, LogBase&)
{
    CritSecExitor lock(this);
    const char* p = text.getString();
    unsigned len = text.getSize();
    // An empty text adds nothing, whereas a single comma adds two empty strings.
    if (len == 0)
        return true;
    const char* end = p + len;
    DataBuffer bytes;
    // Running up to p == end counts the field after a final comma: "YQ==," gives "a" and an empty
    // string.
    while (p <= end) {
        const char* comma = static_cast<const char*>(std::memchr(p, ',', (size_t)(end - p)));
        const char* stop = comma ? comma : end;
        bytes.clear();
        if (stop > p)
            ContentCoding::decodeBase64ToDb(p, (unsigned)(stop - p), bytes);
        const char* d = reinterpret_cast<const char*>(bytes.getData2());
        unsigned n = bytes.getSize();
        // Decoded bytes are cut at the first NUL, so only the part before it is stored.
        const void* nul = n ? std::memchr(d, 0, n) : nullptr;
        if (nul)
            n = (unsigned)(static_cast<const char*>(nul) - d);
        // An empty field may leave no data pointer, and addCopy refuses null, so "" is passed to
        // keep the empty string's place.
        addCopy(-1, n ? d : "", n);
        if (!comma)
            break;
        p = comma + 1;
    }
    return true;
}

// ---- further internal operations ----

bool ClsStringArray::findSubstring(const StringBuffer& text, bool caseSensitive, StringBuffer& out)
{
    CritSecExitor lock(this);
    out.clear();
    int count = m_strings.count();
    for (int i = 0; i < count; ++i) {
        const char* t = m_strings.text(i);
        // The stored strings are looked for inside text, not the other way round. The first one in
        // list order that occurs is returned, even if a later one stands earlier in text.
        bool found = caseSensitive ? text.containsSubstring(t) : text.containsSubstringNoCase(t);
        if (found)
            return out.appendN(t, m_strings.length(i));
    }
    return false;
}

void ClsStringArray::toDelimitedString(const char* delim, XString& out)
{
    CritSecExitor lock(this);
    out.clear();
    StringBuffer& joined = out.getUtf8Sb_rw();
    int count = m_strings.count();
    for (int i = 0; i < count; ++i) {
        // The delimiter goes between strings only, and a null one joins them directly. Stored
        // bytes are used as they are, without the trimming of saveToText: "a", "", "b" with ";"
        // give "a;;b".
        if (i && delim)
            joined.append(delim);
        joined.appendN(m_strings.text(i), m_strings.length(i));
    }
}
