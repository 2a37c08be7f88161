/*
 * Gives each event a default that lets an operation carry on: abort, skip and exclude flags are
 * written false, and plain notifications do nothing. Because the default writes its flag, a true
 * already held in that variable is lost, so a caller that latches an answer must pass a flag that
 * is still false, or a separate one. pevTarNextFile is the one event with a flag that writes
 * nothing.
 */
#include "frame/ProgressEvent.h"

// Runs after any subclass destructor and replaces the tag set by the constructor; isValidPev then
// compares 0 with kPevMagic and answers false.
ProgressEvent::~ProgressEvent() { m_pevMagic = 0; }

void ProgressEvent::pevPercentDone(int, bool& abort) { abort = false; }
void ProgressEvent::pevAbortCheck(bool& abort) { abort = false; }
void ProgressEvent::pevProgressInfo(const char*, const char*) {}
void ProgressEvent::pevTaskCompleted(ClsTask*) {}
void ProgressEvent::pevSendRate(long long, unsigned int) {}
void ProgressEvent::pevReceiveRate(long long, unsigned int) {}

void ProgressEvent::pevFtpBeginDownload(const char*, bool& skip) { skip = false; }
void ProgressEvent::pevFtpEndDownload(const char*, long long) {}
void ProgressEvent::pevFtpVerifyDownloadDir(const char*, bool& skip) { skip = false; }
void ProgressEvent::pevFtpBeginUpload(const char*, bool& skip) { skip = false; }
void ProgressEvent::pevFtpEndUpload(const char*, long long) {}
void ProgressEvent::pevFtpVerifyUploadDir(const char*, bool& skip) { skip = false; }
void ProgressEvent::pevFtpVerifyDeleteDir(const char*, bool& skip) { skip = false; }
void ProgressEvent::pevFtpVerifyDeleteFile(const char*, bool& skip) { skip = false; }

void ProgressEvent::pevHttpChunked() {}
void ProgressEvent::pevHttpBeginReceive() {}
void ProgressEvent::pevHttpEndReceive(bool) {}
void ProgressEvent::pevHttpBeginSend() {}
void ProgressEvent::pevHttpEndSend(bool) {}
void ProgressEvent::pevHttpRedirect(const char*, const char*, bool& abort) { abort = false; }

// The caller's preset skip answer stands unless a subclass decides otherwise.
void ProgressEvent::pevTarNextFile(const char*, long long, bool, bool&) {}

// Has no out flag, so an override can observe the message but cannot answer abort or skip through
// this event.
void ProgressEvent::pevEmailReceived(const char*, const char*, const char*, const char*, const char*,
                                     const char*, int)
{
}

// The two exclude events ask about one entry; the zip events below that carry a flag use it for
// abort instead.
void ProgressEvent::pevZipToBeAdded(const char*, long long, bool& exclude) { exclude = false; }
void ProgressEvent::pevZipDirToBeAdded(const char*, bool& exclude) { exclude = false; }
void ProgressEvent::pevZipFileAdded(const char*, long long, bool& abort) { abort = false; }
void ProgressEvent::pevToBeZipped(const char*, long long, bool& abort) { abort = false; }
void ProgressEvent::pevFileZipped(const char*, long long, long long, bool& abort) { abort = false; }
void ProgressEvent::pevToBeUnzipped(const char*, long long, long long, bool, bool& abort) { abort = false; }
void ProgressEvent::pevSkippedForUnzip(const char*, long long, long long, bool) {}
void ProgressEvent::pevFileUnzipped(const char*, long long, long long, bool, bool& abort) { abort = false; }
void ProgressEvent::pevZipAddFilesBegin() {}
void ProgressEvent::pevZipAddFilesEnd() {}
void ProgressEvent::pevWriteZipBegin() {}
void ProgressEvent::pevWriteZipEnd() {}
void ProgressEvent::pevUnzipBegin() {}
void ProgressEvent::pevUnzipEnd() {}
