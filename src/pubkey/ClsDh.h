// The object behind the public DH class: one Diffie-Hellman engine (group,
// private exponent, E and K). P, E and K travel as text: the SSH-1 form of
// the number (a two-byte bit count, then the magnitude) in upper-case hex.
#pragma once

#include "frame/ClsBase.h"
#include "pubkey/VornDh.h"

class XString;

class ClsDh : public ClsBase {
public:
    ClsDh();
    ~ClsDh() override;
    ClsDh(const ClsDh&) = delete;
    ClsDh& operator=(const ClsDh&) = delete;

    static ClsDh* createNewCls();

    void UseKnownPrime(int index);
    bool CreateE(int numBits, XString& outE);
    bool FindK(XString& otherE, XString& outK);
    bool SetPG(XString& p, int g);
    bool GenPG(int numBits, int g);
    void get_P(XString& out);
    int get_G();

    VornDh m_dh;
};
