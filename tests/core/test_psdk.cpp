// Platform services: time, sleeps, tick count, host name, code pages.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "VornTestSupport.h"
#include "core/Psdk.h"
#include "core/StringBuffer.h"

namespace {

using Clock = std::chrono::steady_clock;

long long msSince(Clock::time_point t0)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
}

// Runs fn in a fresh child process, so the once-per-process ANSI code page
// is derived again, and returns what it printed.
template <typename Fn>
unsigned inChild(Fn fn)
{
    int fds[2];
    if (pipe(fds) != 0)
        return 0;
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        unsigned v = fn();
        ssize_t w = write(fds[1], &v, sizeof(v));
        _exit(w == static_cast<ssize_t>(sizeof(v)) ? 0 : 1);
    }
    close(fds[1]);
    unsigned v = 0;
    ssize_t r = read(fds[0], &v, sizeof(v));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (r != static_cast<ssize_t>(sizeof(v)) || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return 0;
    return v;
}

unsigned ansiForLang(const char* lang)
{
    return inChild([lang] {
        if (lang)
            setenv("LANG", lang, 1);
        else
            unsetenv("LANG");
        return Psdk::getAnsiCodePage();
    });
}

TEST(PsdkAnsiCodePage, DerivedFromLang)
{
    const std::string tooLong(256, 'x');
    struct Case {
        const char* lang;
        unsigned cp;
    } cases[] = {
        {nullptr, 1252},
        {"", 1252},
        {"C", 1252},
        {"POSIX", 1252},
        // A UTF-8 codeset gives UTF-8 whatever the language.
        {"en_US.UTF-8", 65001},
        {"de_DE.utf8", 65001},
        {"C.UTF-8", 65001},
        {"C.utf8", 65001},
        {"ja_JP.UTF-8", 65001},
        {"fr_FR.UTF-8", 65001},
        {"ru_RU.UTF-8", 65001},
        {"pl_PL.Utf-8", 65001},
        {"el_GR.UTF-8", 65001},
        {"tr_TR.UTF-8", 65001},
        {"he_IL.UTF-8", 65001},
        {"ar_EG.UTF-8", 65001},
        {"lv_LV.UTF-8", 65001},
        {"vi_VN.UTF-8", 65001},
        {"sr_RS.UTF-8@latin", 65001},
        {"EN_US.UTF-8", 65001},
        {"ko_KR.UTF-8", 65001},
        {"en_US.UTF-16", 1252},     // not a UTF-8 codeset: the language decides
        {"en_US.UTF8x", 1252},
        {"de_DE@utf8", 1252},       // a modifier, not a codeset
        // Charset rules.
        {"ru_RU.KOI8-R", 20866},
        {"uk_UA.KOI8-U", 21866},
        {"zh_CN.GBK", 936},
        {"zh_TW.Big5", 950},
        {"ja_JP.eucJP", 20932},
        {"en_GB.ISO8859-15", 28605},
        {"de_DE.ISO-8859-15@euro", 28605},
        {"lt_LT.ISO8859-13", 28603},
        {"de_DE.ISO-8859-1", 28591},
        {"de_DE.ISO-8859-1@euro", 28591},  // the codeset's digit, before the modifier
        {"ru_RU.iso88595", 28595},
        {"ru_RU.CP1251", 1251},
        {"pl_PL.cp1250", 1250},
        // Language rules, for locales without a charset the rules above know.
        {"cs_CZ", 1250},
        {"pl_PL", 1250},
        {"ru_RU", 1251},
        {"bg_BG.euc", 1251},
        {"en_US", 1252},
        {"de_DE@euro", 1252},
        {"sv_SE", 1252},
        {"el_GR", 1253},
        {"tr_TR", 1254},
        {"ku_TR", 1254},
        {"he_IL", 1255},
        {"yi_US", 1255},
        {"ar_EG", 1256},
        {"et_EE", 1257},
        {"lv_LV", 1257},
        {"vi_VN", 1258},
        {"EN_US", 1252},            // language prefixes are case-sensitive
        {"ko_KR.euckr", 1252},
        {tooLong.c_str(), 1252},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ansiForLang(c.lang), c.cp) << "LANG=" << (c.lang ? c.lang : "(unset)");
}

