// The narrow ZIP handle other subsystems use (the e-mail objects pack and
// unpack ZIP attachments, the web-page archiver stores pages): build an
// archive from byte buffers and write it to a file or memory, open one from
// a file or memory, and read its entries by index. It reports through the
// caller's log and raises no events of its own.
#pragma once

#include "core/VornCritSec.h"
#include "core/VornObject.h"

class ClsZip;
class DataBuffer;
class LogBase;
class ProgressEvent;
class ProgressMonitor;
class StringBuffer;

class BasicZip : public NonRefCountedObj, public VornCritSec {
public:
    BasicZip();
    // A copy has no Zip object: every operation fails or returns 0.
    BasicZip(const BasicZip&);
    BasicZip& operator=(const BasicZip&) { return *this; }
    ~BasicZip() override;

    // A facade with an empty archive named "unnamed.zip"; null, with nothing
    // left behind, when memory is exhausted.
    static BasicZip* createNewObject();

    bool newZip(const char* pathUtf8, LogBase& log);
    bool openZip(const char* pathUtf8, ProgressMonitor* pm, LogBase& log);
    bool openFromMemory(const unsigned char* data, unsigned int n, LogBase& log);
    // A data entry holding a copy of the bytes; an empty name fails with "No
    // filename was provided".
    bool appendData(const char* nameUtf8, const unsigned char* data, unsigned int n, LogBase& log);
    // Writes to the Zip object's FileName (through a temporary file when it
    // is the file the entries were opened from); the entries stay.
    bool writeZip(ProgressEvent* progress, LogBase& log);
    // Empties the buffer, then writes the archive into it.
    bool writeToMemory(DataBuffer& out, ProgressEvent* progress, LogBase& log);
    int get_NumEntries();
    bool isDirectoryEntry(int index);
    // Empties name, then sets it to the entry's UTF-8 name.
    bool getEntryFilename(int index, StringBuffer& name);
    // Appends the entry's decoded data (size, CRC-32 or AES code checked).
    bool inflateEntryToDb(int index, DataBuffer& out, ProgressMonitor* pm, LogBase& log);

private:
    ClsZip* m_zip;
};
