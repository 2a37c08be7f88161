// libFuzzer target for the Crypt2 decryption path: any bytes as cipher text
// for every algorithm, mode and padding scheme, one-shot and in pieces of
// fuzzer-chosen sizes, and the round trip of the same bytes as plain text.
//
// Four header bytes pick the algorithm (aes, twofish, blowfish, blowfish2,
// des, 3des, rc2, arc4, none), the mode (cbc, ecb, cfb, ctr), the padding
// scheme (0 to 5), the key length and the piece size; the rest is the data.
// Decryption may fail but never crash, and what it returns is never longer
// than what it was given; encrypting the data and decrypting the result
// gives the data back whenever the padding lets the length be known
// (PKCS#7, FIPS 81) or the data is whole blocks.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "core/DataBuffer.h"
#include "core/XString.h"
#include "crypt2/ClsCrypt2.h"
#include "frame/LogBase.h"

namespace {

const char* const kAlgs[] = {"aes", "twofish", "blowfish", "blowfish2", "des", "3des", "rc2", "arc4", "none"};
const int kKeyBits[] = {40, 56, 64, 128, 192, 256};

// Pieces of `piece` bytes through FirstChunk/LastChunk; false when a call
// fails.
bool inPieces(ClsCrypt2& c, bool encrypting, const DataBuffer& in, unsigned piece, DataBuffer& out)
{
    out.clear();
    LogNull log;
    const unsigned n = in.getSize();
    if (piece == 0) piece = 1;
    unsigned off = 0;
    bool ok = true;
    do {
        unsigned len = n - off < piece ? n - off : piece;
        c.put_FirstChunk(off == 0);
        c.put_LastChunk(off + len >= n);
        DataBuffer p, r;
        p.append(in.getData2() + off, len);
        if (!(encrypting ? c.encrypt(p, r, nullptr, log) : c.decrypt(p, r, log))) {
            ok = false;
            break;
        }
        out.append(r);
        off += len;
    } while (off < n);
    c.put_FirstChunk(true);
    c.put_LastChunk(true);
    return ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4) return 0;
    const char* alg = kAlgs[data[0] % 9];
    const int mode = data[1] & 3;
    const int scheme = (data[1] >> 2) % 6;
    const int keyBits = kKeyBits[data[2] % 6];
    const unsigned piece = 1 + data[3] % 40;
    ClsCrypt2* c = ClsCrypt2::createNewCls();
    if (!c) return 0;
    c->put_CryptAlgorithmUtf8(alg);
    c->put_CipherModeInt(mode);
    c->put_PaddingScheme(scheme);
    c->put_KeyLength(keyBits);
    c->put_Rc2EffectiveKeyLength(keyBits);
    DataBuffer key, iv;
    for (int i = 0; i < 32; ++i) key.appendChar((unsigned char)(i * 7 + data[2]));
    for (int i = 0; i < 16; ++i) iv.appendChar((unsigned char)(i * 13 + data[3]));
    c->put_SecretKey(key);
    c->put_IV(iv);

    DataBuffer in;
    in.append(data + 4, (unsigned)(size - 4));
    LogNull log;
    DataBuffer out, chunked;
    if (c->decrypt(in, out, log) && out.getSize() > in.getSize()) __builtin_trap();
    if (mode != 3 && inPieces(*c, false, in, piece, chunked) && chunked.getSize() > in.getSize()) __builtin_trap();

    // The round trip, one-shot and in pieces.
    DataBuffer enc, back, encPieces;
    const bool blockAlg = std::strcmp(alg, "arc4") != 0 && std::strcmp(alg, "none") != 0;
    const bool lengthKnown = !blockAlg || mode == 3 || scheme <= 1 || in.getSize() % 16 == 0;
    if (c->encrypt(in, enc, nullptr, log) && lengthKnown) {
        if (!c->decrypt(enc, back, log) || !back.equals(in)) __builtin_trap();
        if (mode != 3 && inPieces(*c, true, in, piece, encPieces) && !encPieces.equals(enc) && scheme != 1 &&
            scheme != 2)
            __builtin_trap();
    }
    c->decRefCount();
    return 0;
}
