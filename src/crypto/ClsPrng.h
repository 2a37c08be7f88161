// The object behind the public Prng class: a Fortuna generator of its own
// (made and started on first need, seeded with 32 device bytes unless the
// application added entropy first), raw device entropy, entropy import and
// export, random integers, strings and passwords.
#pragma once

#include <cstdint>

#include "core/XString.h"
#include "frame/ClsBase.h"

class DataBuffer;
class LogBase;
class _vnPrng;

class ClsPrng : public ClsBase {
public:
    ClsPrng();
    ~ClsPrng() override;

    ClsPrng(const ClsPrng&) = delete;
    ClsPrng& operator=(const ClsPrng&) = delete;

    // One reference, owned by the caller; null when memory is exhausted.
    static ClsPrng* createNewCls();

    // Always "fortuna"; setting it changes nothing.
    void get_PrngName(XString& out);
    void put_PrngName(XString& name);

    // numBytes random bytes encoded by the encoding name ("base64", "hex",
    // ...); an unknown name fails.
    bool GenRandom(int numBytes, XString& encoding, XString& out);
    // out is replaced by the bytes.
    bool GenRandomBytes(int numBytes, DataBuffer& out);
    // Bytes straight from the system random device.
    bool GetEntropy(int numBytes, XString& encoding, XString& out);
    // Appended to out, which is marked to be wiped.
    bool GetEntropyBytes(int numBytes, DataBuffer& out);
    // The text's ANSI bytes decoded by the encoding name (taken as they are
    // for an unknown name); fails when that leaves nothing.
    bool AddEntropy(XString& entropy, XString& encoding);
    bool AddEntropyBytes(const DataBuffer& bytes);
    // The pools' digests as base64 (empty before any entropy).
    bool ExportEntropy(XString& out);
    bool ImportEntropy(XString& text);
    // low..high inclusive (either order); -1 on failure.
    int RandomInt(int low, int high);
    // length characters from the chosen classes; at most 10,000,000.
    bool RandomString(int length, bool bDigits, bool bLower, bool bUpper, XString& out);
    // 6 to 512 characters, every 8-character piece meeting the rules.
    bool RandomPassword(int length, bool mustIncludeDigit, bool upperAndLowercase, XString& mustHaveOneOf,
                        XString& excludeChars, XString& out);

    // For the key generators of other classes: appends n random bytes;
    // true for n = 0, false for n < 0.
    bool genRandom(int n, DataBuffer& out, LogBase& log);
    // The generator, created and started when needed; null when that fails.
    _vnPrng* getPrng_careful(LogBase& log);

private:
    bool checkCreatePrng(LogBase& log);
    bool getEntropy(int n, DataBuffer& out, LogBase& log);
    bool addEntropy(DataBuffer& bytes, LogBase& log);
    bool randomString(int length, bool digits, bool lower, bool upper, const StringBuffer& include,
                      const StringBuffer& exclude, StringBuffer& out, LogBase& log);
    bool r8pass(bool mustIncludeDigit, bool upperAndLowercase, const StringBuffer& mustHaveOneOf,
                const StringBuffer& excludeChars, StringBuffer& out, LogBase& log);
    // GenRandom and GetEntropy: bytes from the generator or the device,
    // encoded by name.
    bool encodedDraw(const char* method, bool device, int numBytes, XString& encoding, XString& out);
    bool encodeBytes(DataBuffer& bytes, XString& encoding, XString& out, LogBase& log);

    XString m_name;
    _vnPrng* m_prng;
    uint64_t m_entropyAdded;
    uint64_t m_bytesGenerated;
};
