// Creates every missing directory of a path. A caller's list, when given,
// receives one record per created directory (its path followed by "D"),
// shallowest first.
#pragma once

class ExtPtrArraySb;
class LogBase;
class StringBuffer;

class DirAutoCreate {
public:
    // True for null, "", "." and existing paths; otherwise one mkdir.
    static bool checkCreateFinalUtf8(const char* path, bool& created, LogBase& log);
    static bool ensureDirUtf8(const char* path, LogBase& log);
    static bool ensureDirUtf8_2(const char* path, ExtPtrArraySb* created, LogBase& log);
    // Ensures the directories of a file's parent; dirOut receives that parent.
    static bool ensureFileUtf8(const char* filePath, StringBuffer& dirOut, LogBase& log);
    static bool ensureFileUtf8_2(const char* filePath, StringBuffer& dirOut, ExtPtrArraySb* created,
                                 LogBase& log);
};
