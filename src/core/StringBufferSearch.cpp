// StringBuffer queries and substitutions: character and substring tests,
// prefix/suffix/equality with and without ASCII case, wildcard matching,
// replacement (first, last, all, whole words, between markers) and
// extraction between markers.
//
// Searches see the content as a C string (the bytes before the first NUL);
// case-insensitive forms fold ASCII letters only.
#include "core/StringBuffer.h"

#include <cstring>

#include "core/vnHelpers.h"

namespace {

// Only 'A' to 'Z' move, so 'A' (65) becomes 'a' (97). The parameter is unsigned so that bytes from
// 0x80 up compare as large values and pass through unchanged.
inline unsigned char asciiLower(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') ? (unsigned char)(c + 32) : c;
}

// strcasecmp in the C locale, independent of the process locale.
int asciiCaseCmp(const char* a, const char* b)
{
    const unsigned char* x = reinterpret_cast<const unsigned char*>(a);
    const unsigned char* y = reinterpret_cast<const unsigned char*>(b);
    // No length is needed: a shorter string differs at its NUL and the first test returns there,
    // while equal strings stop together at the shared NUL. Neither is read past its terminator.
    for (;; ++x, ++y) {
        unsigned char cx = asciiLower(*x), cy = asciiLower(*y);
        if (cx != cy)
            return (int)cx - (int)cy;
        if (!cx)
            return 0;
    }
}

// Compares at most n bytes and stops early at a NUL both sides share. With n == 0 it returns 0,
// which findBytesNoCase relies on when the needle is a single byte.
int asciiCaseNCmp(const char* a, const char* b, size_t n)
{
    const unsigned char* x = reinterpret_cast<const unsigned char*>(a);
    const unsigned char* y = reinterpret_cast<const unsigned char*>(b);
    for (; n; --n, ++x, ++y) {
        unsigned char cx = asciiLower(*x), cy = asciiLower(*y);
        if (cx != cy)
            return (int)cx - (int)cy;
        if (!cx)
            return 0;
    }
    return 0;
}

// memcmp does not stop at a NUL, so both sides need n readable bytes. hasPrefix and hasSuffix make
// sure of that by checking n against the stored length before they call it.
int byteNCmp(const char* a, const char* b, size_t n) { return std::memcmp(a, b, n); }

// strncmp stops at a NUL, which lets hasPrefixN pass an n that was never checked against the
// length of either string.
int textNCmp(const char* a, const char* b, size_t n) { return std::strncmp(a, b, n); }

// The prefix and suffix tests with and without case share their edge rules:
// a null s never matches, an empty one always does. cmp is one of the
// n-byte comparisons above.
template <class Cmp>
bool hasPrefix(const char* data, unsigned len, const char* s, Cmp cmp)
{
    if (!s)
        return false;
    size_t n = std::strlen(s);
    // A longer s cannot be a prefix, and leaving here also keeps a memcmp-based cmp inside the
    // text.
    if (n > len)
        return false;
    return cmp(data, s, n) == 0;
}

// n bytes of s, compared up to a NUL the way strncmp does.
template <class Cmp>
bool hasPrefixN(const char* data, const char* s, unsigned n, Cmp cmp)
{
    if (!s)
        return false;
    if (n == 0)
        return true;
    // n is not limited by the text length, so cmp has to be one that stops at a NUL. For the text
    // "abc" and s "ab", n = 2 matches, but n = 5 fails at the third byte, where 'c' meets the NUL
    // of s.
    return cmp(data, s, n) == 0;
}

template <class Cmp>
bool hasSuffix(const char* data, unsigned len, const char* s, Cmp cmp)
{
    if (!s)
        return false;
    size_t n = std::strlen(s);
    if (n == 0)
        return true;
    // This has to come before the subtraction below; with n above len, data + len - n would point
    // ahead of the buffer.
    if (n > len)
        return false;
    return cmp(data + len - n, s, n) == 0;
}

// First occurrence of needle (nlen > 0) in hay[0, hayLen).
inline const char* findBytes(const char* hay, size_t hayLen, const char* needle, size_t nlen)
{
    if (nlen > hayLen)
        return nullptr;
    return static_cast<const char*>(memmem(hay, hayLen, needle, nlen));
}

// ASCII-case-insensitive form of findBytes: the first byte is located with
// memchr on both of its cases, the rest compared folded.
const char* findBytesNoCase(const char* hay, size_t hayLen, const char* needle, size_t nlen)
{
    // An empty needle has no first byte to look for, and a needle longer than the text would put
    // last before hay.
    if (nlen == 0 || nlen > hayLen)
        return nullptr;
    unsigned char first = (unsigned char)needle[0];
    unsigned char lo = asciiLower(first);
    // For a first byte that is not a letter up equals lo, and the second memchr below is skipped.
    unsigned char up = (lo >= 'a' && lo <= 'z') ? (unsigned char)(lo - 32) : lo;
    const char* end = hay + hayLen;
    // The last position where a whole needle still fits. With hayLen 10 and nlen 3 it is hay + 7,
    // so the span computed below starts at 8 candidate positions.
    const char* last = end - nlen;
    const char* p = hay;
    while (p <= last) {
        size_t span = (size_t)(last - p) + 1;
        const char* a = static_cast<const char*>(std::memchr(p, lo, span));
        if (up != lo) {
            // Only the bytes before the lower-case hit need a look, so whatever this finds is the
            // earlier candidate. In "xAba" with needle "a" the lower-case hit is at 3, and the
            // search of the 3 bytes before it finds 'A' at 1.
            const char* b = static_cast<const char*>(std::memchr(p, up, a ? (size_t)(a - p) : span));
            if (b)
                a = b;
        }
        if (!a)
            return nullptr;
        if (asciiCaseNCmp(a + 1, needle + 1, nlen - 1) == 0)
            return a;
        // Moving on by one byte rather than by nlen keeps candidates that overlap the rejected
        // one.
        p = a + 1;
    }
    return nullptr;
}

// The addresses are compared as integers because the order of pointers into unrelated objects is
// not defined by the language. The range is half open: base + size is outside.
inline bool pointsInto(const char* p, const char* base, size_t size)
{
    return (uintptr_t)p >= (uintptr_t)base && (uintptr_t)p < (uintptr_t)base + size;
}

// In Latin-1 the range from 0xC0 up holds letters except for two signs, multiplication (0xD7) and
// division (0xF7), which are left out.
inline bool isLatin1High(unsigned char c)
{
    return c >= 0xC0 && c != 0xD7 && c != 0xF7;
}

inline bool isAsciiAlnum(unsigned char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The extended class contains the plain one plus punctuation such as '-', '.' and '@', so extended
// makes words longer. In "foo-bar", "foo" is a whole word in the plain class but only part of one
// in the extended class.
inline bool isWordByte(char c, bool extended)
{
    return extended ? StringBuffer::isCidChar(c) : StringBuffer::isLatin1AlphaNumeric(c);
}

}  // namespace

// ---- word classes ----

bool StringBuffer::isLatin1AlphaNumeric(char c)
{
    unsigned char b = (unsigned char)c;
    return isAsciiAlnum(b) || b == '_' || isLatin1High(b);
}

bool StringBuffer::isCidChar(char c)
{
    unsigned char b = (unsigned char)c;
    if (isAsciiAlnum(b) || isLatin1High(b))
        return true;
    switch (b) {
    case '!': case '%': case '&': case '-': case '.': case '/':
    case ':': case ';': case '?': case '_': case '@':
        return true;
    default:
        return false;
    }
}

// ---- tests and searches ----

bool StringBuffer::containsChar(char c) const
{
    checkValidity();
    // strchr treats the terminator as part of the string, so a search for 0 would succeed on every
    // text if it were let through.
    if (c == 0 || m_length == 0)
        return false;
    return std::strchr(m_data, c) != nullptr;
}

bool StringBuffer::containsAnyOf(const char* set) const
{
    checkValidity();
    if (!set || !*set || m_length == 0)
        return false;
    return std::strpbrk(m_data, set) != nullptr;
}

bool StringBuffer::containsCharInRange(char lo, char hi) const
{
    checkValidity();
    // Both bounds are taken as unsigned, so a range such as 0x80 to 0xFF works where char is
    // signed. The range is inclusive, and lo above hi matches nothing.
    unsigned char l = (unsigned char)lo, h = (unsigned char)hi;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(m_data); *p; ++p) {
        if (*p >= l && *p <= h)
            return true;
    }
    return false;
}

