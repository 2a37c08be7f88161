// Directory listings: the SSH_FXP_NAME reader, the listing object and the
// public entry object with its attribute getters.
#include "sftp/ClsSFtpDir.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>

#include "core/DataBuffer.h"
#include "core/ExtPtrArraySb.h"
#include "encoding/ContentCoding.h"
#include "frame/LogBase.h"
#include "io/ClsDateTime.h"
#include "io/RemoteName.h"
#include "io/VornFileTime.h"
#include "io/VornSysTime.h"
#include "ssh/SshMessage.h"

// ---------------------------------------------------------------- SFtpFile

SFtpFile* SFtpFile::createNewObject()
{
    return new (std::nothrow) SFtpFile();
}

// Used by ClsSFtpFile::loadSFtpFile to give the public object its own copy, so the listing's entry
// can be freed while the copy lives on. A field added to SFtpFile must be added here too, or the
// copies lose it.
void SFtpFile::copyFromSFtpFile(const SFtpFile& other)
{
    m_filename.setString(other.m_filename);
    m_hasName = other.m_hasName;
    m_attr.copyAttrs(other.m_attr);
}

// An entry without a name leaves out empty and still returns true, so the result does not tell the
// two cases apart.
bool SFtpFile::serialize(StringBuffer& out, LogBase& log)
{
    LogContextExitor ctx(log, "serialize");
    out.clear();
    if (!m_hasName)
        return true;
    // The Base64 alphabet has no comma, so a name with commas in it cannot be mistaken for the
    // separator. A name "a.txt" becomes "YS50eHQ=", then come the comma and the attributes' text.
    ContentCoding::encodeBase64_noCrLf(m_filename.getString(), m_filename.getSize(), out);
    out.appendChar(',');
    StringBuffer attr;
    m_attr.serialize(attr, log);
    out.append(attr);
    return true;
}

// The reverse of serialize. The entry is reset first, so a false return leaves it without name and
// attributes. Null text is read as empty text and fails for want of a comma.
bool SFtpFile::unserialize(const char* text, LogBase& log)
{
    m_attr.clear();
    m_filename.clear();
    m_hasName = false;
    StringBuffer t(text ? text : "");
    const char* s = t.getString();
    const char* comma = nullptr;
    // The text must hold exactly one comma: "x,y" passes, "x" and "x,y,z" are refused. The
    // attributes' text may therefore hold no comma of its own.
    for (const char* p = s; *p; ++p) {
        if (*p == ',') {
            if (comma)
                return false;
            comma = p;
        }
    }
    if (!comma)
        return false;
    DataBuffer name;
    ContentCoding::decodeBase64ToDb(s, (unsigned)(comma - s), name);
    m_filename.appendN((const char*)name.getData2(), name.getSize());
    // Set for an empty name too: in ",attrs" the part before the comma has length 0, yet the entry
    // counts as named.
    m_hasName = true;
    m_attr.unserialize(comma + 1, log);
    return true;
}

// ---------------------------------------------------------------- ClsSFtpDir

ClsSFtpDir::ClsSFtpDir()
{
    // The code a task's object result is checked against (LoadTaskResult).
    m_classCode = kClsCodeSFtpDir;
}

ClsSFtpDir::~ClsSFtpDir()
{
    // The listing owns its entries. loadSshFxpName and unserialize hand them over with
    // appendObject and delete by themselves just those that were not taken in.
    m_entries.removeAllObjects();
}

ClsSFtpDir* ClsSFtpDir::createNewCls()
{
    // ClsBase's constructor gives the one reference.
    return new (std::nothrow) ClsSFtpDir();
}

// Takes no lock and returns the listing's own object, not a copy. GetFileObject and GetFilename
// hold the lock until they have finished with the pointer; another caller has to do the same.
SFtpFile* ClsSFtpDir::entryAt(int index)
{
    if (index < 0 || index >= m_entries.getSize())
        return nullptr;
    return static_cast<SFtpFile*>(m_entries.elementAt(index));
}

