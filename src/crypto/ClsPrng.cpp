/*
 * Draws random bytes from a lazily created Fortuna generator or straight from the system's entropy
 * source, and shapes them into encoded text, integers, strings and passwords. Draws on the
 * generator meet in genRandom, which seeds it on demand and appends to the output buffer; device
 * bytes come through getEntropy. checkCreatePrng has to succeed before m_prng is used, and the two
 * counters decide whether a draw first needs seeding or a readiness check. Strings are made by
 * discarding bytes that don't fit, and passwords by redrawing eight-character pieces.
 */
#include "crypto/ClsPrng.h"

#include <cstring>
#include <new>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "crypto/vnEntropy.h"
#include "crypto/vnPrngFortuna.h"
#include "encoding/clsEncode.h"
#include "frame/LogBase.h"

namespace {

// An encoding name the encoder knows; its parser maps unknown names to
// base64, so only names that begin with "base" may give base64.
bool knownEncoding(XString& name)
{
    const char* text = name.getUtf8();
    int mode = _clsEncode::parseEncodingName(text);
    // A mode other than base64's shows that the parser knew the name. Otherwise the name itself is
    // examined: " Base-64" becomes "base64" and passes, while a name that merely fell back to
    // base64 is refused.
    if (mode != _clsEncode::parseEncodingName("base64")) return true;
    StringBuffer s(text);
    s.removeCharOccurances('-');
    s.removeCharOccurances(' ');
    s.trim2();
    s.toLowerCase();
    return s.beginsWith("base");
}

bool inSet(const StringBuffer& set, unsigned char c)
{
    // The search goes by length, and an empty set contains nothing, so an empty exclude set bars
    // no character.
    return set.getSize() && std::memchr(set.getString(), c, set.getSize()) != nullptr;
}

}  // namespace

ClsPrng::ClsPrng() : m_prng(nullptr), m_entropyAdded(0), m_bytesGenerated(0) { m_name.appendUtf8("fortuna"); }

ClsPrng::~ClsPrng()
{
    if (isValidCls()) {
        CritSecExitor lock(this);
        delete m_prng;
        m_prng = nullptr;
    }
}

ClsPrng* ClsPrng::createNewCls() { return new (std::nothrow) ClsPrng(); }

void ClsPrng::get_PrngName(XString& out)
{
    CritSecExitor lock(this);
    out.copyFromX(m_name);
}

void ClsPrng::put_PrngName(XString& /*name*/) { CritSecExitor lock(this); }

// m_prng is set only once prng_start has succeeded, so a non-null pointer means a started
// generator. A failed attempt leaves it null, and the next call tries again.
bool ClsPrng::checkCreatePrng(LogBase& log)
{
    if (m_prng) return true;
    _vnPrngFortuna* f = _vnPrngFortuna::createNewObject();
    if (!f) return false;
    if (!f->prng_start(log)) {
        delete f;
        return false;
    }
    m_prng = f;
    return true;
}

// The object keeps ownership: its destructor deletes the generator, so a caller must neither
// delete the pointer nor use it after this object is gone.
_vnPrng* ClsPrng::getPrng_careful(LogBase& log) { return checkCreatePrng(log) ? m_prng : nullptr; }

bool ClsPrng::getEntropy(int n, DataBuffer& out, LogBase& log)
{
    if (log.m_verbose) log.LogDataLong("numBytes", n);
    // Zero is a failure here, whereas genRandom accepts it as an empty draw.
    if (n <= 0) return false;
    unsigned char* buf = new (std::nothrow) unsigned char[(unsigned)n];
    if (!buf) {
        log.LogDataLong("numBytes", n);
        log.LogError("Memory alloc failure.");
        return false;
    }
    // The append runs only after a successful read, so a failed read adds nothing to out.
    bool ok = _vnEntropy::getEntropy(n, true, buf, log) && out.append(buf, (unsigned)n);
    std::memset(buf, 0, (unsigned)n);
    delete[] buf;
    return ok;
}