bool StringBuffer::containsSubstring(const char* s) const
{
    checkValidity();
    if (!s)
        return false;
    // The empty string is contained in every text, an empty one included; only a null s is not.
    if (!*s)
        return true;
    return std::strstr(m_data, s) != nullptr;
}

bool StringBuffer::containsSubstringNoCase(const char* s) const
{
    checkValidity();
    if (!s)
        return false;
    if (!*s)
        return true;
    return stristr(m_data, s) != nullptr;
}

// Gives a byte offset. An empty s is found at 0, since strstr returns the start of the text for
// it; a null s gives -1.
int StringBuffer::indexOf(const char* s) const
{
    checkValidity();
    if (!s)
        return -1;
    const char* p = std::strstr(m_data, s);
    return p ? (int)(p - m_data) : -1;
}

int StringBuffer::indexOfNoCase(const char* s) const
{
    checkValidity();
    if (!s)
        return -1;
    const char* p = stristr(m_data, s);
    return p ? (int)(p - m_data) : -1;
}

// The result points into this object's own buffer, so it must not be used after a call that
// rewrites or reallocates the text.
const char* StringBuffer::findSubstr(const char* s) const
{
    if (!s)
        return nullptr;
    return std::strstr(m_data, s);
}

char* StringBuffer::findSubstr(const char* s)
{
    // Removing the const is legitimate here: this overload runs on a non-const object, so the
    // buffer it points into is writable.
    return const_cast<char*>(static_cast<const StringBuffer*>(this)->findSubstr(s));
}

