// mlkem768x25519-sha256 (the IETF draft for ML-KEM hybrid key exchange in
// SSH, as OpenSSH 10 speaks it): Q_C is the ML-KEM-768 encapsulation key
// then an X25519 key, Q_S the ciphertext then the server's X25519 key; K is
// SHA-256 over the ML-KEM shared key then the X25519 result, as a string.
#include <memory>
#include <new>

#include "core/DataBuffer.h"
#include "crypto/CryptoWipe.h"
#include "crypto/Sha2.h"
#include "crypto/VornRand.h"
#include "frame/LogBase.h"
#include "pubkey/MlKem768.h"
#include "ssh/SshKexMethods.h"
#include "ssh/SshMessage.h"

namespace {

// Good for one exchange: makeClientValue fills both private halves, and sharedSecret wipes them as
// it uses them, so a second sharedSecret needs a new makeClientValue first.
class MlKemHybrid : public SshKexEphemeral {
public:
    MlKemHybrid() { m_dk.setSecure(); }
    ~MlKemHybrid() override { m_dk.secureClear(); }

    bool makeClientValue(DataBuffer& qc, LogBase& log) override
    {
        qc.clear();
        DataBuffer seed;
        seed.setSecure();
        // The key buffer is reserved here because mlKem768KeyGen writes through its raw pointer.
        if (!VornRand::randomBytes2(MLKEM768_SEED_LEN, seed, log) || seed.getSize() != MLKEM768_SEED_LEN ||
            !m_dk.ensureBuffer(MLKEM768_DECAPS_KEY_LEN))
            return false;
        unsigned char ek[MLKEM768_ENCAPS_KEY_LEN];
        mlKem768KeyGen(ek, m_dk.getData2(), seed.getData2());
        // The raw write left the buffer's size unset, and sharedSecret passes that size to the
        // decapsulation.
        m_dk.setDataSize_CAUTION(MLKEM768_DECAPS_KEY_LEN);
        seed.secureClear();
        DataBuffer x;
        return m_x.makeClientValue(x, log) && qc.append(ek, sizeof ek) && qc.append(x);
    }

    bool sharedSecret(const DataBuffer& qs, DataBuffer& kEncoded, LogBase& log) override
    {
        kEncoded.clear();
        // The exact length, 1088 + 32 = 1120 bytes, is what makes the fixed offsets below valid.
        if (qs.getSize() != MLKEM768_CIPHERTEXT_LEN + 32) {
            log.LogError("The server's mlkem768x25519 value is not an ML-KEM-768 ciphertext and an X25519 key.");
            log.LogDataUint32("qsLen", qs.getSize());
            return false;
        }
        unsigned char both[MLKEM768_SHARED_KEY_LEN + 32];
        bool ok = mlKem768Decaps(both, qs.getData2(), MLKEM768_CIPHERTEXT_LEN, m_dk.getData2(), m_dk.getSize());
        // Wiped before the result is looked at, so a failure drops the key too.
        m_dk.secureClear();
        if (!ok) {
            log.LogError("ML-KEM-768 decapsulation failed.");
            return false;
        }
        // The X25519 result lands right behind the ML-KEM key, so the hash below runs over both in
        // one piece.
        if (!m_x.shared(qs.getData2() + MLKEM768_CIPHERTEXT_LEN, 32, both + MLKEM768_SHARED_KEY_LEN, log)) {
            secureWipe(both, sizeof both);
            return false;
        }
        std::unique_ptr<Sha2> sha(Sha2::createNewObject(256));
        unsigned char k[32];
        if (sha) {
            sha->AddData((const char*)both, sizeof both);
            sha->FinalDigest((char*)k);
        }
        // Comes before the test of sha so that both outcomes wipe the secrets.
        secureWipe(both, sizeof both);
        if (!sha)
            return false;
        // Being a string and not an mpint, K keeps any leading zero bytes and is always 32 bytes
        // long.
        SshMessage::pack_binString(k, 32, kEncoded);
        secureWipe(k, sizeof k);
        return true;
    }

private:
    DataBuffer m_dk;
    SshCurve25519 m_x;
};

}  // namespace

SshKexEphemeral* SshKexMethods::mlKem768X25519() { return new (std::nothrow) MlKemHybrid(); }
