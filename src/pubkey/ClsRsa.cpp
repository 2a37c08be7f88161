// The RSA object: its settings and its keys.
#include "pubkey/ClsRsa.h"

#include <new>

#include "core/DataBuffer.h"
#include "core/Psdk.h"
#include "core/StringBuffer.h"
#include "core/VornCritSec.h"
#include "core/XString.h"
#include "crypto/CryptDefs.h"
#include "frame/LogBase.h"
#include "pkcs/KdfEventStop.h"
#include "pubkey/ClsPrivateKey.h"
#include "pubkey/ClsPublicKey.h"
#include "pubkey/Rsa2.h"
#include "pubkey/vnPublicKey.h"

// A new object uses PKCS#1 v1.5 padding and big-endian byte order. The OAEP hash is kept as the
// integer id that CryptDefs maps to and from a name.
ClsRsa::ClsRsa()
    : m_oaepPadding(false), m_noUnpad(false), m_littleEndian(false), m_zeroExtend(false), m_oaepHash(1)
{
    // Text starts out in the machine's ANSI code page, so the string methods can produce different
    // bytes on two machines until put_Charset fixes the charset.
    m_charset.setByCodePage((int)Psdk::getAnsiCodePage());
}

ClsRsa::~ClsRsa() {}

ClsRsa* ClsRsa::createNewCls()
{
    return new (std::nothrow) ClsRsa();
}

void ClsRsa::get_Charset(XString& out)
{
    CritSecExitor lock(this);
    out.setFromUtf8(m_charset.getName());
}

// Normalises the name before the lookup, so " UTF-8 " is looked up as "utf-8". The charset is set
// up in a local and then copied over the member.
void ClsRsa::put_Charset(XString& name)
{
    CritSecExitor lock(this);
    StringBuffer n(name.getUtf8());
    n.removeCharOccurances(' ');
    n.trim2();
    n.toLowerCase();
    _vnCharset cs;
    cs.setByName(n.getString());
    m_charset.copy(cs);
}

void ClsRsa::get_OaepHash(XString& out)
{
    CritSecExitor lock(this);
    StringBuffer sb;
    CryptDefs::hashAlg_intToStr(m_oaepHash, sb);
    out.setFromUtf8(sb.getString());
}

void ClsRsa::put_OaepHash(XString& name)
{
    CritSecExitor lock(this);
    m_oaepHash = CryptDefs::hashAlg_strToInt(name.getUtf8());
}

// ---- keys ----

bool ClsRsa::GenerateKey(int numBits)
{
    return runMethod("GenerateKey", [&](LogBase& log) {
        log.LogDataLong("numBits", numBits);
        // Both limits are allowed: 512 and 8192 pass, 511 and 8193 are refused.
        if (numBits < 512 || numBits > 8192) {
            log.LogError("RSA key size out of range");
            log.LogDataLong("minKeySize", 512);
            log.LogDataLong("maxKeySize", 8192);
            return false;
        }
        // Rounds up to whole bytes, since make_key takes a byte count: 1024 bits give 128, while
        // 1025 give 129, the same as a request for 1032.
        int bytes = numBits / 8 + (numBits % 8 ? 1 : 0);
        // Generation works on a local key, so a failure leaves the current m_key as it was.
        rsa_key fresh;
        if (!Rsa2::make_key(bytes, 65537, fresh, log))
            return false;
        return m_key.copyFromRsaKey(fresh);
    });
}

// Parses into a temporary holder and replaces m_key only once the text has loaded and turned out
// to be RSA. A refused text therefore doesn't disturb the key in use.
bool ClsRsa::importPublicKey(XString& keyText, LogBase& log)
{
    CritSecExitor lock(this);
    _vnPublicKey holder;
    if (!holder.loadAnyString(false, keyText, log))
        return false;
    // An ECC or DSA key can load without error and is turned away here, where the holder has no
    // RSA key to give.
    rsa_key* r = holder.getRsaKey_careful();
    if (!r) {
        log.LogError("Was not an RSA key.");
        return false;
    }
    return m_key.copyFromRsaKey(*r);
}

bool ClsRsa::importPrivateKey(XString& keyText, LogBase& log)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "importPrivateKey");
    // Marks the caller's own string, and the mark stays after the call returns.
    keyText.secure = true;
    _vnPublicKey holder;
    if (!holder.loadAnyString(true, keyText, log))
        return false;
    rsa_key* r = holder.getRsaKey_careful();
    if (!r) {
        log.LogError("Was not an RSA key.");
        return false;
    }
    return m_key.copyFromRsaKey(*r);
}

bool ClsRsa::ImportPublicKey(XString& keyText, ProgressEvent* progress)
{
    return runMethod("ImportPublicKey", [&](LogBase& log) {
        KdfEventScope stop(progress, get_HeartbeatMs());
        return importPublicKey(keyText, log);
    });
}

