#include "core/vnHelpers.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>

#include "core/ExtPtrArraySb.h"
#include "core/HugePageAdvice.h"
#include "core/StringBuffer.h"
#include "core/VornObject.h"

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace {

inline unsigned char foldLower(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }
inline unsigned char foldUpper(unsigned char c) { return (c >= 'a' && c <= 'z') ? c - 32 : c; }
inline bool isDigit(char c) { return c >= '0' && c <= '9'; }
inline bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// strcasecmp / strncasecmp with ASCII folding only, so the result does not
// depend on the process locale.
int asciiCaseCmpN(const char* a, const char* b, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        int ca = foldLower(static_cast<unsigned char>(a[i]));
        int cb = foldLower(static_cast<unsigned char>(b[i]));
        if (ca != cb)
            return ca - cb;
        if (ca == 0)
            return 0;
    }
    return 0;
}

int asciiCaseCmp(const char* a, const char* b) { return asciiCaseCmpN(a, b, static_cast<size_t>(-1)); }

const char* orEmpty(const char* s) { return s ? s : ""; }

// Equality of n bytes under the matcher's case rule.
bool segEquals(const char* a, const char* b, size_t n, bool caseSensitive)
{
    return caseSensitive ? std::strncmp(a, b, n) == 0 : asciiCaseCmpN(a, b, n) == 0;
}

}  // namespace

// ---- null-safe C-string wrappers ----

unsigned vnStrLen(const char* s) { return s ? static_cast<unsigned>(std::strlen(s)) : 0; }

void vnStrCpy(char* dst, const char* src)
{
    if (dst && src)
        std::strcpy(dst, src);
}

void vnMemCpy(void* dst, const void* src, unsigned n)
{
    if (dst && src && n)
        std::memcpy(dst, src, n);
}

int vnStrCmp(const char* a, const char* b) { return std::strcmp(orEmpty(a), orEmpty(b)); }

int vnStrNCmp(const char* a, const char* b, unsigned n) { return std::strncmp(orEmpty(a), orEmpty(b), n); }

int vnStrICmp(const char* a, const char* b) { return asciiCaseCmp(orEmpty(a), orEmpty(b)); }

int vnStrNICmp(const char* a, const char* b, unsigned n) { return asciiCaseCmpN(orEmpty(a), orEmpty(b), n); }

const char* vnStrChr(const char* s, int c) { return s ? std::strchr(s, c) : nullptr; }

const char* vnStrChr2(const char* s, int c1, int c2)
{
    if (!s)
        return nullptr;
    const char* p = std::strchr(s, c1);
    return p ? p : std::strchr(s, c2);
}

const char* vnStrStr(const char* haystack, const char* needle)
{
    static const char kEmpty[1] = {0};
    if (!needle || !*needle)
        return haystack ? haystack : kEmpty;
    if (!haystack)
        return nullptr;
    return std::strstr(haystack, needle);
}

char vn_toupper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

// ---- ASCII case-insensitive comparison ----

bool vnStrEqualsIgnoreCase(const char* a, const char* b)
{
    if (!a || !b)
        return false;
    return asciiCaseCmp(a, b) == 0;
}

