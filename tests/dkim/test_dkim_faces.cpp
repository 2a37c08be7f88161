// The C++ faces of Dkim: the 8-bit and wide faces sign and verify the same
// way, LastMethodSuccess follows the calls, and dispose empties the key
// cache.
#include <gtest/gtest.h>

#include <string>

#include "DkimTestSupport.h"
#include "VnByteData.h"
#include "VnDkim.h"
#include "VnDkimW.h"
#include "core/XString.h"
#include "dkim/ClsDkim.h"

namespace {

std::wstring wide(const std::string& s)
{
    return std::wstring(s.begin(), s.end());
}

TEST(DkimFaces, NarrowAndWideAgree)
{
    const dkimtest::TestKey& k = dkimtest::keys().get(2048);
    ASSERT_TRUE(k.ok);
    std::string msg = dkimtest::message("Faces.\r\n");
    VnByteData in;
    in.append2(msg.data(), msg.size());

    VnDkim n;
    EXPECT_STREQ(n.dkimHeaders(), "mime-version:date:message-id:subject:from:to:content-type");
    ASSERT_TRUE(n.LoadDkimPk(k.privatePem.c_str(), ""));
    EXPECT_TRUE(n.get_LastMethodSuccess());
    n.put_DkimDomain("vorn.test");
    n.put_DkimSelector("sel");
    VnByteData signedN;
    ASSERT_TRUE(n.AddDkimSignature(in, signedN));
    EXPECT_EQ(n.NumDkimSignatures(signedN), 1);
    EXPECT_FALSE(n.get_LastMethodSuccess());

    VnDkimW w;
    EXPECT_EQ(std::wstring(w.dkimCanon()), L"relaxed");
    ASSERT_TRUE(w.LoadDkimPk(wide(k.privatePem).c_str(), L""));
    w.put_DkimDomain(L"vorn.test");
    w.put_DkimSelector(L"sel");
    VnByteData signedW;
    ASSERT_TRUE(w.AddDkimSignature(in, signedW));
    // RSA PKCS#1 v1.5 is deterministic: both faces write the same bytes.
    ASSERT_EQ(signedW.getSize(), signedN.getSize());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(signedW.getData()), signedW.getSize()),
              std::string(reinterpret_cast<const char*>(signedN.getData()), signedN.getSize()));

    ASSERT_TRUE(w.LoadPublicKey(L"sel", L"vorn.test", wide(k.publicB64).c_str()));
    EXPECT_TRUE(w.VerifyDkimSignature(0, signedN));
    ASSERT_TRUE(n.LoadPublicKey("sel", "vorn.test", k.publicB64.c_str()));
    EXPECT_TRUE(n.VerifyDkimSignature(0, signedW));
    EXPECT_TRUE(n.get_LastMethodSuccess());
    // Without the cached key the check would go to DNS; an empty domain
    // fails before that.
    n.dispose();
    VnByteData noDomain;
    std::string text(reinterpret_cast<const char*>(signedN.getData()), signedN.getSize());
    size_t d = text.find("d=vorn.test;");
    ASSERT_NE(d, std::string::npos);
    text.replace(d, 12, "d=;");
    noDomain.append2(text.data(), text.size());
    EXPECT_FALSE(n.VerifyDkimSignature(0, noDomain));
    EXPECT_NE(std::string(n.lastErrorText()).find("No domain found in DKIM-Signature header."), std::string::npos);
    EXPECT_FALSE(n.get_LastMethodSuccess());
}

}  // namespace

// Both faces adopt an implementation handed over untyped; the body-length
// count is an unsigned 32-bit value beyond int's range.
TEST(DkimFaces, AdoptAnImplementationGivenAsVoidPointer)
{
    ClsDkim* impl = ClsDkim::createNewCls();
    ASSERT_NE(impl, nullptr);
    XString selector;
    selector.setFromUtf8("injected");
    impl->put_DkimSelector(selector);
    VnDkim d;
    d.inject(static_cast<void*>(impl));
    EXPECT_STREQ(d.dkimSelector(), "injected");
    d.put_DkimBodyLengthCount(4000000000ul);
    EXPECT_EQ(d.get_DkimBodyLengthCount(), 4000000000ul);

    ClsDkim* wideImpl = ClsDkim::createNewCls();
    ASSERT_NE(wideImpl, nullptr);
    wideImpl->put_DkimSelector(selector);
    VnDkimW w;
    w.inject(static_cast<void*>(wideImpl));
    EXPECT_EQ(std::wstring(w.dkimSelector()), L"injected");
}
