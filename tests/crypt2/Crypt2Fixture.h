// What the Crypt2 tests share: an owned implementation object, the byte and
// text conversions around it, the padding schemes computed independently of
// the library, and the chunked drive of the object's FirstChunk/LastChunk
// stream. Header-only.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "CryptoVectors.h"
#include "VornTestSupport.h"
#include "core/DataBuffer.h"
#include "core/XString.h"
#include "crypt2/ClsCrypt2.h"

namespace crypt2test {

using Bytes = std::vector<unsigned char>;

// One implementation object, released with the holder.
struct Crypt {
    ClsCrypt2* c = ClsCrypt2::createNewCls();
    Crypt() = default;
    Crypt(const Crypt&) = delete;
    Crypt& operator=(const Crypt&) = delete;
    ~Crypt() { c->decRefCount(); }
    ClsCrypt2* operator->() { return c; }
    ClsCrypt2& operator*() { return *c; }
};

inline XString& xs(XString& x, const std::string& s)
{
    x.setFromUtf8(s.c_str());
    return x;
}

struct X {
    XString s;
    explicit X(const std::string& v = "") { s.setFromUtf8(v.c_str()); }
    operator XString&() { return s; }
    std::string str() { return s.getUtf8(); }
};

struct D {
    DataBuffer b;
    D() = default;
    explicit D(const Bytes& v) { b.append(v.data(), (unsigned)v.size()); }
    operator DataBuffer&() { return b; }
    Bytes bytes() const { return vorntest::bytesOf(b); }
};

inline void configure(ClsCrypt2& c, const char* alg, int keyBits, int mode, long long padding, const Bytes& key,
                      const Bytes& iv)
{
    c.put_CryptAlgorithmUtf8(alg);
    c.put_KeyLength(keyBits);
    c.put_CipherModeInt(mode);
    c.put_PaddingScheme(padding);
    DataBuffer k;
    k.append(key.data(), (unsigned)key.size());
    c.put_SecretKey(k);
    if (!iv.empty()) {
        DataBuffer v;
        v.append(iv.data(), (unsigned)iv.size());
        c.put_IV(v);
    }
}

// The padding of the deterministic schemes: 0 PKCS#7, 3 zeros, 4 spaces.
inline Bytes padded(Bytes pt, int scheme, size_t block)
{
    size_t r = pt.size() % block;
    if (scheme == 0) {
        size_t p = block - r;
        pt.insert(pt.end(), p, (unsigned char)p);
    } else if ((scheme == 3 || scheme == 4) && r) {
        pt.insert(pt.end(), block - r, scheme == 3 ? 0 : ' ');
    }
    return pt;
}

// Encrypts (or decrypts) through the object's chunk flags, one call per
// piece; the outputs are joined. Sets *failed when a call fails.
inline Bytes runPieces(ClsCrypt2& c, bool encrypting, const Bytes& data, const std::vector<size_t>& pieces,
                       bool* failed = nullptr)
{
    Bytes out;
    size_t off = 0;
    for (size_t i = 0; i < pieces.size(); ++i) {
        c.put_FirstChunk(i == 0);
        c.put_LastChunk(i + 1 == pieces.size());
        DataBuffer in, res;
        in.append(data.data() + off, (unsigned)pieces[i]);
        off += pieces[i];
        LogNull log;
        bool ok = encrypting ? c.encrypt(in, res, nullptr, log) : c.decrypt(in, res, log);
        if (!ok) {
            if (failed) *failed = true;
            return {};
        }
        Bytes r = vorntest::bytesOf(res);
        out.insert(out.end(), r.begin(), r.end());
    }
    c.put_FirstChunk(true);
    c.put_LastChunk(true);
    return out;
}

inline Bytes oneShot(ClsCrypt2& c, bool encrypting, const Bytes& data, bool* ok = nullptr)
{
    DataBuffer in, res;
    in.append(data.data(), (unsigned)data.size());
    LogNull log;
    bool r = encrypting ? c.encrypt(in, res, nullptr, log) : c.decrypt(in, res, log);
    if (ok) *ok = r;
    return vorntest::bytesOf(res);
}

// Piece sizes for a message of n bytes: every two-way cut, and a few
// random multi-way cuts (pieces may be shorter than a block or empty).
inline std::vector<std::vector<size_t>> someSplits(size_t n, unsigned seed)
{
    std::vector<std::vector<size_t>> out;
    for (size_t a = 0; a <= n; ++a) out.push_back({a, n - a});
    std::vector<unsigned char> r = vorntest::randomBytes(64, seed);
    for (int k = 0; k < 8; ++k) {
        std::vector<size_t> p;
        size_t left = n;
        for (int j = 0; j < 5 && left; ++j) {
            size_t take = r[(k * 5 + j) % r.size()] % (left + 1);
            p.push_back(take);
            left -= take;
        }
        p.push_back(left);
        out.push_back(p);
    }
    return out;
}

}  // namespace crypt2test
