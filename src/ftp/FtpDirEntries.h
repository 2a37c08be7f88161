// The parsed entries of one FTP directory listing, in listing order, with
// the index from entry name to position that the getters by name use.
//
// Each entry is one vnFileInfo owned by dirEntries. A name is indexed
// twice: as it stands, where a later entry of the same name takes the key
// over, and lower-cased, where the first entry keeps the key, so a lookup
// that misses the exact name still finds a name that differs only in case.
//
// A fetched listing keeps two forms of each name: the bytes the server
// listed, which every command about the entry sends back, and the name
// shown to the application (filename, UTF-8 text), by which the index is
// keyed once the listing is read. Names that are not text in the listing's
// charset show with U+FFFD, so two listed names may show alike; such a
// shown name is ambiguous and names no entry.
#pragma once

#include <string>
#include <unordered_set>

#include "core/ExtPtrArray.h"
#include "core/ExtPtrArraySb.h"
#include "core/HashMap.h"
#include "core/VornObject.h"

class StringBuffer;
class XString;
class vnFileInfo;

class FtpDirEntries : public NonRefCountedObj {
public:
    FtpDirEntries();
    ~FtpDirEntries() override;

    FtpDirEntries(const FtpDirEntries&) = delete;
    FtpDirEntries& operator=(const FtpDirEntries&) = delete;

    // Maps the name to the position (replacing an earlier mapping of the
    // same name), and its lower-case form too when that differs and is not
    // a key yet.
    void addToDirHash(XString& name, int position);
    // The exact name first, then its lower-case form when that differs;
    // -1 when neither is a key.
    int dirHashLookup(const char* nameUtf8) const;
    // Whether the name is a key of the index: a listed name, or the
    // lower-case form of one.
    bool hasDirHashKey(const char* nameUtf8) const;

    // Indexes the record's filename under the position it takes, then
    // appends it. The array owns the record from then on; when the append
    // fails the record is deleted and false returned.
    bool addEntry(vnFileInfo* entry);

    int getNumEntries() const { return dirEntries.getSize(); }
    // Null for a position outside the listing.
    vnFileInfo* entryAt(int i) const;
    // Deletes every record and empties the index.
    void clearEntries();

    // The bytes the server listed for entry i; an entry without them (a
    // listing whose charset is not ASCII-compatible, a name whose bytes
    // could not be told) is asked for by its shown name in the command
    // charset.
    void setListedBytes(int i, const char* bytes, unsigned n);
    bool listedBytes(int i, StringBuffer& out) const;
    // Notes every shown name (filename) that more than one listed name
    // shows as; with rekey, first keys the index by the shown names as
    // they now stand.
    void indexShownNames(bool rekey);
    bool isAmbiguous(const char* shownUtf8) const;
    // The entry whose shown name is exactly this one (no case folding);
    // -1 when none. An ambiguous name gives the last of them.
    int exactShown(const char* shownUtf8) const;

    // Owning array of vnFileInfo.
    ExtPtrArray dirEntries;
    // Name (and lower-case name) to the position as decimal text.
    HashMap dirEntryIndex;

private:
    void indexName(const char* nameUtf8, int position);

    // Parallel to dirEntries; a null slot has no listed bytes.
    ExtPtrArraySb m_listed;
    std::unordered_set<std::string> m_ambiguous;
};