namespace {

// Longest name an entry may have, as for every other SSH string of text.
constexpr unsigned kMaxNameBytes = 65000;

}  // namespace

bool ClsSFtpDir::loadSshFxpName(bool includeDotDirs, unsigned protocolVersion, XString& filenameCharset,
                                const DataBuffer& reply, unsigned& count, LogBase& log)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "loadSshFxpName");
    // Count is the number the server announced, not the number of entries kept: names left out
    // below are still counted. It stays 0 when the number itself cannot be read. When a later
    // entry fails, those appended before it remain in the listing.
    count = 0;
    // In front of the count stand the length field (4 bytes), the message type (1) and the request
    // id (4), so the count is at offset 9 and the first name's length at 13. The parse calls below
    // move off forward as they read.
    unsigned off = 9;
    unsigned n = 0;
    if (!SshMessage::parseUint32(reply, off, n)) {
        log.LogError("Failed to parse count in FXP Name message.");
        return false;
    }
    count = n;
    if (log.m_verbose)
        log.LogDataUint32("count", n);
    StringBuffer cs(filenameCharset.getUtf8());
    // An empty charset is treated like UTF-8: the bytes are stored as they came.
    bool convert = cs.getSize() && !cs.equalsIgnoreCase("utf-8");
    // Every entry takes at least 8 bytes (two empty strings); a count the
    // reply cannot hold stops at the first entry that runs out.
    for (unsigned i = 0; i < n; ++i) {
        LogContextExitor ectx(log, "dirEntry", log.m_verbose);
        // Read as bytes: a text reader would drop NULs at the name's end.
        DataBuffer raw;
        LogNull quiet;
        // An empty name passes, and so does one of exactly 65000 bytes; 65001 bytes fail the whole
        // reply, because a broken length leaves no known start for the next entry.
        if (!SshMessage::parseBinaryString(reply, off, raw, quiet) || raw.getSize() > kMaxNameBytes) {
            log.LogError("Failed to parse Nth filename in FXP Name message");
            log.LogDataUint32("index", i);
            return false;
        }
        StringBuffer name;
        name.appendN(reinterpret_cast<const char*>(raw.getData2()), raw.getSize());
        // Looked up in the raw bytes, whose length is known, since a search in C text would end at
        // the NUL it is looking for.
        bool hasNul = raw.getSize() && std::memchr(raw.getData2(), '\0', raw.getSize()) != nullptr;
        if (log.m_verbose)
            log.LogDataSb("filename", name);
        // Protocol versions below 4 send a second, human-readable name in front of the attributes.
        // It is kept nowhere but has to be read, or off would point at it when the attributes are
        // unpacked.
        if (protocolVersion < 4) {
            StringBuffer longName;
            if (!SshMessage::parseString(reply, off, longName)) {
                log.LogError("Failed to parse Nth long filename in FXP Name message.");
                log.LogDataUint32("index", i);
                return false;
            }
            if (log.m_verbose)
                log.LogDataSb("longFilename", longName);
        }
        // The attributes are unpacked before the tests that leave an entry out, because unpacking
        // is what moves off to the next entry. Skipping a name earlier would make the rest of the
        // reply unreadable.
        SFtpFile* f = SFtpFile::createNewObject();
        if (!f)
            return false;
        if (!f->m_attr.unpackFileAttr(protocolVersion, off, reply, log)) {
            log.LogError("Failed to unpack Nth ATTRS in FXP Name message.");
            log.LogDataUint32("index", i);
            VornObject::deleteObject(f);
            return false;
        }
        // A name is a length and bytes (RFC 4251 5): one holding a NUL is
        // no name a path or the faces' text can carry, and would read as
        // the part before the NUL, so it is left out before anything else.
        if (hasNul) {
            RemoteName::logLeftOut(log, reinterpret_cast<const char*>(raw.getData2()), raw.getSize(),
                                   "holds a NUL byte");
            VornObject::deleteObject(f);
            continue;
        }
        // The comparison uses the bytes as the server sent them, before any charset conversion.
        if (!includeDotDirs && (name.equals(".") || name.equals(".."))) {
            // The directory's own entries; anything else of those names is
            // a server's mistake, said in the log.
            if (f->m_attr.m_type != 2)
                RemoteName::logLeftOut(log, name, RemoteName::brokenRule(name));
            VornObject::deleteObject(f);
            continue;
        }
        // m_filename holds UTF-8, so other charsets are converted through an XString. In Latin-1,
        // for example, the byte E9 becomes the two bytes C3 A9.
        if (convert) {
            XString x;
            DataBuffer bytes;
            bytes.append(name);
            x.setFromDb(cs.getString(), bytes);
            f->m_filename.setString(x.getUtf8());
        }
        else {
            f->m_filename.setString(name);
        }
        f->m_hasName = true;
        // On success the array owns f; on failure it still belongs to this method, which must
        // delete it.
        if (!m_entries.appendObject(f)) {
            VornObject::deleteObject(f);
            return false;
        }
    }
    return true;
}

