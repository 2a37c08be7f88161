// The SSH key object against ssh-keygen and puttygen: their keys (RSA 1024 to
// 4096, DSA, ECDSA P-256/384/521; PEM and OpenSSH's own format, plain and
// encrypted; public lines and RFC 4716; PuTTY versions 2 and 3) load, the
// texts written here load in ssh-keygen and puttygen, and fingerprints agree
// with ssh-keygen -l -E md5. Then the text layouts, the reading order, key
// generation, the text files and the pass phrase.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../pubkey/pubkey_test_util.h"
#include "RecordingLog.h"
#include "pubkey/rsa_key.h"
#include "pubkey/VornMp.h"
#include "ssh/ClsSshKey.h"

using namespace pktest;

namespace {

// A ClsSshKey owned by the test.
struct Key {
    Key() : k(ClsSshKey::createNewCls()) {}
    ~Key() { k->deleteSelf(); }
    ClsSshKey* operator->() { return k; }
    ClsSshKey& operator*() { return *k; }
    std::string log()
    {
        XString t;
        k->get_LastErrorText(t);
        return t.getUtf8();
    }
    void setPassword(const std::string& pw)
    {
        XString x;
        x.setFromUtf8(pw.c_str());
        k->put_Password(x);
    }
    void setComment(const std::string& c)
    {
        XString x;
        x.setFromUtf8(c.c_str());
        k->put_Comment(x);
    }
    std::string comment()
    {
        XString x;
        k->get_Comment(x);
        return x.getUtf8();
    }
    // The SubjectPublicKeyInfo of the key held, as hex ("" when none).
    std::string spki()
    {
        _vnPublicKey copy;
        LogNull l;
        EXPECT_TRUE(k->toKey(copy, l));
        return spkiHex(copy);
    }
    ClsSshKey* k;
};

// A text argument made in place: xs("...") binds to an XString&.
struct xs {
    explicit xs(const std::string& s) { x.setFromUtf8(s.c_str()); }
    operator XString&() { return x; }
    XString x;
};

// One text result of a writer; "" (with a failed check) when it fails.
template <typename Fn>
std::string written(Key& key, Fn fn)
{
    XString out;
    bool ok = fn(out);
    EXPECT_TRUE(ok) << key.log();
    return ok ? out.getUtf8() : "";
}

// "type base64" of an OpenSSH public line, the comment dropped.
std::string keyPart(const std::string& line)
{
    size_t a = line.find(' ');
    size_t b = line.find_first_of(" \r\n", a + 1);
    return line.substr(0, b);
}

// The "aa:bb:..." of ssh-keygen -l -E md5.
std::string keygenMd5(const std::string& path)
{
    std::string out;
    if (!sh("ssh-keygen -l -E md5 -f '" + path + "'", &out))
        return "";
    size_t at = out.find("MD5:");
    return at == std::string::npos ? "" : out.substr(at + 4, 47);
}

struct KeygenCase {
    const char* type;
    const char* bits;
    const char* sshName;
};

const KeygenCase kKeygenKeys[] = {
    { "rsa", "1024", "ssh-rsa" },          { "rsa", "2048", "ssh-rsa" },
    { "rsa", "3072", "ssh-rsa" },          { "rsa", "4096", "ssh-rsa" },
    { "dsa", "1024", "ssh-dss" },          { "ecdsa", "256", "ecdsa-sha2-nistp256" },
    { "ecdsa", "384", "ecdsa-sha2-nistp384" }, { "ecdsa", "521", "ecdsa-sha2-nistp521" },
    { "ed25519", "256", "ssh-ed25519" },
};

std::string keygenName(const testing::TestParamInfo<KeygenCase>& i)
{
    return std::string(i.param.type) + i.param.bits;
}

// One ssh-keygen key per case, in OpenSSH's own format (the default) and
// as PEM, each also encrypted, with its public line.
class KeygenKeys : public testing::TestWithParam<KeygenCase> {
protected:
    void SetUp() override
    {
        if (!haveTool("ssh-keygen"))
            GTEST_SKIP() << "no ssh-keygen";
        m_own = m_s.path("own");
        m_pem = m_s.path("pem");
        std::string gen = std::string("ssh-keygen -q -t ") + GetParam().type + " -b " + GetParam().bits +
                          " -N '' -C 'key comment' -f '";
        ASSERT_TRUE(sh(gen + m_own + "'"));
        ASSERT_TRUE(sh("cp '" + m_own + "' '" + m_pem + "' && ssh-keygen -q -p -m PEM -P '' -N '' -f '" + m_pem +
                       "'"));
        ASSERT_TRUE(sh("cp '" + m_own + "' '" + m_s.path("own-enc") + "' && ssh-keygen -q -p -a 2 -P '' -N "
                       "'pass phrase' -f '" + m_s.path("own-enc") + "'"));
        ASSERT_TRUE(sh("cp '" + m_pem + "' '" + m_s.path("pem-enc") + "' && ssh-keygen -q -p -m PEM -P '' -N "
                       "'pass phrase' -f '" + m_s.path("pem-enc") + "'"));
        m_pub = readText(m_own + ".pub");
    }

