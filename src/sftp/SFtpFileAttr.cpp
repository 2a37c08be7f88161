// SFTP ATTRS for protocol versions 3 to 6 and the internal text form.
#include "sftp/SFtpFileAttr.h"

#include <cstdio>
#include <new>

#include "core/DataBuffer.h"
#include "core/ExtPtrArraySb.h"
#include "core/XString.h"
#include "encoding/ContentCoding.h"
#include "frame/LogBase.h"
#include "ssh/SshMessage.h"

SFtpFileAttr4::SFtpFileAttr4()
    : m_atime(0), m_atimeNsec(0), m_createTime(0), m_createTimeNsec(0), m_mtime(0), m_mtimeNsec(0), m_ctime(0),
      m_ctimeNsec(0), m_attribBits(0), m_attribBitsValid(0), m_textHint(0), m_linkCount(0), m_allocSize(0)
{
}

SFtpFileAttr4::~SFtpFileAttr4() {}

SFtpFileAttr4* SFtpFileAttr4::createNewObject()
{
    return new (std::nothrow) SFtpFileAttr4();
}

void SFtpFileAttr4::copyAttrs4(const SFtpFileAttr4& o)
{
    m_acl.setString(o.m_acl);
    m_owner.setString(o.m_owner);
    m_group.setString(o.m_group);
    m_mimeType.setString(o.m_mimeType);
    m_untranslatedName.setString(o.m_untranslatedName);
    m_atime = o.m_atime;
    m_atimeNsec = o.m_atimeNsec;
    m_createTime = o.m_createTime;
    m_createTimeNsec = o.m_createTimeNsec;
    m_mtime = o.m_mtime;
    m_mtimeNsec = o.m_mtimeNsec;
    m_ctime = o.m_ctime;
    m_ctimeNsec = o.m_ctimeNsec;
    m_attribBits = o.m_attribBits;
    m_attribBitsValid = o.m_attribBitsValid;
    m_textHint = o.m_textHint;
    m_linkCount = o.m_linkCount;
    m_allocSize = o.m_allocSize;
}

void SFtpFileAttr4::clearNumbers()
{
    m_atime = m_createTime = m_mtime = m_ctime = 0;
    m_atimeNsec = m_createTimeNsec = m_mtimeNsec = m_ctimeNsec = 0;
    m_attribBits = m_attribBitsValid = 0;
    m_textHint = 0;
    m_linkCount = 0;
    m_allocSize = 0;
}

SFtpFileAttr::SFtpFileAttr()
    : m_attr4(nullptr), m_cacheKeyIsHandle(false), m_sizeKnown(false), m_type(0), m_flags(0), m_size(0), m_uid(0),
      m_gid(0), m_permissions(0), m_atime32(0), m_mtime32(0), m_createTime32(0), m_extNames(nullptr),
      m_extData(nullptr)
{
}

SFtpFileAttr::~SFtpFileAttr()
{
    VornObject::deleteObject(m_attr4);
    releaseExtended();
}

SFtpFileAttr* SFtpFileAttr::createNewObject()
{
    return new (std::nothrow) SFtpFileAttr();
}

void SFtpFileAttr::releaseExtended()
{
    VornObject::deleteObject(m_extNames);
    VornObject::deleteObject(m_extData);
    m_extNames = nullptr;
    m_extData = nullptr;
}

bool SFtpFileAttr::checkCreateAttr4()
{
    if (!m_attr4)
        m_attr4 = SFtpFileAttr4::createNewObject();
    return m_attr4 != nullptr;
}

// ---------------------------------------------------------------- writing

void SFtpFileAttr::packFileAttr(unsigned version, DataBuffer& out, LogBase& log)
{
    if (version < 4) {
        LogContextExitor ctx(log, "FileAttr_v3");
        packFileAttr_v3(out, log);
    }
    else if (version == 4 || version == 5) {
        LogContextExitor ctx(log, version == 4 ? "FileAttr_v4" : "FileAttr_v5");
        packFileAttr_v45(version, out);
    }
    else {
        LogContextExitor ctx(log, "FileAttr_v6");
        packFileAttr_v6(out);
    }
}

