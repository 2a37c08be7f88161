// The SSH key object: its properties, the text forms it reads and writes,
// key generation and the fingerprint. PuTTY files are in ClsSshKeyPutty.cpp.
#include "ssh/ClsSshKey.h"

#include <new>

#include "core/DataBuffer.h"
#include "core/Psdk.h"
#include "core/StringBuffer.h"
#include "core/VornCritSec.h"
#include "encoding/ContentCoding.h"
#include "encoding/vnCharset.h"
#include "frame/LogBase.h"
#include "pubkey/Dsa.h"
#include "pubkey/Rsa2.h"
#include "pubkey/dsa_key.h"
#include "pubkey/rsa_key.h"
#include "pubkey/vnCurveKey.h"
#include "pubkey/vnEccKey.h"
#include "ssh/OpensshKey.h"
#include "ssh/SshKexMethods.h"
#include "ssh/SshMessage.h"

ClsSshKey::ClsSshKey()
{
    m_classCode = kClsCodeSshKey;
}

ClsSshKey::~ClsSshKey()
{
    CritSecExitor lock(this);
    clearSshKey();
    m_password.secureClear();
    m_passwordKey.secureClear();
}

ClsSshKey* ClsSshKey::createNewCls()
{
    return new (std::nothrow) ClsSshKey();
}

void ClsSshKey::clearSshKey()
{
    if (!isValidCls())
        return;
    CritSecExitor lock(this);
    m_comment.secureClear();
    m_key.clearPublicKey();
}

// ---- properties ----

void ClsSshKey::get_Comment(XString& out)
{
    CritSecExitor lock(this);
    out.copyFromX(m_comment);
}

void ClsSshKey::put_Comment(XString& comment)
{
    CritSecExitor lock(this);
    m_comment.copyFromX(comment);
}

void ClsSshKey::get_Password(XString& out)
{
    CritSecExitor lock(this);
    LogNull log;
    password(out, log);
}

void ClsSshKey::put_Password(XString& password)
{
    CritSecExitor lock(this);
    password.secure = true;
    LogNull log;
    m_password.setSecString(m_passwordKey, password.getUtf8(), log);
}

bool ClsSshKey::get_IsPrivateKey()
{
    CritSecExitor lock(this);
    return m_key.isPrivateKey();
}

bool ClsSshKey::get_IsRsaKey()
{
    CritSecExitor lock(this);
    return m_key.isRsa();
}

bool ClsSshKey::get_IsDsaKey()
{
    CritSecExitor lock(this);
    return m_key.isDsa();
}

void ClsSshKey::get_KeyType(XString& out)
{
    CritSecExitor lock(this);
    out.clear();
    DataBuffer blob;
    StringBuffer name;
    LogNull quiet;
    if (m_key.getKeyType() != _vnPublicKey::kEmpty && publicBlob(blob, name, quiet))
        out.setFromUtf8(name.getString());
}

void ClsSshKey::password(XString& out, LogBase& log)
{
    out.secureClear();
    out.secure = true;
    if (!m_password.isEmpty())
        m_password.getSecStringX(m_passwordKey, out, log);
}

// ---- for other objects ----

bool ClsSshKey::hasPublicKeyLoaded()
{
    CritSecExitor lock(this);
    return m_key.getKeyType() != _vnPublicKey::kEmpty;
}

bool ClsSshKey::toKey(_vnPublicKey& out, LogBase& log)
{
    CritSecExitor lock(this);
    return out.copyFromPubKey(m_key, log);
}

bool ClsSshKey::toPrivateKey(_vnPublicKey& out, LogBase& log)
{
    if (!toKey(out, log))
        return false;
    if (out.isPrivateKey())
        return true;
    log.LogError(out.isEmpty() ? "The SSH key object did not contain a loaded private key."
                               : "Requires a private key, not a public key.");
    return false;
}

// ---- the fingerprint and the public forms ----

bool ClsSshKey::publicBlob(DataBuffer& blob, StringBuffer& name, LogBase& log)
{
    blob.clear();
    name.clear();
    if (!SshMessage::keyToPublicKeyBlob(m_key, blob, log))
        return false;
    // The blob names its own key type, so an ECDSA key is never written
    // under a name of RSA or DSA.
    unsigned off = 0;
    return SshMessage::parseString(blob, off, name) && name.getSize() > 0;
}