const char* StringBuffer::findLastChar(char c) const
{
    // strrchr would return the address of the terminator for 0, which is not part of the content.
    if (c == 0)
        return nullptr;
    return std::strrchr(m_data, c);
}

char* StringBuffer::findLastChar(char c)
{
    return const_cast<char*>(static_cast<const StringBuffer*>(this)->findLastChar(c));
}

unsigned StringBuffer::countCharOccurances(char c) const
{
    unsigned count = 0;
    const char* p = m_data;
    // The scan is bounded by m_length and not by the first NUL, so bytes behind an embedded NUL
    // are counted, and c == 0 counts the stored NULs without the terminator.
    const char* end = m_data + m_length;
    while (p < end) {
        p = static_cast<const char*>(std::memchr(p, c, (size_t)(end - p)));
        if (!p)
            break;
        ++count;
        ++p;
    }
    return count;
}

bool StringBuffer::is7bit(unsigned n) const
{
    checkValidity();
    // Zero, or a count past the end, means the whole text. An empty text passes, as the loop then
    // has nothing to reject.
    if (n == 0 || n > m_length)
        n = m_length;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(m_data);
    for (unsigned i = 0; i < n; ++i) {
        if (p[i] & 0x80)
            return false;
    }
    return true;
}

// An empty text passes, so a caller that needs at least one digit must check the length itself. A
// sign, a point or a blank makes the answer false.
bool StringBuffer::isDecimalNumber() const
{
    for (unsigned i = 0; i < m_length; ++i) {
        if (m_data[i] < '0' || m_data[i] > '9')
            return false;
    }
    return true;
}

bool StringBuffer::matches(const char* pattern, bool caseSensitive) const
{
    checkValidity();
    if (!pattern)
        return false;
    return wildcardMatch(m_data, pattern, caseSensitive);
}

// ---- comparisons ----

bool StringBuffer::equals(const StringBuffer& other) const
{
    checkValidity();
    // The stored lengths must agree before the bytes are looked at. strcmp then compares up to the
    // first NUL.
    if (m_length != other.m_length)
        return false;
    return std::strcmp(m_data, other.m_data) == 0;
}

bool StringBuffer::equals(const char* s) const
{
    checkValidity();
    // A null s stands for the empty string, so it equals only an empty buffer.
    if (!s)
        return m_length == 0;
    return std::strcmp(m_data, s) == 0;
}

bool StringBuffer::equalsIgnoreCase(const char* s) const
{
    checkValidity();
    if (!s)
        return m_length == 0;
    return asciiCaseCmp(m_data, s) == 0;
}

