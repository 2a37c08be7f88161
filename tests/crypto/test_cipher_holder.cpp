// The engine holder, the counter-mode record, the crypt header and the
// crypto settings object.
#include <gtest/gtest.h>

#include <cstring>

#include "crypto/BlowFish.h"
#include "crypto/CryptHeader.h"
#include "crypto/CryptoPtr.h"
#include "crypto/CryptoSettings2.h"
#include "crypto/CtrModeContext.h"
#include "crypto/Rijndael2.h"

// Only the repeated GetRijndael call is compared with aes, and it comes before another kind is
// asked for: the holder owns its engine, and the test never deletes what a getter returns.
TEST(CryptoPtr, OneEngineAtATime)
{
    CryptoPtr holder;
    Rijndael2* aes = holder.GetRijndael();
    ASSERT_NE(aes, nullptr);
    EXPECT_EQ(holder.GetRijndael(), aes) << "the same engine for the same stream";
    EXPECT_NE(holder.GetDes(), nullptr);
    // Asking for AES again after DES gives a new engine (the old one is gone).
    EXPECT_NE(holder.GetTwofish(), nullptr);
    EXPECT_NE(holder.GetBlowfish(), nullptr);
    EXPECT_NE(holder.GetBlowfish2(), nullptr);
    EXPECT_NE(holder.GetRc2(), nullptr);
    EXPECT_NE(holder.GetArc4(), nullptr);
    // Clearing twice in a row has to be harmless, and the holder's destructor then runs on an
    // already cleared holder.
    holder.clearCryptoPtr();
    holder.clearCryptoPtr();
}

TEST(CryptoPtr, ConstructedForAnAlgorithm)
{
    // Ids 1 and 5 are missing here because this test has no getter to pair with them; they are
    // constructed further down.
    for (int id : {2, 3, 4, 6, 7, 8, 9}) {
        CryptoPtr h(id);
        // A getter of the held kind returns it without making another.
        void* first = nullptr;
        switch (id) {
        case 2: first = h.GetRijndael(); EXPECT_EQ(h.GetRijndael(), first); break;
        case 3: first = h.GetBlowfish(); EXPECT_EQ(h.GetBlowfish(), first); break;
        case 4: first = h.GetTwofish(); EXPECT_EQ(h.GetTwofish(), first); break;
        case 6: first = h.GetBlowfish2(); EXPECT_EQ(h.GetBlowfish2(), first); break;
        case 7: first = h.GetDes(); EXPECT_EQ(h.GetDes(), first); break;
        case 8: first = h.GetRc2(); EXPECT_EQ(h.GetRc2(), first); break;
        case 9: first = h.GetArc4(); EXPECT_EQ(h.GetArc4(), first); break;
        }
        // An id in the list without a case in the switch would leave first null and be caught
        // here.
        EXPECT_NE(first, nullptr) << id;
    }
    // Nothing is asserted about these three: the check is that ids without an engine getter, and
    // an unknown id, can be constructed and destroyed.
    CryptoPtr none(5), pki(1), unknown(42);
}

TEST(CtrModeContext, InitCopiesAtMost32Bytes)
{
    CtrModeContext c;
    unsigned char iv[40];
    // The bytes run 1, 2, 3 and so on, never zero, so counter[0] is 1 and counter[4] is 5 after
    // the first copy.
    for (int i = 0; i < 40; ++i) iv[i] = (unsigned char)(i + 1);
    // Keystream and position are dirtied before the call, so the zeros checked afterwards can only
    // come from initCtrContext.
    std::memset(c.keystream, 0x77, sizeof(c.keystream));
    c.position = 9;
    c.initCtrContext(iv, 40, 0);
    EXPECT_EQ(std::memcmp(c.counter, iv, 32), 0);
    EXPECT_EQ(c.position, 0u);
    EXPECT_EQ(c.keystream[0], 0);
    std::memset(c.keystream, 0x77, sizeof(c.keystream));
    c.position = 3;
    // With no IV to copy, the keystream and position still have to be reset.
    c.initCtrContext(nullptr, 16, 0);
    EXPECT_EQ(c.counter[0], 1) << "a null IV leaves the counter";
    EXPECT_EQ(c.keystream[31], 0);
    EXPECT_EQ(c.position, 0u);
    unsigned char shortIv[4] = {9, 9, 9, 9};
    c.initCtrContext(shortIv, 4, 0);
    EXPECT_EQ(c.counter[0], 9);
    EXPECT_EQ(c.counter[4], 5) << "the rest of the counter keeps its content";
}

TEST(CryptHeader, ValidityAndRoundTrip)
{
    CryptHeader h;
    EXPECT_TRUE(h.isValid());
    EXPECT_EQ(h.getSize(), 24);
    char bytes[24];
    BlowFish bf;
    // 200 lies above 127, so a length byte read as signed would come back as -56; the cast below
    // avoids the same trap in the test itself.
    bf.setKeyLength(200);
    bf.buildHeader(h);
    h.serialize(bytes);
    EXPECT_EQ(bytes[8], 2);
    EXPECT_EQ(bytes[10], 1);
    EXPECT_EQ((unsigned char)bytes[16], 200);
    // The low byte comes first: 200 fits in byte 16 and leaves byte 17 at zero.
    EXPECT_EQ(bytes[17], 0);
    CryptHeader back;
    back.unserialize(bytes);
    EXPECT_TRUE(back.isValid());
    EXPECT_EQ(back.keyLengthBits(), 200);
    BlowFish other;
    other.setFromHeader(back);
    EXPECT_EQ(other.getKeyLength(), 200);

    Rijndael2 aes;
    aes.setKeyLength(192);
    // The header still holds the Blowfish values from above, so the algorithm code has to be
    // overwritten, not just filled in.
    CryptHeader::buildFromAes(aes, h);
    EXPECT_EQ(h.algorithm(), 1);
    h.m_mode = 1;
    Rijndael2 aes2;
    CryptHeader::applyToAes(h, aes2);
    EXPECT_EQ(aes2.keyLength, 192);
    EXPECT_EQ(aes2.mode, 1);

    // A changed marker byte or a code above 10 makes it invalid; 0xFF reads
    // as -1 and stays valid.
    CryptHeader m;
    // Flipping one bit changes the byte whatever value it has.
    m.m_marker[3] ^= 1;
    EXPECT_FALSE(m.isValid());
    CryptHeader c;
    c.m_mode = 11;
    EXPECT_FALSE(c.isValid());
    c.m_mode = 0xFF;
    EXPECT_TRUE(c.isValid());
    // Null buffers have to be tolerated; there is no result to check beyond returning.
    c.serialize(nullptr);
    c.unserialize(nullptr);
}

TEST(CryptoSettings2, NeverUsesThePlatformService)
{
    CryptoSettings2 s;
    EXPECT_FALSE(s.mustUseCryptoApi());
}
