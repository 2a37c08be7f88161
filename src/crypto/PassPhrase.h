// The 32-byte key of every cipher keyed by a NUL-terminated password:
// MD5(bytes) || MD5(base64(bytes)).
#pragma once

class DataBuffer;
class XString;
class _vnCharset;

class PassPhrase {
public:
    PassPhrase() {}
    ~PassPhrase() {}

    // key is cleared, then receives the 32 key bytes.
    static void db2Key(const DataBuffer& bytes, DataBuffer& key);
    // The key of the password's bytes up to its NUL; null counts as empty.
    static void str2Key(const char* password, DataBuffer& key);
    static void bytes2Key(const unsigned char* bytes, unsigned n, DataBuffer& key);
    // The key of the text's bytes in the charset's encoding.
    static void x2Key(XString& password, _vnCharset& charset, DataBuffer& key);
};