bool StringBuffer::equalsIgnoreCase(const StringBuffer& other) const
{
    checkValidity();
    if (m_length != other.m_length)
        return false;
    return asciiCaseCmp(m_data, other.m_data) == 0;
}

bool StringBuffer::equalsIgnoreCase2(const char* s, unsigned n) const
{
    checkValidity();
    // n only has to equal the stored length; it does not bound the comparison below, which reads s
    // up to its NUL. The caller must therefore pass a terminated string.
    if (m_length != n)
        return false;
    if (!s)
        return n == 0;
    if (n == 0)
        return false;
    return asciiCaseCmp(m_data, s) == 0;
}

int StringBuffer::compare(const char* s) const
{
    checkValidity();
    // A null s is ordered like the empty string, so it compares equal to an empty text and below
    // any other.
    return std::strcmp(m_data, s ? s : "");
}

int StringBuffer::compareNoCase(const char* s) const
{
    checkValidity();
    return vnStrICmp(m_data, s);
}

bool StringBuffer::beginsWith(const char* s) const
{
    checkValidity();
    return hasPrefix(m_data, m_length, s, byteNCmp);
}

bool StringBuffer::beginsWithN(const char* s, unsigned n) const
{
    checkValidity();
    return hasPrefixN(m_data, s, n, textNCmp);
}

bool StringBuffer::beginsWithIgnoreCase(const char* s) const
{
    checkValidity();
    return hasPrefix(m_data, m_length, s, asciiCaseNCmp);
}

bool StringBuffer::beginsWithIgnoreCaseN(const char* s, unsigned n) const
{
    checkValidity();
    return hasPrefixN(m_data, s, n, asciiCaseNCmp);
}

// The suffix is anchored at m_length, the stored end, and not at the first NUL.
bool StringBuffer::endsWith(const char* s) const { return hasSuffix(m_data, m_length, s, byteNCmp); }

bool StringBuffer::endsWithIgnoreCase(const char* s) const
{
    return hasSuffix(m_data, m_length, s, asciiCaseNCmp);
}

// ---- replacement ----

// Replaces removeLen bytes at off by repl; the text after an embedded NUL in
// the tail is dropped, as every rebuilding replacement does. Memory failure
// leaves the text unchanged.
bool StringBuffer::spliceAt(unsigned off, unsigned removeLen, const char* repl)
{
    // The whole block counts and not just the m_length bytes in use, because both growing and
    // moving the tail can disturb anything stored in it.
    unsigned blockSize = heap() ? m_capacity : kInlineSize;
    // A repl inside this buffer would be shifted by the memmove or lost with the old block. The
    // copy lies outside the buffer, so the nested call takes the direct path.
    if (repl && pointsInto(repl, m_data, blockSize)) {
        StringBuffer tmp;
        if (!tmp.append(repl))
            return false;
        return spliceAt(off, removeLen, tmp.m_data);
    }
    size_t rlen = repl ? std::strlen(repl) : 0;
    unsigned tailOff = off + removeLen;
    size_t tlen = std::strlen(m_data + tailOff);
    // Summed in 64 bits so that the total cannot wrap around before it is tested. The limit of
    // 0xFFFFFFFE leaves one more byte for the terminator within a 32-bit count.
    unsigned long long newLen = (unsigned long long)off + rlen + tlen;
    if (newLen > 0xFFFFFFFEull)
        return false;
    // Room is asked for only when the text grows. Growing may move the block, which is why the
    // positions below are built from m_data and offsets and no earlier pointer is kept.
    if (newLen > m_length && !ensureRoom((unsigned)(newLen - m_length)))
        return false;
    // The tail moves before repl is written, or a longer repl would overwrite it; memmove is
    // needed because the ranges can overlap. For "abcdef" with off 2, removeLen 1 and repl "XY",
    // "def" moves from 3 to 4 and "XY" lands at 2, giving "abXYdef" with length 7.
    std::memmove(m_data + off + rlen, m_data + tailOff, tlen);
    if (rlen)
        std::memcpy(m_data + off, repl, rlen);
    m_length = (unsigned)newLen;
    // The terminator is not part of tlen and did not move with the tail, so it is written again.
    m_data[m_length] = 0;
    return true;
}

