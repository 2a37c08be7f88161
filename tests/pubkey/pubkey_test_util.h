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

// Bytes for DER built by hand: one TLV (short or one-octet long length)
// and the concatenation of parts.
using Bytes = std::vector<unsigned char>;

inline Bytes tlv(unsigned char tag, const Bytes& v)
{
    Bytes out{ tag };
    if (v.size() >= 0x80)
        out.push_back(0x81);
    out.push_back((unsigned char)v.size());
    out.insert(out.end(), v.begin(), v.end());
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
