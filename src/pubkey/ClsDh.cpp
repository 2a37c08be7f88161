/*
 * Offers a Diffie-Hellman engine to callers that pass numbers as text. A group is chosen first
 * with UseKnownPrime, SetPG or GenPG; CreateE then makes the public E, and FindK combines the
 * other side's E with the private exponent into K. These steps share the state in m_dh, so their
 * order matters.
 */
#include "pubkey/ClsDh.h"

#include <new>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "core/VornCritSec.h"
#include "core/XString.h"
#include "frame/LogBase.h"
#include "pubkey/VornBignum.h"

namespace {

// The SSH-1 form in upper-case hex; empty for an absent number.
void toDhHex(const unsigned* b, XString& out)
{
    out.clear();
    if (!b)
        return;
    DataBuffer d;
    // For 23 (binary 10111, five bits) the bytes are 00 05 17, so the text becomes "000517".
    VornBignum::ssh1_write_bignum(b, d);
    StringBuffer hex;
    d.toHexString(hex);
    hex.toUpperCase();
    out.setFromUtf8(hex.getString());
}

// Null when the text does not hold an SSH-1 number.
unsigned* fromDhHex(XString& text)
{
    StringBuffer t(text.getUtf8());
    t.trim2();
    DataBuffer d;
    d.appendEncoded(t.getString(), "hex");
    unsigned* b = nullptr;
    if (VornBignum::ssh1_read_bignum(d.getData2(), d.getSize(), &b) == 0xFFFFFFFF)
        return nullptr;
    return b;
}

}  // namespace

ClsDh::ClsDh() {}

ClsDh::~ClsDh() {}

ClsDh* ClsDh::createNewCls()
{
    return new (std::nothrow) ClsDh();
}

void ClsDh::UseKnownPrime(int index)
{
    runMethodFrame("UseKnownPrime", false, [&](LogBase&) {
        m_dh.UseKnownPrime(index);
        return true;
    });
}

bool ClsDh::CreateE(int numBits, XString& outE)
{
    return runMethod("CreateE", [&](LogBase& log) {
        outE.clear();
        // The range is tested before the cast, since -1 would turn into 4294967295 bits.
        if (numBits < 1 || !m_dh.create_E((unsigned)numBits, log))
            return false;
        toDhHex(m_dh.e, outE);
        return true;
    });
}

bool ClsDh::FindK(XString& otherE, XString& outK)
{
    return runMethodFrame("FindK", false, [&](LogBase&) {
        unsigned* f = fromDhHex(otherE);
        m_dh.find_K(f);
        VornBignum::freeBignum(f);
        outK.clear();
        // Marked before the hex of the shared secret is written into it.
        outK.secure = true;
        toDhHex(m_dh.K, outK);
        return true;
    });
}

bool ClsDh::SetPG(XString& p, int g)
{
    return runMethodFrame("SetPG", false, [&](LogBase& log) {
        unsigned* np = fromDhHex(p);
        // A group without a prime would make every later E and K empty while
        // the call said it succeeded: keep the group there was.
        if (!np) {
            log.LogError("The prime could not be read as DH hex; the group is unchanged.");
            return false;
        }
        unsigned* ng = g ? VornBignum::unsignedLongToBignum((unsigned)g) : nullptr;
        // Both numbers are handed over and not freed here, unlike f in FindK. A g of 0 passes a
        // null generator.
        m_dh.replacePG(np, ng);
        return true;
    });
}

bool ClsDh::GenPG(int numBits, int g)
{
    return runMethod("GenPG", [&](LogBase&) { return m_dh.genPG(numBits, g, nullptr); });
}

void ClsDh::get_P(XString& out)
{
    // Holds the lock so that no other holder of it can replace the prime while it is turned into
    // text.
    CritSecExitor lock(this);
    toDhHex(m_dh.p, out);
}

int ClsDh::get_G()
{
    CritSecExitor lock(this);
    return (int)VornBignum::bignumToUnsignedLong(m_dh.g);
}