void SFtpFileAttr::packFileAttr_v3(DataBuffer& out, LogBase& log)
{
    SshMessage::pack_uint32(m_flags, out);
    if (m_flags & kSize) {
        SshMessage::pack_int64(m_size, out);
        m_sizeKnown = true;
        log.LogDataInt64("size", m_size);
    }
    if (m_flags & kUidGid) {
        SshMessage::pack_uint32(m_uid, out);
        SshMessage::pack_uint32(m_gid, out);
        log.LogDataUint32("uid", m_uid);
        log.LogDataUint32("gid", m_gid);
    }
    if (m_flags & kPermissions) {
        SshMessage::pack_uint32(m_permissions, out);
        log.LogHex("permissionsHex", m_permissions);
    }
    if (m_flags & kAcModTime) {
        SshMessage::pack_uint32(m_atime32, out);
        SshMessage::pack_uint32(m_mtime32, out);
        log.LogDataUint32("lastAccessTime", m_atime32);
        log.LogDataUint32("lastModTime", m_mtime32);
    }
    if (m_flags & kExtended)
        packExtendedAttrs(out);
}

namespace {

// An int64 time and, with SUBSECOND_TIMES, its nanoseconds.
void packTime(uint32_t flags, int64_t t, uint32_t nsec, DataBuffer& out)
{
    SshMessage::pack_int64(t, out);
    if (flags & SFtpFileAttr::kSubsecondTimes)
        SshMessage::pack_uint32(nsec, out);
}

bool parseTime(uint32_t flags, const DataBuffer& p, unsigned& off, int64_t& t, uint32_t& nsec)
{
    long long v = 0;
    if (!SshMessage::parseInt64(p, off, v))
        return false;
    t = v;
    if (flags & SFtpFileAttr::kSubsecondTimes) {
        unsigned n = 0;
        if (!SshMessage::parseUint32(p, off, n))
            return false;
        nsec = n;
    }
    return true;
}

const SFtpFileAttr4 kNoAttr4;

}  // namespace

void SFtpFileAttr::packFileAttr_v45(unsigned version, DataBuffer& out)
{
    const SFtpFileAttr4& a = m_attr4 ? *m_attr4 : kNoAttr4;
    SshMessage::pack_uint32(m_flags, out);
    out.appendChar(m_type);
    if (m_flags & kSize) {
        SshMessage::pack_int64(m_size, out);
        m_sizeKnown = true;
    }
    if (m_flags & kOwnerGroup) {
        SshMessage::pack_sb(a.m_owner, out);
        SshMessage::pack_sb(a.m_group, out);
    }
    if (m_flags & kPermissions)
        SshMessage::pack_uint32(m_permissions, out);
    if (m_flags & kAccessTime)
        packTime(m_flags, a.m_atime, a.m_atimeNsec, out);
    if (m_flags & kCreateTime)
        packTime(m_flags, a.m_createTime, a.m_createTimeNsec, out);
    if (m_flags & kModifyTime)
        packTime(m_flags, a.m_mtime, a.m_mtimeNsec, out);
    if (m_flags & kAcl)
        SshMessage::pack_sb(a.m_acl, out);
    if (version == 5 && (m_flags & kBits))
        SshMessage::pack_uint32(a.m_attribBits, out);
    if (m_flags & kExtended)
        packExtendedAttrs(out);
}