bool ClsSshKey::GenFingerprint(XString& out)
{
    return runMethod("GenFingerprint", [&](LogBase& log) {
        out.clear();
        StringBuffer fp;
        if (!m_key.calc_fingerprint(fp, log))
            return false;
        return out.setFromUtf8(fp.getString());
    });
}

bool ClsSshKey::ToOpenSshPublicKey(XString& out)
{
    return runMethod("ToOpenSshPublicKey", [&](LogBase& log) {
        out.clear();
        DataBuffer blob;
        StringBuffer line;
        if (!publicBlob(blob, line, log))
            return false;
        line.append(" ");
        blob.encodeDB("base64", line);
        // The blank is written also before an empty comment.
        line.append(" ");
        line.append(m_comment.getUtf8());
        return out.setFromUtf8(line.getString());
    });
}

namespace {

// base64 in lines of 64 characters, each ended by CR LF. A last line that
// is exactly full gets no empty line after it: the END line follows at
// once, as other readers expect.
void appendBase64Lines(const DataBuffer& data, StringBuffer& out)
{
    ContentCoding coder;
    coder.setLineLength(64);
    StringBuffer b64;
    coder.encodeBase64(data.getData2(), data.getSize(), b64);
    b64.trimTrailingCRLFs();
    out.append(b64);
    out.append("\r\n");
    b64.secureClear();
}

}  // namespace

bool ClsSshKey::ToRfc4716PublicKey(XString& out)
{
    return runMethod("ToRfc4716PublicKey", [&](LogBase& log) {
        out.clear();
        DataBuffer blob;
        StringBuffer name;
        if (!publicBlob(blob, name, log))
            return false;
        StringBuffer text("---- BEGIN SSH2 PUBLIC KEY ----\r\nComment: \"");
        text.append(m_comment.getUtf8());
        text.append("\"\r\n");
        appendBase64Lines(blob, text);
        text.append("---- END SSH2 PUBLIC KEY ----\r\n");
        return out.setFromUtf8(text.getString());
    });
}

bool ClsSshKey::ToXml(XString& out)
{
    return runMethod("ToXml", [&](LogBase& log) {
        out.secureClear();
        out.secure = true;
        StringBuffer xml;
        bool ok = m_key.toXml(xml, log) && out.setFromUtf8(xml.getString());
        xml.secureClear();
        return ok;
    });
}

// ---- the traditional PEM private key ----

bool ClsSshKey::ToOpenSshPrivateKey(bool encrypt, XString& out)
{
    return runMethod("ToOpenSshPrivateKey", [&](LogBase& log) {
        out.secureClear();
        out.secure = true;
        if (!m_key.isPrivateKey()) {
            log.LogError("This is a public key.  A private key is required.");
            return false;
        }
        StringBuffer pem;
        bool ok;
        if (m_key.isEd25519()) {
            // OpenSSH has no traditional PEM form of an Ed25519 key: its own
            // format, as ssh-keygen writes it.
            XString pw;
            if (encrypt)
                password(pw, log);
            ok = OpensshKey::save(m_key, m_comment, pw, encrypt, pem, log);
        }
        else if (encrypt) {
            // DEK-Info: DES-EDE3-CBC with the key of EVP_BytesToKey (MD5, one
            // round) from the pass phrase and the IV; an EC key, which has no
            // such form in OpenSSH, as encrypted PKCS#8.
            XString pw;
            password(pw, log);
            ok = m_key.toPrivateKeyEncryptedPem(true, pw, "aes256", pem, log);
        }
        else {
            DataBuffer der;
            ok = m_key.toPrivKeyDer(true, der, log) &&
                 _vnPublicKey::derToPem(m_key.isRsa()   ? "RSA PRIVATE KEY"
                                        : m_key.isDsa() ? "DSA PRIVATE KEY"
                                                        : "EC PRIVATE KEY",
                                        der, pem, log);
        }
        if (ok)
            ok = out.setFromUtf8(pem.getString());
        pem.secureClear();
        return ok;
    });
}

