// AES (128-bit block; 128/192/256-bit keys) with ECB, CBC and 1-bit CFB over
// whole blocks, one-shot and chunked buffer operations with the library's
// padding schemes, and the two in-place counter modes (SSH/CTR big-endian,
// WinZip little-endian). One thread at a time; the owner serialises calls.
#pragma once

#include <cstdint>

#include "core/DataBuffer.h"
#include "core/VornObject.h"

class LogBase;
class CryptHeader;

class Rijndael2 : public VornObject {
public:
    Rijndael2();
    ~Rijndael2() override;

    static Rijndael2* createNewObject();

    // ---- set-up ----
    // 256 for 193 and above, 128 for 128 and below, else 192.
    int setKeyLength(int bits);
    bool setSecretKey(const DataBuffer& key);
    bool setSecretKey2(const unsigned char* key, int n);
    // The pass-phrase key; keyLength is left alone.
    void setKeyByNullTerminated(const char* passPhrase);
    bool getSecretKey(DataBuffer& out);
    void setIV(const DataBuffer& iv);
    void setIV_16(const unsigned char* iv);
    void initRijndael(int mode, bool forEncryption, LogBase& log);
    void initCtrMode(int mode, LogBase& log);

    // ---- block level; counts are in bits, whole 16-byte blocks only ----
    void encryptOneBlock(const unsigned char* in, unsigned char* out);
    void decryptOneBlock(const unsigned char* in, unsigned char* out);
    int blockEncrypt(const unsigned char* in, int inBits, unsigned char* out, LogBase& log);
    int blockEncrypt2(const unsigned char* in, int inBits, unsigned char* out,
                      DataBuffer& chain, bool keepStoredIv);
    bool aesBlockDecrypt(const unsigned char* in, unsigned int inBits, unsigned char* out,
                         unsigned int& outBytes, LogBase& log);
    bool aesBlockDecrypt2(const unsigned char* in, unsigned int inBits, unsigned char* out,
                          unsigned int& outBytes, unsigned char* chain, bool useStoredIv,
                          LogBase& log);

    // ---- buffer level: new buffers owned by the caller, null only when
    //      memory fails ----
    DataBuffer* encrypt(const DataBuffer& in, LogBase& log);
    DataBuffer* decrypt(const DataBuffer& in, LogBase& log);
    bool encrypt2(DataBuffer& in, DataBuffer& out, LogBase& log);
    bool decrypt2(DataBuffer& in, DataBuffer& out, LogBase& log);
    bool decrypt2_noUnpad(DataBuffer& in, DataBuffer& out, LogBase& log);

    DataBuffer* encryptFirstChunk(DataBuffer& in, LogBase& log);
    DataBuffer* encryptMiddleChunk(DataBuffer& in, DataBuffer& chain, LogBase& log);
    DataBuffer* encryptLastChunk(DataBuffer& in, DataBuffer& chain, LogBase& log);
    DataBuffer* decryptFirstChunk(DataBuffer& in, unsigned char* chain, LogBase& log);
    DataBuffer* decryptMiddleChunk(DataBuffer& in, unsigned char* chain, LogBase& log);
    DataBuffer* decryptLastChunk(DataBuffer& in, unsigned char* chain, LogBase& log);

    // ---- counter modes: data XORed in place; the caller owns the 16-byte
    //      counter and keystream blocks and the position ----
    void inPlaceSshCtrEncryptOrDecrypt(unsigned char* data, unsigned int n,
                                       unsigned char* counter, unsigned int counterLen,
                                       unsigned char* keystream, unsigned int& pos,
                                       LogBase& log);
    // The same big-endian counter mode from in to out (which may be in):
    // one pass through memory where a copy and an in-place run take two.
    void sshCtrEncryptOrDecrypt(const unsigned char* in, unsigned char* out, unsigned int n,
                                unsigned char* counter, unsigned char* keystream, unsigned int& pos);
    void inPlaceZipCtrEncryptOrDecrypt(unsigned char* data, unsigned int n,
                                       unsigned char* counter, unsigned int counterLen,
                                       unsigned char* keystream, unsigned int& pos,
                                       LogBase& log);

    // When set, a result takes this buffer's block if it is large enough
    // (the buffer is left empty), so repeated calls reuse mapped memory.
    DataBuffer* resultSpare = nullptr;
    int keyLength;
    unsigned char iv[16];
    int rounds;
    uint32_t roundKeys[60];
    DataBuffer secretKey;
    bool ready;
    bool forEncryption;
    int mode;
    int paddingScheme;
    bool byteSwapOnDecrypt;

private:
    // The round keys above as bytes, 16 per round key, for the AES-NI path;
    // written by every key setup.
    alignas(16) unsigned char hwRoundKeys[240];

    // Byte-count cores of the block level, so buffers past 256 MiB (where
    // a bit count no longer fits an int) are not refused.
    int encryptBlocks(const unsigned char* in, unsigned nBlocks, unsigned char* out);
    bool decryptBlocks(const unsigned char* in, unsigned nBlocks, unsigned char* out,
                       unsigned char* chain, bool useStoredIv, bool allowCfb);
    void cfbProcess(const unsigned char* in, unsigned nBlocks, unsigned char* out,
                    bool encrypting);
    int encryptBytes(const unsigned char* in, unsigned n, unsigned char* out, LogBase& log);
    bool decryptBytes(const unsigned char* in, unsigned n, unsigned char* out,
                      unsigned& outBytes, LogBase& log);
    bool decryptBytes2(const unsigned char* in, unsigned n, unsigned char* out,
                       unsigned& outBytes, unsigned char* chain, bool useStoredIv,
                       LogBase& log);
    int encryptBytes2(const unsigned char* in, unsigned n, unsigned char* out,
                      DataBuffer& chain, bool keepStoredIv);
    void expandKey(const unsigned char* key);
    DataBuffer* middleChunkCore(DataBuffer& in, DataBuffer& chain, int failurePoint,
                                LogBase& log);
    DataBuffer* decryptChunkCore(DataBuffer& in, unsigned char* chain, bool first,
                                 int failurePoint, LogBase& log);
};