void ClsSFtpDir::get_OriginalPath(XString& out)
{
    CritSecExitor lock(this);
    out.setFromSbUtf8(m_originalPath);
}

// Counts the entries kept, which can be fewer than the count loadSshFxpName reports. Valid indexes
// run from 0 to this number minus 1.
int ClsSFtpDir::get_NumFilesAndDirs()
{
    CritSecExitor lock(this);
    return m_entries.getSize();
}

// The entry is copied while the listing's lock is held, so the returned object does not depend on
// the listing afterwards. Null also comes back when memory is short.
ClsSFtpFile* ClsSFtpDir::GetFileObject(int index)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "GetFileObject");
    SFtpFile* e = entryAt(index);
    if (!e)
        return nullptr;
    ClsSFtpFile* f = ClsSFtpFile::createNewCls();
    if (f)
        f->loadSFtpFile(*e);
    return f;
}

bool ClsSFtpDir::GetFilename(int index, XString& out)
{
    CritSecExitor lock(this);
    // Cleared before the index is checked, so a bad index leaves empty text and not the caller's
    // earlier value.
    out.clear();
    SFtpFile* e = entryAt(index);
    if (!e)
        return false;
    out.setFromSbUtf8(e->m_filename);
    return true;
}

// Joins the entries' own texts with the same comma that stands inside them. Two entries give
// "name0,attrs0,name1,attrs1", which unserialize takes apart again in pairs. The original path is
// not part of the text.
bool ClsSFtpDir::serialize(XString& out, LogBase& log)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "SftpDirSerialize");
    out.clear();
    // The buffer one is reused for all entries; SFtpFile::serialize clears it at the start, so
    // nothing of the previous entry remains.
    StringBuffer all, one;
    for (int i = 0; i < m_entries.getSize(); ++i) {
        static_cast<SFtpFile*>(m_entries.elementAt(i))->serialize(one, log);
        if (i)
            all.appendChar(',');
        all.append(one);
    }
    out.setFromSbUtf8(all);
    return true;
}

