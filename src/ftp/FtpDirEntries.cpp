#include "ftp/FtpDirEntries.h"

#include "core/StringBuffer.h"
#include "core/XString.h"
#include "io/vnFileInfo.h"

namespace {

// Big listings are common (a mail drop, a log directory); the chains stay
// short up to some tens of thousands of names.
const int kIndexBuckets = 2053;

// The lower-case form as XString::toLowerCase gives it. Plain ASCII, the
// usual case, needs no trip through UTF-16: there the mapping is A-Z only.
void lowerCaseOf(const char* utf8, StringBuffer& out)
{
    out.clear();
    StringBuffer probe(utf8);
    if (probe.is7bit(0)) {
        out.append(probe);
        unsigned n = out.getSize();
        char* p = out.pCharAt(0);
        for (unsigned i = 0; i < n; ++i) {
            if (p[i] >= 'A' && p[i] <= 'Z')
                p[i] = (char)(p[i] + ('a' - 'A'));
        }
        return;
    }
    XString x;
    x.setFromUtf8(utf8);
    x.toLowerCase();
    out.append(x.getUtf8());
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
}

FtpDirEntries::~FtpDirEntries() {}

void FtpDirEntries::addToDirHash(XString& name, int position)
{
    StringBuffer pos;
    pos.append(position);
    const char* key = name.getUtf8();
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
    XString key;
    key.setFromSbUtf8(entry->filename);
    return addEntry(entry, key);
}

bool FtpDirEntries::addEntry(vnFileInfo* entry, XString& key)
{
    if (!entry)
        return false;
    int position = dirEntries.getSize();
    addToDirHash(key, position);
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
}

bool FtpDirEntries::isSafeLocalName(const StringBuffer& name)
{
    unsigned n = name.getSize();
    if (n == 0 || name.equals(".") || name.equals(".."))
        return false;
    const char* p = name.getString();
    for (unsigned i = 0; i < n; ++i) {
        if (p[i] == '/' || p[i] == '\\' || p[i] == '\0')
            return false;
    }
    return true;
}
