/*
 * Tallies the units of a UTF-16 text by script and picks a code page from the tallies.
 * ExamineUnicode runs first and fills numUnits and m_counts, sending each unit through classify;
 * SuggestCharset then reads just those two members, never the text. A new ExamineUnicode call
 * discards the earlier counts. The suggestion goes from narrow to wide: no charset for ASCII, then
 * the Latin sets, then a code page for one script, and UTF-8 for the rest.
 */
#include "encoding/UnicodeInfo.h"

#include <cstring>
#include <initializer_list>

#include "core/StringBuffer.h"
#include "frame/LogBase.h"
#include "encoding/vnCharset.h"

namespace {

// The values index m_counts, so there must be exactly kNumCounters of them. kDevanagari to
// kSinhala must stay in Unicode block order, because classify computes them.
enum {
    kLatin1 = 0, kGreek, kHebrew, kArabic, kJapanese, kKorean, kChinese, kThai, kCyrillic, kCentralEuro,
    kAscii, kVietnamese, kDevanagari, kBengali, kGurmukhi, kGujarati, kOriya, kTamil, kTelugu, kKannada,
    kMalayalam, kSinhala, kLao, kTibetan, kMyanmar, kGeorgian, kOther
};

// Counter of one BMP unit, or -1 for the units that are not counted.
int classify(unsigned u)
{
    if (u < 0x80) return kAscii;
    if (u < 0x100) return kLatin1;
    if (u < 0x300) return kCentralEuro;
    if (u >= 0x370 && u <= 0x3FF) return kGreek;
    if ((u >> 8) == 0x04) return kCyrillic;
    if (u >= 0x590 && u <= 0x5FF) return kHebrew;
    if ((u >> 8) == 0x06) return kArabic;
    if (u >= 0xE00 && u <= 0xE7F) return kThai;
    if (u >= 0xAC00 && u <= 0xD7AF) return kKorean;
    if (u >= 0x4E00 && u <= 0x9FAF) return kChinese;
    // Kana must be tested before the shared-symbol test below, which returns -1 and so keeps
    // U+3000-U+303F from counting as Japanese.
    if ((u >= 0x3040 && u <= 0x30FF) || (u >= 0x2F00 && u <= 0x2FDF)) return kJapanese;
    // Symbols and punctuation shared by every script.
    if ((u >> 8) == 0x32 || (u >= 0x25A0 && u <= 0x26FF) || (u >= 0xFE20 && u <= 0xFE6F) ||
        (u >= 0xFF00 && u <= 0xFFEF) || (u >= 0x3000 && u <= 0x303F))
        return -1;
    if (u >= 0x3400 && u <= 0x4DBF) return kChinese;
    if ((u >> 8) == 0x1E) return kVietnamese;
    if ((u >> 8) == 0x11) return kKorean;
    // Ten Indic blocks of 128 code points lie back to back here. U+0B85 gives (0x285 >> 7) = 5, so
    // kDevanagari + 5 = kTamil.
    if (u >= 0x900 && u <= 0xDFF) return kDevanagari + (int)((u - 0x900) >> 7);
    if (u >= 0xE80 && u <= 0xEFF) return kLao;
    if ((u >> 8) == 0x0F) return kTibetan;
    if (u >= 0x1000 && u <= 0x109F) return kMyanmar;
    if (u >= 0x10A0 && u <= 0x10FF) return kGeorgian;
    return kOther;
}

}  // namespace

UnicodeInfo::UnicodeInfo() : numUnits(0) { memset(m_counts, 0, sizeof(m_counts)); }

UnicodeInfo::~UnicodeInfo() {}