void SFtpFileAttr::packFileAttr_v6(DataBuffer& out)
{
    const SFtpFileAttr4& a = m_attr4 ? *m_attr4 : kNoAttr4;
    SshMessage::pack_uint32(m_flags, out);
    out.appendChar(m_type);
    if (m_flags & kSize) {
        SshMessage::pack_int64(m_size, out);
        m_sizeKnown = true;
    }
    if (m_flags & kAllocationSize)
        SshMessage::pack_int64(a.m_allocSize, out);
    if (m_flags & kOwnerGroup) {
        SshMessage::pack_sb(a.m_owner, out);
        SshMessage::pack_sb(a.m_group, out);
    }
    if (m_flags & kPermissions)
        SshMessage::pack_uint32(m_permissions, out);
    if (m_flags & kAccessTime)
        packTime(m_flags, a.m_atime, a.m_atimeNsec, out);
    if (m_flags & kCreateTime)
        packTime(m_flags, a.m_createTime, a.m_createTimeNsec, out);
    if (m_flags & kModifyTime)
        packTime(m_flags, a.m_mtime, a.m_mtimeNsec, out);
    if (m_flags & kCtime)
        packTime(m_flags, a.m_ctime, a.m_ctimeNsec, out);
    if (m_flags & kAcl)
        SshMessage::pack_sb(a.m_acl, out);
    if (m_flags & kBits) {
        SshMessage::pack_uint32(a.m_attribBits, out);
        SshMessage::pack_uint32(a.m_attribBitsValid, out);
    }
    if (m_flags & kTextHint)
        out.appendChar(a.m_textHint);
    if (m_flags & kMimeType)
        SshMessage::pack_sb(a.m_mimeType, out);
    if (m_flags & kLinkCount)
        SshMessage::pack_uint32(a.m_linkCount, out);
    if (m_flags & kUntranslatedName)
        SshMessage::pack_sb(a.m_untranslatedName, out);
    if (m_flags & kExtended)
        packExtendedAttrs(out);
}

void SFtpFileAttr::packExtendedAttrs(DataBuffer& out)
{
    int n = (m_extNames && m_extData) ? m_extNames->getSize() : 0;
    SshMessage::pack_uint32((unsigned)n, out);
    for (int i = 0; i < n; ++i) {
        StringBuffer* name = m_extNames->sbAt(i);
        StringBuffer* data = m_extData->sbAt(i);
        SshMessage::pack_string(name ? name->getString() : "", out);
        SshMessage::pack_string(data ? data->getString() : "", out);
    }
}

// ---------------------------------------------------------------- reading

bool SFtpFileAttr::unpackFileAttr(unsigned version, unsigned& off, const DataBuffer& packet, LogBase& log)
{
    if (version < 4)
        return unpackFileAttr_v3(off, packet, log);
    if (version == 4 || version == 5)
        return unpackFileAttr_v45(version, off, packet, log);
    return unpackFileAttr_v6(off, packet, log);
}

bool SFtpFileAttr::unpackFileAttr_v3(unsigned& off, const DataBuffer& p, LogBase& log)
{
    LogContextExitor ctx(log, "unpackFileAttr_v3");
    m_size = 0;
    m_sizeKnown = false;
    unsigned flags = 0;
    if (!SshMessage::parseUint32(p, off, flags))
        return false;
    m_flags = flags;
    if (log.m_verbose)
        log.LogHex("validFlags", flags);
    if (flags & kSize) {
        long long size = 0;
        if (!SshMessage::parseInt64(p, off, size))
            return false;
        m_size = size;
        m_sizeKnown = true;
        if (log.m_verbose)
            log.LogDataInt64("size", m_size);
    }
    if (flags & kUidGid) {
        unsigned uid = 0, gid = 0;
        if (!SshMessage::parseUint32(p, off, uid) || !SshMessage::parseUint32(p, off, gid))
            return false;
        m_uid = uid;
        m_gid = gid;
        if (log.m_verbose) {
            log.LogDataUint32("uid", uid);
            log.LogDataUint32("gid", gid);
        }
    }
    if (flags & kPermissions)
        parsePermissions(p, off, log);
    if (flags & kAcModTime) {
        unsigned at = 0, mt = 0;
        if (!SshMessage::parseUint32(p, off, at) || !SshMessage::parseUint32(p, off, mt))
            return false;
        m_atime32 = at;
        m_mtime32 = mt;
        m_createTime32 = mt;
        if (log.m_verbose) {
            log.LogDataUint32("lastAccessTime32", at);
            log.LogDataUint32("lastModifiedTime32", mt);
        }
    }
    if (flags & kExtended)
        return parseExtendedAttrs(p, off, log);
    return true;
}

bool SFtpFileAttr::unpackHead(unsigned& off, const DataBuffer& p)
{
    if (!checkCreateAttr4())
        return false;
    m_size = 0;
    m_sizeKnown = false;
    unsigned flags = 0;
    if (!SshMessage::parseUint32(p, off, flags) || !SshMessage::parseByte(p, off, m_type))
        return false;
    m_flags = flags;
    if (flags & kSize) {
        long long size = 0;
        if (!SshMessage::parseInt64(p, off, size))
            return false;
        m_size = size;
        m_sizeKnown = true;
    }
    return true;
}

