// One set of SFTP file attributes (the ATTRS structure of
// draft-ietf-secsh-filexfer), read and written in the layout of each
// protocol version from 3 to 6, and an internal base64 text form. The
// fields only versions 4 to 6 carry live in an SFtpFileAttr4 made on demand,
// so records of version-3 servers stay small.
#pragma once

#include <cstdint>

#include "core/StringBuffer.h"
#include "core/VornObject.h"

class DataBuffer;
class ExtPtrArraySb;
class LogBase;
class XString;

class SFtpFileAttr4 : public NonRefCountedObj {
public:
    SFtpFileAttr4();
    ~SFtpFileAttr4() override;
    static SFtpFileAttr4* createNewObject();
    void copyAttrs4(const SFtpFileAttr4& other);
    void clearNumbers();

    StringBuffer m_acl;
    StringBuffer m_owner;
    StringBuffer m_group;
    StringBuffer m_mimeType;
    StringBuffer m_untranslatedName;
    int64_t m_atime;
    uint32_t m_atimeNsec;
    int64_t m_createTime;
    uint32_t m_createTimeNsec;
    int64_t m_mtime;
    uint32_t m_mtimeNsec;
    int64_t m_ctime;
    uint32_t m_ctimeNsec;
    uint32_t m_attribBits;
    uint32_t m_attribBitsValid;
    unsigned char m_textHint;
    uint32_t m_linkCount;
    int64_t m_allocSize;
};

class SFtpFileAttr : public NonRefCountedObj {
public:
    // SSH_FILEXFER_ATTR bits.
    enum : uint32_t {
        kSize = 0x1,
        kUidGid = 0x2,
        kPermissions = 0x4,
        kAcModTime = 0x8,  // version 3; ACCESSTIME in 4 to 6
        kAccessTime = 0x8,
        kCreateTime = 0x10,
        kModifyTime = 0x20,
        kAcl = 0x40,
        kOwnerGroup = 0x80,
        kSubsecondTimes = 0x100,
        kBits = 0x200,
        kAllocationSize = 0x400,
        kTextHint = 0x800,
        kMimeType = 0x1000,
        kLinkCount = 0x2000,
        kUntranslatedName = 0x4000,
        kCtime = 0x8000,
        kExtended = 0x80000000u
    };
    // More pairs than this are refused.
    static constexpr uint32_t kMaxExtendedPairs = 400;

    SFtpFileAttr();
    ~SFtpFileAttr() override;
    SFtpFileAttr(const SFtpFileAttr&) = delete;
    SFtpFileAttr& operator=(const SFtpFileAttr&) = delete;
    static SFtpFileAttr* createNewObject();

    // The layout of the version: below 4 is 3, 4 and 5 their own, else 6.
    void packFileAttr(unsigned version, DataBuffer& out, LogBase& log);
    // Reads a record at off (advanced); false at the first field that cannot
    // be read, with what was read kept.
    bool unpackFileAttr(unsigned version, unsigned& off, const DataBuffer& packet, LogBase& log);

    // The internal text form: base64 of the version-6 layout followed by the
    // uid and gid (when flagged) and the three 32-bit times.
    bool serialize(StringBuffer& out, LogBase& log);
    bool unserialize(const char* text, LogBase& log);

    void copyAttrs(const SFtpFileAttr& other);
    void clear();
    bool checkCreateAttr4();

    // Unix seconds of the modification, creation and access times: the
    // version-4 field when the record has it and it is not 0, else the
    // 32-bit one; false when neither is set.
    bool lastModifiedUnix(uint32_t& t) const;
    bool createTimeUnix(uint32_t& t) const;
    bool lastAccessUnix(uint32_t& t) const;
    // Sets the access (8), creation (16) or modification (32) time of the
    // version-4 part with 0 nanoseconds; flags and 32-bit times unchanged.
    void setFromUnix(int which, int64_t t);

    void setOwner(const char* text);
    void setGroup(const char* text);
    void getOwner(XString& out) const;
    void getGroup(XString& out) const;

    SFtpFileAttr4* m_attr4;
    bool m_cacheKeyIsHandle;
    bool m_sizeKnown;
    unsigned char m_type;
    uint32_t m_flags;
    int64_t m_size;
    uint32_t m_uid;
    uint32_t m_gid;
    uint32_t m_permissions;
    uint32_t m_atime32;
    uint32_t m_mtime32;
    uint32_t m_createTime32;
    ExtPtrArraySb* m_extNames;
    ExtPtrArraySb* m_extData;
    StringBuffer m_cacheKey;

private:
    void packFileAttr_v3(DataBuffer& out, LogBase& log);
    void packFileAttr_v45(unsigned version, DataBuffer& out);
    void packFileAttr_v6(DataBuffer& out);
    bool unpackFileAttr_v3(unsigned& off, const DataBuffer& p, LogBase& log);
    bool unpackFileAttr_v45(unsigned version, unsigned& off, const DataBuffer& p, LogBase& log);
    bool unpackFileAttr_v6(unsigned& off, const DataBuffer& p, LogBase& log);
    // Versions 4 to 6: flags, type and size; then owner and group,
    // permissions and the three times.
    bool unpackHead(unsigned& off, const DataBuffer& p);
    bool unpackOwnerPermsTimes(unsigned& off, const DataBuffer& p, LogBase& log);
    bool parsePermissions(const DataBuffer& p, unsigned& off, LogBase& log);
    bool parseExtendedAttrs(const DataBuffer& p, unsigned& off, LogBase& log);
    void packExtendedAttrs(DataBuffer& out);
    void releaseExtended();
};
