/*
 * Relays each event to a target that may vanish at any moment. Every override takes the same path:
 * it sets its out flag, if it has one, to false, then passes a small lambda to withTarget, which
 * locks the cell, checks the target's tag, makes the call and unlocks. When there is no cell, no
 * target or no valid tag, the event is dropped silently and the caller sees the false written
 * beforehand. The object's only state is its counted reference to the cell, held from constructor
 * to destructor.
 */
#include "frame/ProgressEventPtr.h"

#include "core/vnWeakPtr.h"

namespace {

// Calls fn on the cell's target with the cell locked for the whole call, so
// the target cannot be detached and destroyed meanwhile.
template <typename Fn>
void withTarget(_vnWeakPtr* cell, Fn&& fn)
{
    // A forwarder built with a null cell ends here on every event.
    if (!cell)
        return;
    // static_cast makes no check at run time, so the cell must have been filled with a
    // ProgressEvent pointer; the tag test below is the only check on the object itself.
    ProgressEvent* target = static_cast<ProgressEvent*>(cell->lockPointer());
    // A null result leaves without unlockPointer, so the unlock below pairs only with a lock that
    // returned a target.
    if (!target)
        return;
    // Anything the target throws is swallowed here. Otherwise the exception would jump past
    // unlockPointer, leave the cell locked, and reach an engine that merely reported progress.
    try {
        // Tests the target's own tag, not the forwarder's. A failed test skips only the call;
        // control still reaches the unlock.
        if (target->isValidPev())
            fn(*target);
    }
    catch (...) {
    }
    // Reached after a normal call, a skipped call and a caught exception alike.
    cell->unlockPointer();
}

}  // namespace

ProgressEventPtr::ProgressEventPtr(_vnWeakPtr* cell) : m_cell(cell)
{
    // The forwarder counts its own reference, so whoever passed the cell keeps theirs and still
    // has to release it.
    if (m_cell)
        m_cell->incRefCount();
}

ProgressEventPtr::~ProgressEventPtr()
{
    if (m_cell) {
        // Gives back the reference taken in the constructor. Only the cell's count changes; the
        // target itself is neither locked nor deleted here.
        m_cell->decRefCount();
        m_cell = nullptr;
    }
}

void ProgressEventPtr::pevPercentDone(int percentDone, bool& abort)
{
    // Written before the call because withTarget may never reach the target, and the caller's
    // variable would then keep its old value. If the target sets abort to true and then throws,
    // that true stays, since the lambda writes straight to the caller's variable.
    abort = false;
    // Capturing by reference is sound because withTarget runs the lambda before it returns and
    // does not store it.
    withTarget(m_cell, [&](ProgressEvent& t) { t.pevPercentDone(percentDone, abort); });
}

void ProgressEventPtr::pevAbortCheck(bool& abort)
{
    abort = false;
    withTarget(m_cell, [&](ProgressEvent& t) { t.pevAbortCheck(abort); });
}

void ProgressEventPtr::pevProgressInfo(const char* name, const char* value)
{
    withTarget(m_cell, [&](ProgressEvent& t) { t.pevProgressInfo(name, value); });
}

void ProgressEventPtr::pevTaskCompleted(ClsTask* task)
{
    // The task pointer is passed on as it is; no reference to the task is taken here.
    withTarget(m_cell, [&](ProgressEvent& t) { t.pevTaskCompleted(task); });
}

void ProgressEventPtr::pevSendRate(long long byteCount, unsigned int bytesPerSec)
{
    withTarget(m_cell, [&](ProgressEvent& t) { t.pevSendRate(byteCount, bytesPerSec); });
}

void ProgressEventPtr::pevReceiveRate(long long byteCount, unsigned int bytesPerSec)
{
    withTarget(m_cell, [&](ProgressEvent& t) { t.pevReceiveRate(byteCount, bytesPerSec); });
}