bool vnStrEqualsIgnoreCaseN(const char* a, const char* b, int n)
{
    if (!a || !b)
        return false;
    for (int i = 0; i < n; ++i) {
        if (a[i] == 0)
            return b[i] == 0;
        if (b[i] == 0)
            return false;
        if (foldLower(static_cast<unsigned char>(a[i])) != foldLower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

int vnStrNCompareNoCase(const char* a, const char* b, int n)
{
    // Null is read as the empty text rather than dereferenced.
    a = orEmpty(a);
    b = orEmpty(b);
    for (int i = 0; i < n; ++i) {
        signed char ca = static_cast<signed char>(foldUpper(static_cast<unsigned char>(a[i])));
        signed char cb = static_cast<signed char>(foldUpper(static_cast<unsigned char>(b[i])));
        if (ca != cb)
            return ca < cb ? -1 : 1;
        if (ca == 0)
            return 0;
    }
    return 0;
}

int vnStrCompareNoCase(const char* a, const char* b) { return vnStrNCompareNoCase(a, b, 0x7FFFFFFF); }

const char* stristr(const char* haystack, const char* needle)
{
    if (!haystack || !needle || !*haystack || !*needle)
        return nullptr;
    for (const char* h = haystack; *h; ++h) {
        const char* p = h;
        const char* q = needle;
        while (*q && *p && foldUpper(static_cast<unsigned char>(*p)) == foldUpper(static_cast<unsigned char>(*q))) {
            ++p;
            ++q;
        }
        if (!*q)
            return h;
    }
    return nullptr;
}

bool vnMatchesAny(StringBuffer& s, ExtPtrArraySb& patterns, bool caseSensitive)
{
    int n = patterns.getSize();
    for (int i = 0; i < n; ++i) {
        StringBuffer* pat = patterns.sbAt(i);
        if (!pat || pat->getSize() == 0)
            continue;
        if (wildcardMatch(s.getString(), pat->getString(), caseSensitive))
            return true;
    }
    return false;
}

bool wildcardMatch(const char* s, const char* pattern, bool caseSensitive)
{
    if (!s || !pattern)
        return false;
    if (!*s) {
        for (const char* p = pattern; *p; ++p)
            if (*p != '*')
                return false;
        return true;
    }
    if (!*pattern)
        return false;

    const char* star = std::strchr(pattern, '*');
    if (!star)
        return caseSensitive ? std::strcmp(s, pattern) == 0 : asciiCaseCmp(s, pattern) == 0;

    size_t slen = std::strlen(s);
    size_t prefix = static_cast<size_t>(star - pattern);
    if (prefix > slen || !segEquals(s, pattern, prefix, caseSensitive))
        return false;
    const char* rem = s + prefix;
    size_t remLen = slen - prefix;
    const char* p = star;

    for (;;) {
        while (*p == '*')
            ++p;
        if (!*p)
            return true;
        const char* next = std::strchr(p, '*');
        if (!next) {
            // Last segment: anchored at the end of the text.
            size_t segLen = std::strlen(p);
            if (remLen < segLen)
                return false;
            return segEquals(rem + remLen - segLen, p, segLen, caseSensitive);
        }
        size_t segLen = static_cast<size_t>(next - p);
        if (remLen < segLen)
            return false;
        // Middle segments take their leftmost match.
        size_t i = 0;
        bool found = false;
        for (; i + segLen <= remLen; ++i) {
            if (segEquals(rem + i, p, segLen, caseSensitive)) {
                found = true;
                break;
            }
        }
        if (!found)
            return false;
        rem += i + segLen;
        remLen -= i + segLen;
        p = next;
    }
}

// ---- searching and number parsing ----

const char* vn_binstrstr(const char* data, unsigned n, const char* pattern)
{
    if (!data || !pattern || n == 0)
        return nullptr;
    for (unsigned i = 0; i < n; ++i) {
        unsigned j = 0;
        while (pattern[j] && i + j < n && data[i + j] == pattern[j])
            ++j;
        if (!pattern[j])
            return data + i;
    }
    return nullptr;
}

unsigned vnUIntValue(const char* s)
{
    if (!s)
        return 0;
    if (*s == '+')
        ++s;
    while (*s == '0')
        ++s;
    unsigned v = 0;
    while (isDigit(*s))
        v = v * 10 + static_cast<unsigned>(*s++ - '0');
    return v;
}

int vnIntValue(const char* s)
{
    if (!s)
        return 0;
    bool neg = false;
    if (*s == '-') {
        neg = true;
        ++s;
    } else if (*s == '+') {
        ++s;
    }
    unsigned v = vnUIntValue(s);
    return static_cast<int>(neg ? 0u - v : v);
}

const char* vnParseDecimalUInt32(const char* p, const char* end, unsigned& out)
{
    out = 0;
    if (!p || !end)
        return nullptr;
    while (p <= end && isBlank(*p))
        ++p;
    if (p > end || !isDigit(*p))
        return nullptr;
    while (p <= end && isDigit(*p)) {
        out = out * 10 + static_cast<unsigned>(*p - '0');
        ++p;
    }
    return p;
}

const char* vnParseDecimalInt64(const char* p, const char* end, long long& out)
{
    out = 0;
    if (!p || !end)
        return nullptr;
    while (p <= end && isBlank(*p))
        ++p;
    if (p > end)
        return nullptr;
    bool neg = false;
    if (*p == '+' || *p == '-') {
        neg = (*p == '-');
        if (p + 1 > end)
            return nullptr;
        ++p;
    } else if (!isDigit(*p)) {
        return nullptr;
    }
    // Accumulated unsigned so that overflow wraps instead of being undefined.
    unsigned long long v = 0;
    while (p <= end && isDigit(*p)) {
        v = v * 10 + static_cast<unsigned long long>(*p - '0');
        ++p;
    }
    out = static_cast<long long>(neg ? 0ull - v : v);
    return p;
}

// ---- byte order ----

bool vnIsLittleEndian()
{
    const uint16_t one = 1;
    unsigned char b;
    std::memcpy(&b, &one, 1);
    return b == 1;
}

bool vnIsBigEndian() { return !vnIsLittleEndian(); }

namespace {
void writeOrdered(bool le, unsigned long long v, unsigned nbytes, void* dst)
{
    if (!dst)
        return;
    unsigned char* d = static_cast<unsigned char*>(dst);
    for (unsigned i = 0; i < nbytes; ++i) {
        unsigned char b = static_cast<unsigned char>(v >> (8 * i));
        d[le ? i : nbytes - 1 - i] = b;
    }
}

unsigned long long readOrdered(bool le, unsigned nbytes, const void* src)
{
    if (!src)
        return 0;
    const unsigned char* s = static_cast<const unsigned char*>(src);
    unsigned long long v = 0;
    for (unsigned i = 0; i < nbytes; ++i)
        v |= static_cast<unsigned long long>(s[le ? i : nbytes - 1 - i]) << (8 * i);
    return v;
}
}  // namespace

void vnWriteLittleEndian64(bool le, long long v, void* dst) { writeOrdered(le, static_cast<unsigned long long>(v), 8, dst); }
void vnWriteLittleEndian32(bool le, unsigned v, void* dst) { writeOrdered(le, v, 4, dst); }
void vnWriteLittleEndian16(bool le, unsigned short v, void* dst) { writeOrdered(le, v, 2, dst); }
unsigned long long vnGetUnaligned64(bool le, const void* src) { return readOrdered(le, 8, src); }
unsigned vnGetUnaligned32(bool le, const void* src) { return static_cast<unsigned>(readOrdered(le, 4, src)); }
unsigned short vnGetUnaligned16(bool le, const void* src) { return static_cast<unsigned short>(readOrdered(le, 2, src)); }

// ---- allocation ----

namespace {
// A block this large comes straight from mmap, and in a VM its first touch
// costs a fault per 4 KiB page (about 70 ms for 100 MiB, several times the
// work a cipher or copy does on it). Huge pages on its aligned interior make
// that one fault per 2 MiB, where the kernel has them free (HugePageAdvice).
constexpr size_t kHugeAdviceBytes = size_t(8) << 20;

template <typename T>
T* newArray(unsigned n)
{
    if (n == 0)
        return nullptr;
    try {
        T* p = new (std::nothrow) T[static_cast<size_t>(n)];
        if (p && static_cast<size_t>(n) * sizeof(T) >= kHugeAdviceBytes)
            HugePageAdvice::adviseFresh(p, static_cast<size_t>(n) * sizeof(T));
        return p;
    } catch (...) {
        return nullptr;
    }
}
}  // namespace

void vnPrefault(void* p, size_t n)
{
#if defined(__linux__)
    // Refused by a kernel that does not know it: not asked again.
    static std::atomic<bool> unsupported{false};
    static const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE) > 0 ? sysconf(_SC_PAGESIZE) : 4096);
    const uintptr_t a = (reinterpret_cast<uintptr_t>(p) + page - 1) & ~(page - 1);
    const uintptr_t b = (reinterpret_cast<uintptr_t>(p) + n) & ~(page - 1);
    if (!p || b <= a || unsupported.load(std::memory_order_relaxed))
        return;
    // The call costs about as much on a page already in memory as the
    // writer's own pass (some 5 ms per 100 MiB), where reading which pages
    // are in memory costs a twentieth of it: only the span from the first
    // page not in memory to the last is asked for, a piece at a time.
    const int kPopulateWrite = 23;   // MADV_POPULATE_WRITE, where the headers predate it
    const uintptr_t kPiece = 256;    // pages a query reads
    unsigned char in[kPiece];
    for (uintptr_t s = a; s < b;) {
        const uintptr_t e = b - s > kPiece * page ? s + kPiece * page : b;
        const uintptr_t pages = (e - s) / page;
        uintptr_t first = 0, last = pages;
        if (mincore(reinterpret_cast<void*>(s), e - s, in) == 0) {
            while (first < pages && (in[first] & 1))
                ++first;
            while (last > first && (in[last - 1] & 1))
                --last;
        }
        if (first < last &&
            madvise(reinterpret_cast<void*>(s + first * page), (last - first) * page, kPopulateWrite) != 0 &&
            errno == EINVAL) {
            unsupported.store(true, std::memory_order_relaxed);
            return;
        }
        s = e;
    }
#else
    (void)p;
    (void)n;
#endif
}

char* vnNewChar(unsigned n) { return newArray<char>(n); }
unsigned char* vnNewUnsignedChar(unsigned n) { return newArray<unsigned char>(n); }
uint16_t* vnNewUint16(unsigned n) { return newArray<uint16_t>(n); }
uint32_t* vnNewUint32(unsigned n) { return newArray<uint32_t>(n); }
int64_t* vnNewInt64(unsigned n) { return newArray<int64_t>(n); }

extern "C" char* c_vnCloneStr(const char* s)
{
    size_t n = s ? std::strlen(s) : 0;
    char* p = new (std::nothrow) char[n + 1];
    if (!p)
        return nullptr;
    if (n)
        std::memcpy(p, s, n);
    p[n] = '\0';
    return p;
}

extern "C" void c_vnDeleteChar(char* p) { delete[] p; }

// ---- TLS protocol versions ----

int protocolStrToInt(const char* name)
{
    if (!name)
        return 0;
    try {
        std::string s(name);
        size_t b = 0, e = s.size();
        while (b < e && isBlank(s[b]))
            ++b;
        while (e > b && isBlank(s[e - 1]))
            --e;
        std::string t;
        t.reserve(e - b);
        for (size_t i = b; i < e; ++i) {
            char c = s[i];
            if (c == ' ' || c == '.')
                continue;
            t.push_back(static_cast<char>(foldLower(static_cast<unsigned char>(c))));
        }
        static const char kSuffix[] = "orhigher";
        const size_t sufLen = sizeof(kSuffix) - 1;
        bool orHigher = false;
        if (t.size() >= sufLen && t.compare(t.size() - sufLen, sufLen, kSuffix) == 0) {
            orHigher = true;
            for (size_t pos; (pos = t.find(kSuffix)) != std::string::npos;)
                t.erase(pos, sufLen);
        }
        if (t == "ssl30")
            return orHigher ? 0 : 30;
        if (t == "tls10")
            return orHigher ? 331 : 31;
        if (t == "tls11")
            return orHigher ? 332 : 32;
        if (t == "tls12")
            return orHigher ? 333 : 33;
        if (t == "tls13")
            return orHigher ? 334 : 34;
    } catch (...) {
    }
    return 0;
}

bool protocolIntToStr(int code, StringBuffer& out)
{
    const char* name = "DEFAULT";
    switch (code) {
    case 30: name = "SSL 3.0"; break;
    case 31: name = "TLS 1.0"; break;
    case 32: name = "TLS 1.1"; break;
    case 33: name = "TLS 1.2"; break;
    case 331: name = "TLS 1.0 or higher"; break;
    case 332: name = "TLS 1.1 or higher"; break;
    case 333: name = "TLS 1.2 or higher"; break;
    case 34: name = "TLS 1.3"; break;
    case 334: name = "TLS 1.3 or higher"; break;
    default: break;
    }
    return out.setString(name);
}

// ---- quicksort (Bentley-McIlroy engineered quicksort) ----

namespace {

struct QSort {
    VornQSorter& sorter;
    int mode;
    size_t es;
    int swapType;  // 0: one 8-byte word, 1: 8-byte words, 2: bytes

    int cmp(const char* a, const char* b) { return sorter.qsortCompare(mode, a, b); }

    void swapRun(char* a, char* b, size_t n)
    {
        if (swapType <= 1) {
            for (size_t i = 0; i < n; i += 8) {
                uint64_t x, y;
                std::memcpy(&x, a + i, 8);
                std::memcpy(&y, b + i, 8);
                std::memcpy(a + i, &y, 8);
                std::memcpy(b + i, &x, 8);
            }
        } else {
            for (size_t i = 0; i < n; ++i) {
                char t = a[i];
                a[i] = b[i];
                b[i] = t;
            }
        }
    }

    void swap(char* a, char* b) { swapRun(a, b, es); }

    void vecswap(char* a, char* b, size_t n)
    {
        if (n > 0)
            swapRun(a, b, n);
    }

    char* med3(char* a, char* b, char* c)
    {
        return cmp(a, b) < 0 ? (cmp(b, c) < 0 ? b : (cmp(a, c) < 0 ? c : a))
                             : (cmp(b, c) > 0 ? b : (cmp(a, c) < 0 ? a : c));
    }

    void insertionSort(char* a, size_t n)
    {
        for (char* pm = a + es; pm < a + n * es; pm += es)
            for (char* pl = pm; pl > a && cmp(pl - es, pl) > 0; pl -= es)
                swap(pl, pl - es);
    }

    void sort(char* a, size_t n)
    {
        for (;;) {
            if (n < 7) {
                insertionSort(a, n);
                return;
            }
            char* pm = a + (n / 2) * es;
            if (n > 7) {
                char* pl = a;
                char* pn = a + (n - 1) * es;
                if (n > 40) {
                    size_t d = (n / 8) * es;
                    pl = med3(pl, pl + d, pl + 2 * d);
                    pm = med3(pm - d, pm, pm + d);
                    pn = med3(pn - 2 * d, pn - d, pn);
                }
                pm = med3(pl, pm, pn);
            }
            swap(a, pm);

            char* pa = a + es;
            char* pb = pa;
            char* pc = a + (n - 1) * es;
            char* pd = pc;
            bool swapped = false;
            for (;;) {
                int r;
                while (pb <= pc && (r = cmp(pb, a)) <= 0) {
                    if (r == 0) {
                        swapped = true;
                        swap(pa, pb);
                        pa += es;
                    }
                    pb += es;
                }
                while (pb <= pc && (r = cmp(pc, a)) >= 0) {
                    if (r == 0) {
                        swapped = true;
                        swap(pc, pd);
                        pd -= es;
                    }
                    pc -= es;
                }
                if (pb > pc)
                    break;
                swap(pb, pc);
                swapped = true;
                pb += es;
                pc -= es;
            }
            // Nothing moved: the range looks ordered, insertion sort finishes it.
            if (!swapped) {
                insertionSort(a, n);
                return;
            }

            char* pn = a + n * es;
            size_t r = std::min<size_t>(pa - a, pb - pa);
            vecswap(a, pb - r, r);
            r = std::min<size_t>(pd - pc, pn - pd - es);
            vecswap(pb, pn - r, r);

            // Recurse into the smaller part and loop on the larger, so the
            // stack stays logarithmic whatever the input.
            size_t left = pb - pa;
            size_t right = pd - pc;
            if (left <= right) {
                if (left > es)
                    sort(a, left / es);
                if (right <= es)
                    return;
                a = pn - right;
                n = right / es;
            } else {
                if (right > es)
                    sort(pn - right, right / es);
                if (left <= es)
                    return;
                n = left / es;
            }
        }
    }
};

}  // namespace

void vn_qsort(void* base, unsigned long n, unsigned long size, int mode, VornQSorter& sorter)
{
    if (!base || n < 2 || size == 0)
        return;
    int swapType;
    if (reinterpret_cast<uintptr_t>(base) % 8 != 0 || size % 8 != 0)
        swapType = 2;
    else
        swapType = (size == 8) ? 0 : 1;
    QSort q{sorter, mode, size, swapType};
    q.sort(static_cast<char*>(base), n);
}
