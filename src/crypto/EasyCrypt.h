// Password envelopes over AES (id 1), Twofish (2) or legacy Blowfish (3),
// keyed by the pass-phrase key. The data form (envelope A) carries two
// padding layers; the streaming file form (envelope B) one. Queued-send
// e-mail files store these bytes, so the layouts must never change.
#pragma once

class DataBuffer;
class StringBuffer;
class XString;
class DataSource;
class Output;
class ProgressMonitor;
class LogBase;

class EasyCrypt {
public:
    EasyCrypt() {}
    ~EasyCrypt() {}

    // out is replaced; n = 0 empties it and succeeds; a null password, null
    // data with n > 0 or an unknown algorithm id fails.
    static bool encryptData(int alg, int keyLength, const char* password,
                            const unsigned char* data, unsigned n, DataBuffer& out,
                            LogBase& log);
    // True whenever the engine produced a result, also for a wrong password
    // (no check detects one).
    static bool decryptData(int alg, int keyLength, const char* password,
                            const unsigned char* data, unsigned n, DataBuffer& out,
                            LogBase& log);

    // AES-128 envelope as base64; empty text is left alone.
    static void aesEncryptString(const char* password, StringBuffer& text, LogBase& log);
    // Text that base64 cannot decode is left unchanged; otherwise it becomes
    // the opened bytes (empty when opening fails).
    static void aesDecryptString(const char* password, StringBuffer& text, LogBase& log);
    // The same over the text's ANSI form; the result is read as UTF-8.
    static void aesDecryptStringUtf8(const char* password, XString& text, LogBase& log);

    // Envelope B of a file into a new file (an existing one is replaced).
    static bool encryptFileUtf8(int alg, int keyLength, const char* password, const char* inPath,
                                const char* outPath, ProgressMonitor* pm, LogBase& log);
    static bool encryptFileAnsi(int alg, int keyLength, const char* password, const char* inPath,
                                const char* outPath, ProgressMonitor* pm, LogBase& log);
    static bool decryptFileUtf8(int alg, int keyLength, const char* password, const char* inPath,
                                const char* outPath, ProgressMonitor* pm, LogBase& log);

    // Envelope B of a source of known size, chunk by chunk (at most 800,000
    // bytes in memory). False on a read, cipher or write failure and when
    // the monitor asks to abort; the output keeps what was written before.
    static bool streamingEncryptSource(int alg, int keyLength, const char* password, DataSource& src,
                                       long long size, Output& out, ProgressMonitor* pm, LogBase& log);
    static bool streamingDecryptSource(int alg, int keyLength, const char* password, DataSource& src,
                                       long long size, Output& out, ProgressMonitor* pm, LogBase& log);
};
