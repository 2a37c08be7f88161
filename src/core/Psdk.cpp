#include "core/Psdk.h"

#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "core/StringBuffer.h"
#include "frame/ProgressMonitor.h"

namespace {

std::mutex g_psdkLock;

std::atomic<unsigned> g_ansiCodePage{1252};
std::atomic<bool> g_ansiDetermined{false};
std::atomic<unsigned> g_oemCodePage{65001};

char g_hostName[256];
bool g_hostFetched = false;
bool g_hostOk = false;

void sleepMicros(long long us)
{
    if (us <= 0)
        return;
    struct timespec req;
    req.tv_sec = static_cast<time_t>(us / 1000000);
    req.tv_nsec = static_cast<long>((us % 1000000) * 1000);
    struct timespec rem;
    while (nanosleep(&req, &rem) != 0 && errno == EINTR)
        req = rem;
}

char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

bool containsNoCase(const char* s, const char* needle)
{
    size_t n = std::strlen(needle);
    for (; *s; ++s) {
        size_t i = 0;
        while (i < n && s[i] && asciiLower(s[i]) == asciiLower(needle[i]))
            ++i;
        if (i == n)
            return true;
    }
    return false;
}

bool endsWithNoCase(const char* s, const char* suffix)
{
    size_t ls = std::strlen(s), lf = std::strlen(suffix);
    if (lf > ls)
        return false;
    s += ls - lf;
    for (size_t i = 0; i < lf; ++i)
        if (asciiLower(s[i]) != asciiLower(suffix[i]))
            return false;
    return true;
}

bool beginsWithAny(const char* s, const char* const* prefixes)
{
    for (; *prefixes; ++prefixes)
        if (std::strncmp(s, *prefixes, std::strlen(*prefixes)) == 0)
            return true;
    return false;
}

// Whether the locale's codeset (after the first '.', up to a '@' modifier)
// is UTF-8, in any case; lang has had its hyphens removed.
bool codesetIsUtf8(const char* lang)
{
    if (endsWithNoCase(lang, ".utf8"))
        return true;
    const char* dot = std::strchr(lang, '.');
    if (!dot)
        return false;
    const char* cs = dot + 1;
    static const char kUtf8[] = "utf8";
    // A shorter codeset stops the loop at its terminator.
    for (size_t i = 0; i < 4; ++i)
        if (asciiLower(cs[i]) != kUtf8[i])
            return false;
    return cs[4] == '\0' || cs[4] == '@';
}

// lang has had its hyphens removed (en_US.UTF-8 -> en_US.UTF8). A UTF-8
// codeset wins over everything: the text of such a locale is UTF-8 whatever
// its language, and a Windows code page for it would drop every character
// outside that page. Then the charset rules, then the language rules.
unsigned codePageForLang(const char* lang)
{
    // The digit that ends a codeset (ISO8859-5, CP1251) stands before a
    // '@' modifier (de_DE.ISO8859-1@euro), not at the end of the text.
    const char* dot = std::strchr(lang, '.');
    const char* at = dot ? std::strchr(dot, '@') : nullptr;
    size_t len = at ? static_cast<size_t>(at - lang) : std::strlen(lang);
    int last = len ? static_cast<signed char>(lang[len - 1]) : 0;

    if (codesetIsUtf8(lang))
        return 65001;
    if (std::strcmp(lang, "C") == 0)
        return 1252;
    if (containsNoCase(lang, "iso8859")) {
        if (std::strstr(lang, "885915"))
            return 28605;
        if (std::strstr(lang, "885913"))
            return 28603;
        return static_cast<unsigned>(28542 + last);
    }
    if (containsNoCase(lang, ".cp125"))
        return static_cast<unsigned>(1202 + last);
    if (endsWithNoCase(lang, "big5"))
        return 950;
    if (endsWithNoCase(lang, "eucJP"))
        return 20932;
    if (endsWithNoCase(lang, "koi8r"))
        return 20866;
    if (endsWithNoCase(lang, "koi8u"))
        return 21866;
    if (containsNoCase(lang, "gbk"))
        return 936;

    static const char* const k1250[] = {"cs_", "pl_", nullptr};
    static const char* const k1251[] = {"be_", "bg_", "mk_", "ro_", "ru_", "uk_", nullptr};
    static const char* const k1252[] = {"en_", "af_", "eu_", "ca_", "da_", "de_", "nl_", "fi_",
                                        "fr_", "ga_", "gd_", "hr_", "hu_", "is_", "it_", "lb_",
                                        "nn_", "no_", "pt_", "sk_", "sl_", "es_", "sr_", "sv_",
                                        nullptr};
    static const char* const k1253[] = {"el_", nullptr};
    static const char* const k1254[] = {"ku_", "tr_", nullptr};
    static const char* const k1255[] = {"he_", "yi_", nullptr};
    static const char* const k1256[] = {"ar_", nullptr};
    static const char* const k1257[] = {"et_", "lv_", "lt_", nullptr};
    static const char* const k1258[] = {"vi_", nullptr};
    if (beginsWithAny(lang, k1250)) return 1250;
    if (beginsWithAny(lang, k1251)) return 1251;
    if (beginsWithAny(lang, k1252)) return 1252;
    if (beginsWithAny(lang, k1253)) return 1253;
    if (beginsWithAny(lang, k1254)) return 1254;
    if (beginsWithAny(lang, k1255)) return 1255;
    if (beginsWithAny(lang, k1256)) return 1256;
    if (beginsWithAny(lang, k1257)) return 1257;
    if (beginsWithAny(lang, k1258)) return 1258;
    return 1252;
}

}  // namespace