bool SFtpFileAttr::unpackOwnerPermsTimes(unsigned& off, const DataBuffer& p, LogBase& log)
{
    SFtpFileAttr4& a = *m_attr4;
    const uint32_t flags = m_flags;
    if (flags & kOwnerGroup) {
        if (!SshMessage::parseString(p, off, a.m_owner) || !SshMessage::parseString(p, off, a.m_group))
            return false;
    }
    if (flags & kPermissions)
        parsePermissions(p, off, log);
    if ((flags & kAccessTime) && !parseTime(flags, p, off, a.m_atime, a.m_atimeNsec))
        return false;
    if ((flags & kCreateTime) && !parseTime(flags, p, off, a.m_createTime, a.m_createTimeNsec))
        return false;
    if ((flags & kModifyTime) && !parseTime(flags, p, off, a.m_mtime, a.m_mtimeNsec))
        return false;
    return true;
}

bool SFtpFileAttr::unpackFileAttr_v45(unsigned version, unsigned& off, const DataBuffer& p, LogBase& log)
{
    LogContextExitor ctx(log, version == 4 ? "unpackFileAttr_v4" : "unpackFileAttr_v5");
    if (!unpackHead(off, p))
        return false;
    SFtpFileAttr4& a = *m_attr4;
    const uint32_t flags = m_flags;
    if (!unpackOwnerPermsTimes(off, p, log))
        return false;
    if ((flags & kAcl) && !SshMessage::parseString(p, off, a.m_acl))
        return false;
    if (version == 5 && (flags & kBits)) {
        unsigned bits = 0;
        if (!SshMessage::parseUint32(p, off, bits))
            return false;
        a.m_attribBits = bits;
    }
    if (flags & kExtended)
        return parseExtendedAttrs(p, off, log);
    return true;
}

bool SFtpFileAttr::unpackFileAttr_v6(unsigned& off, const DataBuffer& p, LogBase& log)
{
    LogContextExitor ctx(log, "unpackFileAttr_v6");
    if (!unpackHead(off, p))
        return false;
    SFtpFileAttr4& a = *m_attr4;
    const uint32_t flags = m_flags;
    if (flags & kAllocationSize) {
        long long v = 0;
        if (!SshMessage::parseInt64(p, off, v))
            return false;
        a.m_allocSize = v;
    }
    if (!unpackOwnerPermsTimes(off, p, log))
        return false;
    if ((flags & kCtime) && !parseTime(flags, p, off, a.m_ctime, a.m_ctimeNsec))
        return false;
    if ((flags & kAcl) && !SshMessage::parseString(p, off, a.m_acl))
        return false;
    if (flags & kBits) {
        unsigned bits = 0, valid = 0;
        if (!SshMessage::parseUint32(p, off, bits) || !SshMessage::parseUint32(p, off, valid))
            return false;
        a.m_attribBits = bits;
        a.m_attribBitsValid = valid;
    }
    if ((flags & kTextHint) && !SshMessage::parseByte(p, off, a.m_textHint))
        return false;
    if ((flags & kMimeType) && !SshMessage::parseString(p, off, a.m_mimeType))
        return false;
    if (flags & kLinkCount) {
        unsigned n = 0;
        if (!SshMessage::parseUint32(p, off, n))
            return false;
        a.m_linkCount = n;
    }
    if ((flags & kUntranslatedName) && !SshMessage::parseString(p, off, a.m_untranslatedName))
        return false;
    if (log.m_verbose) {
        log.LogHex("validFlags", flags);
        log.LogDataLong("type", m_type);
        log.LogDataInt64("size", m_size);
        log.LogDataInt64("allocSize", a.m_allocSize);
        log.LogDataSb("owner", a.m_owner);
        log.LogDataSb("group", a.m_group);
        log.LogDataInt64("lastAccessTime64", a.m_atime);
        log.LogDataInt64("createTime64", a.m_createTime);
        log.LogDataInt64("lastModifiedTime64", a.m_mtime);
    }
    if (flags & kExtended)
        return parseExtendedAttrs(p, off, log);
    return true;
}