bool ClsPrng::addEntropy(DataBuffer& bytes, LogBase& log)
{
    if (!checkCreatePrng(log)) return false;
    if (log.m_verbose) log.LogDataLong("numEntropyBytes", (long)bytes.getSize());
    if (bytes.getSize() == 0) return false;
    if (!m_prng->prng_addEntropy(bytes.getData2(), bytes.getSize(), log)) return false;
    // Counted only after the generator has accepted the bytes, because a non-zero total makes
    // genRandom skip its automatic seeding.
    m_entropyAdded += bytes.getSize();
    return true;
}

bool ClsPrng::genRandom(int n, DataBuffer& out, LogBase& log)
{
    if (n < 0) return false;
    if (n == 0) return true;
    // Only addEntropy raises this counter. ImportEntropy feeds the generator directly, so a
    // generator that has only had pools imported still receives the 32 device bytes on its first
    // draw.
    if (m_entropyAdded == 0) {
        // Never seeded by the application: 32 bytes of device entropy first.
        log.LogInfo("Automatically adding 32 bytes of entropy...");
        DataBuffer seed;
        seed.setSecure(true);
        bool ok = getEntropy(32, seed, log) && addEntropy(seed, log);
        // The seed is cleared before the result is tested, so the failure path doesn't skip it.
        seed.secureClear();
        if (!ok) return false;
    }
    if (!checkCreatePrng(log)) return false;
    // Readiness is asked for only until the first draw has been counted; later draws go straight
    // to the read.
    if (m_bytesGenerated == 0 && !m_prng->prng_ready(log)) return false;
    bool ok = m_prng->prng_read((unsigned)n, out, log);
    m_bytesGenerated += (uint64_t)n;
    return ok;
}

bool ClsPrng::encodeBytes(DataBuffer& bytes, XString& encoding, XString& out, LogBase& log)
{
    // Without this test an unknown name would quietly produce base64 text instead of an error.
    if (!knownEncoding(encoding)) {
        log.LogError("Unrecognized encoding");
        log.LogDataX("encoding", encoding);
        return false;
    }
    _clsEncode enc;
    enc.put_EncodingMode(encoding);
    return enc.encodeBinary(bytes, out, false, log);
}

bool ClsPrng::encodedDraw(const char* method, bool device, int numBytes, XString& encoding, XString& out)
{
    return runMethod(method, [&](LogBase& log) {
        if (log.m_verbose) log.LogDataX("encoding", encoding);
        // Cleared before the draw, so a failed call cannot leave an earlier result in out. The
        // encoding name is checked only after the bytes are drawn, so a bad name still uses up
        // generator output.
        out.clear();
        DataBuffer bytes;
        bytes.setSecure(true);
        bool ok = (device ? getEntropy(numBytes, bytes, log) : genRandom(numBytes, bytes, log)) &&
                  encodeBytes(bytes, encoding, out, log);
        bytes.secureClear();
        return ok;
    });
}

bool ClsPrng::GenRandom(int numBytes, XString& encoding, XString& out)
{
    return encodedDraw("GenRandom", false, numBytes, encoding, out);
}

bool ClsPrng::GenRandomBytes(int numBytes, DataBuffer& out)
{
    return runMethod("GenRandomBytes", [&](LogBase& log) {
        // genRandom appends, so the old contents must go first for out to hold just the new bytes.
        out.clear();
        return genRandom(numBytes, out, log);
    });
}

bool ClsPrng::GetEntropy(int numBytes, XString& encoding, XString& out)
{
    return encodedDraw("GetEntropy", true, numBytes, encoding, out);
}

bool ClsPrng::GetEntropyBytes(int numBytes, DataBuffer& out)
{
    return runMethod("GetEntropyBytes", [&](LogBase& log) {
        out.setSecure(true);
        return getEntropy(numBytes, out, log);
    });
}

