// A remote directory listing and its entries: SFtpFile is one entry (name
// and attributes) of a listing, ClsSFtpDir the listing the SFTP object's
// ReadDir returns, ClsSFtpFile the public copy of one entry. The reader of
// the SSH_FXP_NAME reply lives here; the path resolution uses it too.
#pragma once

#include <cstdint>

#include "core/ExtPtrArray.h"
#include "core/XString.h"
#include "frame/ClsBase.h"
#include "sftp/SFtpFileAttr.h"

class ClsDateTime;
class DataBuffer;
class LogBase;
class VornSysTime;

class SFtpFile : public NonRefCountedObj {
public:
    static SFtpFile* createNewObject();
    void copyFromSFtpFile(const SFtpFile& other);
    // Base64 of the name, "," and the attributes' text; empty without a name.
    bool serialize(StringBuffer& out, LogBase& log);
    bool unserialize(const char* text, LogBase& log);

    SFtpFileAttr m_attr;
    StringBuffer m_filename;  // UTF-8
    bool m_hasName = false;
};

class ClsSFtpFile;

class ClsSFtpDir : public ClsBase {
public:
    ClsSFtpDir();
    ~ClsSFtpDir() override;
    static ClsSFtpDir* createNewCls();

    // Appends the entries of one SSH_FXP_NAME reply (the packet with its
    // length field); count gets the reply's count.
    bool loadSshFxpName(bool includeDotDirs, unsigned protocolVersion, XString& filenameCharset,
                        const DataBuffer& reply, unsigned& count, LogBase& log);

    void get_OriginalPath(XString& out);
    void setOriginalPath(const char* path) { m_originalPath.setString(path); }
    int get_NumFilesAndDirs();
    // A new copy of the entry; null for an index out of range.
    ClsSFtpFile* GetFileObject(int index);
    bool GetFilename(int index, XString& out);
    bool serialize(XString& out, LogBase& log);
    bool unserialize(XString& text, LogBase& log);

    SFtpFile* entryAt(int index);

private:
    ExtPtrArray m_entries;
    StringBuffer m_originalPath;
};

class ClsSFtpFile : public ClsBase {
public:
    ClsSFtpFile();
    ~ClsSFtpFile() override;
    static ClsSFtpFile* createNewCls();
    void loadSFtpFile(const SFtpFile& entry);

    void get_Filename(XString& out);
    void get_SizeStr(XString& out);
    int64_t get_Size64();
    unsigned long get_Size32();
    bool get_IsReadOnly() { return bit(0); }
    bool get_IsSystem() { return bit(1); }
    bool get_IsHidden() { return bit(2); }
    bool get_IsCaseInsensitive() { return bit(3); }
    bool get_IsArchive() { return bit(4); }
    bool get_IsEncrypted() { return bit(5); }
    bool get_IsCompressed() { return bit(6); }
    bool get_IsSparse() { return bit(7); }
    bool get_IsAppendOnly() { return bit(8); }
    bool get_IsImmutable() { return bit(9); }
    bool get_IsSync() { return bit(10); }
    unsigned long get_Permissions();
    unsigned long get_Uid();
    unsigned long get_Gid();
    void get_Owner(XString& out);
    void get_Group(XString& out);
    bool get_IsRegular();
    bool get_IsDirectory();
    bool get_IsSymLink();
    void get_FileType(XString& out);
    // Local time.
    void get_LastModifiedTime(VornSysTime& out);
    void get_LastAccessTime(VornSysTime& out);
    void get_CreateTime(VornSysTime& out);
    void get_LastModifiedTimeStr(XString& out);
    void get_LastAccessTimeStr(XString& out);
    void get_CreateTimeStr(XString& out);
    // The same times as new date objects (one reference, the caller's); null
    // when memory is short.
    ClsDateTime* GetLastModifiedDt();
    ClsDateTime* GetLastAccessDt();
    ClsDateTime* GetCreateDt();

    // Unix seconds of a time kind (8 access, 16 creation, 32 modification);
    // 0 when the server sent none.
    uint32_t unixTime(int which);

private:
    bool bit(int n);
    // The time shown for a kind: the current time when the server sent none.
    uint32_t shownUnixTime(int which);
    void localTime(int which, VornSysTime& out);
    ClsDateTime* timeDt(int which);
    SFtpFile m_entry;
};
