// DataSource over a file opened for reading.
#pragma once

#include "core/StringBuffer.h"
#include "io/DataSource.h"

class VornFileTime;
class VornHandle;
class VornSysTime;
class XString;

class FileDataSource : public DataSource {
public:
    FileDataSource();
    ~FileDataSource() override;

    bool openDataSourceFile(XString& path, LogBase& log);
    bool openDataSourceFileUtf8(const char* path, LogBase& log);
    void closeFileDataSource();
    bool isOpen() const;
    const char* getPathUtf8() const { return m_path.getString(); }

    // -1 when no file is open.
    long long getFileSize64(LogBase* log);
    long long getFilePointer64(LogBase* log);
    // Absolute seek that leaves the end flag alone.
    bool setFilePointer64(long long pos, LogBase* log);

    // 0644 without a file.
    bool getUnixModePerms(unsigned int& mode, LogBase& log);
    bool getLastModSysTime(VornSysTime& t, LogBase* log);
    bool getFileTime(VornFileTime& create, VornFileTime& access, VornFileTime& modify);

    bool _readSource(char* buf, unsigned int max, unsigned int& got, bool& eof,
                     ProgressMonitor* pm, LogBase& log) override;
    bool _endOfStream() override;
    bool _fseekAbsolute64(long long pos, LogBase& log) override;
    bool _fseekRelative64(long long delta, LogBase& log) override;
    long long _getCurIdx64() override;
    void _rewindDataSource() override;
    bool _scanForLong(unsigned int value, LogBase& log) override;
    bool _discard64(long long n, ProgressMonitor* pm, LogBase& log) override;
    bool _directFile(int& fd, long long& offset) override;
    bool _directConsumed(long long n, bool atEnd, LogBase& log) override;

    // Set by a read that met the end of the file or failed; cleared by every
    // successful seek.
    bool m_atEnd;

private:
    bool openUtf8(const char* path, LogBase& log);

    VornHandle* m_handle;
    StringBuffer m_path;
};