bool SFtpFileAttr::parsePermissions(const DataBuffer& p, unsigned& off, LogBase& log)
{
    unsigned perm = 0;
    if (!SshMessage::parseUint32(p, off, perm))
        return false;
    m_permissions = perm;
    if (log.m_verbose) {
        log.LogHex("permissions", perm);
        char buf[16];
        std::snprintf(buf, sizeof buf, "%o", perm);
        log.LogData("octalPermissions", buf);
    }
    // The file-type bits of the mode (S_IFMT) win over a type byte.
    switch (perm & 0xF000) {
        case 0x1000: m_type = 9; break;
        case 0x2000: m_type = 7; break;
        case 0x4000: m_type = 2; break;
        case 0x6000: m_type = 8; break;
        case 0x9000: m_type = 5; break;
        case 0xA000: m_type = 3; break;
        case 0xC000: m_type = 6; break;
        default: m_type = 1; break;
    }
    if (log.m_verbose)
        log.LogDataLong("type", m_type);
    return true;
}

bool SFtpFileAttr::parseExtendedAttrs(const DataBuffer& p, unsigned& off, LogBase& log)
{
    LogContextExitor ctx(log, "extendedAttrs");
    unsigned count = 0;
    if (!SshMessage::parseUint32(p, off, count)) {
        log.LogError("Failed to parse extended attr count.");
        return false;
    }
    if (log.m_verbose)
        log.LogDataUint32("extendedAttrCount", count);
    if (count > kMaxExtendedPairs) {
        log.LogError("invalid extended attribute count.");
        return false;
    }
    if (count == 0)
        return true;
    if (!m_extNames)
        m_extNames = ExtPtrArraySb::createNewObject();
    if (!m_extData)
        m_extData = ExtPtrArraySb::createNewObject();
    if (!m_extNames || !m_extData)
        return false;
    StringBuffer type, data;
    for (unsigned i = 0; i < count; ++i) {
        if (!SshMessage::parseString(p, off, type)) {
            log.LogError("Failed to parse extended attribute type.");
            return false;
        }
        if (!SshMessage::parseString(p, off, data)) {
            log.LogError("Failed to parse extended attribute data.");
            return false;
        }
        if (log.m_verbose) {
            log.LogDataSb("extAttrType", type);
            log.LogDataSb("extAttrData", data);
        }
        m_extNames->appendString(type.getString());
        m_extData->appendString(data.getString());
    }
    return true;
}

// ---------------------------------------------------------------- text form

bool SFtpFileAttr::serialize(StringBuffer& out, LogBase&)
{
    out.clear();
    DataBuffer bytes;
    packFileAttr_v6(bytes);
    if (m_flags & kUidGid) {
        SshMessage::pack_uint32(m_uid, bytes);
        SshMessage::pack_uint32(m_gid, bytes);
    }
    SshMessage::pack_uint32(m_atime32, bytes);
    SshMessage::pack_uint32(m_createTime32, bytes);
    SshMessage::pack_uint32(m_mtime32, bytes);
    return ContentCoding::encodeBase64_noCrLf(bytes.getData2(), bytes.getSize(), out);
}

bool SFtpFileAttr::unserialize(const char* text, LogBase& log)
{
    DataBuffer bytes;
    StringBuffer sb(text ? text : "");
    if (!ContentCoding::decodeBase64ToDb(sb.getString(), sb.getSize(), bytes))
        return false;
    clear();
    unsigned off = 0;
    if (!unpackFileAttr_v6(off, bytes, log))
        return false;
    if (m_flags & kUidGid) {
        unsigned uid = 0, gid = 0;
        if (!SshMessage::parseUint32(bytes, off, uid) || !SshMessage::parseUint32(bytes, off, gid))
            return false;
        m_uid = uid;
        m_gid = gid;
    }
    unsigned at = 0, ct = 0, mt = 0;
    if (!SshMessage::parseUint32(bytes, off, at) || !SshMessage::parseUint32(bytes, off, ct) ||
        !SshMessage::parseUint32(bytes, off, mt))
        return false;
    m_atime32 = at;
    m_createTime32 = ct;
    m_mtime32 = mt;
    if (log.m_verbose) {
        log.LogDataUint32("uid", m_uid);
        log.LogDataUint32("gid", m_gid);
        log.LogDataUint32("lastAccessTime32", at);
        log.LogDataUint32("createTime32", ct);
        log.LogDataUint32("lastModifiedTime32", mt);
    }
    return true;
}