// Adds the entries of the text behind those the listing already holds; it does not empty the
// listing first.
bool ClsSFtpDir::unserialize(XString& text, LogBase& log)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "unserialize");
    ExtPtrArraySb parts;
    parts.m_ownsObjects = true;
    StringBuffer t(text.getUtf8());
    const char* s = t.getString();
    const char* start = s;
    // The closing NUL is handled like a comma, so the last part is stored as well, and the break
    // keeps p from moving past the end. Empty text gives one empty part.
    for (const char* p = s;; ++p) {
        if (*p == ',' || *p == 0) {
            StringBuffer part;
            part.appendN(start, (unsigned)(p - start));
            parts.appendString(part.getString());
            if (*p == 0)
                break;
            start = p + 1;
        }
    }
    // A name and its attributes are two neighbouring parts. With 5 parts, i takes the values 0 and
    // 2 and part 4 is ignored; the single empty part of an empty text makes no entry.
    for (int i = 0; i + 1 < parts.getSize(); i += 2) {
        SFtpFile* f = SFtpFile::createNewObject();
        if (!f)
            break;
        // The two parts are joined again because SFtpFile::unserialize expects the name, a comma
        // and the attributes in one text.
        StringBuffer pair(parts.strAt(i));
        pair.appendChar(',');
        pair.append(parts.strAt(i + 1));
        f->unserialize(pair.getString(), log);
        if (!m_entries.appendObject(f)) {
            VornObject::deleteObject(f);
            break;
        }
    }
    return true;
}

// ---------------------------------------------------------------- ClsSFtpFile

ClsSFtpFile::ClsSFtpFile()
{
    m_classCode = kClsCodeSFtpFile;
}

ClsSFtpFile::~ClsSFtpFile() {}

ClsSFtpFile* ClsSFtpFile::createNewCls()
{
    // ClsBase's constructor gives the one reference.
    return new (std::nothrow) ClsSFtpFile();
}

// Locks this object alone. The entry passed in is guarded by its owner, as GetFileObject does with
// the listing's lock.
void ClsSFtpFile::loadSFtpFile(const SFtpFile& entry)
{
    CritSecExitor lock(this);
    m_entry.copyFromSFtpFile(entry);
}

void ClsSFtpFile::get_Filename(XString& out)
{
    CritSecExitor lock(this);
    out.setFromSbUtf8(m_entry.m_filename);
}

void ClsSFtpFile::get_SizeStr(XString& out)
{
    // The longest value, -9223372036854775808, takes 20 characters and a NUL, so 32 bytes are
    // enough.
    char buf[32];
    std::snprintf(buf, sizeof buf, "%lld", (long long)get_Size64());
    out.setFromUtf8(buf);
}

int64_t ClsSFtpFile::get_Size64()
{
    CritSecExitor lock(this);
    return m_entry.m_attr.m_size;
}

// Sizes above 32 bits are cut to the largest value instead of wrapping: 5000000000 gives
// 4294967295, not 705032704. Use get_Size64 for the real size.
unsigned long ClsSFtpFile::get_Size32()
{
    int64_t n = get_Size64();
    return n > 0xFFFFFFFFLL ? 0xFFFFFFFFUL : (unsigned long)(uint32_t)n;
}

// Bit n of the attribute bits, counted from the lowest: with the value 5, bits 0 and 2 are set, so
// the entry is read-only and hidden. Without an m_attr4 block the answer is false, which looks the
// same as a cleared bit.
bool ClsSFtpFile::bit(int n)
{
    CritSecExitor lock(this);
    const SFtpFileAttr4* a = m_entry.m_attr.m_attr4;
    return a && ((a->m_attribBits >> n) & 1);
}

unsigned long ClsSFtpFile::get_Permissions()
{
    CritSecExitor lock(this);
    return m_entry.m_attr.m_permissions;
}

unsigned long ClsSFtpFile::get_Uid()
{
    CritSecExitor lock(this);
    return m_entry.m_attr.m_uid;
}

unsigned long ClsSFtpFile::get_Gid()
{
    CritSecExitor lock(this);
    return m_entry.m_attr.m_gid;
}

void ClsSFtpFile::get_Owner(XString& out)
{
    CritSecExitor lock(this);
    m_entry.m_attr.getOwner(out);
}

void ClsSFtpFile::get_Group(XString& out)
{
    CritSecExitor lock(this);
    m_entry.m_attr.getGroup(out);
}

bool ClsSFtpFile::get_IsRegular()
{
    CritSecExitor lock(this);
    return m_entry.m_attr.m_type == 1;
}

bool ClsSFtpFile::get_IsDirectory()
{
    CritSecExitor lock(this);
    return m_entry.m_attr.m_type == 2;
}

