// A member of an opened archive: its headers and data stay in the mapped
// archive bytes of the Zip object that opened it, reached through the
// container by that object's id. Headers are parsed on first use; the data
// is decrypted, decompressed and checked (size, CRC-32 or the WinZip AES
// code) when read, and copied byte for byte into a new archive.
#pragma once

#include "archive/ZipEntryBase.h"

class MemoryData;
class PwdProtect;
class XString;
class ZipEntryInfo;

class ZipEntryMapped : public ZipEntryBase {
public:
    ZipEntryMapped(ZipSystem* zs, uint32_t zipId);
    ~ZipEntryMapped() override;

    // Null when memory is exhausted; the caller sets the header position.
    static ZipEntryMapped* createNewMappedEntry(ZipSystem* zs, uint32_t zipId, LogBase& log);

    void setCentralDirPosition(int64_t pos) { m_centralDirPos = pos; }
    int64_t getCentralDirPosition() const { return m_centralDirPos; }

    // Parse the headers from the owning Zip object's archive (false without
    // the container, the Zip object, or when the headers are not readable).
    bool ensureCentralDirInfo(LogBase& log);
    bool ensureLocalFileInfo(LogBase& log);
    ZipEntryInfo* getEntryInfo() { return m_info; }

    // Appends the stored bytes (encryption header included).
    bool copyCompressed(DataBuffer& out, LogBase& log);
    // True when the container's decryption password passes the member's
    // header check (traditional: one byte; WinZip AES: the two-byte verifier).
    bool verifyPassword(bool& notEncrypted, LogBase& log);
    // The member is encrypted and has what a wrong key cannot reproduce: a
    // WinZip AES authentication code, or data with its CRC-32 (an empty
    // traditionally encrypted member decodes to nothing under any key).
    bool canConfirmPassword(LogBase& log);
    enum PasswordCheck { kPasswordConfirmed, kPasswordWrong, kPasswordUnconfirmed };
    // Decodes the whole member into nothing with the container's password
    // and checks its size and CRC-32 or authentication code; unconfirmed
    // when its compression method is not one this reader decodes.
    PasswordCheck confirmPassword(LogBase& log);
    // Tries the password (ANSI, cp850, cp437); on success pp is keyed and
    // past the 12-byte header.
    bool checkPwdProtPasswordA(PwdProtect& pp, XString& password, bool& wrong, LogBase& log);
    bool isSimpleLfhRewrite(LogBase& log);
    bool isSimpleCentralDirRewrite(LogBase& log);

    // ---- ZipEntryBase ----
    uint32_t _get_Crc() override;
    void _get_FileNameUtf8(StringBuffer& out) override;
    void _get_FileNameHex(StringBuffer& out) override;
    int64_t _get_CompressedLength64() override;
    int64_t _get_UncompressedLength64() override;
    int _get_CompressionLevel() override;
    void _put_CompressionLevel(int level) override;
    int _get_CompressionMethod() override;
    void _put_CompressionMethod(int method) override;
    bool _get_IsDirectory() override;
    void _get_LocalFileDateTime2(VornSysTime& out) override;
    bool utcMtime(int64_t& out) override;
    void _get_Comment(StringBuffer& out) override;
    uint32_t _get_FileAttr() override;
    bool _isPasswordProtected(LogBase& log) override;
    bool _isWzAesEncrypted(LogBase& log) override;
    bool _inflateToBaseDir(XString& baseDir, bool discardPaths, bool unused, HashMap* failedDirs, int& count,
                           ProgressMonitor* pm, LogBase& log, bool verbose) override;
    bool _inflateToOutput(Output& out, ProgressMonitor* pm, LogBase& log, bool verbose) override;
    bool _zipFileHeaderAndData(Output& out, bool& accessDenied, bool& notFound, ProgressMonitor* pm, LogBase& log,
                               bool verbose) override;
    bool _zipCentralDirEntry(Output& out, ProgressMonitor* pm, LogBase& log, bool verbose) override;

private:
    MemoryData* mappedData();
    bool checkPwdProtPassword(PwdProtect& pp, const char* charset, XString& password, bool& wrong, LogBase& log);
    // The data through decryption and decompression into out, checked
    // against the recorded size and CRC-32 (or the AES code).
    bool inflateChecked(Output& out, ProgressMonitor* pm, LogBase& log, bool verbose);
    // The central extra area with its ZIP64 field replaced by one for the
    // values given (none when they all fit).
    bool rebuildExtra(const unsigned char* extra, unsigned int n, bool central, int64_t uncompressed,
                      int64_t compressed, int64_t offset, DataBuffer& out);

    int64_t m_centralDirPos;
    ZipEntryInfo* m_info;
};