void UnicodeInfo::ExamineUnicode(const unsigned char* p, int n)
{
    numUnits = n > 0 ? (unsigned)n : 0;
    memset(m_counts, 0, sizeof(m_counts));
    if (!p || n < 1) return;
    for (int i = 0; i < n; ++i) {
        unsigned u = p[2 * i] | ((unsigned)p[2 * i + 1] << 8);
        // The i + 1 < n test keeps the read of the second half inside the text. A lone surrogate
        // goes on to classify, which returns kOther.
        if ((u & 0xFC00) == 0xD800 && i + 1 < n) {
            unsigned lo = p[2 * i + 2] | ((unsigned)p[2 * i + 3] << 8);
            if ((lo & 0xFC00) == 0xDC00) {
                // One character above U+FFFF, not two.
                ++m_counts[kOther];
                ++i;
                continue;
            }
        }
        int k = classify(u);
        if (k >= 0) ++m_counts[k];
    }
}

unsigned int UnicodeInfo::GetCount(int index) const
{
    if (index < 0 || index >= kNumCounters) return 0;
    return m_counts[index];
}

void UnicodeInfo::SuggestCharset(_vnCharset& out, const char* preferredCharset, LogBase& log, bool verbose)
{
    int preferred = 0;
    if (preferredCharset) {
        _vnCharset pc;
        pc.setByName(preferredCharset);
        preferred = pc.getCodePage();
        if (verbose) {
            log.LogData("preferredCharset", preferredCharset);
            log.LogDataLong("preferredCodePage", preferred);
        }
    }

    const unsigned* c = m_counts;
    // numUnits counts units, so a surrogate pair or an uncounted symbol makes the sums here fall
    // short, and such a text moves on to the script rules.
    if (numUnits == 0 || numUnits == c[kAscii]) {
        out.clear();
        return;
    }
    if (c[kAscii] + c[kLatin1] == numUnits) {
        out.setByCodePage(28591);
        return;
    }
    if (c[kAscii] + c[kLatin1] + c[kCentralEuro] == numUnits) {
        out.setByCodePage(28592);
        return;
    }

    if (verbose) {
        LogContextExitor ctx(log, "SuggestCharset");
        static const struct { const char* name; int idx; } kLogged[] = {
            {"NumChinese", kChinese}, {"NumJapanese", kJapanese}, {"NumLatin1", kLatin1},
            {"NumGreek", kGreek}, {"NumHebrew", kHebrew}, {"NumArabic", kArabic},
            {"NumThai", kThai}, {"NumCyrillic", kCyrillic}, {"NumCentralEuropean", kCentralEuro},
            {"NumAscii", kAscii}, {"NumUnknown", kOther}};
        for (const auto& e : kLogged) {
            if (c[e.idx]) log.LogDataLong(e.name, (long)c[e.idx]);
        }
    }

    // Chinese is left out of the count because ideographs also occur in Japanese and Korean text:
    // kana with ideographs is still one script.
    int scripts = 0;
    for (int k : {kJapanese, kArabic, kGreek, kHebrew, kCyrillic, kKorean, kThai}) {
        if (c[k]) ++scripts;
    }
    int cp = 65001;
    bool noLatin = c[kLatin1] == 0 && c[kCentralEuro] == 0;
    // A second script, an accented Latin letter or a preference for UTF-8 leaves cp at 65001.
    if (scripts < 2 && preferred != 65001 && noLatin) {
        // The order matters: ideographs beside kana give 932, beside Hangul 949, and alone 936. A
        // preference counts only within the family of the branch taken, so 1251 is ignored for
        // Greek text, which gives 28597.
        if (c[kJapanese]) cp = (preferred == 50220 || preferred == 50222) ? preferred : 932;
        else if (c[kKorean]) cp = preferred == 50225 ? 50225 : 949;
        else if (c[kChinese])
            cp = (preferred == 50220 || preferred == 50222 || preferred == 932 || preferred == 950) ? preferred : 936;
        else if (c[kHebrew]) cp = preferred == 1255 ? 1255 : 28598;
        else if (c[kArabic]) cp = preferred == 1256 ? 1256 : 28596;
        else if (c[kCyrillic]) cp = (preferred == 1251 || preferred == 20866 || preferred == 21866) ? preferred : 28595;
        else if (c[kGreek]) cp = preferred == 1253 ? 1253 : 28597;
        else if (c[kThai]) cp = 874;
    }
    out.setByCodePage(cp);
}