int64_t Psdk::getCurrentUnixTime() { return static_cast<int64_t>(time(nullptr)); }

void Psdk::sleepMs(int ms)
{
    // A negative count would become a near-endless sleep as microseconds.
    if (ms <= 0)
        return;
    sleepMicros(static_cast<long long>(ms) * 1000);
}

// Sleeps in 50 ms slices so an abort answered by the application (through
// the monitor's heartbeat check) ends the wait within one slice.
void Psdk::sleepMsPm(int ms, ProgressMonitor* pm)
{
    if (!pm) {
        sleepMs(ms);
        return;
    }
    int remaining = ms;
    while (remaining > 0) {
        sleepMs(remaining > 50 ? 50 : remaining);
        if (pm->abortCheck())
            return;
        remaining -= 50;
    }
}

uint32_t Psdk::getTickCount()
{
    struct timeval tv;
    if (gettimeofday(&tv, nullptr) != 0)
        return 0;
    uint64_t ms = static_cast<uint64_t>(tv.tv_sec) * 1000u + static_cast<uint64_t>(tv.tv_usec) / 1000u;
    return static_cast<uint32_t>(ms);
}

void Psdk::getUsername(StringBuffer& out) { out.clear(); }

void Psdk::getComputerName(StringBuffer& out)
{
    out.clear();
    std::lock_guard<std::mutex> guard(g_psdkLock);
    if (!g_hostFetched) {
        g_hostFetched = true;
        std::memset(g_hostName, 0, sizeof(g_hostName));
        g_hostOk = gethostname(g_hostName, sizeof(g_hostName) - 1) == 0;
        // gethostname need not terminate a truncated name.
        g_hostName[sizeof(g_hostName) - 1] = '\0';
    }
    if (g_hostOk)
        out.append(g_hostName);
}

void Psdk::setAnsiCodePage(unsigned cp)
{
    std::lock_guard<std::mutex> guard(g_psdkLock);
    g_ansiCodePage.store(cp);
    g_ansiDetermined.store(true, std::memory_order_release);
}

unsigned Psdk::getAnsiCodePage()
{
    if (g_ansiDetermined.load(std::memory_order_acquire))
        return g_ansiCodePage.load();
    std::lock_guard<std::mutex> guard(g_psdkLock);
    if (!g_ansiDetermined.load()) {
        const char* lang = std::getenv("LANG");
        if (lang && std::strlen(lang) <= 255) {
            char copy[256];
            size_t n = 0;
            for (const char* p = lang; *p; ++p)
                if (*p != '-')
                    copy[n++] = *p;
            copy[n] = '\0';
            g_ansiCodePage.store(codePageForLang(copy));
        }
        g_ansiDetermined.store(true, std::memory_order_release);
    }
    return g_ansiCodePage.load();
}

void Psdk::setOemCodePage(unsigned cp) { g_oemCodePage.store(cp); }

unsigned Psdk::getOemCodePage() { return g_oemCodePage.load(); }

void Psdk::badObjectFound(char*) {}

void Psdk::corruptObjectFound(char*) {}

int Psdk::vn_fileno(FILE* stream) { return stream ? fileno(stream) : -1; }