TEST(PsdkAnsiCodePage, LongLangIsIgnoredEvenWhenItWouldMatch)
{
    std::string utf8(300, 'a');
    utf8 += ".UTF-8";
    EXPECT_EQ(ansiForLang(utf8.c_str()), 1252u);
}

TEST(PsdkAnsiCodePage, SetterWinsOverLangAndLaterSetsReplace)
{
    EXPECT_EQ(inChild([] {
                  setenv("LANG", "ja_JP.UTF-8", 1);
                  Psdk::setAnsiCodePage(932);
                  return Psdk::getAnsiCodePage();
              }),
              932u);
    EXPECT_EQ(inChild([] {
                  setenv("LANG", "ja_JP.UTF-8", 1);
                  Psdk::getAnsiCodePage();
                  setenv("LANG", "ru_RU.KOI8-R", 1);  // not read again
                  unsigned again = Psdk::getAnsiCodePage();
                  Psdk::setAnsiCodePage(1250);
                  return again * 10000 + Psdk::getAnsiCodePage();
              }),
              65001u * 10000 + 1250u);
}

TEST(PsdkAnsiCodePage, ConcurrentFirstCallsAgree)
{
    EXPECT_EQ(inChild([] {
                  setenv("LANG", "el_GR", 1);
                  std::vector<unsigned> got(8, 0);
                  std::vector<std::thread> ts;
                  for (int i = 0; i < 8; ++i)
                      ts.emplace_back([&got, i] { got[i] = Psdk::getAnsiCodePage(); });
                  for (auto& t : ts)
                      t.join();
                  for (unsigned v : got)
                      if (v != 1253)
                          return 0u;
                  return 1253u;
              }),
              1253u);
}

TEST(PsdkOemCodePage, DefaultsToUtf8UntilSet)
{
    EXPECT_EQ(inChild([] { return Psdk::getOemCodePage(); }), 65001u);
    EXPECT_EQ(inChild([] {
                  Psdk::setOemCodePage(437);
                  return Psdk::getOemCodePage();
              }),
              437u);
}

TEST(PsdkTime, UnixTimeAndTickCount)
{
    int64_t now = Psdk::getCurrentUnixTime();
    EXPECT_LE(std::llabs(now - static_cast<int64_t>(std::time(nullptr))), 1);

    uint32_t t0 = Psdk::getTickCount();
    Psdk::sleepMs(30);
    uint32_t elapsed = Psdk::getTickCount() - t0;  // unsigned difference survives a wrap
    EXPECT_GE(elapsed, 29u);
    EXPECT_LT(elapsed, 2000u);
}

TEST(PsdkSleep, NonPositiveDurationsReturnAtOnce)
{
    auto t0 = Clock::now();
    Psdk::sleepMs(0);
    Psdk::sleepMs(-5);
    Psdk::sleepMs(-2147483647 - 1);
    Psdk::sleepMsPm(-1, nullptr);
    // A negative duration taken as unsigned would sleep for weeks; the bound
    // leaves room for a loaded machine.
    EXPECT_LT(msSince(t0), 1000);

    t0 = Clock::now();
    Psdk::sleepMsPm(40, nullptr);
    EXPECT_GE(msSince(t0), 39);
}

TEST(PsdkHost, ComputerNameIsCachedHostName)
{
    StringBuffer a("stale"), b;
    Psdk::getComputerName(a);
    Psdk::getComputerName(b);
    EXPECT_GT(a.getSize(), 0u);
    EXPECT_STREQ(a.getString(), b.getString());

    bool ok = false;
    std::string ref = vorntest::runCommand("uname -n", &ok);
    while (!ref.empty() && (ref.back() == '\n' || ref.back() == '\r'))
        ref.pop_back();
    if (ok) {
        EXPECT_EQ(ref, a.getString());
    }

    StringBuffer user("someone");
    Psdk::getUsername(user);
    EXPECT_EQ(user.getSize(), 0u);
}

TEST(PsdkHooks, ReportHooksHaveNoEffect)
{
    Psdk::badObjectFound(nullptr);
    Psdk::corruptObjectFound(nullptr);
    char what[] = "x";
    Psdk::badObjectFound(what);
    EXPECT_EQ(Psdk::vn_fileno(stdout), fileno(stdout));
    EXPECT_EQ(Psdk::vn_fileno(nullptr), -1);
}

}  // namespace
