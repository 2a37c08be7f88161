/*
 * Replaces named HTML entities in a text buffer by characters of a chosen code page, using a
 * constant table sorted by name. The decoder walks the text once, looks up the name after an '&'
 * that does not start a numeric reference, and passes a hit on to be staged as a byte or
 * converted. Ordinary bytes gather in a small stack buffer and reach the output in blocks, so
 * staged bytes must be flushed before anything else is appended. The caller's text is replaced at
 * the end, and just when something was decoded.
 */
#include "xml/HtmlEntityTable.h"

#include <cstring>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "encoding/EncodingConvert.h"
#include "frame/LogBase.h"

namespace {

struct Entity {
    const char* name; // with its ';'
    // A windows-1252 byte and not a Unicode code point: euro is 128 here, while its code point is
    // U+20AC.
    unsigned char value;
};

// HTML 4.01 names of the windows-1252 characters, in byte order of the
// names for binary search. ensp, emsp and thinsp become a plain space; the
// spellings Aelig and aElig are accepted too.
const Entity kEntities[] = {
    {"AElig;", 198}, {"Aacute;", 193}, {"Acirc;", 194}, {"Aelig;", 198}, {"Agrave;", 192}, {"Aring;", 197},
    {"Atilde;", 195}, {"Auml;", 196}, {"Ccedil;", 199}, {"Dagger;", 135}, {"ETH;", 208}, {"Eacute;", 201},
    {"Ecirc;", 202}, {"Egrave;", 200}, {"Euml;", 203}, {"Iacute;", 205}, {"Icirc;", 206}, {"Igrave;", 204},
    {"Iuml;", 207}, {"Ntilde;", 209}, {"OElig;", 140}, {"Oacute;", 211}, {"Ocirc;", 212}, {"Ograve;", 210},
    {"Oslash;", 216}, {"Otilde;", 213}, {"Ouml;", 214}, {"THORN;", 222}, {"Uacute;", 218}, {"Ucirc;", 219},
    {"Ugrave;", 217}, {"Uuml;", 220}, {"Yacute;", 221}, {"Yuml;", 159}, {"aElig;", 230}, {"aacute;", 225},
    {"acirc;", 226}, {"acute;", 180}, {"aelig;", 230}, {"agrave;", 224}, {"amp;", 38}, {"aring;", 229},
    {"atilde;", 227}, {"auml;", 228}, {"bdquo;", 132}, {"bull;", 149}, {"ccedil;", 231}, {"cedil;", 184},
    {"cent;", 162}, {"circ;", 136}, {"copy;", 169}, {"curren;", 164}, {"dagger;", 134}, {"deg;", 176},
    {"divide;", 247}, {"eacute;", 233}, {"ecirc;", 234}, {"egrave;", 232}, {"emsp;", 32}, {"ensp;", 32},
    {"eth;", 240}, {"euml;", 235}, {"euro;", 128}, {"frac12;", 189}, {"frac14;", 188}, {"frac34;", 190},
    {"gt;", 62}, {"iacute;", 237}, {"icirc;", 238}, {"iexcl;", 161}, {"igrave;", 236}, {"iquest;", 191},
    {"iuml;", 239}, {"laquo;", 171}, {"ldquo;", 147}, {"lsaquo;", 139}, {"lsquo;", 145}, {"lt;", 60},
    {"macr;", 175}, {"mdash;", 151}, {"micro;", 181}, {"middot;", 183}, {"ndash;", 150}, {"not;", 172},
    {"ntilde;", 241}, {"oacute;", 243}, {"ocirc;", 244}, {"oelig;", 156}, {"ograve;", 242}, {"ordf;", 170},
    {"ordm;", 186}, {"oslash;", 248}, {"otilde;", 245}, {"ouml;", 246}, {"para;", 182}, {"plusmn;", 177},
    {"pound;", 163}, {"quot;", 34}, {"raquo;", 187}, {"rdquo;", 148}, {"reg;", 174}, {"rsaquo;", 155},
    {"rsquo;", 146}, {"sbquo;", 130}, {"sect;", 167}, {"shy;", 173}, {"sup1;", 185}, {"sup2;", 178},
    {"sup3;", 179}, {"szlig;", 223}, {"thinsp;", 32}, {"thorn;", 254}, {"tilde;", 152}, {"times;", 215},
    {"trade;", 153}, {"uacute;", 250}, {"ucirc;", 251}, {"ugrave;", 249}, {"uml;", 168}, {"uuml;", 252},
    {"yacute;", 253}, {"yen;", 165}, {"yuml;", 255},
};

// Follows the table, so a new row needs no count changed. It does need its place in byte order, or
// the binary search misses it, and a name of at most kMaxNameLen bytes with its ';'.
const int kCount = (int)(sizeof(kEntities) / sizeof(kEntities[0]));

// Flushes before storing when the buffer is full, so staged stays within kStagingSize: the 201st
// byte first sends 200 to out. What is left at the end is for the caller to flush.
inline void stage(char c, char* staging, unsigned& staged, StringBuffer& out)
{
    if (staged == HtmlEntityTable::kStagingSize) {
        out.appendN(staging, staged);
        staged = 0;
    }
    staging[staged++] = c;
}

} // namespace