// A null replacement removes the match, the same as in the replace-all forms.
bool StringBuffer::replaceFirstOccurance(const char* find, const char* repl)
{
    checkValidity();
    if (!find || !*find)
        return false;
    const char* p = std::strstr(m_data, find);
    if (!p)
        return false;
    return spliceAt((unsigned)(p - m_data), (unsigned)std::strlen(find), repl);
}

bool StringBuffer::replaceLastOccurance(const char* find, const char* repl)
{
    checkValidity();
    if (!find || !*find)
        return false;
    size_t flen = std::strlen(find);
    const char* last = nullptr;
    // The scan steps over each match, so matches are counted from the left without overlap. For
    // "aa" in "aaa" the last match is the one at 0, not at 1.
    for (const char* p = std::strstr(m_data, find); p; p = std::strstr(p + flen, find))
        last = p;
    if (!last)
        return false;
    return spliceAt((unsigned)(last - m_data), (unsigned)flen, repl);
}

int StringBuffer::replaceAllImpl(const char* find, const char* repl, bool caseSensitive)
{
    checkValidity();
    if (!find || !*find)
        return 0;
    size_t flen = std::strlen(find);
    // Case-sensitive scans use strstr directly: the content is NUL-terminated
    // and only its C-string part is searched anyway.
    size_t textLen = caseSensitive ? 0 : std::strlen(m_data);
    // Used by both paths for matches after a given position. textLen stays the original length
    // even while the text is rewritten in place, because the unread part keeps its position until
    // the scan is over.
    auto search = [&](const char* from) -> const char* {
        if (caseSensitive)
            return std::strstr(from, find);
        return findBytesNoCase(from, (size_t)(m_data + textLen - from), find, flen);
    };
    // Looking for a first match before anything else means that a text without one costs no copies
    // and no allocation.
    const char* p = search(m_data);
    if (!p)
        return 0;

    unsigned blockSize = roomLimit();
    if (pointsInto(find, m_data, blockSize) || (repl && pointsInto(repl, m_data, blockSize))) {
        // Either argument lives in the text being rewritten: work on copies.
        StringBuffer f, r;
        if (!f.append(find) || !r.append(repl))
            return 0;
        // The copies lie outside this text, so the nested call does not come back to this branch.
        // A null repl is passed on as null and still means removal.
        return replaceAllImpl(f.m_data, repl ? r.m_data : nullptr, caseSensitive);
    }
    size_t rlen = repl ? std::strlen(repl) : 0;
    int count = 0;

    if (rlen <= flen) {
        // The result is never longer: rewrite in place, behind the reader
        // (the scan only reads ahead of the write position).
        char* w = m_data + (p - m_data);
        // Reader and writer both start at the first match, since the text before it stays where it
        // is.
        const char* r = p;
        // Each round moves the run before the match, then writes repl. "a--b--c" with "--"
        // replaced by "+" starts at 1, writes "+", moves "b" from 3 to 2, writes "+" at 3 and
        // leaves "c" to be moved from 6 to 4: "a+b+c", length 5.
        while (p) {
            // The two pointers part only once a shorter repl has been written. With rlen equal to
            // flen they stay together and no run is ever moved.
            if (w != r)
                std::memmove(w, r, (size_t)(p - r));
            w += p - r;
            if (rlen)
                std::memcpy(w, repl, rlen);
            w += rlen;
            ++count;
            r = p + flen;
            p = *r ? search(r) : nullptr;
        }
        size_t rest = std::strlen(r);
        if (rest && w != r)
            std::memmove(w, r, rest);
        w += rest;
        m_length = (unsigned)(w - m_data);
        m_data[m_length] = 0;
        return count;
    }

    // Growing: count first (the scan is cheap), then build the result in one
    // exactly sized block.
    size_t matches = 0;
    // This must step exactly as the build loop below does, by flen from each match, because the
    // block is sized from this count and the copies below do no bounds checks.
    for (const char* q = p; q; q = *(q + flen) ? search(q + flen) : nullptr)
        ++matches;
    size_t oldLen = (size_t)(p - m_data) + std::strlen(p);
    // Each match adds rlen - flen bytes: "a-b-c" with "-" replaced by "<->" needs 5 + 2 * 2 = 9.
    // The 64-bit product keeps a large count from wrapping.
    unsigned long long newLen = (unsigned long long)oldLen + (unsigned long long)matches * (rlen - flen);
    if (newLen > 0xFFFFFFFEull)
        return 0;
    StringBuffer out;
    // The zero step applies only while the block is reserved; the default is put back before the
    // result is handed over.
    out.m_extendStep = 0;
    if (!out.expectNumBytes((unsigned)newLen))
        return 0;
    out.m_extendStep = kDefaultExtendStep;
    char* w = out.m_data;
    const char* r = m_data;
    // The old text is only read here, and the new one replaces it in takeSb, so the early returns
    // above leave the content as it was.
    while (p) {
        size_t run = (size_t)(p - r);
        std::memcpy(w, r, run);
        w += run;
        std::memcpy(w, repl, rlen);
        w += rlen;
        ++count;
        r = p + flen;
        p = *r ? search(r) : nullptr;
    }
    size_t rest = (size_t)(m_data + oldLen - r);
    std::memcpy(w, r, rest);
    w += rest;
    *w = 0;
    out.m_length = (unsigned)(w - out.m_data);
    takeSb(out);
    return count;
}

