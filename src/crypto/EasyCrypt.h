// Password envelopes over AES (id 1), Twofish (2) or Blowfish (3): the same
// two-layer layout as EasyAes, keyed by the pass-phrase key. Queued-send
// e-mail files store these bytes, so the layout must never change.
#pragma once

class DataBuffer;
class StringBuffer;
class LogBase;

class EasyCrypt {
public:
    EasyCrypt() {}
    ~EasyCrypt() {}

    // out is replaced; n = 0 empties it and succeeds; a null password or
    // null data with n > 0 fails.
    static bool encryptData(int alg, int keyLength, const char* password,
                            const unsigned char* data, unsigned n, DataBuffer& out,
                            LogBase& log);
    static bool decryptData(int alg, int keyLength, const char* password,
                            const unsigned char* data, unsigned n, DataBuffer& out,
                            LogBase& log);

    // AES-128 envelope as base64; empty text is left alone.
    static void aesEncryptString(const char* password, StringBuffer& text, LogBase& log);
    // Text that base64 cannot decode is left unchanged; otherwise it becomes
    // the opened bytes (empty when opening fails).
    static void aesDecryptString(const char* password, StringBuffer& text, LogBase& log);
};