bool ClsPrng::AddEntropy(XString& entropy, XString& encoding)
{
    return runMethod("AddEntropy", [&](LogBase& log) {
        if (log.m_verbose) log.LogDataX("encoding", encoding);
        DataBuffer bytes;
        bytes.setSecure(true);
        // Works on a copy of the caller's text, which can then be cleared without touching the
        // argument.
        XString text;
        text.appendAnsi(entropy.getAnsi());
        if (knownEncoding(encoding)) {
            _clsEncode enc;
            enc.put_EncodingMode(encoding);
            // The decoder's result isn't tested here: text that decodes to nothing leaves bytes
            // empty, and addEntropy refuses an empty buffer.
            enc.decodeBinary(text, bytes, false, log);
        } else {
            bytes.append(text.getAnsi(), (unsigned)std::strlen(text.getAnsi()));
        }
        text.secureClear();
        bool ok = addEntropy(bytes, log);
        bytes.secureClear();
        return ok;
    });
}

bool ClsPrng::AddEntropyBytes(const DataBuffer& bytes)
{
    return runMethod("AddEntropyBytes", [&](LogBase& log) { return addEntropy(DataBufferView(bytes), log); });
}

bool ClsPrng::ExportEntropy(XString& out)
{
    return runMethod("ExportEntropyPools", [&](LogBase& log) {
        out.clear();
        if (!checkCreatePrng(log)) return false;
        StringBuffer text;
        if (!m_prng->prng_exportEntropy(text, log)) return false;
        return out.appendSbUtf8(text);
    });
}

bool ClsPrng::ImportEntropy(XString& text)
{
    return runMethod("ImportEntropyPools", [&](LogBase& log) {
        if (!checkCreatePrng(log)) return false;
        StringBuffer sb;
        sb.append(text.getUtf8());
        return m_prng->prng_importEntropy(sb, log);
    });
}

int ClsPrng::RandomInt(int low, int high)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "RandomInt");
    LogBase& log = m_log;
    // A range of one value needs no randomness, so it returns without touching the generator or
    // logging an outcome.
    if (low == high) return low;
    const int mn = low < high ? low : high;
    const int mx = low < high ? high : low;
    DataBuffer r;
    bool ok = genRandom(4, r, log) && r.getSize() == 4;
    logSuccessFailure(ok);
    if (!ok) return -1;
    const unsigned char* p = r.getData2();
    // The four bytes are read as a big-endian number from 0 to 4294967295; dividing by that
    // maximum gives a fraction from 0 to 1, both ends included.
    const double v = (double)(((uint32_t)p[0] << 24) | ((uint32_t)p[1] << 16) | ((uint32_t)p[2] << 8) | p[3]);
    // The span can exceed an int: scale in double and clamp to the range.
    double result = (double)mn + (double)((long long)(((double)mx - (double)mn + 1.0) * (v / 4294967295.0)));
    // For 1 to 6 the span is 6: a draw of 0 gives 1, 2147483648 gives 1 + 3 = 4, and the largest
    // draw gives 1 + 6 = 7, which is brought back to 6 here.
    if (result > (double)mx) result = (double)mx;
    return (int)result;
}