    Scratch m_s;
    std::string m_own, m_pem, m_pub;
};

}  // namespace

TEST_P(KeygenKeys, PrivateKeysLoadPlainAndEncrypted)
{
    Key pub;
    ASSERT_TRUE(pub->FromOpenSshPublicKey(xs(m_pub))) << pub.log();
    const std::string want = pub.spki();
    ASSERT_FALSE(want.empty());
    for (const char* file : { "own", "pem", "own-enc", "pem-enc" }) {
        SCOPED_TRACE(file);
        const std::string text = readText(m_s.path(file));
        const bool encrypted = std::string(file).find("enc") != std::string::npos;
        Key k;
        k.setComment("before");
        if (encrypted)
            k.setPassword("pass phrase");
        ASSERT_TRUE(k->FromOpenSshPrivateKey(xs(text))) << k.log();
        EXPECT_TRUE(k->get_IsPrivateKey());
        EXPECT_EQ(k.spki(), want);
        EXPECT_EQ(k.comment(), "");  // a private key text clears the comment
        EXPECT_EQ(k->get_IsRsaKey(), std::string(GetParam().type) == "rsa");
        EXPECT_EQ(k->get_IsDsaKey(), std::string(GetParam().type) == "dsa");
        // FromPuttyPrivateKey passes PEM on to the same reader.
        Key viaPutty;
        if (encrypted)
            viaPutty.setPassword("pass phrase");
        ASSERT_TRUE(viaPutty->FromPuttyPrivateKey(xs(text))) << viaPutty.log();
        EXPECT_EQ(viaPutty.spki(), want);
        if (!encrypted)
            continue;
        Key wrong, none;
        wrong.setPassword("not it");
        EXPECT_FALSE(wrong->FromOpenSshPrivateKey(xs(text)));
        EXPECT_FALSE(wrong->hasPublicKeyLoaded());
        EXPECT_EQ(wrong.log().find("not it"), std::string::npos);
        EXPECT_FALSE(none->FromOpenSshPrivateKey(xs(text)));
        EXPECT_FALSE(none->hasPublicKeyLoaded());
    }
    // A short text is a file path.
    Key byPath;
    ASSERT_TRUE(byPath->FromOpenSshPrivateKey(xs(m_pem))) << byPath.log();
    EXPECT_EQ(byPath.spki(), want);
    EXPECT_NE(byPath.log().find("Perhaps a file path was passed.  Trying to load a file..."), std::string::npos);
}

TEST_P(KeygenKeys, PublicFormsAndFingerprint)
{
    Key k;
    ASSERT_TRUE(k->FromOpenSshPublicKey(xs(m_pub))) << k.log();
    EXPECT_FALSE(k->get_IsPrivateKey());
    EXPECT_EQ(k.comment(), "key");  // the line's third word only
    Key priv;
    ASSERT_TRUE(priv->FromOpenSshPrivateKey(xs(readText(m_pem))));
    EXPECT_EQ(k.spki(), priv.spki());

    // The fingerprint is ssh-keygen's, for the public and the private key.
    const std::string md5 = keygenMd5(m_own + ".pub");
    ASSERT_EQ(md5.size(), 47u);
    std::string fp = written(k, [&](XString& o) { return k->GenFingerprint(o); });
    EXPECT_EQ(fp, std::string(GetParam().sshName) + " " + GetParam().bits + " " + md5);
    EXPECT_EQ(written(priv, [&](XString& o) { return priv->GenFingerprint(o); }), fp);

    // RFC 4716 from ssh-keygen -e, whose Comment header becomes the comment.
    std::string rfc;
    ASSERT_TRUE(sh("ssh-keygen -e -f '" + m_own + ".pub'", &rfc));
    Key r;
    ASSERT_TRUE(r->FromRfc4716PublicKey(xs(rfc))) << r.log();
    EXPECT_EQ(r.spki(), priv.spki());
    EXPECT_NE(r.comment().find("converted by"), std::string::npos) << r.comment();

    // The one-line and RFC 4716 texts written here are ssh-keygen's key.
    k.setComment("written here");
    std::string line = written(k, [&](XString& o) { return k->ToOpenSshPublicKey(o); });
    EXPECT_EQ(keyPart(line), keyPart(m_pub));
    EXPECT_EQ(line.substr(line.size() - 13), " written here");
    writeText(m_s.path("w.pub"), line + "\n");
    EXPECT_EQ(keygenMd5(m_s.path("w.pub")), md5);
    std::string w4716 = written(k, [&](XString& o) { return k->ToRfc4716PublicKey(o); });
    writeText(m_s.path("w4716.pub"), w4716);
    std::string imported;
    ASSERT_TRUE(sh("ssh-keygen -i -f '" + m_s.path("w4716.pub") + "'", &imported));
    EXPECT_EQ(keyPart(imported), keyPart(m_pub));
}