void ProgressEventPtr::pevFtpBeginDownload(const char* path, bool& skip)
{
    // With no target the answer is false, so a detached application never causes a skip. The other
    // FTP events with a skip flag follow the same rule.
    skip = false;
    withTarget(m_cell, [&](ProgressEvent& t) { t.pevFtpBeginDownload(path, skip); });
}

void ProgressEventPtr::pevFtpEndDownload(const char* path, long long numBytes)
{
    withTarget(m_cell, [&](ProgressEvent& t) { t.pevFtpEndDownload(path, numBytes); });
}

void ProgressEventPtr::pevFtpVerifyDownloadDir(const char* path, bool& skip)
{
    skip = false;
    withTarget(m_cell, [&](ProgressEvent& t) { t.pevFtpVerifyDownloadDir(path, skip); });
}

void ProgressEventPtr::pevFtpBeginUpload(const char* path, bool& skip)
{
    skip = false;
    withTarget(m_cell, [&](ProgressEvent& t) { t.pevFtpBeginUpload(path, skip); });
}

void ProgressEventPtr::pevFtpEndUpload(const char* path, long long numBytes)
{
    withTarget(m_cell, [&](ProgressEvent& t) { t.pevFtpEndUpload(path, numBytes); });
}

void ProgressEventPtr::pevFtpVerifyUploadDir(const char* path, bool& skip)
{
    skip = false;
    withTarget(m_cell, [&](ProgressEvent& t) { t.pevFtpVerifyUploadDir(path, skip); });
}

void ProgressEventPtr::pevFtpVerifyDeleteDir(const char* path, bool& skip)
{
    skip = false;
    withTarget(m_cell, [&](ProgressEvent& t) { t.pevFtpVerifyDeleteDir(path, skip); });
}

void ProgressEventPtr::pevFtpVerifyDeleteFile(const char* path, bool& skip)
{
    skip = false;
    withTarget(m_cell, [&](ProgressEvent& t) { t.pevFtpVerifyDeleteFile(path, skip); });
}

void ProgressEventPtr::pevHttpChunked()
{
    withTarget(m_cell, [&](ProgressEvent& t) { t.pevHttpChunked(); });
}

void ProgressEventPtr::pevHttpBeginReceive()
{
    withTarget(m_cell, [&](ProgressEvent& t) { t.pevHttpBeginReceive(); });
}

void ProgressEventPtr::pevHttpEndReceive(bool success)
{
    withTarget(m_cell, [&](ProgressEvent& t) { t.pevHttpEndReceive(success); });
}

void ProgressEventPtr::pevHttpBeginSend()
{
    withTarget(m_cell, [&](ProgressEvent& t) { t.pevHttpBeginSend(); });
}

void ProgressEventPtr::pevHttpEndSend(bool success)
{
    withTarget(m_cell, [&](ProgressEvent& t) { t.pevHttpEndSend(success); });
}

void ProgressEventPtr::pevHttpRedirect(const char* url, const char* redirectUrl, bool& abort)
{
    abort = false;
    withTarget(m_cell, [&](ProgressEvent& t) { t.pevHttpRedirect(url, redirectUrl, abort); });
}

void ProgressEventPtr::pevTarNextFile(const char* path, long long fileSize, bool isDirectory, bool& skip)
{
    // Clears skip before forwarding, so the target starts from false whatever the caller passed
    // in; a target that does not override this event leaves that false in place.
    skip = false;
    withTarget(m_cell, [&](ProgressEvent& t) { t.pevTarNextFile(path, fileSize, isDirectory, skip); });
}

void ProgressEventPtr::pevEmailReceived(const char* subject, const char* fromAddr, const char* fromName,
                                        const char* returnPath, const char* dateTime, const char* uidl,
                                        int sizeInBytes)
{
    // The strings go through as raw pointers with no copy made, so nothing here extends their
    // lifetime beyond the caller's own.
    withTarget(m_cell, [&](ProgressEvent& t) {
        t.pevEmailReceived(subject, fromAddr, fromName, returnPath, dateTime, uidl, sizeInBytes);
    });
}

