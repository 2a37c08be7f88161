// The object behind the public UnixCompress class: .Z data (LZW codes behind
// the header 1F 9D and its settings byte) written and read between files,
// byte buffers and text, and .tar.Z archives unpacked. Every decoding into a
// file, a buffer or a string falls back to the gzip reader for data that is
// not .Z data. No state outlives a call; every operation holds the object
// lock for its whole run. Byte and text results are appended to what the
// caller's object already holds.
#pragma once

#include "frame/ClsBase.h"

class DataBuffer;
class DataSource;
class LogBase;
class Output;
class OutputFile;
class ProgressEvent;
class ProgressMonitor;
class XString;

class ClsUnixCompress : public ClsBase {
public:
    ClsUnixCompress();
    ~ClsUnixCompress() override;

    ClsUnixCompress(const ClsUnixCompress&) = delete;
    ClsUnixCompress& operator=(const ClsUnixCompress&) = delete;

    // One reference, owned by the caller; null when memory is exhausted.
    static ClsUnixCompress* createNewCls();

    // ---- files and memory ----
    bool CompressFile(XString& srcPath, XString& destPath, ProgressEvent* progress);
    bool UncompressFile(XString& srcPath, XString& destPath, ProgressEvent* progress);
    bool CompressFileToMem(XString& srcPath, DataBuffer& out, ProgressEvent* progress);
    bool UncompressFileToMem(XString& srcPath, DataBuffer& out, ProgressEvent* progress);
    bool UncompressFileToString(XString& srcPath, XString& charset, XString& out,
                                ProgressEvent* progress);
    bool CompressMemToFile(const DataBuffer& in, XString& destPath);
    bool UncompressMemToFile(const DataBuffer& in, XString& destPath);
    // in and out must be different objects.
    bool CompressMemory(const DataBuffer& in, DataBuffer& out);
    bool UncompressMemory(const DataBuffer& in, DataBuffer& out);

    // ---- text ----
    // The text is converted to the charset first, with its byte-order mark
    // unless the name starts with "no-bom-".
    bool CompressString(XString& text, XString& charset, DataBuffer& out);
    bool CompressStringToFile(XString& text, XString& charset, XString& destPath);
    // Decoded bytes are read in the charset; the text up to the first NUL is
    // appended to out.
    bool UncompressString(const DataBuffer& in, XString& charset, XString& out);

    // ---- .tar.Z ----
    // Unpacks the archive under untarRoot (created when missing); entries are
    // confined to untarRoot as the TAR reader confines them. No gzip fallback.
    bool UnTarZ(XString& zPath, XString& untarRoot, bool noAbsolute, ProgressEvent* progress);

    // ---- LZW coder with the .Z header ----
    static bool compressZ(DataSource& src, Output& out, LogBase& log, ProgressMonitor* pm);
    static bool uncompressZ(DataSource& src, Output& out, LogBase& log, ProgressMonitor* pm);

private:
    // Decoded bytes from the charset to UTF-8, appended to out up to the
    // first NUL; an unknown charset appends nothing.
    static void appendDecodedText(DataBuffer& bytes, XString& charset, XString& out, LogBase& log);
    // Text to bytes in the charset named; false (logged) when it cannot be
    // represented.
    static bool textToBytes(XString& text, XString& charset, DataBuffer& out, LogBase& log);
    // After a failed .Z decode: logs the operation's tag, rewinds src,
    // resets the destination (a file is made anew; a buffer goes back to the
    // keepSize bytes it held before the call) and reads src as gzip.
    static bool gzipFallback(int decodeTag, DataSource& src, OutputFile* file, DataBuffer* buffer,
                             unsigned int keepSize, bool fileResetMustWork, LogBase& log,
                             ProgressMonitor* pm);
    // The file-source operations: compress or decode srcPath into a new file
    // (destPath non-null) or onto outBytes.
    bool fileSource(bool compress, int decodeTag, XString& srcPath, XString* destPath,
                    DataBuffer* outBytes, ProgressEvent* progress, bool consumeAtEnd, LogBase& log);
};
