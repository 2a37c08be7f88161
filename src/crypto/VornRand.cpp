/*
 * Hands out random bytes, words and ranged integers from one process-wide source shared by all
 * threads. Random draws go through nextWord, which steps an R250 shift register and XORs the
 * result with buffered AES counter output. The first use seeds both parts through
 * checkInitialize2; prngReseed later replaces the table and hashes the same seed into the AES key.
 * This state is static and guarded by m_critSec, which the code enters a second time on the same
 * thread in places, so the lock has to allow nesting. After cleanupMemory the source refuses
 * further draws.
 */
#include "crypto/VornRand.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sys/time.h>
#include <unistd.h>

#include "core/DataBuffer.h"
#include "core/Psdk.h"
#include "core/StringBuffer.h"
#include "core/VornCritSec.h"
#include "crypto/CryptDefs.h"
#include "crypto/Rijndael2.h"
#include "crypto/Sha2.h"
#include "crypto/vnEntropy.h"
#include "crypto/vnPrngFortuna.h"
#include "frame/LogBase.h"

namespace {

// The volatile pointer keeps the compiler from dropping the stores as dead when the memory is
// about to go out of use.
void wipe(void* p, size_t n)
{
    volatile unsigned char* v = static_cast<volatile unsigned char*>(p);
    while (n--) *v++ = 0;
}

// ---- output whitening --------------------------------------------------
// R250 is linear: 250 consecutive words (TLS randoms, boundaries, message
// ids are all public) would reveal every later key. Each word handed out is
// therefore XORed with an AES-256 counter-mode stream whose key is only
// ever hashed forward (K = SHA-256(K || new input)) and replaced after
// every refill, so neither the R250 table nor a known reseed value lets
// anyone predict or recover the output. All of it runs under the source's
// lock.
const unsigned kWhiteBufSize = 512;
Rijndael2* s_wCipher = nullptr;
unsigned char s_wKey[32];
unsigned char s_wCounter[16];
unsigned char s_wBuf[kWhiteBufSize];
// Offset of the next unused byte in s_wBuf. Starting at the buffer size means empty, so the first
// draw refills before it reads.
unsigned s_wPos = kWhiteBufSize;

// Loads s_wKey into the cipher; s_wCipher must exist. ECB is enough because refillWhitening builds
// the counter mode itself, one encrypted counter block at a time.
void whitenerRekey()
{
    LogNull nolog;
    s_wCipher->setKeyLength(256);
    s_wCipher->setSecretKey2(s_wKey, 32);
    s_wCipher->initRijndael(CIPHER_MODE_ECB, true, nolog);
}

// Adds one to the 16-byte counter, lowest byte first. The loop goes on only while a byte wraps to
// zero: FF 00 ... becomes 00 01 ....
void whitenerIncrement()
{
    for (int i = 0; i < 16; ++i)
        if (++s_wCounter[i] != 0) break;
}

// Process-specific values, used with (never instead of) device entropy.
void appendProcessNoise(DataBuffer& db)
{
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Widening all seven values to 64 bits gives 56 bytes without padding, so no indeterminate
    // bytes are appended.
    const uint64_t vals[] = {static_cast<uint64_t>(tv.tv_sec), static_cast<uint64_t>(tv.tv_usec),
                             static_cast<uint64_t>(ts.tv_sec), static_cast<uint64_t>(ts.tv_nsec),
                             static_cast<uint64_t>(getpid()), Psdk::getTickCount(),
                             static_cast<uint64_t>(reinterpret_cast<uintptr_t>(&db))};
    db.append(vals, sizeof(vals));
}

}  // namespace

