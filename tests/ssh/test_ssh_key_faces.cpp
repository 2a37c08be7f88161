// The C++ faces of the SshKey class: LastMethodSuccess after each call, the
// lower-case twins from the result ring, faces without an implementation,
// the wide face's text and its untouched LastMethodSuccess, and a key
// written by one face read by the other.
#include <gtest/gtest.h>

#include <cwchar>
#include <string>

#include "../pubkey/pubkey_test_util.h"
#include "FaceWithoutImpl.h"
#include "VnSshKey.h"
#include "VnSshKeyW.h"
#include "VnString.h"

namespace {

std::string str(const char* s)
{
    return s ? std::string(s) : std::string("(null)");
}

}  // namespace

TEST(SshKeyFaces, NarrowFaceResultsAndFlags)
{
    VnSshKey k;
    EXPECT_STREQ(k.comment(), "");
    EXPECT_STREQ(k.password(), "");
    EXPECT_EQ(k.genFingerprint(), nullptr);
    EXPECT_FALSE(k.get_LastMethodSuccess());
    EXPECT_EQ(k.toOpenSshPublicKey(), nullptr);

    const std::string pem = pktest::readText(pktest::fixture("rsa1024.pem"));
    ASSERT_TRUE(k.FromOpenSshPrivateKey(pem.c_str())) << k.lastErrorText();
    EXPECT_TRUE(k.get_LastMethodSuccess());
    EXPECT_TRUE(k.get_IsRsaKey());
    EXPECT_TRUE(k.get_IsPrivateKey());
    EXPECT_FALSE(k.get_IsDsaKey());
    k.put_Comment("caf\xc3\xa9 key");
    EXPECT_STREQ(k.comment(), "caf\xc3\xa9 key");
    const std::string line = str(k.toOpenSshPublicKey());
    EXPECT_EQ(line.substr(line.size() - 10), " caf\xc3\xa9 key");
    VnString out;
    ASSERT_TRUE(k.GenFingerprint(out));
    EXPECT_EQ(std::string(out.getString()).compare(0, 13, "ssh-rsa 1024 "), 0) << out.getString();

    // A failure clears the flag; the next success sets it again.
    EXPECT_FALSE(k.FromOpenSshPublicKey("ssh-rsa"));
    EXPECT_FALSE(k.get_LastMethodSuccess());
    EXPECT_NE(std::string(k.lastErrorText()).find("FromOpenSshPublicKey"), std::string::npos);
    EXPECT_TRUE(k.FromOpenSshPublicKey(line.c_str()));
    EXPECT_TRUE(k.get_LastMethodSuccess());
    EXPECT_FALSE(k.get_IsPrivateKey());
    EXPECT_STREQ(k.comment(), "caf\xc3\xa9");

    // The ring keeps ten results alive at once.
    const char* first = k.toRfc4716PublicKey();
    std::string kept = str(first);
    for (int i = 0; i < 9; ++i)
        k.toXml();
    EXPECT_EQ(str(first), kept);
}

TEST(SshKeyFaces, FaceWithoutImplementationFails)
{
    VnSshKey k;
    ASSERT_TRUE(k.GenerateDsaKey(1024));
    EXPECT_TRUE(k.get_IsDsaKey());
    vorntest::FaceWithoutImpl<VnSshKey> noImpl;
    EXPECT_FALSE(noImpl.FromXml("anything"));
    EXPECT_FALSE(noImpl.get_LastMethodSuccess());
    EXPECT_FALSE(noImpl.get_IsDsaKey());
    EXPECT_EQ(noImpl.genFingerprint(), nullptr);
    VnString out;
    out = "unchanged";
    noImpl.get_Comment(out);
    EXPECT_STREQ(out.getString(), "unchanged");
    noImpl.put_Comment("ignored");
    EXPECT_FALSE(noImpl.get_IsDsaKey());

    VnSshKey* made = VnSshKey::createNew();
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(made->GenerateRsaKey(1024, 65537));
    delete made;
}

TEST(SshKeyFaces, WideFace)
{
    VnSshKeyW w;
    w.put_LastMethodSuccess(false);
    ASSERT_TRUE(w.GenerateRsaKey(1024, 65537));
    EXPECT_FALSE(w.get_LastMethodSuccess());  // the wide face never writes it
    w.put_LastMethodSuccess(true);
    EXPECT_FALSE(w.GenerateRsaKey(100, 65537));
    EXPECT_TRUE(w.get_LastMethodSuccess());
    ASSERT_TRUE(w.GenerateRsaKey(1024, 65537));

    w.put_Comment(L"cl\u00e9 \u4e2d");
    EXPECT_EQ(std::wstring(w.comment()), L"cl\u00e9 \u4e2d");
    w.put_Password(L"p\u00e4ss");
    EXPECT_EQ(std::wstring(w.password()), L"p\u00e4ss");
    const wchar_t* ppk = w.toPuttyPrivateKey(true);
    ASSERT_NE(ppk, nullptr);
    std::wstring ppkText(ppk);
    EXPECT_NE(ppkText.find(L"Encryption: aes256-cbc"), std::wstring::npos);

    // The narrow face reads what the wide one wrote, with the same pass phrase.
    VnString narrow;
    narrow.setStringU(ppkText.c_str());
    VnSshKey k;
    k.put_Password("p\xc3\xa4ss");
    ASSERT_TRUE(k.FromPuttyPrivateKey(narrow.getUtf8())) << k.lastErrorText();
    EXPECT_TRUE(k.get_IsPrivateKey());
    VnString fpNarrow;
    ASSERT_TRUE(k.GenFingerprint(fpNarrow));
    VnString fpWide;
    ASSERT_TRUE(w.GenFingerprint(fpWide));
    EXPECT_STREQ(fpNarrow.getUtf8(), fpWide.getUtf8());

    vorntest::FaceWithoutImpl<VnSshKeyW> noImpl;
    EXPECT_FALSE(noImpl.get_IsRsaKey());
    EXPECT_EQ(noImpl.genFingerprint(), nullptr);
}
