// Pass-phrase key MD5(bytes) || MD5(base64(bytes)) against python's hashlib.
#include <gtest/gtest.h>

#include <string>

#include "VornTestSupport.h"
#include "core/DataBuffer.h"
#include "crypto/PassPhrase.h"

namespace {

// The key made by python for the bytes given as hex.
std::string pythonKey(const std::string& hex, bool* ok)
{
    // Passing hex lets quotes, UTF-8 and NUL bytes reach python unchanged, and an empty string
    // gives empty bytes. b64encode inserts no line breaks, so the second digest covers one
    // unbroken base64 run.
    return vorntest::runCommand(
        "python3 -c \"import hashlib,base64,sys; b=bytes.fromhex('" + hex +
            "'); sys.stdout.write((hashlib.md5(b).digest()+hashlib.md5(base64.b64encode(b)).digest()).hex())\"",
        ok);
}

}  // namespace

TEST(PassPhraseKey, MatchesReferenceForTypicalAndBoundaryLengths)
{
    // 57 bytes fill exactly one 76-character base64 line and 58 spill past it. An encoder that
    // wrapped lines there would feed extra bytes to the second MD5 and change the key.
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"empty", ""},
        {"abc", "abc"},
        {"utf8", "p\xC3\xA4ssw\xC3\xB6rd \xF0\x9F\x94\x91"},
        {"57 bytes (76 base64 chars)", std::string(57, 'q')},
        {"58 bytes (80 base64 chars)", std::string(58, 'r')},
        {"long", std::string(1000, 'z')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DataBuffer key;
        // The key must replace old content; appending would give 37 bytes instead of 32.
        key.appendStr("stale");
        PassPhrase::str2Key(c.text.c_str(), key);
        ASSERT_EQ(key.getSize(), 32u);
        bool ok = false;
        std::string ref = pythonKey(
            vorntest::toHex(reinterpret_cast<const unsigned char*>(c.text.data()), c.text.size()), &ok);
        if (!ok) GTEST_SKIP() << "python3 not available";
        EXPECT_EQ(vorntest::toHex(key.getData2(), 32), ref);
    }
}

TEST(PassPhraseKey, EmptyPasswordHalvesAreBothMd5OfNothing)
{
    DataBuffer key;
    // A null password counts as empty. Base64 of nothing is also nothing, so both MD5 halves
    // match.
    PassPhrase::str2Key(nullptr, key);
    EXPECT_EQ(vorntest::toHex(key.getData2(), 32),
              "d41d8cd98f00b204e9800998ecf8427ed41d8cd98f00b204e9800998ecf8427e");
}

// Bytes with embedded NULs go through db2Key whole.
TEST(PassPhraseKey, BinaryBytesThroughDb2Key)
{
    DataBuffer bytes;
    // The explicit length 5 is needed because a C string would end after "a".
    bytes.append("a\0b\0\xff", 5);
    DataBuffer key;
    PassPhrase::db2Key(bytes, key);
    bool ok = false;
    // The bytes are 61 00 62 00 ff; fromhex ignores the space.
    std::string ref = pythonKey("610062 00ff", &ok);
    if (!ok) GTEST_SKIP() << "python3 not available";
    EXPECT_EQ(vorntest::toHex(key.getData2(), 32), ref);
}