bool ClsSshKey::ToOpenSshKeyV1(bool encrypt, XString& out)
{
    return runMethod("ToOpenSshKeyV1", [&](LogBase& log) {
        out.secureClear();
        out.secure = true;
        XString pw;
        if (encrypt)
            password(pw, log);
        StringBuffer pem;
        bool ok = OpensshKey::save(m_key, m_comment, pw, encrypt, pem, log) && out.setFromUtf8(pem.getString());
        pem.secureClear();
        return ok;
    });
}

// ---- readers ----

bool ClsSshKey::fromPutty(XString& text, LogBase& log)
{
    XString pw;
    password(pw, log);
    return fromPuttyPrivateKey(text, pw, m_key, m_comment, log);
}

bool ClsSshKey::fromOpenSshPrivateKey(XString& textIn, LogBase& log)
{
    CritSecExitor lock(this);
    XString text;
    text.secure = true;
    text.copyFromX(textIn);
    if (text.containsSubstringUtf8("PuTTY-User-Key-File"))
        return fromPutty(text, log);
    if (text.containsSubstringUtf8("PUBLIC KEY")) {
        log.LogInfo("This is actually a public key and not a private key.");
        return false;
    }
    if (!text.containsSubstringUtf8("BEGIN")) {
        log.LogError("Did not find the word BEGIN in the private key content.");
        log.LogError("Perhaps a file path was passed.  Trying to load a file...");
        StringBuffer content;
        if (!content.loadFromFile(text, &log)) {
            log.LogError("Failed to load file.");
            return false;
        }
        text.setFromAnsi(content.getString());
        content.secureClear();
    }
    clearSshKey();
    XString pw;
    password(pw, log);
    return m_key.loadPem2(true, pw, text, log);
}

bool ClsSshKey::fromOpenSshPublicKey(XString& textIn, LogBase& log)
{
    CritSecExitor lock(this);
    XString text;
    text.copyFromX(textIn);
    if (text.containsSubstringUtf8("PuTTY-User-Key-File"))
        return fromPutty(text, log);
    XString comment;
    if (!m_key.loadOpenSshPublicKey(text, comment, log))
        return false;
    m_comment.copyFromX(comment);
    return true;
}

bool ClsSshKey::fromRfc4716PublicKey(XString& textIn, LogBase& log)
{
    CritSecExitor lock(this);
    XString text;
    text.copyFromX(textIn);
    if (text.containsSubstringUtf8("PuTTY-User-Key-File"))
        return fromPutty(text, log);
    if (!text.containsSubstringNoCaseUtf8("COMMENT:"))
        return m_key.loadAnyString(false, text, log);
    XString comment;
    if (!m_key.loadRfc4716PublicKey(text, comment, log))
        return false;
    m_comment.copyFromX(comment);
    return true;
}

bool ClsSshKey::FromOpenSshPrivateKey(XString& text)
{
    return runMethod("FromOpenSshPrivateKey", [&](LogBase& log) { return fromOpenSshPrivateKey(text, log); });
}

bool ClsSshKey::FromOpenSshPublicKey(XString& text)
{
    return runMethod("FromOpenSshPublicKey", [&](LogBase& log) { return fromOpenSshPublicKey(text, log); });
}

bool ClsSshKey::FromRfc4716PublicKey(XString& text)
{
    return runMethod("FromRfc4716PublicKey", [&](LogBase& log) { return fromRfc4716PublicKey(text, log); });
}

bool ClsSshKey::FromXml(XString& textIn)
{
    return runMethod("FromXml", [&](LogBase& log) {
        XString text;
        text.secure = true;
        text.copyFromX(textIn);
        if (text.containsSubstringUtf8("PuTTY-User-Key-File"))
            return fromPutty(text, log);
        return m_key.loadAnyString(false, text, log);
    });
}

bool ClsSshKey::FromPuttyPrivateKey(XString& textIn)
{
    return runMethod("FromPuttyPrivateKey", [&](LogBase& log) {
        clearSshKey();
        XString text;
        text.secure = true;
        text.copyFromX(textIn);
        if (!text.containsSubstringUtf8("PuTTY-User-Key-File") && text.containsSubstringUtf8("BEGIN"))
            return fromOpenSshPrivateKey(text, log);
        return fromPutty(text, log);
    });
}