// ---------------------------------------------------------------- copying

void SFtpFileAttr::copyAttrs(const SFtpFileAttr& o)
{
    m_cacheKeyIsHandle = o.m_cacheKeyIsHandle;
    m_sizeKnown = o.m_sizeKnown;
    m_type = o.m_type;
    m_flags = o.m_flags;
    m_size = o.m_size;
    m_uid = o.m_uid;
    m_gid = o.m_gid;
    m_permissions = o.m_permissions;
    m_atime32 = o.m_atime32;
    m_mtime32 = o.m_mtime32;
    m_createTime32 = o.m_createTime32;
    if (o.m_attr4 && checkCreateAttr4())
        m_attr4->copyAttrs4(*o.m_attr4);
    releaseExtended();
    if (o.m_extNames && o.m_extData) {
        m_extNames = ExtPtrArraySb::createNewObject();
        m_extData = ExtPtrArraySb::createNewObject();
        if (!m_extNames || !m_extData) {
            releaseExtended();
            return;
        }
        for (int i = 0; i < o.m_extNames->getSize() && i < o.m_extData->getSize(); ++i) {
            m_extNames->appendString(o.m_extNames->strAt(i));
            m_extData->appendString(o.m_extData->strAt(i));
        }
    }
}

void SFtpFileAttr::clear()
{
    m_flags = 0;
    m_type = 0;
    m_size = 0;
    m_sizeKnown = false;
    m_cacheKeyIsHandle = false;
    m_uid = m_gid = 0;
    m_permissions = 0;
    m_atime32 = m_mtime32 = m_createTime32 = 0;
    if (m_attr4)
        m_attr4->clearNumbers();
    if (m_extNames)
        m_extNames->removeAllSbs();
    if (m_extData)
        m_extData->removeAllSbs();
}

// ---------------------------------------------------------------- times and owners

namespace {

bool pickTime(const SFtpFileAttr4* a, int64_t t4, uint32_t t32, uint32_t& out)
{
    if (a && t4 != 0) {
        out = (uint32_t)t4;
        return true;
    }
    if (t32 != 0) {
        out = t32;
        return true;
    }
    out = 0;
    return false;
}

}  // namespace

bool SFtpFileAttr::lastModifiedUnix(uint32_t& t) const
{
    return pickTime(m_attr4, m_attr4 ? m_attr4->m_mtime : 0, m_mtime32, t);
}

bool SFtpFileAttr::createTimeUnix(uint32_t& t) const
{
    return pickTime(m_attr4, m_attr4 ? m_attr4->m_createTime : 0, m_createTime32, t);
}

bool SFtpFileAttr::lastAccessUnix(uint32_t& t) const
{
    return pickTime(m_attr4, m_attr4 ? m_attr4->m_atime : 0, m_atime32, t);
}

void SFtpFileAttr::setFromUnix(int which, int64_t t)
{
    if (!checkCreateAttr4())
        return;
    if (which == 8) {
        m_attr4->m_atime = t;
        m_attr4->m_atimeNsec = 0;
    }
    else if (which == 16) {
        m_attr4->m_createTime = t;
        m_attr4->m_createTimeNsec = 0;
    }
    else if (which == 32) {
        m_attr4->m_mtime = t;
        m_attr4->m_mtimeNsec = 0;
    }
}

void SFtpFileAttr::setOwner(const char* text)
{
    if (checkCreateAttr4())
        m_attr4->m_owner.setString(text ? text : "");
}

void SFtpFileAttr::setGroup(const char* text)
{
    if (checkCreateAttr4())
        m_attr4->m_group.setString(text ? text : "");
}

void SFtpFileAttr::getOwner(XString& out) const
{
    out.clear();
    if (m_attr4)
        out.setFromUtf8(m_attr4->m_owner.getString());
}

void SFtpFileAttr::getGroup(XString& out) const
{
    out.clear();
    if (m_attr4)
        out.setFromUtf8(m_attr4->m_group.getString());
}
