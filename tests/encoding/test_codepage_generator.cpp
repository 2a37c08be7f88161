// The committed table texts are what the generator makes from this
// machine's mappings and the WHATWG indexes: one single-byte page, one EBCDIC
// page, the multi-byte pages and the Mac Japanese difference text are
// regenerated and compared.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "VornTestSupport.h"
#include "core/StringBuffer.h"
#include "encoding/EncodingConvertTables.h"

namespace {

// Runs the generator script for one page through the shell and returns its text. Trailing CR and
// LF characters are stripped because the caller compares the whole string exactly; output of
// nothing but line breaks comes back empty.
std::string generated(int codePage, bool* ok)
{
    std::string cmd = std::string("python3 ") + VORN_SOURCE_DIR + "/tools/codepages/gen_codepages.py --text " +
                      std::to_string(codePage);
    std::string out = vorntest::runCommand(cmd, ok);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

// Only the probe's success counts, so its output and error text are discarded.
bool haveTool(const std::string& probe)
{
    bool ok = false;
    vorntest::runCommand(probe + " >/dev/null 2>&1", &ok);
    return ok;
}

TEST(CodePageGenerator, RegeneratesCommittedTexts)
{
    // The probe also imports bz2, so a python3 lacking that module skips the whole test too.
    if (!haveTool("python3 -c 'import bz2, codecs'")) GTEST_SKIP() << "python3 missing";
    StringBuffer korean, eucKr, eucJp, jis0212, gb18030;
    GetKorean(korean);
    GetEucKR(eucKr);
    GetEucJP(eucJp);
    GetJis0212(jis0212);
    GetGb18030(gb18030);
    struct Case {
        const char* name;
        int cp;
        std::string committed;
        // Shell probe for a tool the page needs besides python3, or null. For 20277, iconv
        // converts empty input, which succeeds only if it knows IBM277.
        const char* needs;
    } cases[] = {
        {"windows1252", 1252, _Enc_windows_1252, nullptr},
        {"ebcdic037", 37, _Enc_IBM037, nullptr},
        {"ebcdic277ThroughIconv", 20277, _Enc_IBM277, "iconv -f IBM277 -t UTF-8 </dev/null"},
        {"korean949", 949, korean.getString(), nullptr},
        {"eucKr51949", 51949, eucKr.getString(), nullptr},
        // From the WHATWG indexes in the test data.
        {"eucJpFromTheIndexes", 51932, eucJp.getString(), nullptr},
        {"jis0212FromTheIndexes", 212, jis0212.getString(), nullptr},
        {"gb18030FromTheIndexes", 54936, gb18030.getString(), nullptr},
        {"macJapaneseDifference", 10001, _Enc_x_mac_japanese, "perl -MEncode -e 'Encode::find_encoding(\"MacJapanese\") or exit 1'"},
    };
    for (const Case& c : cases) {
        // A failed probe drops just this row, and the test can still pass; the printed line is
        // then the only trace.
        if (c.needs && !haveTool(c.needs)) {
            std::printf("%s: reference tool missing, not compared\n", c.name);
            continue;
        }
        bool ok = false;
        std::string text = generated(c.cp, &ok);
        EXPECT_TRUE(ok) << c.name;
        EXPECT_FALSE(text.empty()) << c.name;
        // Comparing inside EXPECT_TRUE keeps the long table texts out of the failure message.
        // Equal sizes there mean the contents differ.
        EXPECT_TRUE(text == c.committed) << c.name << ": committed text differs from the generator's ("
                                         << c.committed.size() << " vs " << text.size() << " characters)";
    }
}

}  // namespace