bool ClsRsa::ImportPrivateKey(XString& keyText, ProgressEvent* progress)
{
    return runMethod("ImportPrivateKey", [&](LogBase& log) {
        KdfEventScope stop(progress, get_HeartbeatMs());
        return importPrivateKey(keyText, log);
    });
}

// Goes through XML so that the key type check in importPublicKey applies here too. getXml locks
// the other object just for the export.
bool ClsRsa::ImportPublicKeyObj(ClsPublicKey& key)
{
    return runMethod("ImportPublicKeyObj", [&](LogBase& log) {
        XString xml;
        if (!key.getXml(xml, log))
            return false;
        return importPublicKey(xml, log);
    });
}

bool ClsRsa::ImportPrivateKeyObj(ClsPrivateKey& key)
{
    return runMethod("ImportPrivateKeyObj", [&](LogBase& log) {
        XString xml;
        // Set before getXml fills the string, so that the private key text is covered from the
        // start.
        xml.secure = true;
        if (!key.getXml(xml, log))
            return false;
        return importPrivateKey(xml, log);
    });
}

bool ClsRsa::ExportPublicKey(XString& out)
{
    return runMethod("ExportPublicKey", [&](LogBase& log) {
        out.clear();
        StringBuffer xml;
        return m_key.toRsaPublicKeyXml(xml, log) && out.setFromUtf8(xml.getString());
    });
}

bool ClsRsa::ExportPrivateKey(XString& out)
{
    return runMethod("ExportPrivateKey", [&](LogBase& log) {
        // Wipes what the caller's string held before, then marks it for the private key about to
        // be stored there.
        out.secureClear();
        out.secure = true;
        StringBuffer xml;
        // The result is kept in a variable so that the wipe below runs on success and on failure
        // alike.
        bool ok = m_key.toRsaPrivateKeyXml(xml, log) && out.setFromUtf8(xml.getString());
        xml.secureClear();
        return ok;
    });
}

ClsPublicKey* ClsRsa::ExportPublicKeyObj()
{
    return runMethod("ExportPublicKeyObj", [&](LogBase& log) -> ClsPublicKey* {
        ClsPublicKey* pub = ClsPublicKey::createNewCls();
        if (!pub)
            return nullptr;
        DataBuffer der;
        // The key travels as PKCS#1 DER into the new object. If either step fails, the object is
        // released and the caller gets null.
        if (!m_key.toRsaPkcs1PublicKeyDer(der, log) || !pub->loadAnyDer(der, log)) {
            pub->deleteSelf();
            return nullptr;
        }
        return pub;
    });
}

ClsPrivateKey* ClsRsa::ExportPrivateKeyObj()
{
    return runMethod("ExportPrivateKeyObj", [&](LogBase& log) -> ClsPrivateKey* {
        ClsPrivateKey* priv = ClsPrivateKey::createNewCls();
        if (!priv)
            return nullptr;
        DataBuffer der;
        der.setSecure();
        if (!m_key.toRsaPkcs1PrivateKeyDer(der, log) || !priv->loadAnyDer(der, log)) {
            priv->deleteSelf();
            return nullptr;
        }
        return priv;
    });
}

// Checks the key in the text given; m_key is neither used nor changed. It doesn't go through
// runMethod, so it opens its own log context and reports the outcome itself.
bool ClsRsa::VerifyPrivateKey(XString& keyText, ProgressEvent* progress)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "VerifyPrivateKey");
    KdfEventScope stop(progress, get_HeartbeatMs());
    keyText.secure = true;
    _vnPublicKey holder;
    // A load that fails can leave an empty or partly filled record behind,
    // and a public key passes the key check at once: neither is a
    // consistent private key.
    bool loaded = holder.loadAnyString(true, keyText, m_log);
    rsa_key* r = holder.getRsaKey_careful();
    if (loaded && !r) {
        m_log.LogError("Was not an RSA key.");
        return false;
    }
    // The order matters: r may be null after a failed load, and testing loaded first keeps it from
    // being dereferenced. After a successful load the test above has already ruled null out.
    if (!loaded || !r->isPrivate()) {
        m_log.LogError(loaded ? "The key text holds a public key, not a private key."
                              : "The key text does not load as an RSA private key.");
        logSuccessFailure(false);
        return false;
    }
    bool ok = Rsa2::verify_key(*r, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsRsa::SnkToXml(XString& snkPath, XString& outXml)
{
    return runMethodFrame("SnkToXml", false, [&](LogBase& log) {
        StringBuffer xml;
        bool ok = Rsa2::SnkToXml(snkPath.getUtf8(), xml, log);
        // The output is assigned whether or not the conversion worked, so earlier content of
        // outXml doesn't survive a failure. The object's own key plays no part.
        outXml.secure = true;
        outXml.setFromUtf8(xml.getString());
        xml.secureClear();
        return ok;
    });
}
