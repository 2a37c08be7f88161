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
constexpr int kLargeLoadExtraBuckets = 100;

// Opens a method's context (clearing the log) without an outcome line, for
// the methods whose result is a value rather than a success flag.
class ValueMethodFrame {
public:
    ValueMethodFrame(ClsBase* obj, const char* name) : m_lock(obj), m_ctx(obj, name) {}

private:
    CritSecExitor m_lock;
    LogContextExitor m_ctx;
};

}  // namespace

ClsStringArray::ClsStringArray()
    : m_mime(false), m_unique(false), m_trim(false), m_crlf(true), m_seen(nullptr), m_seenBuckets(0)
{
    m_strings.m_ownsObjects = true;
    m_classCode = kClsCodeStringArray;
}

ClsStringArray::~ClsStringArray()
{
    CritSecExitor lock(this);
    m_strings.removeAllSbs();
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
    return m_strings.getSize();
}

int ClsStringArray::get_Length() { return get_Count(); }

void ClsStringArray::put_Trim(bool b)
{
    CritSecExitor lock(this);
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

void ClsStringArray::deleteSeen()
{
    if (m_seen)
        VornObject::deleteObject(m_seen);
    m_seen = nullptr;
    m_seenBuckets = 0;
}

bool ClsStringArray::checkCreateSeen(int numBuckets)
{
    CritSecExitor lock(this);
    if (m_seen)
        return true;
    int n = numBuckets < kDefaultSeenBuckets ? kDefaultSeenBuckets : numBuckets;
    m_seen = StringSeen::createNewObject(n);
    if (!m_seen)
        return false;
    m_seenBuckets = n;
    // A set made while strings are stored must know them (a failed creation
    // earlier, or strings added before the set existed).
    if (!m_mime) {
        int count = m_strings.getSize();
        for (int i = 0; i < count; ++i) {
            StringBuffer* sb = m_strings.sbAt(i);
            if (sb)
                m_seen->addSeen(*sb);
        }
    }
    return true;
}

void ClsStringArray::rebuildSeen()
{
    if (!m_seen)
        return;
    StringSeen* fresh = StringSeen::createNewObject(m_seenBuckets);
    if (!fresh)
        return;
    int count = m_strings.getSize();
    for (int i = 0; i < count; ++i) {
        StringBuffer* sb = m_strings.sbAt(i);
        if (sb)
            fresh->addSeen(*sb);
    }
    VornObject::deleteObject(m_seen);
    m_seen = fresh;
}

void ClsStringArray::forgetKey(const StringBuffer& text)
{
    if (!m_seen)
        return;
    int count = m_strings.getSize();
    for (int i = 0; i < count; ++i) {
        StringBuffer* sb = m_strings.sbAt(i);
        if (sb && sb->equals(text))
            return;
    }
    m_seen->removeSeen(text);
}

void ClsStringArray::updateStrings()
{
    // Once whole message texts are stored nothing is normalised again.
    if (m_mime)
        return;
    int count = m_strings.getSize();
    for (int i = 0; i < count; ++i) {
        StringBuffer* sb = m_strings.sbAt(i);
        if (sb)
            prepareString(*sb);
    }
    rebuildSeen();
}

bool ClsStringArray::addPreparedSb(int index, StringBuffer* sb)
{
    if (!sb)
        return false;
    if (!m_seen && !checkCreateSeen(kDefaultSeenBuckets)) {
        StringBuffer::deleteSb(sb);
        return false;
    }
    if (m_unique && m_seen->alreadySeen(*sb)) {
        StringBuffer::deleteSb(sb);
        return true;
    }
    bool keyAdded = m_seen->addSeen(*sb);
    if (!keyAdded && !m_seen->alreadySeen(*sb)) {
        StringBuffer::deleteSb(sb);
        return false;
    }
    bool ok = index >= 0 ? m_strings.insertAt(index, sb) : m_strings.appendSb(sb);
    if (!ok) {
        if (keyAdded)
            m_seen->removeSeen(*sb);
        StringBuffer::deleteSb(sb);
        return false;
    }
    return true;
}

bool ClsStringArray::addCopy(int index, const char* s, unsigned n)
{
    if (!s)
        return false;
    StringBuffer* sb = StringBuffer::createNewSB();
    if (!sb)
        return false;
    if (n && !sb->appendN(s, n)) {
        StringBuffer::deleteSb(sb);
        return false;
    }
    prepareString(*sb);
    return addPreparedSb(index, sb);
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
    m_mime = true;
    sb->minimizeMemoryUsage();
    if (!m_strings.appendSb(sb)) {
        StringBuffer::deleteSb(sb);
        return false;
    }
    return true;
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
        int at = (index < 0 || index >= m_strings.getSize()) ? -1 : index;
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
        StringBuffer* sb = m_strings.sbAt(index);
        if (!sb) {
            int at = (index < 0 || index >= m_strings.getSize()) ? -1 : index;
            const StringBuffer& u = s.getUtf8Sb();
            return addCopy(at, u.getString(), u.getSize());
        }
        StringBuffer fresh;
        if (!fresh.append(s.getUtf8()))
            return false;
        prepareString(fresh);
        StringBuffer old;
        if (!old.append(*sb))
            return false;
        // No uniqueness test here: the slot keeps its place whatever the text.
        if (!sb->setString(fresh))
            return false;
        sb->minimizeMemoryUsage();
        if (m_seen && !m_mime) {
            forgetKey(old);
            m_seen->addSeen(*sb);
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
        pieces.m_ownsObjects = true;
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
        int count = other.m_strings.getSize();
        for (int i = 0; i < count; ++i) {
            StringBuffer* sb = other.m_strings.sbAt(i);
            if (!sb)
                continue;
            // A copy first: uniting with itself appends into the same list.
            StringBuffer copy;
            if (!copy.append(*sb))
                return false;
            addCopy(-1, copy.getString(), (unsigned)std::strlen(copy.getString()));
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
        if (&other == this) {
            // Every string occurs in the list itself.
            m_strings.removeAllSbs();
            deleteSeen();
            return true;
        }
        int count = other.m_strings.getSize();
        for (int i = 0; i < count; ++i) {
            StringBuffer* sb = other.m_strings.sbAt(i);
            if (!sb)
                continue;
            // The set misses the keys of whole message texts, so it can only
            // rule a text out while none is stored.
            if (m_seen && !m_mime && !m_seen->alreadySeen(*sb))
                continue;
            removeUtf8(sb->getString());
        }
        return true;
    });
}

// ---- reading ----

const char* ClsStringArray::getStringUtf8(int i)
{
    CritSecExitor lock(this);
    return m_strings.strAt(i);
}

StringBuffer* ClsStringArray::GetSb(int i)
{
    CritSecExitor lock(this);
    return m_strings.sbAt(i);
}

bool ClsStringArray::getToSbUtf8(int i, StringBuffer& out)
{
    CritSecExitor lock(this);
    StringBuffer* sb = m_strings.sbAt(i);
    if (!sb)
        return false;
    return out.append(*sb);
}

bool ClsStringArray::getString(int i, XString& out)
{
    CritSecExitor lock(this);
    out.clear();
    StringBuffer* sb = m_strings.sbAt(i);
    if (!sb)
        return false;
    return out.setFromSbUtf8(*sb);
}

bool ClsStringArray::lastString(XString& out)
{
    CritSecExitor lock(this);
    return getString(m_strings.getSize() - 1, out);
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
    StringBuffer* sb = m_strings.sbAt(i);
    return sb ? (int)sb->getSize() : 0;
}

bool ClsStringArray::Pop(XString& out)
{
    return runMethod("Pop", [&](LogBase&) {
        out.clear();
        int n = m_strings.getSize();
        if (n <= 0)
            return false;
        StringBuffer* sb = m_strings.sbAt(n - 1);
        if (sb && !out.setFromSbUtf8(*sb))
            return false;
        removeAtNoLock(n - 1);
        return sb != nullptr;
    });
}

// ---- searching ----

int ClsStringArray::findStrUtf8(const char* s, int start)
{
    if (!s)
        return -1;
    CritSecExitor lock(this);
    int count = m_strings.getSize();
    for (int i = start < 0 ? 0 : start; i < count; ++i) {
        StringBuffer* sb = m_strings.sbAt(i);
        if (sb && sb->equals(s))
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
    int count = m_strings.getSize();
    int from = start < 0 ? 0 : start;
    for (int pass = 0; pass < 2; ++pass) {
        bool caseSensitive = pass == 0;
        for (int i = from; i < count; ++i) {
            StringBuffer* sb = m_strings.sbAt(i);
            if (sb && wildcardMatch(sb->getString(), pat, caseSensitive))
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
    if (m_seen && !m_mime)
        return m_seen->alreadySeenStr(s);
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
    if (i < 0 || i >= m_strings.getSize())
        return false;
    StringBuffer* sb = static_cast<StringBuffer*>(m_strings.removeAt(i));
    if (!sb)
        return true;
    if (sb->isValidObject()) {
        forgetKey(*sb);
        StringBuffer::deleteSb(sb);
    }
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
    int kept = 0;
    int count = m_strings.getSize();
    for (int i = 0; i < count; ++i) {
        StringBuffer* sb = m_strings.sbAt(i);
        if (sb && sb->equals(s)) {
            m_strings.setAt(i, nullptr);
            StringBuffer::deleteSb(sb);
            continue;
        }
        if (kept != i) {
            m_strings.setAt(kept, m_strings.elementAt(i));
            m_strings.setAt(i, nullptr);
        }
        ++kept;
    }
    while (m_strings.getSize() > kept)
        m_strings.pop();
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
    m_strings.removeAllSbs();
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
        VornQSorter byBytes;
        m_strings.sortExtArray(ascending ? 1 : 2, byBytes);
        return true;
    });
}

// ---- text and files ----

bool ClsStringArray::loadFromSbUtf8(const StringBuffer& text, LogBase&)
{
    CritSecExitor lock(this);
    StringBuffer copy;
    if (!copy.append(text))
        return false;
    copy.removeCharOccurances('\r');
    if (copy.lastChar() == '\n')
        copy.shorten(1);
    unsigned len = copy.getSize();
    if (len == 0)
        return true;

    const char* p = copy.getString();
    const char* end = p + len;
    if (m_strings.getSize() == 0) {
        unsigned pieces = copy.countCharOccurances('\n') + 1;
        if (pieces >= kLargeLoad && pieces < 0x7FFFFFFF - kLargeLoadExtraBuckets) {
            StringSeen* old = m_seen;
            int oldBuckets = m_seenBuckets;
            m_seen = nullptr;
            if (checkCreateSeen((int)pieces + kLargeLoadExtraBuckets)) {
                if (old)
                    VornObject::deleteObject(old);
            } else {
                m_seen = old;
                m_seenBuckets = oldBuckets;
            }
        }
    }
    while (p <= end) {
        const char* lf = static_cast<const char*>(std::memchr(p, '\n', (size_t)(end - p)));
        const char* stop = lf ? lf : end;
        if (!addCopy(-1, p, (unsigned)(stop - p)))
            return false;
        if (!lf)
            break;
        p = lf + 1;
    }
    return true;
}

bool ClsStringArray::loadFromSbAnsi(const StringBuffer& text, LogBase& log)
{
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
        int cp = f[0] == 0xFF ? kCpUtf16Le : kCpUtf16Be;
        EncodingConvert conv;
        DataBuffer utf8;
        conv.EncConvert(cp, kCpUtf8, f + 2, n - 2, utf8, log);
        StringBuffer text;
        if (!text.append(utf8))
            return false;
        return loadFromSbUtf8(text, log);
    }
    StringBuffer text;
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
        if (!text.readFile(path, charset, &log))
            return false;
        return loadFromSbUtf8(text.getUtf8Sb(), log);
    });
}