// The 250 words of shift register state; exactly 1000 bytes, the size reseeding and export work
// with.
uint32_t VornRand::IL_R250Table[250];
int VornRand::IL_R250RandomIndex1 = 0;
// Starts 103 places ahead of the first index. Both advance by one per step, so that distance,
// modulo 250, must be kept whenever either is reset.
int VornRand::IL_R250RandomIndex2 = 103;
// Successor of each index, standing in for (i + 1) % 250; the last entry leads from 249 back to 0.
const unsigned char VornRand::IL_R250IncrementTable[250] = {
    1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16,
    17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32,
    33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48,
    49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63, 64,
    65, 66, 67, 68, 69, 70, 71, 72, 73, 74, 75, 76, 77, 78, 79, 80,
    81, 82, 83, 84, 85, 86, 87, 88, 89, 90, 91, 92, 93, 94, 95, 96,
    97, 98, 99, 100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111, 112,
    113, 114, 115, 116, 117, 118, 119, 120, 121, 122, 123, 124, 125, 126, 127, 128,
    129, 130, 131, 132, 133, 134, 135, 136, 137, 138, 139, 140, 141, 142, 143, 144,
    145, 146, 147, 148, 149, 150, 151, 152, 153, 154, 155, 156, 157, 158, 159, 160,
    161, 162, 163, 164, 165, 166, 167, 168, 169, 170, 171, 172, 173, 174, 175, 176,
    177, 178, 179, 180, 181, 182, 183, 184, 185, 186, 187, 188, 189, 190, 191, 192,
    193, 194, 195, 196, 197, 198, 199, 200, 201, 202, 203, 204, 205, 206, 207, 208,
    209, 210, 211, 212, 213, 214, 215, 216, 217, 218, 219, 220, 221, 222, 223, 224,
    225, 226, 227, 228, 229, 230, 231, 232, 233, 234, 235, 236, 237, 238, 239, 240,
    241, 242, 243, 244, 245, 246, 247, 248, 249, 0,
};
// Set as soon as the lock is published and held, before seeding is done. A thread that sees it
// true still has to wait on the lock before it can draw.
std::atomic<bool> VornRand::m_initialized{false};
// Claimed by compare-exchange, so that a single thread does the set-up while the others poll this
// mark.
std::atomic<bool> VornRand::m_initializing{false};
std::atomic<bool> VornRand::m_finalized{false};
std::atomic<VornCritSec*> VornRand::m_critSec{nullptr};
// The next value getUniqueCounter32 returns; zero here means the count has wrapped.
uint32_t VornRand::m_counter32 = 1;

// ---------------------------------------------------------------- whitening

void VornRand::feedWhitener(const unsigned char* data, unsigned n)
{
    if (!s_wCipher) {
        s_wCipher = Rijndael2::createNewObject();
        if (!s_wCipher) return;
        std::memset(s_wKey, 0, sizeof(s_wKey));
        std::memset(s_wCounter, 0, sizeof(s_wCounter));
    }
    Sha2* h = Sha2::createSha256();
    if (!h) return;
    h->AddData(reinterpret_cast<const char*>(s_wKey), 32);
    if (data && n) h->AddData(reinterpret_cast<const char*>(data), n);
    h->FinalDigest(reinterpret_cast<char*>(s_wKey));
    VornObject::deleteObject(h);
    whitenerRekey();
    // Buffered bytes came from the old key. Dropping them makes the next nextWord call refill
    // under the new one.
    wipe(s_wBuf, sizeof(s_wBuf));
    s_wPos = kWhiteBufSize;
}

// Encrypts 32 successive counter values into the 512-byte buffer and two more into the next key,
// so each refill advances the counter by 34. Returns false only while no cipher exists.
bool VornRand::refillWhitening()
{
    if (!s_wCipher) return false;
    for (unsigned off = 0; off < kWhiteBufSize; off += 16) {
        s_wCipher->encryptOneBlock(s_wCounter, s_wBuf + off);
        whitenerIncrement();
    }
    // Replace the key so an exposed state reveals nothing already handed out.
    s_wCipher->encryptOneBlock(s_wCounter, s_wKey);
    whitenerIncrement();
    s_wCipher->encryptOneBlock(s_wCounter, s_wKey + 16);
    whitenerIncrement();
    // Installed only after both key halves are made, so that both come from the outgoing key.
    whitenerRekey();
    s_wPos = 0;
    return true;
}

