// Information about one file: loaded with stat and the open file for local
// paths (links are followed), or filled field by field by the FTP listing
// parsers for remote entries.
#pragma once

#include "core/StringBuffer.h"
#include "core/VornObject.h"
#include "io/VornFileTime.h"

class LogBase;
class XString;

class vnFileInfo : public VornObject {
public:
    // Windows-style attribute bits; locally only the directory bit is set.
    static constexpr unsigned int kAttrReadOnly = 0x1;
    static constexpr unsigned int kAttrHidden = 0x2;
    static constexpr unsigned int kAttrDirectory = 0x10;
    static constexpr unsigned int kAttrArchive = 0x20;
    static constexpr unsigned int kAttrCompressed = 0x800;
    static constexpr unsigned int kAttrEncrypted = 0x4000;

    vnFileInfo();
    ~vnFileInfo() override;

    // Null when memory is exhausted.
    static vnFileInfo* createNewObject();

    // Clears both failure flags, the kind flags, the attributes, the times
    // and the path; the size keeps its value until the next load.
    void clearFileInfo();
    // A null log records nothing.
    bool loadFileInfoX(XString& path, LogBase* log);
    bool loadFileInfoUtf8(const char* path, LogBase* log);
    bool loadFileInfoAnsi(const char* path, LogBase* log);

    void setIsDirectoryAttr();
    bool isReadOnly() const { return (attributes & kAttrReadOnly) != 0; }
    bool isHidden() const { return (attributes & kAttrHidden) != 0; }
    bool isCompressed() const { return (attributes & kAttrCompressed) != 0; }
    bool isArchive() const { return (attributes & kAttrArchive) != 0; }
    bool isEncrypted() const { return (attributes & kAttrEncrypted) != 0; }

    // MS-DOS date and time words in local time, as ZIP headers store them.
    void getLocalDOSDateTimeForZip(unsigned short& dosDate, unsigned short& dosTime, LogBase* log);

    // stat failed with ENOENT.
    bool notFound;
    // Opening failed with open error 5, 32 or 33.
    bool openRefused;
    // The path given (local) or the entry name (FTP).
    StringBuffer filename;
    bool isDirectory;
    // Set only by the FTP listings; the local load follows links.
    bool isSymlink;
    // Bytes; 0 for directories.
    long long size;
    // FTP listing style ("unix", "mlsd").
    StringBuffer permType;
    StringBuffer permissions;
    StringBuffer group;
    StringBuffer owner;
    unsigned int attributes;
    VornFileTime lastModified;
    VornFileTime created;
    VornFileTime lastAccessed;
    // Known not to be a directory (FTP); cleared by setIsDirectoryAttr.
    bool knownNotDir;
};