int StringBuffer::replaceAllOccurances(const char* find, const char* repl)
{
    return replaceAllImpl(find, repl, true);
}

int StringBuffer::replaceAllOccurancesNoCase(const char* find, const char* repl)
{
    return replaceAllImpl(find, repl, false);
}

int StringBuffer::replaceAllWithUchar(const char* find, unsigned char c)
{
    checkValidity();
    if (!find || !*find)
        return 0;
    int count = 0;
    // One byte replaces one byte, so nothing moves and no length changes. The loop runs over
    // m_length and also reaches bytes behind an embedded NUL, whereas the longer form below ends
    // the text at the first NUL.
    if (find[1] == 0) {
        char a = find[0];
        for (unsigned i = 0; i < m_length; ++i) {
            if (m_data[i] == a) {
                m_data[i] = (char)c;
                ++count;
            }
        }
        return count;
    }
    if (pointsInto(find, m_data, heap() ? m_capacity : kInlineSize)) {
        StringBuffer f;
        if (!f.append(find))
            return 0;
        return replaceAllWithUchar(f.m_data, c);
    }
    size_t flen = std::strlen(find);
    size_t textLen = std::strlen(m_data);
    // A match of at least two bytes shrinks to one, so the writer never passes the reader and the
    // pass can work in place.
    char* w = m_data;
    const char* r = m_data;
    const char* end = m_data + textLen;
    while (r < end) {
        const char* hit = static_cast<const char*>(std::memchr(r, find[0], (size_t)(end - r)));
        if (!hit)
            break;
        size_t run = (size_t)(hit - r);
        if (w != r)
            std::memmove(w, r, run);
        w += run;
        r = hit;
        // The length test comes first so that memcmp stays inside the text. On a mismatch one byte
        // is copied and the search goes on behind it: for "ab" in "aab" the hit at 0 fails and the
        // one at 1 matches.
        if ((size_t)(end - r) >= flen && std::memcmp(r, find, flen) == 0) {
            *w++ = (char)c;
            r += flen;
            ++count;
        } else {
            *w++ = *r++;
        }
    }
    size_t rest = (size_t)(end - r);
    if (rest && w != r)
        std::memmove(w, r, rest);
    w += rest;
    m_length = (unsigned)(w - m_data);
    m_data[m_length] = 0;
    return count;
}

