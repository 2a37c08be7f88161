// Keys, IVs, pass phrases and HMAC keys never reach the log: every method
// that handles them runs with VerboseLogging and a debug log file, and the
// renderings are searched for the secrets in hex, base64 and raw form.
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <sstream>
#include <string>

#include "Crypt2Fixture.h"

using namespace crypt2test;
using vorntest::toHex;

namespace {

// Converts through unsigned char because std::toupper has undefined behaviour for negative char
// values other than EOF.
std::string upper(std::string s)
{
    for (char& ch : s) ch = (char)std::toupper((unsigned char)ch);
    return s;
}

// Encodes through the class's own encodeNamed, so the searched form is spelled the way the library
// would spell it. The LogNull argument keeps this helper's work out of the logs under test.
std::string base64(const Bytes& b)
{
    DataBuffer db;
    db.append(b.data(), (unsigned)b.size());
    XString out;
    LogNull quiet;
    ClsCrypt2::encodeNamed("base64", db, out, quiet);
    return out.getUtf8();
}

// One secret with the renderings to search for. The label is what a failure message shows, so the
// secret itself stays out of it. No form may be empty, since find("") succeeds at position 0 in
// every log.
struct Secret {
    std::string label;
    std::vector<std::string> forms;
};

Secret bytesSecret(const std::string& label, const Bytes& b)
{
    std::string raw(b.begin(), b.end());
    // A 16-byte IV encodes to 24 characters, of which the first 20 are searched. Values of 8
    // characters or fewer stay whole: cutting 4 from a 4-character encoding would leave an empty
    // form that matches everything.
    std::string b64 = base64(b);
    // Base64 of a prefix too, in case only part of the value is written.
    return {label, {toHex(b), upper(toHex(b)), b64.substr(0, b64.size() > 8 ? b64.size() - 4 : b64.size()), raw}};
}

// Reads whatever the last-error properties hold at that moment, so call it straight after the
// method being checked and before another call on the same object. EXPECT lets the remaining forms
// and later steps run after a hit.
void expectNoSecrets(ClsCrypt2& c, const std::vector<Secret>& secrets, const std::string& after)
{
    XString text, xml, html;
    c.get_LastErrorText(text);
    c.get_LastErrorXml(xml);
    c.get_LastErrorHtml(html);
    for (const std::string& log : {std::string(text.getUtf8()), std::string(xml.getUtf8()), std::string(html.getUtf8())})
        for (const Secret& s : secrets)
            for (const std::string& f : s.forms)
                EXPECT_EQ(log.find(f), std::string::npos) << s.label << " in the log after " << after;
}

}  // namespace