const int HtmlEntityTable::kNumEntities = kCount;

int HtmlEntityTable::lookup(const char* p, unsigned avail, unsigned& nameLen)
{
    nameLen = 0;
    if (!p)
        return -1;
    // No name is longer than this, so a lone '&' in ordinary text costs a look at no more than
    // seven bytes, however far away the next ';' is.
    if (avail > kMaxNameLen)
        avail = kMaxNameLen;
    const void* semi = std::memchr(p, ';', avail);
    if (!semi)
        return -1;
    // Counts the ';' as the table does: for "amp;" len is 4.
    unsigned len = (unsigned)(static_cast<const char*>(semi) - p) + 1;
    int lo = 0, hi = kCount - 1;
    while (lo <= hi) {
        int mid = (lo + hi) / 2;
        const char* name = kEntities[mid].name;
        unsigned nl = (unsigned)std::strlen(name);
        unsigned m = nl < len ? nl : len;
        // Byte order puts capitals before small letters, as the table has them, and case counts:
        // "AElig;" gives 198 and "aelig;" 230. When the common part is equal, the shorter name
        // sorts first.
        int cmp = std::memcmp(name, p, m);
        if (cmp == 0)
            cmp = (int)nl - (int)len;
        if (cmp == 0) {
            nameLen = len;
            return kEntities[mid].value;
        }
        if (cmp < 0)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    return -1;
}

const char* HtmlEntityTable::nameAt(int i, int& value)
{
    value = -1;
    if (i < 0 || i >= kCount)
        return nullptr;
    value = kEntities[i].value;
    return kEntities[i].name;
}

// failed is set here but not cleared, so the caller resets it before each call. On failure neither
// out nor staging has been changed, which lets the caller keep the entity as it was written.
void HtmlEntityTable::appendOne(EncodingConvert& conv, unsigned char value, int codePage, char* staging,
                                unsigned& stagedCount, bool& failed, bool& keepRaw, StringBuffer& out, LogBase& log)
{
    // 28591 gets the windows-1252 byte as it is (values 128-159 included).
    if (codePage == 1252 || codePage == 28591) {
        stage((char)value, staging, stagedCount, out);
        return;
    }
    DataBuffer converted;
    if (!conv.EncConvert(1252, codePage, &value, 1, converted, log) || converted.getSize() == 0) {
        failed = true;
        keepRaw = true;
        return;
    }
    // The staged bytes come earlier in the text than this character, so they have to go out first.
    if (stagedCount) {
        out.appendN(staging, stagedCount);
        stagedCount = 0;
    }
    out.append(converted);
}

void HtmlEntityTable::decodeHtmlEntities(StringBuffer& text, int codePage, bool& keepRaw, LogBase& log)
{
    keepRaw = false;
    const char* s = text.getString();
    unsigned n = text.getSize();
    if (!std::memchr(s, '&', n))
        return;
    EncodingConvert conv;
    StringBuffer out;
    char staging[kStagingSize];
    unsigned staged = 0;
    bool decoded = false;
    for (unsigned i = 0; i < n; ++i) {
        char c = s[i];
        if (c != '&') {
            stage(c, staging, staged, out);
            continue;
        }
        // Bytes after the '&'. For an '&' that ends the text this is 0, and lookup then finds no
        // name.
        unsigned avail = n - i - 1;
        if (avail > 0 && s[i + 1] == '#') {
            // Numeric references are left for a later stage.
            keepRaw = true;
            stage(c, staging, staged, out);
            continue;
        }
        unsigned nameLen;
        int value = lookup(s + i + 1, avail, nameLen);
        if (value >= 0) {
            bool failed = false;
            appendOne(conv, (unsigned char)value, codePage, staging, staged, failed, keepRaw, out, log);
            if (!failed) {
                decoded = true;
                // Skips the name, and the loop's own step passes the '&': for "&lt;" at 0, nameLen
                // is 3 and the next i is 4. The decoded character is not read again, so "&amp;lt;"
                // becomes "&lt;" and not "<".
                i += nameLen;
                continue;
            }
        }
        // An unknown or unconvertible name keeps its '&'; the bytes after it are then copied as
        // ordinary text.
        stage(c, staging, staged, out);
    }
    if (staged)
        out.appendN(staging, staged);
    if (decoded)
        text.takeSb(out);
}