void ProgressEventPtr::pevZipToBeAdded(const char* path, long long fileSize, bool& exclude)
{
    // False is the answer when nobody is listening, so an entry is excluded only if a live target
    // asks for it.
    exclude = false;
    withTarget(m_cell, [&](ProgressEvent& t) { t.pevZipToBeAdded(path, fileSize, exclude); });
}

void ProgressEventPtr::pevZipDirToBeAdded(const char* path, bool& exclude)
{
    exclude = false;
    withTarget(m_cell, [&](ProgressEvent& t) { t.pevZipDirToBeAdded(path, exclude); });
}

void ProgressEventPtr::pevZipFileAdded(const char* path, long long fileSize, bool& abort)
{
    abort = false;
    withTarget(m_cell, [&](ProgressEvent& t) { t.pevZipFileAdded(path, fileSize, abort); });
}

void ProgressEventPtr::pevToBeZipped(const char* path, long long fileSize, bool& abort)
{
    abort = false;
    withTarget(m_cell, [&](ProgressEvent& t) { t.pevToBeZipped(path, fileSize, abort); });
}

void ProgressEventPtr::pevFileZipped(const char* path, long long fileSize, long long compressedSize,
                                     bool& abort)
{
    abort = false;
    withTarget(m_cell, [&](ProgressEvent& t) { t.pevFileZipped(path, fileSize, compressedSize, abort); });
}

void ProgressEventPtr::pevToBeUnzipped(const char* path, long long compressedSize, long long fileSize,
                                       bool isDirectory, bool& abort)
{
    abort = false;
    // Compressed size comes before file size in the unzip events, while pevFileZipped has them the
    // other way round. Both are long long, so the compiler would not notice a swap.
    withTarget(m_cell, [&](ProgressEvent& t) {
        t.pevToBeUnzipped(path, compressedSize, fileSize, isDirectory, abort);
    });
}

void ProgressEventPtr::pevSkippedForUnzip(const char* path, long long compressedSize, long long fileSize,
                                          bool isDirectory)
{
    withTarget(m_cell, [&](ProgressEvent& t) {
        t.pevSkippedForUnzip(path, compressedSize, fileSize, isDirectory);
    });
}

void ProgressEventPtr::pevFileUnzipped(const char* path, long long compressedSize, long long fileSize,
                                       bool isDirectory, bool& abort)
{
    abort = false;
    withTarget(m_cell, [&](ProgressEvent& t) {
        t.pevFileUnzipped(path, compressedSize, fileSize, isDirectory, abort);
    });
}

void ProgressEventPtr::pevZipAddFilesBegin()
{
    // The begin and end events are forwarded independently. If the target is detached between
    // them, it receives the begin without the matching end.
    withTarget(m_cell, [&](ProgressEvent& t) { t.pevZipAddFilesBegin(); });
}

void ProgressEventPtr::pevZipAddFilesEnd()
{
    withTarget(m_cell, [&](ProgressEvent& t) { t.pevZipAddFilesEnd(); });
}

void ProgressEventPtr::pevWriteZipBegin()
{
    withTarget(m_cell, [&](ProgressEvent& t) { t.pevWriteZipBegin(); });
}

void ProgressEventPtr::pevWriteZipEnd()
{
    withTarget(m_cell, [&](ProgressEvent& t) { t.pevWriteZipEnd(); });
}

void ProgressEventPtr::pevUnzipBegin()
{
    withTarget(m_cell, [&](ProgressEvent& t) { t.pevUnzipBegin(); });
}

void ProgressEventPtr::pevUnzipEnd()
{
    withTarget(m_cell, [&](ProgressEvent& t) { t.pevUnzipEnd(); });
}