int StringBuffer::replaceAllOccurancesBetween(const char* begin, const char* end, const char* find,
                                              const char* repl)
{
    checkValidity();
    if (!begin || !end || !find || !repl || !*begin || !*end || !*find)
        return 0;
    size_t blen = std::strlen(begin), elen = std::strlen(end);
    const char* p = std::strstr(m_data, begin);
    if (!p)
        return 0;

    // The result is built aside and taken only at the end, so a failed append leaves the text
    // unchanged, and arguments that point into the text stay readable throughout.
    StringBuffer out;
    StringBuffer work;
    int count = 0;
    if (!out.appendBytesRaw(m_data, (unsigned)(p - m_data)))
        return 0;
    for (;;) {
        if (!out.appendBytesRaw(begin, (unsigned)blen))
            return 0;
        const char* inner = p + blen;
        const char* q = std::strstr(inner, end);
        // A begin marker without an end marker opens no region: the marker and all that follows it
        // are copied unchanged.
        if (!q) {
            if (!out.append(inner))
                return 0;
            break;
        }
        work.weakClear();
        if (!work.appendBytesRaw(inner, (unsigned)(q - inner)))
            return 0;
        // The region is replaced on its own, so a match cannot reach across a marker. With "[",
        // "]", "." and "-", "[a.b] . [c.]" becomes "[a-b] . [c-]"; the point between the regions
        // stays.
        work.replaceAllOccurances(find, repl);
        if (!out.appendBytesRaw(work.m_data, work.m_length) || !out.appendBytesRaw(end, (unsigned)elen))
            return 0;
        // This counts closed regions and not single replacements, so the result can be above zero
        // even where find does not occur.
        ++count;
        const char* after = q + elen;
        p = std::strstr(after, begin);
        if (!p) {
            if (!out.append(after))
                return 0;
            break;
        }
        if (!out.appendBytesRaw(after, (unsigned)(p - after)))
            return 0;
    }
    if (count)
        takeSb(out);
    return count;
}

// ---- whole words ----

const char* StringBuffer::findWordOnlyLatin1(const char* text, const char* word, bool caseSensitive,
                                             bool extended)
{
    if (!text || !word || !*text || !*word)
        return nullptr;
    size_t wlen = std::strlen(word);
    const char* from = text;
    for (;;) {
        const char* p = caseSensitive ? std::strstr(from, word) : stristr(from, word);
        if (!p)
            return nullptr;
        // The start of the text counts as a word boundary, and testing it first keeps p[-1] from
        // being read ahead of the buffer.
        bool startOk = p == text || !isWordByte(p[-1], extended);
        bool endOk = p[wlen] == 0 || !isWordByte(p[wlen], extended);
        if (startOk && endOk)
            return p;
        // A rejected candidate costs one byte only. For "cat" in "concat cat" the hit at 3 fails
        // because 'n' precedes it, and the search resumes at 4 and accepts the one at 7.
        from = p + 1;
    }
}

bool StringBuffer::replaceFirstWordOccurance(const char* word, const char* repl, bool extended)
{
    checkValidity();
    if (!word || !*word)
        return false;
    const char* p = findWordOnlyLatin1(m_data, word, true, extended);
    if (!p)
        return false;
    return spliceAt((unsigned)(p - m_data), (unsigned)std::strlen(word), repl);
}

int StringBuffer::replaceAllWordsImpl(const char* word, const char* repl, bool caseSensitive,
                                      bool extended)
{
    checkValidity();
    if (!word || !*word)
        return 0;
    const char* p = findWordOnlyLatin1(m_data, word, caseSensitive, extended);
    if (!p)
        return 0;
    size_t wlen = std::strlen(word);
    StringBuffer out;
    int count = 0;
    const char* r = m_data;
    while (p) {
        // Appends the text before the match and then repl. Nothing is written to this object until
        // takeSb, so a failure here leaves it unchanged.
        if (!out.appendBytesRaw(r, (unsigned)(p - r)) || !out.append(repl))
            return 0;
        ++count;
        r = p + wlen;
        if (!*r)
            break;
        // The remaining text is searched on its own, so the byte before a
        // candidate at its very start is not tested.
        p = findWordOnlyLatin1(r, word, caseSensitive, extended);
    }
    if (!out.append(r))
        return 0;
    takeSb(out);
    return count;
}

int StringBuffer::replaceAllWordOccurances(const char* word, const char* repl, bool extended)
{
    return replaceAllWordsImpl(word, repl, true, extended);
}

int StringBuffer::replaceAllWordOccurancesNoCase(const char* word, const char* repl)
{
    // This form uses the plain word class, so '-' or '.' next to a match counts as a boundary.
    return replaceAllWordsImpl(word, repl, false, false);
}

// ---- extraction ----