// ---------------------------------------------------------------- R250

uint32_t VornRand::r250Step()
{
    const int j = IL_R250RandomIndex1;
    const int k = IL_R250RandomIndex2;
    IL_R250RandomIndex1 = IL_R250IncrementTable[j];
    IL_R250RandomIndex2 = IL_R250IncrementTable[k];
    IL_R250Table[j] ^= IL_R250Table[k];
    return IL_R250Table[j];
}

uint32_t VornRand::nextWord()
{
    uint32_t w = r250Step();
    // The position moves in fours and 512 is a multiple of 4, so it lands exactly on the end after
    // 128 words and a read never runs past the buffer.
    if (s_wCipher && (s_wPos < kWhiteBufSize || refillWhitening())) {
        unsigned char* p = s_wBuf + s_wPos;
        w ^= static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
             (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
        // Whitening bytes are erased once used, so the buffer holds only those still to come.
        wipe(p, 4);
        s_wPos += 4;
    }
    return w;
}

// Fills the table from bytes when they are exactly 1000 long. Any other size, such as the empty
// buffer reseed passes on when its generator fails, goes to the entropy device and, if that fails
// too, to rand(). The caller holds the lock.
bool VornRand::reseedWithR250Table(DataBuffer& bytes)
{
    LogNull nolog;
    if (bytes.getSize() == 1000) {
        std::memcpy(IL_R250Table, bytes.getData2(), 1000);
    } else if (!_vnEntropy::getEntropy(1000, false, reinterpret_cast<unsigned char*>(IL_R250Table),
                                       nolog)) {
        std::srand(Psdk::getTickCount());
        for (int i = 249; i >= 0; --i) {
            const uint32_t r1 = static_cast<uint32_t>(std::rand());
            const uint32_t r2 = static_cast<uint32_t>(std::rand());
            const uint32_t r3 = static_cast<uint32_t>(std::rand());
            // Three rand() results are combined per word: r1 from bit 2 up, r2 from bit 17 up, and
            // r3 for the two lowest bits.
            IL_R250Table[i] = (r1 << 2) | (r2 << 17) | (r3 & 3);
        }
    }
    IL_R250RandomIndex1 = 0;
    IL_R250RandomIndex2 = 103;
    // Kirkpatrick-Stoll: make words 3, 10, ..., 220 linearly independent.
    uint32_t mask = 0xFFFFFFFFu;
    uint32_t msb = 0x80000000u;
    for (int k = 0; k < 32; ++k) {
        uint32_t& w = IL_R250Table[3 + 7 * k];
        // Each chosen word gets its own leading bit with zeros above it. Word 3 has bit 31 set,
        // word 10 has bit 31 cleared and bit 30 set, and so on to word 220, which becomes exactly
        // 1. This triangular pattern is what makes the 32 words independent.
        w = (w & mask) | msb;
        mask >>= 1;
        msb >>= 1;
    }
    return true;
}

// Stretches a seed of any length to the 1000 bytes of the table by running it through a temporary
// Fortuna generator. An empty seed is replaced by 32 device bytes, or by the tick count when the
// device gives none. The whitening key is not touched here; callers feed it separately. The lock
// must be held.
bool VornRand::reseed(const DataBuffer& seed)
{
    LogNull nolog;
    DataBuffer s;
    s.setSecure(true);
    s.append(seed);
    if (s.getSize() == 0) {
        unsigned char dev[32];
        if (_vnEntropy::getEntropy(32, false, dev, nolog)) {
            s.append(dev, 32);
        } else {
            const uint32_t tick = Psdk::getTickCount();
            s.append(&tick, 4);
        }
        wipe(dev, sizeof(dev));
    }

    DataBuffer table;
    table.setSecure(true);
    _vnPrngFortuna* f = _vnPrngFortuna::createNewObject();
    if (f) {
        // The read happens only if every earlier step worked. Otherwise table stays empty, and
        // reseedWithR250Table recognises that by its size.
        if (f->prng_start(nolog) && f->prng_addEntropy(s.getData2(), s.getSize(), nolog) &&
            f->prng_ready(nolog))
            f->prng_read(1000, table, nolog);
        VornObject::deleteObject(f);
    }
    reseedWithR250Table(table);
    return true;
}

// ---------------------------------------------------------------- set-up

bool VornRand::checkInitialize2(LogBase& log)
{
    if (m_finalized.load()) {
        log.LogError("Random number generator already finalized.");
        return false;
    }
    if (!m_initialized.load()) {
        bool expected = false;
        // An existing lock rules out a second set-up, and the exchange lets just one of several
        // racing threads win.
        bool won = !m_critSec.load() && m_initializing.compare_exchange_strong(expected, true);
        if (won && (m_initialized.load() || m_critSec.load())) {
            // Another thread finished between our first look and taking the
            // mark (it clears the mark only after publishing the lock).
            m_initializing.store(false);
            won = false;
        }
        if (won) {
            // This thread initialises; the mark keeps the others waiting.
            VornCritSec* cs = VornCritSec::createNewCritSec();
            if (!cs) {
                log.LogError("Failed to create critical section.");
                return false;
            }
            m_critSec.store(cs);
            CritSecExitor lock(cs);
            // The order matters: the lock is published and taken first, so threads released by
            // these two stores block on it until seeding is finished. Both flags must also be
            // settled before randomUnsignedLong below, because it calls checkInitialize on this
            // same thread and would otherwise wait for itself until the timeout.
            m_initialized.store(true);
            m_initializing.store(false);

            DataBuffer none;
            reseed(none);

            DataBuffer wseed;
            wseed.setSecure(true);
            unsigned char dev[32];
            if (_vnEntropy::getEntropy(32, false, dev, log)) wseed.append(dev, 32);
            wipe(dev, sizeof(dev));
            appendProcessNoise(wseed);
            feedWhitener(wseed.getData2(), wseed.getSize());

            // Seeds the C library generator from the finished source. This enters the lock again
            // while it is already held.
            std::srand(randomUnsignedLong());
        } else if (m_initializing.load()) {
            int sleeps = 0;
            while (m_initializing.load()) {
                // Gives up after 201 sleeps of 5 ms, about one second.
                if (sleeps >= 201) {
                    log.LogError("Failed to wait for another thread to finish initializing");
                    return false;
                }
                Psdk::sleepMs(5);
                ++sleeps;
            }
        }
    }
    if (m_critSec.load()) return true;
    log.LogError("No critical section.");
    return false;
}

// Quick form for the drawing methods: once the source is set up it costs a few atomic loads, and
// it logs nothing.
bool VornRand::checkInitialize()
{
    if (m_finalized.load()) return false;
    if (!m_initialized.load()) {
        LogNull nolog;
        return checkInitialize2(nolog);
    }
    return m_critSec.load() != nullptr;
}

void VornRand::cleanupMemory()
{
    if (m_finalized.load()) return;
    VornCritSec* cs = m_critSec.load();
    // No lock means nothing was ever set up. The source is then not marked finalized and can still
    // start later.
    if (!cs) return;
    // Marked before the lock is entered, so new callers are turned away while a draw already
    // holding the lock completes before the state is wiped.
    m_finalized.store(true);
    cs->enterCriticalSection();
    if (s_wCipher) {
        delete s_wCipher;
        s_wCipher = nullptr;
    }
    wipe(s_wKey, sizeof(s_wKey));
    wipe(s_wBuf, sizeof(s_wBuf));
    wipe(IL_R250Table, sizeof(IL_R250Table));
    cs->leaveCriticalSection();
    m_critSec.store(nullptr);
    delete cs;
}

// ---------------------------------------------------------------- drawing

bool VornRand::randomBytes(unsigned n, DataBuffer& out)
{
    if (m_finalized.load() || !checkInitialize()) return false;
    if (n == 0) return true;
    VornCritSec* cs = m_critSec.load();
    if (!cs) return false;
    const unsigned start = out.getSize();
    // The extra 4 bytes leave room for the unrequested part of the last word.
    if (start + n + 4 < start || !out.ensureBuffer(start + n + 4)) return false;
    {
        CritSecExitor lock(cs);
        unsigned got = 0;
        while (got < n) {
            const uint32_t w = nextWord();
            const unsigned char b[4] = {static_cast<unsigned char>(w),
                                        static_cast<unsigned char>(w >> 8),
                                        static_cast<unsigned char>(w >> 16),
                                        static_cast<unsigned char>(w >> 24)};
            if (!out.append(b, 4)) return false;
            got += 4;
        }
    }
    const unsigned surplus = out.getSize() - start - n;
    if (surplus) {
        // Cut and wipe the bytes of the last word that were not asked for.
        std::memset(out.getDataAt2(start + n), 0, surplus);
        out.shorten(surplus);
    }
    return true;
}

bool VornRand::randomBytes2(unsigned n, DataBuffer& out, LogBase& log)
{
    if (randomBytes(n, out)) return true;
    log.LogError("Failed to generate random bytes.");
    return false;
}

// Like randomBytes, but with no zero byte in the result. A word containing a zero is thrown away
// whole, not patched, which keeps the remaining byte values equally likely. After a failure part
// way through, out keeps the words appended so far.
bool VornRand::randomNonZeroBytes2(unsigned n, DataBuffer& out, LogBase& log)
{
    if (m_finalized.load()) {
        log.LogError("Already finalized.");
        return false;
    }
    if (!checkInitialize()) {
        log.LogError("Initialize failed.");
        return false;
    }
    VornCritSec* cs = m_critSec.load();
    if (!cs) {
        log.LogError("No critical section.");
        return false;
    }
    if (n == 0) return true;
    const unsigned start = out.getSize();
    if (start + n + 4 < start || !out.ensureBuffer(start + n + 4)) return false;
    bool ok = true;
    {
        CritSecExitor lock(cs);
        unsigned got = 0;
        while (got < n && ok) {
            unsigned char b[4];
            bool accepted = false;
            // About 1.6 percent of random words contain a zero byte, so 101 rejections in a row
            // point to a broken source, not to chance.
            for (int attempt = 0; attempt < 101 && !accepted; ++attempt) {
                const uint32_t w = nextWord();
                b[0] = static_cast<unsigned char>(w);
                b[1] = static_cast<unsigned char>(w >> 8);
                b[2] = static_cast<unsigned char>(w >> 16);
                b[3] = static_cast<unsigned char>(w >> 24);
                accepted = b[0] && b[1] && b[2] && b[3];
            }
            if (!accepted) {
                log.LogError("Generated zeros instead of random bytes.");
                ok = false;
            } else if (!out.append(b, 4)) {
                ok = false;
            } else {
                got += 4;
            }
        }
    }
    const unsigned appended = out.getSize() - start;
    if (ok && appended > n) out.shorten(appended - n);
    return ok;
}

// Returns 0 when the source is unavailable, which is also a possible random word, so callers
// cannot tell the two apart by the value.
uint32_t VornRand::randomUnsignedLong()
{
    if (m_finalized.load() || !checkInitialize()) return 0;
    VornCritSec* cs = m_critSec.load();
    if (!cs) return 0;
    CritSecExitor lock(cs);
    return nextWord();
}

// Picks an integer from lo to hi, both included, by scaling a 24-bit fraction. For 1 to 6 the
// range is 6: r = 8388608 gives 0.5 * 6 = 3 and so 4, while the largest r, 16777215, gives 5 after
// truncation and so 6. An unavailable source yields lo.
int VornRand::randomInt(int lo, int hi)
{
    if (m_finalized.load() || !checkInitialize()) return lo;
    if (lo == hi) return lo;
    // The range is taken as unsigned, so hi below lo always ends at hi.
    if (hi < lo) return hi;
    VornCritSec* cs = m_critSec.load();
    if (!cs) return lo;
    uint32_t r;
    {
        CritSecExitor lock(cs);
        // Enters the lock a second time inside randomUnsignedLong.
        r = randomUnsignedLong() & 0xFFFFFFu;
    }
    // Subtracting in 64 bits keeps the full int span, 4294967296 values, from overflowing.
    const double range = static_cast<double>(static_cast<int64_t>(hi) - lo + 1);
    double v = static_cast<double>(lo) + std::trunc(static_cast<double>(r) / 16777216.0 * range);
    if (v < lo) v = lo;
    if (v > hi) v = hi;
    return static_cast<int>(v);
}

// Counts up by one per call and keeps 0 for failure. After 4294967295 the stored counter wraps to
// 0; the next call then returns 1 and stores 2, so values repeat only after a full cycle.
uint32_t VornRand::getUniqueCounter32()
{
    if (m_finalized.load() || !checkInitialize()) return 0;
    VornCritSec* cs = m_critSec.load();
    if (!cs) return 0;
    CritSecExitor lock(cs);
    uint32_t v = m_counter32;
    if (v == 0) {
        v = 1;
        m_counter32 = 2;
    } else {
        m_counter32 = v + 1;
    }
    return v;
}

// ---------------------------------------------------------------- entropy

bool VornRand::prngExportEntropy(StringBuffer& out, LogBase& /*log*/)
{
    out.clear();
    if (m_finalized.load() || !checkInitialize()) return false;
    VornCritSec* cs = m_critSec.load();
    if (!cs) return false;
    DataBuffer digest;
    {
        CritSecExitor lock(cs);
        // Hashed under the lock so that no other thread steps the table midway.
        if (!Sha2::calcSha256_bytes(reinterpret_cast<const unsigned char*>(IL_R250Table), 1000,
                                    digest) ||
            digest.getSize() != 32)
            return false;
    }
    return CryptDefs::base64Encode(digest.getData2(), digest.getSize(), out);
}

// Takes base64 of any decoded length. If decoding succeeds but yields no bytes, reseed falls back
// to device entropy.
bool VornRand::prngImportEntropy(const StringBuffer& text, LogBase& log)
{
    DataBuffer bytes;
    bytes.setSecure(true);
    if (!CryptDefs::base64Decode(text.getString(), text.getSize(), bytes)) {
        log.LogError("Failed to import base64 entropy for R250");
        return false;
    }
    return prngReseed(bytes);
}

// Uses the seed twice: stretched into a new R250 table, and hashed into the whitening key. Both
// happen under one hold of the lock, so no draw can see the new table with the old key.
bool VornRand::prngReseed(const DataBuffer& seed)
{
    if (m_finalized.load() || !checkInitialize()) return false;
    VornCritSec* cs = m_critSec.load();
    if (!cs) return false;
    CritSecExitor lock(cs);
    std::srand(Psdk::getTickCount());
    reseed(seed);

    // A seed replaces the table, so a caller-chosen seed would make the table
    // predictable; the whitening key only ever absorbs it, with fresh device
    // bytes beside it.
    LogNull nolog;
    DataBuffer wseed;
    wseed.setSecure(true);
    wseed.append(seed);
    unsigned char dev[32];
    if (_vnEntropy::getEntropy(32, false, dev, nolog)) wseed.append(dev, 32);
    wipe(dev, sizeof(dev));
    appendProcessNoise(wseed);
    // Comes after reseed and discards the buffered whitening bytes, so the next word drawn depends
    // on the new table and the new key.
    feedWhitener(wseed.getData2(), wseed.getSize());
    return true;
}