TEST(Crypt2Secrets, NeverLogged)
{
    std::string dir = vorntest::makeTempDir("crypt2secret");
    const Bytes key = vorntest::fromHex("a73c5e91d20f4b88c6e17a3390fd2b5ce4187f06b9d35a21c07e8f4496b3d2e1");
    const Bytes iv = vorntest::fromHex("5be10d7a93c4f6281eab37d94c0658f2");
    const Bytes hmacKey = vorntest::fromHex("e28983d4f28fc534e5b3fb3bf57b712dab44");
    const std::string passPhrase = "Zq8!vorn-pass-phrase-xK2";
    const std::string pbesPassword = "Pb3s#secret-Wy7";
    // The byte secrets get four forms each through bytesSecret, while the two text secrets are
    // searched for only as they are typed.
    std::vector<Secret> secrets = {bytesSecret("key", key), bytesSecret("iv", iv), bytesSecret("hmac key", hmacKey),
                                   {"pass phrase", {passPhrase}}, {"pbes password", {pbesPassword}}};

    Crypt c;
    // Verbose logging and the debug file are switched on before the first secret is handed over,
    // so the key and IV setters are covered as well.
    c->put_VerboseLogging(true);
    X logPath(dir + "/debug.log");
    c->put_DebugLogFilePath(logPath);
    X hex("hex"), b64("base64"), utf8("utf-8");
    c->put_Charset(utf8);
    c->put_EncodingMode(b64);

    X keyText(toHex(key)), ivText(toHex(iv));
    // ASSERT matters here: with a rejected key the searches further down would pass without the
    // key ever having been in use.
    ASSERT_TRUE(c->SetEncodedKey(keyText, hex));
    expectNoSecrets(*c, secrets, "SetEncodedKey");
    ASSERT_TRUE(c->SetEncodedIV(ivText, hex));
    expectNoSecrets(*c, secrets, "SetEncodedIV");
    X got;
    // The getter's result holds the key by design. Only the log is searched, not the returned
    // text.
    c->GetEncodedKey(hex, got);
    expectNoSecrets(*c, secrets, "GetEncodedKey");
    c->GetEncodedIV(hex, got);
    expectNoSecrets(*c, secrets, "GetEncodedIV");

    for (const char* alg : {"aes", "twofish", "3des", "arc4", "rc2", "blowfish2"}) {
        X a(alg);
        c->put_CryptAlgorithm(a);
        // The std::string makes this compare characters. Two const char* values would be compared
        // by address.
        c->put_KeyLength(alg == std::string("3des") ? 192 : 256);
        X plain("some plain text of the message"), enc, back;
        ASSERT_TRUE(c->EncryptStringENC(plain, enc)) << alg;
        expectNoSecrets(*c, secrets, std::string("EncryptStringENC ") + alg);
        ASSERT_TRUE(c->DecryptStringENC(enc, back)) << alg;
        expectNoSecrets(*c, secrets, std::string("DecryptStringENC ") + alg);
        // First without last opens a message, and last without first closes it. With AES's 16-byte
        // blocks, 40 bytes leave 8 over, so state has to carry into the second call, which
        // completes 80 bytes.
        c->put_FirstChunk(true);
        c->put_LastChunk(false);
        D piece(Bytes(40, 'p')), out;
        c->EncryptBytes(piece, out);
        c->put_FirstChunk(false);
        c->put_LastChunk(true);
        c->EncryptBytes(piece, out);
        expectNoSecrets(*c, secrets, std::string("chunks ") + alg);
        // LastChunk is already true, so this makes both flags true again and the next algorithm's
        // EncryptStringENC handles a whole message.
        c->put_FirstChunk(true);
    }
    X aes("aes");
    c->put_CryptAlgorithm(aes);
    // 48 bytes are three whole AES blocks, so the length alone is no ground for refusal. The
    // return value is not checked because only the log matters here.
    D junk(vorntest::randomBytes(48, 1)), out;
    c->DecryptBytes(junk, out);
    expectNoSecrets(*c, secrets, "a failed decryption");

    {
        // The inner scope closes the stream, which flushes the content to disk before
        // VnEncryptFile opens the file.
        std::ofstream f(dir + "/in");
        f << "file content";
    }
    X in(dir + "/in"), encFile(dir + "/enc"), backFile(dir + "/back");
    ASSERT_TRUE(c->VnEncryptFile(in, encFile, nullptr));
    expectNoSecrets(*c, secrets, "VnEncryptFile");
    ASSERT_TRUE(c->VnDecryptFile(encFile, backFile, nullptr));
    expectNoSecrets(*c, secrets, "VnDecryptFile");

    X pass(passPhrase);
    // From here on the keys come from the pass phrase. The secrets list holds the phrase and not
    // the derived keys, so these checks look for the phrase.
    c->SetSecretKeyViaPassword(pass);
    expectNoSecrets(*c, secrets, "SetSecretKeyViaPassword");
    c->GenEncodedSecretKey(pass, hex, got);
    expectNoSecrets(*c, secrets, "GenEncodedSecretKey");
    D derived;
    c->GenerateSecretKey(pass, derived);
    expectNoSecrets(*c, secrets, "GenerateSecretKey");
    X sha256("sha256"), salt("0102030405060708");
    c->Pbkdf2(pass, utf8, sha256, salt, 10, 256, hex, got);
    expectNoSecrets(*c, secrets, "Pbkdf2");
    c->Pbkdf1(pass, utf8, sha256, salt, 10, 128, hex, got);
    expectNoSecrets(*c, secrets, "Pbkdf1");

    X hmacText(toHex(hmacKey)), msg("message"), mac;
    c->SetHmacKeyEncoded(hmacText, hex);
    expectNoSecrets(*c, secrets, "SetHmacKeyEncoded");
    c->HmacStringENC(msg, mac);
    expectNoSecrets(*c, secrets, "HmacStringENC");

    X pbes2("pbes2"), pw(pbesPassword), plain("pbes plain"), enc, back;
    c->put_CryptAlgorithm(pbes2);
    c->put_PbesPassword(pw);
    X pbesAlg("aes");
    // The password, inner algorithm, key length and salt must all be in place before the
    // encryption below, which works from them instead of the key set earlier.
    c->put_PbesAlgorithm(pbesAlg);
    c->put_KeyLength(128);
    D s8(Bytes(8, 3));
    c->put_Salt(s8);
    ASSERT_TRUE(c->EncryptStringENC(plain, enc));
    expectNoSecrets(*c, secrets, "pbes2 EncryptStringENC");
    ASSERT_TRUE(c->DecryptStringENC(enc, back));
    EXPECT_EQ(back.str(), "pbes plain");
    expectNoSecrets(*c, secrets, "pbes2 DecryptStringENC");

    // Reusing the pass phrase as the MySQL key means its entry in the list already covers this
    // call.
    X mysqlKey(passPhrase), mysqlOut;
    c->MySqlAesEncrypt(plain, mysqlKey, mysqlOut);
    expectNoSecrets(*c, secrets, "MySqlAesEncrypt");

    // The debug log file got every entry as it was written.
    std::ifstream f(dir + "/debug.log", std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    std::string file = ss.str();
    // Guards the searches below: a missing or empty debug log would contain no secrets either and
    // would pass them all.
    EXPECT_NE(file.find("SetEncodedKey"), std::string::npos);
    for (const Secret& s : secrets)
        for (const std::string& form : s.forms) EXPECT_EQ(file.find(form), std::string::npos) << s.label;
    vorntest::removeTree(dir);
}