TEST_P(KeygenKeys, WrittenPrivateKeysLoadInSshKeygenAndPuttygen)
{
    Key k;
    ASSERT_TRUE(k->FromOpenSshPrivateKey(xs(readText(m_own)))) << k.log();
    k.setComment("written here");
    k.setPassword("pass phrase");
    // The PEM forms, and OpenSSH's own format as ssh-keygen writes it:
    // ssh-keygen reads each back (the latter with its comment), and so does
    // this class, under the same pass phrase.
    for (bool v1 : { false, true }) {
        for (bool encrypt : { false, true }) {
            SCOPED_TRACE(std::string(v1 ? "openssh-key-v1 " : "pem ") + (encrypt ? "encrypted" : "plain"));
            std::string pem = written(k, [&](XString& o) {
                return v1 ? k->ToOpenSshKeyV1(encrypt, o) : k->ToOpenSshPrivateKey(encrypt, o);
            });
            if (v1) {
                EXPECT_EQ(pem.compare(0, 36, "-----BEGIN OPENSSH PRIVATE KEY-----\n"), 0) << pem;
            }
            else {
                EXPECT_EQ(pem.find("\r\n\r\n-----END"), std::string::npos);
                const std::string type = GetParam().type;
                EXPECT_EQ(pem.find("Proc-Type: 4,ENCRYPTED") != std::string::npos,
                          encrypt && (type == "rsa" || type == "dsa"));
            }
            const std::string p = m_s.path(std::string(v1 ? "v1" : "w") + (encrypt ? "-enc" : ""));
            writeText(p, pem);
            std::string out;
            ASSERT_TRUE(sh("chmod 600 '" + p + "' && ssh-keygen -y " + (encrypt ? "-P 'pass phrase' " : "-P '' ") +
                               "-f '" + p + "'",
                           &out));
            EXPECT_EQ(keyPart(out), keyPart(m_pub));
            if (v1) {
                EXPECT_NE(out.find("written here"), std::string::npos) << out;
            }
            if (v1 && encrypt) {
                EXPECT_FALSE(shQuiet("ssh-keygen -y -P 'other phrase' -f '" + p + "'"));
            }
            Key back;
            back.setPassword("pass phrase");
            ASSERT_TRUE(back->FromOpenSshPrivateKey(xs(pem))) << back.log();
            EXPECT_EQ(back.spki(), k.spki());
            EXPECT_TRUE(back->get_IsPrivateKey());
            XString type;
            back->get_KeyType(type);
            EXPECT_STREQ(type.getUtf8(), GetParam().sshName);
        }
    }
    if (!haveTool("puttygen"))
        return;
    writeText(m_s.path("pw"), "pass phrase\n");
    // Versions 2 and 3 (puttygen's own default: Argon2id, HMAC-SHA-256).
    for (int version : { 2, 3 }) {
        for (bool encrypt : { false, true }) {
            SCOPED_TRACE(std::string(encrypt ? "encrypted ppk " : "plain ppk ") + std::to_string(version));
            k->put_PuttyKeyVersion(version);
            std::string ppk = written(k, [&](XString& o) { return k->ToPuttyPrivateKey(encrypt, o); });
            EXPECT_EQ(ppk.compare(0, 22, "PuTTY-User-Key-File-" + std::to_string(version) + ":"), 0) << ppk;
            EXPECT_EQ(ppk.find("Key-Derivation: Argon2id\r\n") != std::string::npos, version == 3 && encrypt) << ppk;
            EXPECT_NE(ppk.find("Comment: written here\r\n"), std::string::npos);
            const std::string p = m_s.path(std::string(encrypt ? "w-enc" : "w") + std::to_string(version) + ".ppk");
            writeText(p, ppk);
            std::string out;
            ASSERT_TRUE(sh("puttygen '" + p + "' " + (encrypt ? "--old-passphrase '" + m_s.path("pw") + "' " : "") +
                               "-O public-openssh",
                           &out));
            EXPECT_EQ(keyPart(out), keyPart(m_pub));
            Key back;
            back.setPassword("pass phrase");
            ASSERT_TRUE(back->FromPuttyPrivateKey(xs(ppk))) << back.log();
            EXPECT_EQ(back.comment(), "written here");
            EXPECT_EQ(back.spki(), k.spki());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Keys, KeygenKeys, testing::ValuesIn(kKeygenKeys), keygenName);

// puttygen's files, versions 2 and 3, plain and encrypted, through every
// reader that takes PuTTY text.
TEST(SshKeyPutty, PuttygenFilesLoad)
{
    if (!haveTool("puttygen") || !haveTool("ssh-keygen"))
        GTEST_SKIP() << "no puttygen";
    Scratch s;
    ASSERT_TRUE(sh("ssh-keygen -q -t rsa -b 2048 -m PEM -N '' -f '" + s.path("k") + "'"));
    writeText(s.path("pw"), "pp\n");
    Key orig;
    ASSERT_TRUE(orig->FromOpenSshPrivateKey(xs(readText(s.path("k")))));
    struct File {
        const char* name;
        const char* params;
        bool encrypted;
    } files[] = { { "v2", "version=2", false },
                  { "v2e", "version=2", true },
                  { "v3", "version=3", false },
                  { "v3e", "version=3,kdf=argon2id,memory=1024,passes=2,parallelism=2", true } };
    for (const File& f : files) {
        SCOPED_TRACE(f.name);
        const std::string p = s.path(std::string(f.name) + ".ppk");
        ASSERT_TRUE(sh("puttygen '" + s.path("k") + "' -C 'putty comment' -O private --ppk-param " + f.params +
                       (f.encrypted ? " --new-passphrase '" + s.path("pw") + "'" : "") + " -o '" + p + "'"));
        const std::string text = readText(p);
        using Reader = bool (ClsSshKey::*)(XString&);
        for (Reader read : { &ClsSshKey::FromPuttyPrivateKey, &ClsSshKey::FromOpenSshPrivateKey,
                             &ClsSshKey::FromOpenSshPublicKey, &ClsSshKey::FromRfc4716PublicKey,
                             &ClsSshKey::FromXml }) {
            Key k;
            k.setPassword("pp");
            ASSERT_TRUE(((*k).*read)(xs(text))) << k.log();
            EXPECT_TRUE(k->get_IsPrivateKey());
            EXPECT_EQ(k.spki(), orig.spki());
            EXPECT_EQ(k.comment(), "putty comment");
        }
        if (!f.encrypted) {
            // The pass phrase is no part of a plain file's MAC.
            Key k;
            k.setPassword("anything");
            EXPECT_TRUE(k->FromPuttyPrivateKey(xs(text))) << k.log();
            continue;
        }
        Key wrong, none;
        wrong.setPassword("wrong");
        EXPECT_FALSE(wrong->FromPuttyPrivateKey(xs(text)));
        EXPECT_NE(wrong.log().find("Calculated MAC does not match Private-MAC"), std::string::npos);
        EXPECT_NE(wrong.log().find("Invalid password"), std::string::npos);
        EXPECT_FALSE(wrong->hasPublicKeyLoaded());
        EXPECT_FALSE(none->FromPuttyPrivateKey(xs(text)));
        EXPECT_NE(none.log().find("Need to specify a password for this encrypted private key file."),
                  std::string::npos);
    }
}

// Edits of a version 2 file: what the reader accepts, and what it refuses
// with which message.
TEST(SshKeyPutty, EditedFiles)
{
    Key rsa;
    ASSERT_TRUE(rsa->FromOpenSshPrivateKey(xs(readText(fixture("rsa1024.pem")))));
    rsa.setComment("c");
    rsa.setPassword("pw");
    const std::string plain = written(rsa, [&](XString& o) { return rsa->ToPuttyPrivateKey(false, o); });
    const std::string enc = written(rsa, [&](XString& o) { return rsa->ToPuttyPrivateKey(true, o); });
    auto replaced = [](std::string text, const std::string& from, const std::string& to) {
        size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos)
            text.replace(at, from.size(), to);
        return text;
    };
    auto macLine = [](const std::string& text) {
        size_t at = text.find("Private-MAC: ");
        return text.substr(at, text.find("\r\n", at) - at);
    };
    std::string pubLines = plain.substr(plain.find("Public-Lines: "), 16);
    // The MAC of an edited plain file, made again by python's hmac.
    Scratch s;
    auto withMac = [&](const std::string& text) {
        writeText(s.path("edited"), text);
        bool ok = false;
        std::string mac = vorntest::runPython(
            "import base64,hashlib,hmac,struct\n"
            "L=open(\"" + s.path("edited") + "\",\"rb\").read().split(b\"\\r\\n\")\n"
            "v=lambda i:L[i].split(b\": \",1)[1]\n"
            "n=int(v(3))\n"
            "pub=base64.b64decode(b\"\".join(L[4:4+n]))\n"
            "m=int(v(4+n))\n"
            "priv=base64.b64decode(b\"\".join(L[5+n:5+n+m]))\n"
            "s=lambda b:struct.pack(\">I\",len(b))+b\n"
            "k=hashlib.sha1(b\"putty-private-key-file-mac-key\").digest()\n"
            "print(hmac.new(k,s(v(0))+s(v(1))+s(v(2))+s(pub)+s(priv),hashlib.sha1).hexdigest())",
            &ok);
        EXPECT_TRUE(ok) << mac;
        return replaced(text, macLine(text), "Private-MAC: " + mac);
    };
    struct Case {
        const char* name;
        std::string text;
        bool loads;
        const char* error;
    } cases[] = {
        { "header names in any case, values trimmed",
          replaced(replaced(plain, "Public-Lines: ", "public-lines:   "), "Encryption: none", "ENCRYPTION:none"),
          true, nullptr },
        { "a MAC longer than 40 digits is compared by its first 40",
          replaced(plain, macLine(plain), macLine(plain) + "ffff"), true, nullptr },
        { "line 1 says ssh-dss over an RSA key",
          withMac(replaced(plain, "File-2: ssh-rsa", "File-2: ssh-dss")), false, "Unexpected DSA key type." },
        { "no version line", replaced(plain, "PuTTY-User-Key-File-2", "PuTTY-User-Key-File-9"), false,
          "Expecting PuTTY-User-Key-File-2 or -3" },
        { "a changed comment breaks the MAC", replaced(plain, "Comment: c", "Comment: d"), false,
          "Calculated MAC does not match Private-MAC" },
        { "more public lines announced than there are", replaced(plain, pubLines, "Public-Lines: 99"), false,
          "Invalid Putty Private Key (5)" },
        { "file cut short", plain.substr(0, plain.find("Private-Lines")), false, "Expecting Private-Lines" },
        { "an unknown cipher", replaced(enc, "aes256-cbc", "aes256-cbd"), false, "Unsupported PuTTY encryption" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Key k;
        k.setPassword("pw");
        EXPECT_EQ(k->FromPuttyPrivateKey(xs(c.text)), c.loads) << k.log();
        if (c.loads) {
            EXPECT_EQ(k.spki(), rsa.spki());
        }
        if (c.error) {
            EXPECT_NE(k.log().find(c.error), std::string::npos) << k.log();
        }
    }
}

// The writer's refusals, and the comment made up for an empty one.
TEST(SshKeyPutty, WriterRefusalsAndDatedComment)
{
    Key rsa, pub;
    ASSERT_TRUE(rsa->FromOpenSshPrivateKey(xs(readText(fixture("rsa1024.pem")))));
    XString out;
    EXPECT_FALSE(rsa->ToPuttyPrivateKey(true, out));
    EXPECT_NE(rsa.log().find("A password is required for encryption."), std::string::npos);
    std::string line = written(rsa, [&](XString& o) { return rsa->ToOpenSshPublicKey(o); });
    ASSERT_TRUE(pub->FromOpenSshPublicKey(xs(line)));
    EXPECT_FALSE(pub->ToPuttyPrivateKey(false, out));
    EXPECT_NE(pub.log().find("Must be a private key."), std::string::npos);

    std::string ppk = written(rsa, [&](XString& o) { return rsa->ToPuttyPrivateKey(false, o); });
    bool ok = false;
    std::string today = vorntest::runCommand("date -u +%Y%m%d", &ok);
    ASSERT_TRUE(ok);
    today = today.substr(0, 8);
    EXPECT_NE(ppk.find("\r\nComment: rsa-key-" + today + "\r\n"), std::string::npos) << ppk;
    EXPECT_EQ(rsa.comment(), "");
    Key back;
    ASSERT_TRUE(back->FromPuttyPrivateKey(xs(ppk))) << back.log();
    EXPECT_EQ(back.comment(), "rsa-key-" + today);
}

// The layouts of the writers and the reading order of the readers.
TEST(SshKeyText, LayoutsAndReadingOrder)
{
    Key rsa;
    ASSERT_TRUE(rsa->FromOpenSshPrivateKey(xs(readText(fixture("rsa1024.pem")))));
    std::string line = written(rsa, [&](XString& o) { return rsa->ToOpenSshPublicKey(o); });
    EXPECT_EQ(line.compare(0, 12, "ssh-rsa AAAA"), 0);
    EXPECT_EQ(line.back(), ' ');  // an empty comment leaves the blank
    EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos);
    std::string rfc = written(rsa, [&](XString& o) { return rsa->ToRfc4716PublicKey(o); });
    EXPECT_EQ(rfc.compare(0, 46, "---- BEGIN SSH2 PUBLIC KEY ----\r\nComment: \"\"\r\n"), 0) << rfc;
    EXPECT_EQ(rfc.substr(rfc.size() - 33), "\r\n---- END SSH2 PUBLIC KEY ----\r\n");

    // A two-word comment is written whole but read back as its first word.
    rsa.setComment("two words");
    line = written(rsa, [&](XString& o) { return rsa->ToOpenSshPublicKey(o); });
    EXPECT_EQ(line.substr(line.size() - 10), " two words");
    Key pub;
    pub.setComment("old");
    ASSERT_TRUE(pub->FromOpenSshPublicKey(xs(line)));
    EXPECT_EQ(pub.comment(), "two");
    EXPECT_FALSE(pub->get_IsPrivateKey());

    // RFC 4716 text without a Comment header keeps the comment.
    std::string noHeader = written(rsa, [&](XString& o) { return rsa->ToRfc4716PublicKey(o); });
    noHeader.erase(noHeader.find("Comment:"), noHeader.find("\r\n", noHeader.find("Comment:")) + 2 -
                                                  noHeader.find("Comment:"));
    ASSERT_TRUE(pub->FromRfc4716PublicKey(xs(noHeader))) << pub.log();
    EXPECT_EQ(pub.comment(), "two");
    ASSERT_TRUE(pub->FromRfc4716PublicKey(xs(rfc)));
    EXPECT_EQ(pub.comment(), "");
    EXPECT_EQ(pub.spki(), rsa.spki());

    // A public key refused by the private-key writer and reader.
    XString out;
    out.setFromUtf8("stale");
    EXPECT_FALSE(pub->ToOpenSshPrivateKey(false, out));
    EXPECT_STREQ(out.getUtf8(), "");
    EXPECT_NE(pub.log().find("This is a public key.  A private key is required."), std::string::npos);
    Key k;
    _vnPublicKey holder;
    LogNull l;
    ASSERT_TRUE(rsa->toKey(holder, l));
    StringBuffer pubPem;
    ASSERT_TRUE(holder.toPublicKeyPem(false, pubPem, l));
    EXPECT_FALSE(k->FromOpenSshPrivateKey(xs(pubPem.getString())));
    EXPECT_NE(k.log().find("This is actually a public key and not a private key."), std::string::npos) << k.log();
    EXPECT_FALSE(k->FromOpenSshPrivateKey(xs("no/such/key/file")));
    EXPECT_NE(k.log().find("Failed to load file."), std::string::npos);

    // An encrypted PEM with no pass phrase set: the empty one, both ways.
    std::string enc = written(rsa, [&](XString& o) { return rsa->ToOpenSshPrivateKey(true, o); });
    EXPECT_NE(enc.find("DEK-Info: DES-EDE3-CBC,"), std::string::npos);
    Key back;
    ASSERT_TRUE(back->FromOpenSshPrivateKey(xs(enc))) << back.log();
    EXPECT_EQ(back.spki(), rsa.spki());

    // The XML forms, private and public, load through FromXml.
    std::string xml = written(rsa, [&](XString& o) { return rsa->ToXml(o); });
    EXPECT_NE(xml.find("<RSAKeyValue>"), std::string::npos);
    Key fromXml;
    ASSERT_TRUE(fromXml->FromXml(xs(xml)));
    EXPECT_TRUE(fromXml->get_IsPrivateKey());
    std::string pubXml = written(pub, [&](XString& o) { return pub->ToXml(o); });
    ASSERT_TRUE(fromXml->FromXml(xs(pubXml)));
    EXPECT_FALSE(fromXml->get_IsPrivateKey());
    EXPECT_EQ(fromXml.spki(), rsa.spki());
    // FromXml also takes the one-line and PEM forms.
    ASSERT_TRUE(fromXml->FromXml(xs(line)));
    EXPECT_EQ(fromXml.spki(), rsa.spki());
}

// An ECDSA key is written under its own SSH name and PEM label, never those
// of RSA or DSA.
TEST(SshKeyText, EcdsaKeysKeepTheirOwnName)
{
    if (!haveTool("ssh-keygen"))
        GTEST_SKIP() << "no ssh-keygen";
    Scratch s;
    ASSERT_TRUE(sh("ssh-keygen -q -t ecdsa -b 384 -N '' -f '" + s.path("e") + "'"));
    Key k;
    ASSERT_TRUE(k->FromOpenSshPrivateKey(xs(readText(s.path("e")))));
    std::string line = written(k, [&](XString& o) { return k->ToOpenSshPublicKey(o); });
    EXPECT_EQ(line.compare(0, 20, "ecdsa-sha2-nistp384 "), 0) << line;
    std::string pem = written(k, [&](XString& o) { return k->ToOpenSshPrivateKey(false, o); });
    EXPECT_EQ(pem.compare(0, 31, "-----BEGIN EC PRIVATE KEY-----\r"), 0) << pem;
}

// A base64 body that fills its last line exactly is followed straight by
// the END line: an ssh-keygen RSA key of 2120 bits has a blob of 288 bytes,
// six full lines.
TEST(SshKeyText, FullLastLineHasNoEmptyLineAfterIt)
{
    if (!haveTool("ssh-keygen"))
        GTEST_SKIP() << "no ssh-keygen";
    Scratch s;
    ASSERT_TRUE(sh("ssh-keygen -q -t rsa -b 2120 -N '' -f '" + s.path("k") + "'"));
    Key k;
    ASSERT_TRUE(k->FromOpenSshPublicKey(xs(readText(s.path("k.pub")))));
    std::string rfc = written(k, [&](XString& o) { return k->ToRfc4716PublicKey(o); });
    size_t body = rfc.find("\"\r\n") + 3;
    EXPECT_EQ(rfc.size() - body, 6 * 66 + 31u) << rfc;
    EXPECT_EQ(rfc.find("\r\n\r\n"), std::string::npos) << rfc;
    writeText(s.path("w.pub"), rfc);
    std::string imported;
    ASSERT_TRUE(sh("ssh-keygen -i -f '" + s.path("w.pub") + "'", &imported));
    EXPECT_EQ(keyPart(imported), keyPart(readText(s.path("k.pub"))));
}

TEST(SshKeyGenerate, RsaAndDsaKeysLoadInSshKeygen)
{
    if (!haveTool("ssh-keygen"))
        GTEST_SKIP() << "no ssh-keygen";
    Scratch s;
    struct Case {
        const char* name;
        char kind;  // r RSA, d DSA, e ECDSA
        int bits;
        const char* fpPrefix;
        const char* keyType;
    } cases[] = { { "rsa2048", 'r', 2048, "ssh-rsa 2048 ", "ssh-rsa" },
                  { "dsa1024", 'd', 1024, "ssh-dss 1024 ", "ssh-dss" },
                  { "ecdsa256", 'e', 256, "ecdsa-sha2-nistp256 256 ", "ecdsa-sha2-nistp256" },
                  { "ecdsa384", 'e', 384, "ecdsa-sha2-nistp384 384 ", "ecdsa-sha2-nistp384" },
                  { "ecdsa521", 'e', 521, "ecdsa-sha2-nistp521 521 ", "ecdsa-sha2-nistp521" },
                  { "ed25519", 'x', 256, "ssh-ed25519 256 ", "ssh-ed25519" } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool rsa = c.kind == 'r';
        Key k;
        k.setComment("made here");
        ASSERT_TRUE(rsa ? k->GenerateRsaKey(c.bits, 3)
                        : c.kind == 'd' ? k->GenerateDsaKey(c.bits)
                        : c.kind == 'e' ? k->GenerateEcdsaKey(c.bits)
                                        : k->GenerateEd25519Key())
            << k.log();
        XString type;
        k->get_KeyType(type);
        EXPECT_STREQ(type.getUtf8(), c.keyType);
        EXPECT_TRUE(k->get_IsPrivateKey());
        EXPECT_EQ(k.comment(), "made here");
        if (rsa) {
            // The exponent argument is only logged: e is 65537.
            _vnPublicKey copy;
            LogNull l;
            ASSERT_TRUE(k->toKey(copy, l));
            ASSERT_NE(copy.getRsaKey_careful(), nullptr);
            EXPECT_EQ(mp_cmp_d(copy.getRsaKey_careful()->e, 65537), MP_EQ);
            EXPECT_EQ(copy.getBitLength(), 2048);
        }
        std::string fp = written(k, [&](XString& o) { return k->GenFingerprint(o); });
        EXPECT_EQ(fp.size(), std::string(c.fpPrefix).size() + 47) << fp;
        EXPECT_EQ(fp.compare(0, std::strlen(c.fpPrefix), c.fpPrefix), 0) << fp;
        const std::string p = s.path(c.name);
        writeText(p, written(k, [&](XString& o) { return k->ToOpenSshPrivateKey(false, o); }));
        std::string out;
        ASSERT_TRUE(sh("chmod 600 '" + p + "' && ssh-keygen -y -f '" + p + "' > '" + p + ".pub'", &out));
        EXPECT_EQ(fp.substr(fp.size() - 47), keygenMd5(p + ".pub"));
        EXPECT_EQ(keyPart(readText(p + ".pub")),
                  keyPart(written(k, [&](XString& o) { return k->ToOpenSshPublicKey(o); })));
    }
    // Sizes the generators refuse leave no key behind.
    Key k;
    ASSERT_TRUE(k->GenerateDsaKey(1024));
    EXPECT_FALSE(k->GenerateRsaKey(256, 65537));
    EXPECT_NE(k.log().find("invalid modulus size"), std::string::npos);
    EXPECT_FALSE(k->hasPublicKeyLoaded());
    EXPECT_FALSE(k->get_IsRsaKey());
    XString out;
    EXPECT_FALSE(k->ToOpenSshPublicKey(out));
    EXPECT_FALSE(k->GenerateDsaKey(8192));
    EXPECT_NE(k.log().find("Invalid group size / modulus size"), std::string::npos);
    EXPECT_FALSE(k->get_IsDsaKey());
    EXPECT_FALSE(k->GenFingerprint(out));
    XString none;
    k->get_KeyType(none);
    EXPECT_STREQ(none.getUtf8(), "");
    ASSERT_TRUE(k->GenerateEcdsaKey(256));
    EXPECT_FALSE(k->GenerateEcdsaKey(255));
    EXPECT_NE(k.log().find("ECDSA keys are 256, 384 or 521 bits"), std::string::npos);
    EXPECT_TRUE(k->hasPublicKeyLoaded()) << "a refused size leaves the key as it was";
}

// toKey copies the key out deeply; an empty object gives an empty holder
// and true.
TEST(SshKeyObject, ToKeyAndClear)
{
    Key k;
    _vnPublicKey out;
    LogNull l;
    out.initNewKey(_vnPublicKey::kRsa);
    EXPECT_TRUE(k->toKey(out, l));
    EXPECT_TRUE(out.isEmpty());
    EXPECT_FALSE(k->hasPublicKeyLoaded());
    ASSERT_TRUE(k->FromOpenSshPrivateKey(xs(readText(fixture("dsa1024.pem")))));
    EXPECT_TRUE(k->hasPublicKeyLoaded());
    ASSERT_TRUE(k->toKey(out, l));
    EXPECT_TRUE(out.isDsa());
    EXPECT_TRUE(out.isPrivateKey());
    k.setComment("c");
    k.setPassword("p");
    k->clearSshKey();
    EXPECT_FALSE(k->hasPublicKeyLoaded());
    EXPECT_EQ(k.comment(), "");
    EXPECT_TRUE(out.isDsa());  // the copy is the caller's own
    XString pw;
    k->get_Password(pw);
    EXPECT_STREQ(pw.getUtf8(), "p");  // the pass phrase stays
}

// The pass phrase is held, read back, and never logged, even verbosely.
TEST(SshKeyObject, PasswordNeverInTheLog)
{
    Key k;
    XString pw;
    k->get_Password(pw);
    EXPECT_STREQ(pw.getUtf8(), "");
    k->put_VerboseLogging(true);
    const std::string secret = "Secret-Pass-Phrase-42";
    k.setPassword(secret);
    k->get_Password(pw);
    EXPECT_EQ(pw.getUtf8(), secret);
    ASSERT_TRUE(k->FromOpenSshPrivateKey(xs(readText(fixture("rsa1024.pem")))));
    std::string ppk = written(k, [&](XString& o) { return k->ToPuttyPrivateKey(true, o); });
    EXPECT_EQ(k.log().find(secret), std::string::npos);
    std::string pem = written(k, [&](XString& o) { return k->ToOpenSshPrivateKey(true, o); });
    EXPECT_EQ(k.log().find(secret), std::string::npos);
    for (const std::string& text : { ppk, pem }) {
        Key r;
        r->put_VerboseLogging(true);
        r.setPassword(secret + "x");
        EXPECT_FALSE(r->FromOpenSshPrivateKey(xs(text)));
        EXPECT_EQ(r.log().find(secret), std::string::npos);
        r.setPassword(secret);
        EXPECT_TRUE(r->FromOpenSshPrivateKey(xs(text))) << r.log();
        EXPECT_EQ(r.log().find(secret), std::string::npos);
    }
    // An empty pass phrase removes it.
    k.setPassword("");
    k->get_Password(pw);
    EXPECT_STREQ(pw.getUtf8(), "");
}

TEST(SshKeyObject, TextFiles)
{
    Scratch s;
    Key k;
    // UTF-16 with a byte-order mark, and UTF-8 with one: both come back as text.
    const std::string utf16 = std::string("\xff\xfe", 2) + std::string("s\0s\0h\0-\0r\0s\0a\0", 14);
    writeText(s.path("u16"), utf16);
    writeText(s.path("u8"), "\xef\xbb\xbfssh-rsa");
    for (const char* name : { "u16", "u8" }) {
        XString out;
        ASSERT_TRUE(k->LoadText(xs(s.path(name)), out)) << k.log();
        EXPECT_STREQ(out.getUtf8(), "ssh-rsa") << name;
    }
    XString out;
    out.setFromUtf8("kept");
    EXPECT_FALSE(k->LoadText(xs(s.path("missing")), out));
    EXPECT_STREQ(out.getUtf8(), "kept");

    ASSERT_TRUE(k->FromOpenSshPrivateKey(xs(readText(fixture("rsa1024.pem")))));
    std::string pem = written(k, [&](XString& o) { return k->ToOpenSshPrivateKey(false, o); });
    writeText(s.path("key"), "something longer that will be replaced entirely ....................\n" + pem);
    ASSERT_TRUE(k->SaveText(xs(pem), xs(s.path("key"))));
    EXPECT_EQ(readText(s.path("key")), pem);
    ASSERT_TRUE(k->LoadText(xs(s.path("key")), out));
    Key back;
    ASSERT_TRUE(back->FromOpenSshPrivateKey(out));
    EXPECT_EQ(back.spki(), k.spki());
    EXPECT_FALSE(k->SaveText(xs(pem), xs(s.path("no/such/dir/key"))));
}