void ClsStringArray::textForSave(const StringBuffer& stored, StringBuffer& out) const
{
    out.clear();
    out.append(stored);
    prepareString(out);
}

bool ClsStringArray::saveToText(XString& out, LogBase&)
{
    CritSecExitor lock(this);
    out.clear();
    StringBuffer& joined = out.getUtf8Sb_rw();
    const char* eol = m_crlf ? "\r\n" : "\n";
    int count = m_strings.getSize();
    StringBuffer line;
    for (int i = 0; i < count; ++i) {
        StringBuffer* sb = m_strings.sbAt(i);
        if (!sb)
            continue;
        // Worked on a copy: saving must leave the stored strings as they are.
        textForSave(*sb, line);
        line.trimTrailingCRLFs();
        if (!joined.append(line) || !joined.append(eol))
            return false;
    }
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
        if (!DirAutoCreate::ensureFileUtf8(path.getUtf8(), dir, log))
            return false;
        VornHandle h;
        int err = 0;
        if (!FileSys::OpenForWrite3(h, 0, path, err, &log))
            return false;
        const char* eol = m_crlf ? "\r\n" : "\n";
        unsigned eolLen = m_crlf ? 2 : 1;
        int count = m_strings.getSize();
        StringBuffer line;
        for (int i = 0; i < count; ++i) {
            StringBuffer* sb = m_strings.sbAt(i);
            if (!sb)
                continue;
            textForSave(*sb, line);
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
    saveToText(text, log);
    DataBuffer bytes;
    const char* name = charset.getUtf8();
    if (charset.equalsIgnoreCaseUsAscii("ansi")) {
        const StringBuffer& a = text.getAnsiBuffer();
        if (!bytes.append(a.getString(), a.getSize()))
            return false;
    } else {
        // An unknown name leaves code page 0, which gives marked UTF-8.
        _vnCharset cs;
        cs.setByName(name);
        text.getConvertedWithPreamble(cs, bytes);
    }
    return FileSys::writeFileUtf8(path.getUtf8(), bytes, &log);
}

bool ClsStringArray::SaveToFile2(XString& path, XString& charset)
{
    return runMethod("SaveToFile2", [&](LogBase& log) { return saveToFile2(path, charset, log); });
}

bool ClsStringArray::SaveNthToFile(int i, XString& path)
{
    return runMethod("SaveNthToFile", [&](LogBase& log) {
        StringBuffer* sb = m_strings.sbAt(i);
        if (!sb) {
            log.LogError("Index out of range.");
            log.LogDataLong("index", i);
            return false;
        }
        return FileSys::writeFileX(path, sb->getString(), sb->getSize(), &log);
    });
}

bool ClsStringArray::Serialize(XString& out)
{
    return runMethod("Serialize", [&](LogBase&) {
        out.clear();
        StringBuffer& text = out.getUtf8Sb_rw();
        ContentCoding coder;
        StringBuffer field;
        int count = m_strings.getSize();
        bool first = true;
        for (int i = 0; i < count; ++i) {
            StringBuffer* sb = m_strings.sbAt(i);
            if (!sb)
                continue;
            if (!first && !text.appendChar(','))
                return false;
            first = false;
            if (sb->getSize() == 0)
                continue;
            field.clear();
            if (!coder.encodeBase64(sb->getString(), sb->getSize(), field))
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
    if (len == 0)
        return true;
    const char* end = p + len;
    DataBuffer bytes;
    while (p <= end) {
        const char* comma = static_cast<const char*>(std::memchr(p, ',', (size_t)(end - p)));
        const char* stop = comma ? comma : end;
        bytes.clear();
        if (stop > p)
            ContentCoding::decodeBase64ToDb(p, (unsigned)(stop - p), bytes);
        const char* d = reinterpret_cast<const char*>(bytes.getData2());
        unsigned n = bytes.getSize();
        const void* nul = n ? std::memchr(d, 0, n) : nullptr;
        if (nul)
            n = (unsigned)(static_cast<const char*>(nul) - d);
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
    int count = m_strings.getSize();
    for (int i = 0; i < count; ++i) {
        StringBuffer* sb = m_strings.sbAt(i);
        if (!sb)
            continue;
        bool found = caseSensitive ? text.containsSubstring(sb->getString())
                                   : text.containsSubstringNoCase(sb->getString());
        if (found)
            return out.append(*sb);
    }
    return false;
}

void ClsStringArray::toDelimitedString(const char* delim, XString& out)
{
    CritSecExitor lock(this);
    out.clear();
    StringBuffer& joined = out.getUtf8Sb_rw();
    int count = m_strings.getSize();
    bool first = true;
    for (int i = 0; i < count; ++i) {
        StringBuffer* sb = m_strings.sbAt(i);
        if (!sb)
            continue;
        if (!first && delim)
            joined.append(delim);
        first = false;
        joined.append(*sb);
    }
}
