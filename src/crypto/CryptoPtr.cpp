/*
 * Creates cipher engines on demand and keeps at most one alive in seven typed slots. Each getter
 * goes through getOrCreate, which returns the engine already in its slot or empties the whole
 * holder before filling it. Asking twice for one kind therefore gives the same object with its
 * state, while asking for another kind deletes the first and leaves earlier pointers to it
 * dangling.
 */
#include "crypto/CryptoPtr.h"

#include "crypto/BlowFish.h"
#include "crypto/BlowFish2.h"
#include "crypto/CryptDefs.h"
#include "crypto/Rijndael2.h"
#include "crypto/TwoFish.h"
#include "crypto/VornArc4.h"
#include "crypto/VornDes.h"
#include "crypto/VornRc2.h"

namespace {

// The held engine of one kind, replacing any other kind first.
template <class Engine>
Engine* getOrCreate(CryptoPtr& holder, Engine*& slot)
{
    // slot refers to a member of holder, so the clearing below also covers it; a failed creation
    // then leaves every slot null.
    if (slot) return slot;
    holder.clearCryptoPtr();
    slot = Engine::createNewObject();
    return slot;
}

}  // namespace

CryptoPtr::CryptoPtr()
    : m_aes(nullptr), m_blowfish(nullptr), m_blowfish2(nullptr), m_twofish(nullptr), m_rc2(nullptr),
      m_arc4(nullptr), m_des(nullptr)
{
}

// Delegating first sets the slots to null, which the getters need: they test their slot and may
// delete the others. If creation fails, the object still exists and heldAlgorithm gives 0.
CryptoPtr::CryptoPtr(int algorithm) : CryptoPtr()
{
    switch (algorithm) {
    case CRYPT_ALG_AES: GetRijndael(); break;
    case CRYPT_ALG_BLOWFISH_OLD: GetBlowfish(); break;
    case CRYPT_ALG_TWOFISH: GetTwofish(); break;
    case CRYPT_ALG_BLOWFISH: GetBlowfish2(); break;
    case CRYPT_ALG_DES: GetDes(); break;
    case CRYPT_ALG_RC2: GetRc2(); break;
    case CRYPT_ALG_ARC4: GetArc4(); break;
    default: break;
    }
}

CryptoPtr::~CryptoPtr() { clearCryptoPtr(); }

void CryptoPtr::clearCryptoPtr()
{
    // Each pointer is reset after its delete, so a repeated call, such as the destructor's,
    // deletes only nulls.
    delete m_blowfish;
    m_blowfish = nullptr;
    delete m_blowfish2;
    m_blowfish2 = nullptr;
    delete m_aes;
    m_aes = nullptr;
    delete m_twofish;
    m_twofish = nullptr;
    delete m_des;
    m_des = nullptr;
    delete m_rc2;
    m_rc2 = nullptr;
    delete m_arc4;
    m_arc4 = nullptr;
}

Rijndael2* CryptoPtr::GetRijndael() { return getOrCreate(*this, m_aes); }
BlowFish* CryptoPtr::GetBlowfish() { return getOrCreate(*this, m_blowfish); }
BlowFish2* CryptoPtr::GetBlowfish2() { return getOrCreate(*this, m_blowfish2); }
TwoFish* CryptoPtr::GetTwofish() { return getOrCreate(*this, m_twofish); }
VornRc2* CryptoPtr::GetRc2() { return getOrCreate(*this, m_rc2); }
VornArc4* CryptoPtr::GetArc4() { return getOrCreate(*this, m_arc4); }
VornDes* CryptoPtr::GetDes() { return getOrCreate(*this, m_des); }

int CryptoPtr::heldAlgorithm() const
{
    // At most one slot is set, so the order of these tests does not affect the answer.
    if (m_aes) return CRYPT_ALG_AES;
    if (m_blowfish) return CRYPT_ALG_BLOWFISH_OLD;
    if (m_twofish) return CRYPT_ALG_TWOFISH;
    if (m_blowfish2) return CRYPT_ALG_BLOWFISH;
    if (m_des) return CRYPT_ALG_DES;
    if (m_rc2) return CRYPT_ALG_RC2;
    if (m_arc4) return CRYPT_ALG_ARC4;
    return 0;
}
