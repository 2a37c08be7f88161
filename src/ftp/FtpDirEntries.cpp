#include "ftp/FtpDirEntries.h"

#include <unordered_map>

#include "core/StringBuffer.h"
#include "core/XString.h"
#include "io/vnFileInfo.h"

namespace {

// Big listings are common (a mail drop, a log directory); the chains stay
// short up to some tens of thousands of names.
const int kIndexBuckets = 2053;

// Well-formed UTF-8: no stray or missing continuation bytes, no overlong
// forms, no surrogates, nothing above U+10FFFF.
bool isStrictUtf8(const unsigned char* p, unsigned n)
{
    unsigned i = 0;
    while (i < n) {
        unsigned char c = p[i];
        unsigned len;
        unsigned cp;
        if (c < 0x80) {
            ++i;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            len = 2, cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3, cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4, cp = c & 0x07;
        } else {
            return false;
        }
        if (n - i < len)
            return false;
        for (unsigned k = 1; k < len; ++k) {
            if ((p[i + k] & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += len;
    }
    return true;
}

// The lower-case form as XString::toLowerCase gives it. Plain ASCII, the
// usual case, needs no trip through UTF-16 (the mapping is A-Z only), and
// neither does a name that is not well-formed UTF-8 or begins with a byte
// order mark, which the trip would alter: there too only A-Z are mapped,
// so every other byte of the name stays as the server sent it.
void lowerCaseOf(const char* utf8, StringBuffer& out)
{
    out.clear();
    out.append(utf8);
    unsigned n = out.getSize();
    const unsigned char* u = (const unsigned char*)out.getString();
    bool bom = n >= 3 && u[0] == 0xEF && u[1] == 0xBB && u[2] == 0xBF;
    if (!out.is7bit(0) && !bom && isStrictUtf8(u, n)) {
        XString x;
        x.setFromUtf8(utf8);
        x.toLowerCase();
        out.setString(x.getUtf8());
        return;
    }
    char* p = out.pCharAt(0);
    for (unsigned i = 0; i < n; ++i) {
        if (p[i] >= 'A' && p[i] <= 'Z')
            p[i] = (char)(p[i] + ('a' - 'A'));
    }
}

int positionOf(const HashMap& index, const char* key)
{
    StringBuffer pos;
    if (!index.hashLookupString(key, pos))
        return -1;
    return pos.intValue();
}

}  // namespace

FtpDirEntries::FtpDirEntries() : dirEntryIndex(kIndexBuckets)
{
    dirEntries.m_ownsObjects = true;
    m_listed.m_ownsObjects = true;
}

FtpDirEntries::~FtpDirEntries() {}

void FtpDirEntries::addToDirHash(XString& name, int position)
{
    indexName(name.getUtf8(), position);
}

void FtpDirEntries::indexName(const char* key, int position)
{
    StringBuffer pos;
    pos.append(position);
    dirEntryIndex.hashInsertString(key, pos.getString());

    StringBuffer lower;
    lowerCaseOf(key, lower);
    if (!lower.equals(key) && !dirEntryIndex.hashContains(lower.getString()))
        dirEntryIndex.hashInsertString(lower.getString(), pos.getString());
}

int FtpDirEntries::dirHashLookup(const char* nameUtf8) const
{
    if (!nameUtf8)
        return -1;
    int pos = positionOf(dirEntryIndex, nameUtf8);
    if (pos >= 0)
        return pos;
    StringBuffer lower;
    lowerCaseOf(nameUtf8, lower);
    if (lower.equals(nameUtf8))
        return -1;
    return positionOf(dirEntryIndex, lower.getString());
}

bool FtpDirEntries::hasDirHashKey(const char* nameUtf8) const
{
    return nameUtf8 && dirEntryIndex.hashContains(nameUtf8);
}

bool FtpDirEntries::addEntry(vnFileInfo* entry)
{
    if (!entry)
        return false;
    // The name's own bytes: an XString would drop a leading byte order mark.
    indexName(entry->filename.getString(), dirEntries.getSize());
    if (!dirEntries.appendObject(entry)) {
        // The keys just added point one past the end; a lookup of them
        // reads a null entry, which every reader treats as absent.
        VornObject::deleteObject(entry);
        return false;
    }
    return true;
}

vnFileInfo* FtpDirEntries::entryAt(int i) const
{
    return static_cast<vnFileInfo*>(dirEntries.elementAt(i));
}

void FtpDirEntries::clearEntries()
{
    dirEntries.removeAllObjects();
    dirEntryIndex.hashClear();
    m_listed.removeAllSbs();
    m_ambiguous.clear();
}

void FtpDirEntries::setListedBytes(int i, const char* bytes, unsigned n)
{
    if (i < 0 || i >= dirEntries.getSize())
        return;
    StringBuffer* sb = StringBuffer::createNewSB();
    if (!sb)
        return;
    sb->appendN(bytes, n);
    if (StringBuffer* old = m_listed.sbAt(i))
        StringBuffer::deleteSb(old);
    if (!m_listed.setAt(i, sb))
        StringBuffer::deleteSb(sb);
}

bool FtpDirEntries::listedBytes(int i, StringBuffer& out) const
{
    out.clear();
    const StringBuffer* sb = m_listed.sbAt(i);
    if (!sb)
        return false;
    out.append(*sb);
    return true;
}

void FtpDirEntries::indexShownNames(bool rekey)
{
    if (rekey)
        dirEntryIndex.hashClear();
    m_ambiguous.clear();
    // Shown name to the listed bytes of its first entry; an entry without
    // listed bytes counts as its shown name's own bytes.
    std::unordered_map<std::string, std::string> first;
    int n = dirEntries.getSize();
    for (int i = 0; i < n; ++i) {
        const vnFileInfo* e = entryAt(i);
        if (!e)
            continue;
        if (rekey)
            indexName(e->filename.getString(), i);
        std::string shown(e->filename.getString(), e->filename.getSize());
        const StringBuffer* b = m_listed.sbAt(i);
        std::string bytes = b ? std::string(b->getString(), b->getSize()) : shown;
        auto seen = first.emplace(shown, bytes);
        if (!seen.second && seen.first->second != bytes)
            m_ambiguous.insert(shown);
    }
}

bool FtpDirEntries::isAmbiguous(const char* shownUtf8) const
{
    return shownUtf8 && !m_ambiguous.empty() && m_ambiguous.count(shownUtf8) != 0;
}

int FtpDirEntries::exactShown(const char* shownUtf8) const
{
    if (!shownUtf8)
        return -1;
    int i = positionOf(dirEntryIndex, shownUtf8);
    const vnFileInfo* e = entryAt(i);
    // The key may be the lower-case form of another name.
    return e && e->filename.equals(shownUtf8) ? i : -1;
}