bool StringBuffer::getBetween(const char* a, const char* b, StringBuffer& out) const
{
    if (!a || !b || !*a || !*b)
        return false;
    const char* p = std::strstr(m_data, a);
    if (!p)
        return false;
    // The search for b starts behind a, so the two markers cannot overlap and the distance q - p
    // is never negative.
    p += std::strlen(a);
    const char* q = std::strstr(p, b);
    if (!q)
        return false;
    // The text is added to what out already holds; out is not cleared first, unlike in
    // getNamedValue.
    out.appendBytesRaw(p, (unsigned)(q - p));
    return true;
}

void StringBuffer::getDelimited(const char* a, const char* b, bool inclusive, StringBuffer& out) const
{
    checkValidity();
    if (!a || !b || !*a || !*b)
        return;
    const char* p = std::strstr(m_data, a);
    if (!p)
        return;
    size_t alen = std::strlen(a);
    // With the markers "<a>" and "</a>", "<a>x</a>" yields the whole text when inclusive and just
    // "x" otherwise. If a marker is missing, out is left as it was.
    if (inclusive) {
        const char* q = std::strstr(p + 1, b);
        if (q)
            out.appendBytesRaw(p, (unsigned)(q + std::strlen(b) - p));
        return;
    }
    const char* inner = p + alen;
    const char* q = std::strstr(inner, b);
    if (q)
        out.appendBytesRaw(inner, (unsigned)(q - inner));
}

bool StringBuffer::copyUntil(const char* s, unsigned start, unsigned& count, StringBuffer& out) const
{
    checkValidity();
    count = 0;
    if (!s || start >= m_length)
        return false;
    const char* from = m_data + start;
    const char* p = std::strstr(from, s);
    if (!p)
        return false;
    // The number of bytes ahead of s, which itself is not copied. For "key: value" from 0 and s ":
    // " it is 3, so a caller that wants to go on must step over s as well.
    count = (unsigned)(p - from);
    return out.appendBytesRaw(from, count);
}

bool StringBuffer::getNamedValue(const char* name, StringBuffer& out) const
{
    checkValidity();
    out.clear();
    if (!name)
        return false;
    StringBuffer key;
    const char* b = name;
    const char* e = name + std::strlen(name);
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (b < e && blank(*b))
        ++b;
    while (e > b && blank(e[-1]))
        --e;
    if (b == e)
        return false;
    // The '=' is part of the search key, so a name that appears without one directly behind it is
    // not taken for the pair.
    if (!key.appendBytesRaw(b, (unsigned)(e - b)) || !key.appendChar('='))
        return false;
    const char* p = std::strstr(m_data, key.m_data);
    if (!p)
        return false;
    p += key.m_length;
    const char* semi = std::strchr(p, ';');
    // The value runs to the next ';' or, for the last pair, to the end of the text.
    // "charset=utf-8; q=1" gives "utf-8" for the name " charset ", whose blanks were cut off
    // above.
    unsigned n = semi ? (unsigned)(semi - p) : (unsigned)std::strlen(p);
    out.appendBytesRaw(p, n);
    return true;
}

bool StringBuffer::removeDelimited(const char* begin, const char* end, bool caseSensitive)
{
    checkValidity();
    if (!begin || !end || !*begin || !*end)
        return true;
    auto find = [caseSensitive](const char* h, const char* n) -> const char* {
        return caseSensitive ? std::strstr(h, n) : stristr(h, n);
    };
    size_t elen = std::strlen(end);
    const char* p = find(m_data, begin);
    const char* q = p ? find(p, end) : nullptr;
    if (!p || !q)
        return true;

    StringBuffer out;
    const char* r = m_data;
    for (;;) {
        if (!out.appendBytesRaw(r, (unsigned)(p - r)))
            return true;
        // Copying resumes behind the end marker, so both markers go along with the text between
        // them: with "(" and ")", "a(b)c(d)e" becomes "ace".
        r = q + elen;
        if (!*r)
            break;
        p = find(r, begin);
        q = p ? find(p, end) : nullptr;
        // A begin marker that is not closed removes nothing; the rest of the text is kept with it.
        if (!p || !q) {
            if (!out.append(r))
                return true;
            break;
        }
    }
    takeSb(out);
    return true;
}
