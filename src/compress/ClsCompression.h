// The object behind the public Compression class: bytes, text and files
// compressed and decompressed with one algorithm chosen by name, one-shot or
// streamed (Begin, More, End). Text is converted in the Charset property's
// charset; the ENC forms carry the compressed side as text in EncodingMode.
#pragma once

#include "compress/VornCompress.h"
#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "encoding/clsEncode.h"
#include "encoding/vnCharset.h"
#include "frame/ClsBase.h"

class LogBase;
class ProgressEvent;
class ProgressMonitor;

class ClsCompression : public _clsEncode, public ClsBase {
public:
    ClsCompression();
    ~ClsCompression() override;

    ClsCompression(const ClsCompression&) = delete;
    ClsCompression& operator=(const ClsCompression&) = delete;

    // One reference, owned by the caller (release with deleteSelf); null when
    // memory is exhausted.
    static ClsCompression* createNewCls();

    // ---- properties ----
    // One of "deflate", "zlib", "bz2", "none", "lzw", "ppmd".
    void get_Algorithm(XString& out);
    void put_Algorithm(XString& name);
    // Canonical name; empty when the charset names no code page.
    void get_Charset(XString& out);
    void put_Charset(XString& name);
    // get_EncodingMode / put_EncodingMode come from _clsEncode,
    // get_HeartbeatMs / put_HeartbeatMs from ClsBase.

    // ---- one-shot operations; each empties its output first ----
    bool CompressBytes(const DataBuffer& in, DataBuffer& out, ProgressEvent* progress);
    bool DecompressBytes(const DataBuffer& in, DataBuffer& out, ProgressEvent* progress);
    bool CompressBytesENC(const DataBuffer& in, XString& out, ProgressEvent* progress);
    bool DecompressBytesENC(XString& in, DataBuffer& out, ProgressEvent* progress);
    bool CompressString(XString& in, DataBuffer& out, ProgressEvent* progress);
    bool DecompressString(const DataBuffer& in, XString& out, ProgressEvent* progress);
    bool CompressStringENC(XString& in, XString& out, ProgressEvent* progress);
    bool DecompressStringENC(XString& in, XString& out, ProgressEvent* progress);
    bool CompressFile(XString& inPath, XString& outPath, ProgressEvent* progress);
    bool DecompressFile(XString& inPath, XString& outPath, ProgressEvent* progress);

    // ---- streaming operations ----
    // Each call returns the output of its own piece. EndCompressBytes and
    // EndCompressString append to what out holds; every other call empties
    // its output first.
    bool BeginCompressBytes(const DataBuffer& in, DataBuffer& out, ProgressEvent* progress);
    bool MoreCompressBytes(const DataBuffer& in, DataBuffer& out, ProgressEvent* progress);
    bool EndCompressBytes(DataBuffer& out, ProgressEvent* progress);
    bool BeginDecompressBytes(const DataBuffer& in, DataBuffer& out, ProgressEvent* progress);
    bool MoreDecompressBytes(const DataBuffer& in, DataBuffer& out, ProgressEvent* progress);
    bool EndDecompressBytes(DataBuffer& out, ProgressEvent* progress);
    bool BeginCompressBytesENC(const DataBuffer& in, XString& out, ProgressEvent* progress);
    bool MoreCompressBytesENC(const DataBuffer& in, XString& out, ProgressEvent* progress);
    bool EndCompressBytesENC(XString& out, ProgressEvent* progress);
    bool BeginDecompressBytesENC(XString& in, DataBuffer& out, ProgressEvent* progress);
    bool MoreDecompressBytesENC(XString& in, DataBuffer& out, ProgressEvent* progress);
    bool EndDecompressBytesENC(DataBuffer& out, ProgressEvent* progress);
    bool BeginCompressString(XString& in, DataBuffer& out, ProgressEvent* progress);
    bool MoreCompressString(XString& in, DataBuffer& out, ProgressEvent* progress);
    bool EndCompressString(DataBuffer& out, ProgressEvent* progress);
    bool BeginDecompressString(const DataBuffer& in, XString& out, ProgressEvent* progress);
    bool MoreDecompressString(const DataBuffer& in, XString& out, ProgressEvent* progress);
    bool EndDecompressString(XString& out, ProgressEvent* progress);
    bool BeginCompressStringENC(XString& in, XString& out, ProgressEvent* progress);
    bool MoreCompressStringENC(XString& in, XString& out, ProgressEvent* progress);
    bool EndCompressStringENC(XString& out, ProgressEvent* progress);
    bool BeginDecompressStringENC(XString& in, XString& out, ProgressEvent* progress);
    bool MoreDecompressStringENC(XString& in, XString& out, ProgressEvent* progress);
    bool EndDecompressStringENC(XString& out, ProgressEvent* progress);

    // ---- helpers ----
    // Decompressed bytes to text from m_charset (UTF-8 when it names no code
    // page, which then becomes the charset); appends to out.
    bool dbToEncoding(DataBuffer& bytes, XString& out, LogBase& log);
    // Base64 of a stream's compressed pieces, holding back the 0-2 bytes of
    // an incomplete group until the next piece or the final call.
    void encodeStreamingBase64(DataBuffer& bytes, XString& out, bool final);
    // Base64 text of a stream's pieces, holding back the 0-3 characters of
    // an incomplete group; decoded bytes are appended to out.
    void decodeStreamingBase64(XString& text, DataBuffer& out, bool final);

    StringBuffer m_algorithmName;
    _vnCharset m_charset;
    VornCompress m_compress;
    DataBuffer m_pendingEncodeBytes;
    XString m_pendingDecodeChars;
    // The 0-3 bytes of a character that a streamed text decompression's
    // piece ended inside (UTF-8 and UTF-16 only), joined to the next piece.
    DataBuffer m_pendingTextBytes;

private:
    // Text to bytes in m_charset; on failure logs and returns false.
    // continuing: a stream piece after the first, which gets no
    // byte-order mark.
    bool textToBytes(XString& text, DataBuffer& out, LogBase& log, bool continuing);
    // Encodes one compression call's output into out (ENC forms).
    void encodeCallOutput(DataBuffer& bytes, XString& out, bool final, bool isEnd);
    bool endCompressEncoded(const char* name, XString& out, ProgressEvent* progress);
    bool endCompressRaw(const char* name, DataBuffer& out, ProgressEvent* progress);
    // Decodes one decompression call's input text (streaming ENC forms).
    void decodeCallInput(XString& text, DataBuffer& out);
    // End of a streamed base64 decompression: feeds the characters still
    // held back (unpadded text) to the engine before it finishes.
    bool flushPendingDecode(DataBuffer& out, LogBase& log, ProgressMonitor* pm);
    // One streamed text decompression piece to text; holds back an
    // incomplete trailing character unless final.
    void streamBytesToText(DataBuffer& bytes, XString& out, bool final, LogBase& log);
    // CompressFile / DecompressFile: no "Failed." when the input cannot be
    // sized, since nothing was attempted.
    bool fileOperation(const char* name, bool compress, XString& inPath, XString& outPath,
                       ProgressEvent* progress);
};