bool ClsSFtpFile::get_IsSymLink()
{
    CritSecExitor lock(this);
    return m_entry.m_attr.m_type == 3;
}

void ClsSFtpFile::get_FileType(XString& out)
{
    CritSecExitor lock(this);
    // Indexed by the SFTP file type number. The bound in the test below must stay equal to the
    // number of names here. Type 0 and numbers from 10 up read as "regular", though get_IsRegular
    // accepts type 1 alone.
    static const char* const kNames[] = { "regular", "regular",   "directory",  "symLink",     "special",
                                          "unknown", "socket",    "charDevice", "blockDevice", "fifo" };
    unsigned t = m_entry.m_attr.m_type;
    out.setFromUtf8(t < 10 ? kNames[t] : "regular");
}

uint32_t ClsSFtpFile::unixTime(int which)
{
    CritSecExitor lock(this);
    // Starts at 0, the value that stands for "no time"; shownUnixTime relies on it.
    uint32_t t = 0;
    SFtpFileAttr& a = m_entry.m_attr;
    // A value other than 8 or 16 selects the modification time, not just 32.
    if (which == 8)
        a.lastAccessUnix(t);
    else if (which == 16)
        a.createTimeUnix(t);
    else
        a.lastModifiedUnix(t);
    return t;
}

// Because 0 means "none", a missing time follows the clock: two calls for the same entry can give
// different results. Callers that must know whether a time was sent use unixTime.
uint32_t ClsSFtpFile::shownUnixTime(int which)
{
    uint32_t t = unixTime(which);
    return t ? t : (uint32_t)std::time(nullptr);
}

void ClsSFtpFile::localTime(int which, VornSysTime& out)
{
    uint32_t t = shownUnixTime(which);
    VornFileTime ft;
    // The seconds are UTC, so the time is first split into fields as GMT and then shifted to local
    // time. The shift works on the fields already in out, so the order of the last two calls
    // matters.
    ft.fromUnixTime32(t, 0);
    ft.toSystemTime_gmt(out);
    out.toLocalSysTime();
}

void ClsSFtpFile::get_LastModifiedTime(VornSysTime& out)
{
    localTime(32, out);
}

void ClsSFtpFile::get_LastAccessTime(VornSysTime& out)
{
    localTime(8, out);
}

void ClsSFtpFile::get_CreateTime(VornSysTime& out)
{
    localTime(16, out);
}

namespace {

// Formats t as it is given; the three callers below pass local time from localTime.
void rfc822(VornSysTime& t, XString& out)
{
    StringBuffer sb;
    t.getRfc822String(sb);
    out.setFromSbUtf8(sb);
}

}  // namespace

void ClsSFtpFile::get_LastModifiedTimeStr(XString& out)
{
    VornSysTime t;
    localTime(32, t);
    rfc822(t, out);
}

void ClsSFtpFile::get_LastAccessTimeStr(XString& out)
{
    VornSysTime t;
    localTime(8, t);
    rfc822(t, out);
}

void ClsSFtpFile::get_CreateTimeStr(XString& out)
{
    VornSysTime t;
    localTime(16, t);
    rfc822(t, out);
}

// Hands the Unix seconds straight to the date object without the detour through local time. An
// entry without that time gives the current time here too, as it goes through shownUnixTime.
ClsDateTime* ClsSFtpFile::timeDt(int which)
{
    ClsDateTime* dt = ClsDateTime::createNewCls();
    if (dt)
        dt->SetFromUnixTime64(false, (long long)shownUnixTime(which));
    return dt;
}

ClsDateTime* ClsSFtpFile::GetLastModifiedDt()
{
    return timeDt(32);
}

ClsDateTime* ClsSFtpFile::GetLastAccessDt()
{
    return timeDt(8);
}

ClsDateTime* ClsSFtpFile::GetCreateDt()
{
    return timeDt(16);
}
