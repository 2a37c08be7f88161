#include "io/OutputFile.h"

#include <sys/stat.h>

#include <new>

#include "frame/LogBase.h"
#include "io/FileSys.h"

namespace {

void setPath(XString& x, const char* path)
{
    x.clear();
    if (path)
        x.setFromUtf8(path);
}

// A new file replaces what is at the path, but a device, FIFO or socket is
// written to, never deleted: as root, removing /dev/null would break the
// whole system.
void removeToReplace(XString& path)
{
    struct stat st;
    if (::lstat(path.getUtf8(), &st) == 0 &&
        (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)))
        return;
    FileSys::deleteFileX(path, nullptr);
}

}  // namespace

OutputFile::OutputFile() : m_bytesWritten(0)
{
    m_outputKind = 2;
}

OutputFile::OutputFile(const char* path) : m_bytesWritten(0)
{
    m_outputKind = 2;
    setPath(m_path, path);
}

OutputFile::OutputFile(const char* path, FILE* fp) : m_bytesWritten(0)
{
    m_outputKind = 2;
    setPath(m_path, path);
    if (fp)
        m_handle.takeFp(fp);
}

OutputFile::OutputFile(const char* path, VornHandle& h) : m_bytesWritten(0)
{
    m_outputKind = 2;
    setPath(m_path, path);
    m_handle.takeHandle(h);
}

OutputFile::OutputFile(const char* path, int mode, bool& ok, int& errCode, LogBase& log)
    : m_bytesWritten(0)
{
    m_outputKind = 2;
    ok = false;
    errCode = 0;
    setPath(m_path, path);
    if (!path || !*path) {
        errCode = 2;
        return;
    }
    if (mode == 1) {
        ok = openCreatedNew(log, errCode);
    } else if (mode == 2) {
        ok = FileSys::OpenForReadWrite3(m_handle, m_path, false, errCode, &log) &&
             m_handle.setFilePointerToEnd(&log);
    } else {
        ok = FileSys::OpenForAppend3(m_handle, m_path, errCode, &log);
    }
}

OutputFile::~OutputFile()
{
    m_handle.closeHandle();
}

// Deletes whatever is at the path and opens a new empty file read-write.
bool OutputFile::openCreatedNew(LogBase& log, int& errCode)
{
    m_handle.closeHandle();
    removeToReplace(m_path);
    return FileSys::OpenForReadWrite3(m_handle, m_path, false, errCode, &log);
}

OutputFile* OutputFile::createFileUtf8(const char* path, LogBase& log)
{
    if (!path || !*path)
        return nullptr;
    OutputFile* f = new (std::nothrow) OutputFile(path);
    if (!f) {
        log.LogError("OutputFile: out of memory for new object. (1)");
        return nullptr;
    }
    int errCode = 0;
    if (!f->openCreatedNew(log, errCode)) {
        delete f;
        return nullptr;
    }
    return f;
}

OutputFile* OutputFile::openForWriteUtf8(const char* path, bool hidden, LogBase& log)
{
    if (!path || !*path)
        return nullptr;
    OutputFile* f = new (std::nothrow) OutputFile(path);
    if (!f)
        return nullptr;
    removeToReplace(f->m_path);
    int errCode = 0;
    bool ok = hidden ? FileSys::OpenForWriteHidden3(f->m_handle, f->m_path, errCode, &log)
                     : FileSys::OpenForWrite3(f->m_handle, 0, f->m_path, errCode, &log);
    if (!ok) {
        delete f;
        return nullptr;
    }
    return f;
}

OutputFile* OutputFile::openForAppendUtf8(const char* path, LogBase& log)
{
    if (!path || !*path)
        return nullptr;
    OutputFile* f = new (std::nothrow) OutputFile(path);
    if (!f) {
        log.LogError("OutputFile: out of memory for new object. (2)");
        return nullptr;
    }
    int errCode = 0;
    if (!FileSys::OpenForAppend3(f->m_handle, f->m_path, errCode, &log)) {
        delete f;
        return nullptr;
    }
    return f;
}

OutputFile* OutputFile::openExistingUtf8(const char* path, LogBase& log)
{
    if (!path || !*path)
        return nullptr;
    OutputFile* f = new (std::nothrow) OutputFile(path);
    if (!f) {
        log.LogError("OutputFile: out of memory for new object. (3)");
        return nullptr;
    }
    int errCode = 0;
    if (!FileSys::OpenForReadWrite3(f->m_handle, f->m_path, false, errCode, &log) ||
        !f->m_handle.setFilePointerToEnd(&log)) {
        delete f;
        return nullptr;
    }
    return f;
}

bool OutputFile::createFileUtf8_CAREFUL(const char* path, LogBase& log)
{
    setPath(m_path, path);
    m_bytesWritten = 0;
    if (m_path.isEmpty()) {
        m_handle.closeHandle();
        return false;
    }
    int errCode = 0;
    return openCreatedNew(log, errCode);
}

bool OutputFile::_writeBytes(const char* data, unsigned int n, ProgressMonitor*, LogBase& log)
{
    if (!data || n == 0)
        return true;
    if (!m_handle.writeFile64(data, n, nullptr, &log))
        return false;
    m_bytesWritten += n;
    return true;
}

bool OutputFile::seekToEnd(LogBase& log)
{
    return m_handle.setFilePointerToEnd(&log);
}

bool OutputFile::fseekAbsolute64(long long pos, LogBase& log)
{
    return m_handle.setFilePointerAbsolute(pos, &log);
}

long long OutputFile::ftell64()
{
    return m_handle.ftell64(nullptr);
}

bool OutputFile::resetOutput(LogBase& log)
{
    if (m_bytesWritten == 0)
        return true;
    m_bytesWritten = 0;
    int errCode = 0;
    return openCreatedNew(log, errCode);
}

bool OutputFile::truncate(long long size, LogBase& log)
{
    return m_handle.truncate(size, &log);
}

long long OutputFile::fileSizeViaHandle64(LogBase* log)
{
    return m_handle.fileSize64(log);
}

bool OutputFile::setFileTimeUtc(VornFileTime& t, LogBase* log)
{
    LogNull nullLog;
    LogBase& lg = log ? *log : nullLog;
    if (m_handle.isHandleOpen()) {
        lg.LogError("Cannot set file time because file is open. (1)");
        lg.LogDataX("localFilePath", m_path);
        return false;
    }
    if (m_path.isEmpty()) {
        lg.LogError("Cannot set file time because output file path is empty. (1)");
        return false;
    }
    return FileSys::setFileTimeGmt(m_path, t, log);
}

bool OutputFile::setFileTimeUtc_3(VornFileTime&, VornFileTime&, VornFileTime& modify, LogBase* log)
{
    LogNull nullLog;
    LogBase& lg = log ? *log : nullLog;
    if (m_handle.isHandleOpen()) {
        lg.LogError("Cannot set file time because file is open. (2)");
        lg.LogDataX("localFilePath", m_path);
        return false;
    }
    if (m_path.isEmpty()) {
        lg.LogError("Cannot set file time because output file path is empty. (2)");
        return false;
    }
    return FileSys::setFileTimeGmt(m_path, modify, log);
}
