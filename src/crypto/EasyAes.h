// Password or raw-key AES envelope (CBC, zero IV, two PKCS#7 layers, no
// header or salt). Vault files and secret buffers store these bytes, so the
// layout must never change.
#pragma once

class DataBuffer;
class StringBuffer;
class LogBase;

class EasyAes {
public:
    EasyAes() {}
    ~EasyAes() {}

    // Key material from password (pass-phrase key), or from key when the
    // password is null. out is replaced; n = 0 empties it and succeeds.
    static bool encryptData(int keyLength, const char* password, DataBuffer& key,
                            const unsigned char* data, unsigned n, DataBuffer& out,
                            LogBase& log);
    static bool decryptData(int keyLength, const char* password, DataBuffer& key,
                            const unsigned char* data, unsigned n, DataBuffer& out,
                            LogBase& log);

    // Text becomes the base64 of its envelope; a null password empties it.
    static void aesEncryptString(int keyLength, const char* password, StringBuffer& text,
                                 LogBase& log);
    // Base64 envelope text becomes the opened bytes; a null password or text
    // the decoder rejects empties it.
    static void aesDecryptString(int keyLength, const char* password, StringBuffer& text,
                                 LogBase& log);
};