bool ClsSshKey::ToPuttyPrivateKey(bool encrypt, XString& out)
{
    return runMethod("ToPuttyPrivateKey", [&](LogBase& log) {
        XString pw;
        password(pw, log);
        out.secure = true;
        return toPuttyPrivateKey(m_key, m_comment, pw, encrypt, out, log, m_puttyKeyVersion);
    });
}

int ClsSshKey::get_PuttyKeyVersion()
{
    CritSecExitor lock(this);
    return m_puttyKeyVersion;
}

void ClsSshKey::put_PuttyKeyVersion(int v)
{
    CritSecExitor lock(this);
    m_puttyKeyVersion = v == 3 ? 3 : 2;
}

// ---- generation ----

bool ClsSshKey::GenerateRsaKey(int numBits, int exponent)
{
    return runMethod("GenerateRsaKey", [&](LogBase& log) {
        log.LogDataLong("numBits", numBits);
        log.LogDataLong("e", exponent);
        if (!m_key.initNewKey(_vnPublicKey::kRsa))
            return false;
        int byteSize = numBits / 8 + (numBits % 8 ? 1 : 0);
        if (!Rsa2::make_key(byteSize, 65537, *m_key.getRsaKey_careful(), log)) {
            // No half-made record stays behind to be written later.
            m_key.clearPublicKey();
            return false;
        }
        return true;
    });
}

bool ClsSshKey::GenerateEcdsaKey(int numBits)
{
    return runMethod("GenerateEcdsaKey", [&](LogBase& log) {
        log.LogDataLong("numBits", numBits);
        const char* curve = numBits == 256 ? "secp256r1" : numBits == 384 ? "secp384r1" : numBits == 521 ? "secp521r1"
                                                                                                  : nullptr;
        if (!curve) {
            log.LogError("ECDSA keys are 256, 384 or 521 bits (the NIST curves P-256, P-384 and P-521).");
            return false;
        }
        _vnEccKey ecc;
        SshSystemPrng prng;
        StringBuffer name(curve);
        if (!ecc.generateNewKey(name, prng, log) || !m_key.initNewKey(_vnPublicKey::kEcc) ||
            !m_key.getEccKey_careful()->copyFromEccKey(ecc)) {
            m_key.clearPublicKey();
            return false;
        }
        return true;
    });
}

bool ClsSshKey::GenerateEd25519Key()
{
    return runMethod("GenerateEd25519Key", [&](LogBase& log) {
        SshSystemPrng prng;
        if (!m_key.initNewKey(_vnPublicKey::kEd25519) ||
            !m_key.getCurveKey_careful()->generate(_vnCurveKey::kEd25519, prng, log)) {
            m_key.clearPublicKey();
            return false;
        }
        return true;
    });
}

bool ClsSshKey::GenerateDsaKey(int numBits)
{
    return runMethod("GenerateDsaKey", [&](LogBase& log) {
        log.LogDataLong("numBits", numBits);
        if (!m_key.initNewKey(_vnPublicKey::kDsa))
            return false;
        int byteSize = numBits / 8 + (numBits % 8 ? 1 : 0);
        if (!Dsa::make_key(20, byteSize, *m_key.getDsaKey_careful(), log)) {
            m_key.clearPublicKey();
            return false;
        }
        return true;
    });
}

// ---- text files ----

bool ClsSshKey::LoadText(XString& path, XString& outText)
{
    return runMethod("LoadText", [&](LogBase& log) {
        StringBuffer content;
        if (!content.loadFromFile(path, &log))
            return false;
        outText.secure = true;
        bool ok = outText.setFromAnsi(content.getString());
        content.secureClear();
        return ok;
    });
}

bool ClsSshKey::SaveText(XString& text, XString& path)
{
    return runMethod("SaveText", [&](LogBase& log) {
        _vnCharset ansi;
        ansi.setByCodePage((int)Psdk::getAnsiCodePage());
        DataBuffer content;
        content.setSecure(true);
        return text.getConvertedExact(ansi, false, content, log) && content.saveToFileUtf8(path.getUtf8(), &log);
    });
}
