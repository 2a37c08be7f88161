// Owns at most one cipher engine and keeps it alive across the calls of one
// chunked or counter-mode stream; asking for another kind drops the engine
// held before.
#pragma once

class Rijndael2;
class BlowFish;
class BlowFish2;
class TwoFish;
class VornRc2;
class VornArc4;
class VornDes;

class CryptoPtr {
public:
    CryptoPtr();
    // Holds a new engine of the algorithm id (2 AES, 3 legacy Blowfish,
    // 4 Twofish, 6 Blowfish, 7 DES, 8 RC2, 9 RC4); other ids hold nothing.
    explicit CryptoPtr(int algorithm);
    virtual ~CryptoPtr();
    CryptoPtr(const CryptoPtr&) = delete;
    CryptoPtr& operator=(const CryptoPtr&) = delete;

    // The held engine of that kind, or a new one in place of whatever was
    // held; null when it cannot be created (the holder is then empty).
    Rijndael2* GetRijndael();
    BlowFish* GetBlowfish();
    BlowFish2* GetBlowfish2();
    TwoFish* GetTwofish();
    VornRc2* GetRc2();
    VornArc4* GetArc4();
    VornDes* GetDes();

    // Deletes the held engine.
    void clearCryptoPtr();
    // The algorithm id of the held engine (as for the constructor); 0 when
    // it holds none.
    int heldAlgorithm() const;

private:
    Rijndael2* m_aes;
    BlowFish* m_blowfish;
    BlowFish2* m_blowfish2;
    TwoFish* m_twofish;
    VornRc2* m_rc2;
    VornArc4* m_arc4;
    VornDes* m_des;
};
