// The byte buffer behind the public BinData class: filled from bytes,
// encoded text or a file, read back whole, in chunks or as encoded text,
// and trimmed. Whole-buffer encodings are EncodingMode names; chunks use
// the byte buffer's own encoder names.
#pragma once

#include "core/DataBuffer.h"
#include "frame/ClsBase.h"

class XString;

class ClsBinData : public ClsBase {
public:
    ClsBinData();
    ~ClsBinData() override;

    ClsBinData(const ClsBinData&) = delete;
    ClsBinData& operator=(const ClsBinData&) = delete;

    // One reference, owned by the caller (release with deleteSelf); null when
    // memory is exhausted.
    static ClsBinData* createNewCls();

    // out is replaced by a copy of the bytes.
    bool GetBinary(DataBuffer& out);
    bool LoadBinary(DataBuffer& in);
    bool AppendBinary(DataBuffer& in);

    // Unknown encoding names mean base64.
    bool GetEncoded(XString& encoding, XString& out);
    bool LoadEncoded(XString& encoded, XString& encoding);
    bool AppendEncoded(XString& encoded, XString& encoding);

    bool Clear();

    // out is replaced by at most numBytes bytes from offset (a negative
    // numBytes: to the end); false when offset is not inside the buffer.
    bool GetBinaryChunk(int offset, int numBytes, DataBuffer& out);
    bool GetEncodedChunk(int offset, int numBytes, XString& encoding, XString& out);

    // The bytes are replaced by the whole file (UTF-8 path).
    bool LoadFile(XString& path);

    // False only for a negative offset; a range past the end cuts the
    // buffer at offset.
    bool RemoveChunk(int offset, int numBytes);

    int get_NumBytes();

    DataBuffer m_data;
};
