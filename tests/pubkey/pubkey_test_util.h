// Helpers of the public-key tests: a scratch directory, the reference tools
// (openssl, ssh-keygen, puttygen) run in it, the committed fixture keys,
// and keys loaded into the library's holder.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "VornTestSupport.h"
#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "frame/LogBase.h"
#include "pubkey/vnPublicKey.h"

namespace pktest {

// A mktemp directory removed with the object.
class Scratch {
public:
    Scratch() : m_dir(vorntest::makeTempDir("vn-pubkey")) {}
    ~Scratch() { vorntest::removeTree(m_dir); }
    std::string path(const std::string& name) const { return m_dir + "/" + name; }
    const std::string& dir() const { return m_dir; }

private:
    std::string m_dir;
};

inline bool haveTool(const std::string& name)
{
    bool ok = false;
    vorntest::runCommand("command -v " + name + " >/dev/null 2>&1", &ok);
    return ok;
}

// Runs a shell command; fails the test (and returns false) when it fails.
inline bool sh(const std::string& cmd, std::string* out = nullptr)
{
    bool ok = false;
    std::string o = vorntest::runCommand(cmd + " 2>&1", &ok);
    if (out)
        *out = o;
    EXPECT_TRUE(ok) << cmd << "\n" << o;
    return ok;
}

// The same without failing the test.
inline bool shQuiet(const std::string& cmd, std::string* out = nullptr)
{
    bool ok = false;
    std::string o = vorntest::runCommand(cmd + " 2>&1", &ok);
    if (out)
        *out = o;
    return ok;
}

inline std::string fixture(const std::string& name)
{
    return vorntest::dataPath("pubkey/keys/" + name);
}

inline std::string readText(const std::string& path)
{
    std::vector<unsigned char> v = vorntest::readFile(path);
    return std::string(v.begin(), v.end());
}

inline void writeText(const std::string& path, const std::string& text)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
}

inline void writeDb(const std::string& path, const DataBuffer& db)
{
    writeText(path, std::string((const char*)db.getData2(), db.getSize()));
}

inline void readDb(const std::string& path, DataBuffer& db)
{
    std::vector<unsigned char> v = vorntest::readFile(path);
    db.clear();
    if (!v.empty())
        db.append(v.data(), (unsigned)v.size());
}

// A file of any format into a holder (a password for the encrypted ones).
inline bool loadKeyFile(const std::string& path, _vnPublicKey& key, bool preferPrivate, LogBase& log,
                        const char* password = nullptr)
{
    DataBuffer db;
    readDb(path, db);
    if (!password)
        return key.loadAnyFormat(preferPrivate, db, log);
    XString text, pw;
    text.setFromUtf8(std::string((const char*)db.getData2(), db.getSize()).c_str());
    pw.setFromUtf8(password);
    if (text.containsSubstringNoCaseUtf8("BEGIN") || text.containsSubstringUtf8("PuTTY"))
        return key.loadAnyStringPw(preferPrivate, text, pw, log);
    return key.loadAnyDerPw(db, pw, log);
}

// The SubjectPublicKeyInfo of a held key as hex: two keys are the same
// public key exactly when these agree.
inline std::string spkiHex(_vnPublicKey& key)
{
    DataBuffer der;
    LogNull log;
    if (!key.toPubKeyDer(false, der, log))
        return "";
    return vorntest::hexOf(der);
}

// The SubjectPublicKeyInfo DER of a key file as openssl reads it.
inline std::string opensslSpkiHex(Scratch& s, const std::string& keyPath, const std::string& extra = "")
{
    std::string out = s.path("spki.der");
    if (!shQuiet("openssl pkey " + extra + " -in '" + keyPath + "' -pubout -outform DER -out '" + out + "'"))
        return "";
    return vorntest::toHex(vorntest::readFile(out));
}

// Bytes for DER built by hand: one TLV (minimal definite length, up to
// 64 KiB) and the concatenation of parts.
using Bytes = std::vector<unsigned char>;

inline Bytes tlv(unsigned char tag, const Bytes& v)
{
    Bytes out{ tag };
    if (v.size() >= 0x100) {
        out.push_back(0x82);
        out.push_back((unsigned char)(v.size() >> 8));
    }
    else if (v.size() >= 0x80) {
        out.push_back(0x81);
    }
    out.push_back((unsigned char)v.size());
    out.insert(out.end(), v.begin(), v.end());
    return out;
}

// The elements of a DER SEQUENCE (definite lengths of up to two octets),
// each as its whole TLV; empty when the bytes are not such a SEQUENCE.
inline std::vector<Bytes> derElements(const Bytes& seq)
{
    std::vector<Bytes> out;
    auto header = [&](size_t pos, size_t& hdr, size_t& len) {
        if (pos + 2 > seq.size())
            return false;
        unsigned char b = seq[pos + 1];
        size_t n = b < 0x80 ? 0 : b & 0x7F;
        if (n > 2 || pos + 2 + n > seq.size())
            return false;
        len = n ? 0 : b;
        for (size_t i = 0; i < n; ++i)
            len = (len << 8) | seq[pos + 2 + i];
        hdr = 2 + n;
        return pos + hdr + len <= seq.size();
    };
    size_t hdr = 0, len = 0;
    if (seq.empty() || seq[0] != 0x30 || !header(0, hdr, len))
        return out;
    for (size_t pos = hdr; pos < hdr + len;) {
        size_t h = 0, l = 0;
        if (!header(pos, h, l))
            return {};
        out.emplace_back(seq.begin() + pos, seq.begin() + pos + h + l);
        pos += h + l;
    }
    return out;
}

inline Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

}  // namespace pktest
