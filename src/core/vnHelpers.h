// Null-safe C-string wrappers, ASCII-only case folding, byte-order access,
// non-throwing array allocation, the wildcard matcher, TLS version names and
// the library's quicksort.
#pragma once

#include <cstddef>
#include <cstdint>
#include "core/api/VnExport.h"

class StringBuffer;
class ExtPtrArraySb;
class VornQSorter;

// ---- null-safe C-string wrappers (null reads as the empty text) ----
unsigned vnStrLen(const char* s);
void vnStrCpy(char* dst, const char* src);
void vnMemCpy(void* dst, const void* src, unsigned n);
int vnStrCmp(const char* a, const char* b);
int vnStrNCmp(const char* a, const char* b, unsigned n);
int vnStrICmp(const char* a, const char* b);
int vnStrNICmp(const char* a, const char* b, unsigned n);
const char* vnStrChr(const char* s, int c);
const char* vnStrChr2(const char* s, int c1, int c2);
const char* vnStrStr(const char* haystack, const char* needle);
char vn_toupper(char c);

// ---- ASCII case-insensitive comparison (no locale) ----
bool vnStrEqualsIgnoreCase(const char* a, const char* b);
bool vnStrEqualsIgnoreCaseN(const char* a, const char* b, int n);
// Both texts must be non-null. Result -1, 0 or 1.
int vnStrCompareNoCase(const char* a, const char* b);
int vnStrNCompareNoCase(const char* a, const char* b, int n);
// Unlike strstr, an empty needle is never found.
const char* stristr(const char* haystack, const char* needle);
bool vnMatchesAny(StringBuffer& s, ExtPtrArraySb& patterns, bool caseSensitive);
// Only '*' is a wildcard.
bool wildcardMatch(const char* s, const char* pattern, bool caseSensitive);

// ---- searching and number parsing ----
// Searches n bytes of data (which may hold NULs) for a NUL-terminated pattern.
const char* vn_binstrstr(const char* data, unsigned n, const char* pattern);
unsigned vnUIntValue(const char* s);
int vnIntValue(const char* s);
// end points at the last byte that may be read (inclusive). Returns the
// position after the last byte used, or null when no number is there.
const char* vnParseDecimalUInt32(const char* p, const char* end, unsigned& out);
const char* vnParseDecimalInt64(const char* p, const char* end, long long& out);

// ---- byte order (le: little-endian when true, big-endian when false) ----
bool vnIsLittleEndian();
bool vnIsBigEndian();
void vnWriteLittleEndian64(bool le, long long v, void* dst);
void vnWriteLittleEndian32(bool le, unsigned v, void* dst);
void vnWriteLittleEndian16(bool le, unsigned short v, void* dst);
unsigned long long vnGetUnaligned64(bool le, const void* src);
unsigned vnGetUnaligned32(bool le, const void* src);
unsigned short vnGetUnaligned16(bool le, const void* src);

// ---- non-throwing array allocation (free with delete[]) ----
char* vnNewChar(unsigned n);
unsigned char* vnNewUnsignedChar(unsigned n);
uint16_t* vnNewUint16(unsigned n);
uint32_t* vnNewUint32(unsigned n);
int64_t* vnNewInt64(unsigned n);

// Faults in the whole pages of [p, p + n) not in memory yet, for a writer
// about to fill them (MADV_POPULATE_WRITE, Linux 5.14 and later; elsewhere
// nothing): a touch page by page traps per 4 KiB, a fifth more. Pages in
// memory at the ends of each MiB are skipped (mincore), so a room written
// before costs next to nothing. Only for memory the caller will write.
void vnPrefault(void* p, size_t n);

extern "C" {
// For language bindings: duplicate and free C strings across the library
// boundary. A null input clones to an empty text.
VORN_EXPORT char* c_vnCloneStr(const char* s);
VORN_EXPORT void c_vnDeleteChar(char* p);
}

// ---- TLS protocol versions ----
// Codes: 0 default, 30 SSL 3.0, 31/32/33/34 TLS 1.0/1.1/1.2/1.3 only,
// 331/332/333/334 TLS 1.0/1.1/1.2/1.3 or higher.
int protocolStrToInt(const char* name);
bool protocolIntToStr(int code, StringBuffer& out);

// ---- quicksort: in place, not stable, every comparison via the sorter ----
void vn_qsort(void* base, unsigned long n, unsigned long size, int mode, VornQSorter& sorter);
