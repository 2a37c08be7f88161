// What the SCP tree synchronisation transfers: the name filters of
// SyncMustMatch and SyncMustNotMatch, and the download and upload decision
// of each synchronisation mode.
#pragma once

class ExtPtrArraySb;
class HashMap;
class LogBase;
class ScpFileInfo;
class XString;

class ScpSyncRules {
public:
    // The ";"-separated patterns of a filter, each trimmed (a ";" inside
    // double quotes or after a backslash does not split); none for an empty
    // text.
    static void splitPatterns(XString& text, ExtPtrArraySb& out);
    // True when the name is to be skipped: it matches none of a non-empty
    // mustMatch, or one of mustNotMatch ("*" is any run, case ignored).
    static bool skipFromMustMatch(XString& name, ExtPtrArraySb& mustMatch, ExtPtrArraySb& mustNotMatch);

    // Mode 0 everything, 1 what is missing locally, 2 missing or newer, 3
    // (and any unknown mode) only newer, 5 missing or of another size, 6
    // missing, newer or of another size. outLocalPath is the local root
    // joined with the item's relative path.
    static bool needToDownload(int mode, XString& localRoot, ScpFileInfo& fi, XString& outLocalPath,
                               LogBase& log);
    // Mode 0 everything, 1 what the server lacks, 2 lacking or older there,
    // 3 (and any unknown mode) only older there, 4 lacking or of another
    // size, 5 lacking, older or of another size. remoteFiles holds the
    // server's files by relative path.
    static bool needToUpload(int mode, XString& localPath, XString& localRoot, HashMap* remoteFiles, LogBase& log);
};
