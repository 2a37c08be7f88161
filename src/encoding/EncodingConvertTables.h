// The compiled-in code-page table texts (generated into CodePageTexts*.cpp
// by tools/codepages/gen_codepages.py) and the process-wide tables built
// from them, as the converter reads them.
#pragma once

class StringBuffer;
class HashConvert;
class UnicodeLookup;

// Every single-byte code page: X(code page, text name of _Enc_<name>).
#define VN_SBCS_CODE_PAGES(X) \
    X(37, IBM037) \
    X(437, IBM437) \
    X(500, IBM500) \
    X(708, ASMO_708) \
    X(720, DOS_720) \
    X(737, ibm737) \
    X(775, ibm775) \
    X(850, ibm850) \
    X(852, ibm852) \
    X(855, IBM855) \
    X(857, ibm857) \
    X(858, IBM00858) \
    X(860, IBM860) \
    X(861, ibm861) \
    X(862, DOS_862) \
    X(863, IBM863) \
    X(864, IBM864) \
    X(865, IBM865) \
    X(866, cp866) \
    X(869, ibm869) \
    X(870, IBM870) \
    X(874, windows_874) \
    X(875, cp875) \
    X(1026, IBM1026) \
    X(1047, IBM01047) \
    X(1140, IBM01140) \
    X(1141, IBM01141) \
    X(1142, IBM01142) \
    X(1143, IBM01143) \
    X(1144, IBM01144) \
    X(1145, IBM01145) \
    X(1146, IBM01146) \
    X(1147, IBM01147) \
    X(1148, IBM01148) \
    X(1149, IBM01149) \
    X(1250, windows_1250) \
    X(1251, windows_1251) \
    X(1252, windows_1252) \
    X(1253, windows_1253) \
    X(1254, windows_1254) \
    X(1255, windows_1255) \
    X(1256, windows_1256) \
    X(1257, windows_1257) \
    X(1258, windows_1258) \
    X(10000, macintosh) \
    X(10004, x_mac_arabic) \
    X(10005, x_mac_hebrew) \
    X(10006, x_mac_greek) \
    X(10007, x_mac_cyrillic) \
    X(10010, x_mac_romanian) \
    X(10017, x_mac_ukrainian) \
    X(10021, x_mac_thai) \
    X(10029, x_mac_ce) \
    X(10079, x_mac_icelandic) \
    X(10081, x_mac_turkish) \
    X(10082, x_mac_croatian) \
    X(20105, x_IA5) \
    X(20106, x_IA5_German) \
    X(20107, x_IA5_Swedish) \
    X(20108, x_IA5_Norwegian) \
    X(20127, us_ascii) \
    X(20261, x_cp20261) \
    X(20269, x_cp20269) \
    X(20273, IBM273) \
    X(20277, IBM277) \
    X(20278, IBM278) \
    X(20280, IBM280) \
    X(20284, IBM284) \
    X(20285, IBM285) \
    X(20290, IBM290) \
    X(20297, IBM297) \
    X(20420, IBM420) \
    X(20423, IBM423) \
    X(20424, IBM424) \
    X(20838, IBM_Thai) \
    X(20866, koi8_r) \
    X(20871, IBM871) \
    X(20880, IBM880) \
    X(20905, IBM905) \
    X(20924, IBM00924) \
    X(21025, cp1025) \
    X(21866, koi8_u) \
    X(28591, iso_8859_1) \
    X(28592, iso_8859_2) \
    X(28593, iso_8859_3) \
    X(28594, iso_8859_4) \
    X(28595, iso_8859_5) \
    X(28596, iso_8859_6) \
    X(28597, iso_8859_7) \
    X(28598, iso_8859_8) \
    X(28599, iso_8859_9) \
    X(28603, iso_8859_13) \
    X(28605, iso_8859_15) \
    X(38598, iso_8859_8_i)

#define VN_DECLARE_SBCS_TEXT(cp, name) extern const char _Enc_##name[];
VN_SBCS_CODE_PAGES(VN_DECLARE_SBCS_TEXT)
#undef VN_DECLARE_SBCS_TEXT

// The difference text that turns the Shift-JIS from-Unicode table into
// Mac Japanese (10001).
extern const char _Enc_x_mac_japanese[];

// The complete texts of the multi-byte code pages, appended to sb.
void GetEncShiftJis(StringBuffer& sb);   // 932, and the base of 10001
void GetGb2312(StringBuffer& sb);        // 936 (and 52936)
void GetKorean(StringBuffer& sb);        // 949
void GetBig5(StringBuffer& sb);          // 950
void GetEucJP(StringBuffer& sb);         // 51932
void GetEucCN(StringBuffer& sb);         // 51936
void GetEucKR(StringBuffer& sb);         // 51949
void GetJohab(StringBuffer& sb);         // 1361
void GetGb18030(StringBuffer& sb);       // 54936: the two-byte codes
void GetJis0212(StringBuffer& sb);       // JIS X 0212, read by EUC-JP behind 0x8F

// GB18030 four-byte codes: (pointer, first code point) of each range, in
// pointer order (the last one opens the supplementary planes).
extern const unsigned kGb18030Ranges[][2];
extern const unsigned kGb18030RangeCount;
// The full-width katakana that ISO-2022-JP writes for U+FF61 + i.
extern const unsigned short kIso2022JpKatakana[63];

// The JIS X 0212 table's place among the multi-byte tables; it is no code
// page of its own (EUC-JP reads it).
const int kJis0212Table = 212;

// What kind of tables a code page has.
enum CodePageTableKind { kCpNoTables = 0, kCpSingleByte = 1, kCpMultiByte = 2 };
CodePageTableKind codePageTableKind(int codePage);

// The published tables of a code page (52936 reads those of 936); null
// until EncodingConvert::ensureHashToUnicode / ensureHashFromUnicode built
// them, or when the page has no such table.
const UnicodeLookup* publishedSbcsToUnicode(int codePage);
const HashConvert* publishedHashToUnicode(int codePage);
const HashConvert* publishedHashFromUnicode(int codePage);