// Picks characters by rejection: a random byte is kept if it is itself an allowed character and
// dropped otherwise. No remainder is taken, so no allowed character is favoured over another. With
// digits alone, 10 of 256 byte values pass, and a batch of 128 yields about five characters.
// Results are appended to out.
bool ClsPrng::randomString(int length, bool digits, bool lower, bool upper, const StringBuffer& include,
                           const StringBuffer& exclude, StringBuffer& out, LogBase& log)
{
    if (length <= 0) return true;
    // With no class and no include set there is nothing to draw.
    if (!digits && !lower && !upper && include.getSize() == 0) {
        log.LogError("No characters to choose from.");
        return false;
    }
    const int batch = length < 128 ? length : 128;
    int have = 0;
    DataBuffer bytes;
    bytes.setSecure(true);
    while (have < length) {
        // genRandom appends, so without this the scan would start again on bytes already used.
        bytes.secureClear();
        if (!genRandom(batch, bytes, log)) return false;
        const unsigned char* p = bytes.getData2();
        for (unsigned i = 0; i < bytes.getSize() && have < length; ++i) {
            unsigned char c = p[i];
            if (c == 0) continue;
            bool candidate = (digits && c >= '0' && c <= '9') || (lower && c >= 'a' && c <= 'z') ||
                             (upper && c >= 'A' && c <= 'Z') || inSet(include, c);
            // Exclusion is tested last and wins, even over a character named in include.
            if (!candidate || inSet(exclude, c)) continue;
            out.appendChar((char)c);
            ++have;
        }
    }
    bytes.secureClear();
    return have == length;
}

bool ClsPrng::RandomString(int length, bool bDigits, bool bLower, bool bUpper, XString& out)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "RandomString");
    LogBase& log = m_log;
    out.clear();
    // A length of 0 is allowed and succeeds with an empty string, whichever classes are chosen.
    if (length < 0 || length > 10000000) {
        log.LogDataLong("invalidLength", length);
        return false;
    }
    StringBuffer sb, none;
    bool ok = randomString(length, bDigits, bLower, bUpper, none, none, sb, log) && out.appendSbUtf8(sb);
    logSuccessFailure(ok);
    return ok;
}

// Draws eight characters at a time from digits, both letter cases and mustHaveOneOf, whatever the
// two flags say; the flags only decide which draws are accepted. A piece that misses a rule is
// thrown away whole rather than patched, so no position is forced to hold a particular kind of
// character.
bool ClsPrng::r8pass(bool mustIncludeDigit, bool upperAndLowercase, const StringBuffer& mustHaveOneOf,
                     const StringBuffer& excludeChars, StringBuffer& out, LogBase& log)
{
    for (int attempt = 0; attempt < 5000; ++attempt) {
        out.secureClear();
        if (!randomString(8, true, true, true, mustHaveOneOf, excludeChars, out, log)) return false;
        const char* s = out.getString();
        // With no required set, special starts out true and that rule is met from the beginning.
        bool digit = false, lower = false, upper = false, special = mustHaveOneOf.getSize() == 0;
        for (unsigned i = 0; i < out.getSize(); ++i) {
            unsigned char c = (unsigned char)s[i];
            digit |= c >= '0' && c <= '9';
            lower |= c >= 'a' && c <= 'z';
            upper |= c >= 'A' && c <= 'Z';
            special |= inSet(mustHaveOneOf, c);
        }
        if ((!mustIncludeDigit || digit) && (!upperAndLowercase || (lower && upper)) && special)
            return out.getSize() == 8;
    }
    return true;
}

bool ClsPrng::RandomPassword(int length, bool mustIncludeDigit, bool upperAndLowercase, XString& mustHaveOneOf,
                             XString& excludeChars, XString& out)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "RandomPassword");
    LogBase& log = m_log;
    out.clear();
    if (length < 6 || length > 512) {
        log.LogError("password length must be a minimum of 6 chars and no more than 512 chars.");
        log.LogDataLong("invalidLength", length);
        return false;
    }
    StringBuffer include(mustHaveOneOf.getUtf8()), exclude(excludeChars.getUtf8());
    StringBuffer password, piece;
    // Whole pieces are added until the length is reached and the surplus is cut from the end: a
    // length of 20 takes three pieces, 24 characters, and drops 4. r8pass clears piece itself, so
    // it can be reused.
    while ((int)password.getSize() < length) {
        if (!r8pass(mustIncludeDigit, upperAndLowercase, include, exclude, piece, log)) return false;
        password.append(piece);
    }
    password.shorten(password.getSize() - (unsigned)length);
    out.appendSbUtf8(password);
    password.secureClear();
    piece.secureClear();
    logSuccessFailure(true);
    return true;
}
