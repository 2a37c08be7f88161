/*
 * Loads PEM text block by block into four vectors the object owns: decrypted private keys, public
 * keys, and the labels and bytes of the other blocks. loadPem first adds up the key-derivation
 * work with textWork, then walks the text again with PemCoder and undoes traditional encryption
 * through decryptTraditional before a key parser sees the bytes. The getters copy a stored key
 * into the caller's object. Loads accumulate until clearPem, and a load that fails keeps what its
 * earlier blocks added.
 */
#include "pkcs/ClsPem.h"

#include <cstring>
#include <new>

#include "cert/Asn1.h"
#include "core/VornCritSec.h"
#include "core/XString.h"
#include "frame/LogBase.h"
#include "pkcs/PemCoder.h"
#include "pkcs/Pkcs8.h"
#include "pkcs/PkcsCipher.h"
#include "pubkey/UnshroudedKey2.h"
#include "pubkey/vnPublicKey.h"
#include "ssh/OpensshKey.h"

ClsPem::ClsPem()
{
    m_classCode = kClsCodePem;
}

ClsPem::~ClsPem()
{
    clearPem();
}

ClsPem* ClsPem::createNewCls()
{
    return new (std::nothrow) ClsPem();
}

// The vectors hold raw pointers this object owns. Emptying them after the deletes matters: the
// destructor calls this too, and pointers left from an earlier call would be deleted twice.
void ClsPem::clearPem()
{
    for (UnshroudedKey2* k : m_privateKeys)
        delete k;
    for (_vnPublicKey* k : m_publicKeys)
        delete k;
    for (StringBuffer* s : m_otherLabels)
        delete s;
    for (DataBuffer* d : m_otherDer)
        delete d;
    m_privateKeys.clear();
    m_publicKeys.clear();
    m_otherLabels.clear();
    m_otherDer.clear();
}

// dekInfo is the header's value, a cipher name and a hex IV around a comma:
// "DES-CBC,0011223344556677" gives DES-CBC and an IV of 8 bytes. The name is upper-cased first, so
// the comparisons accept it in any letter case.
bool ClsPem::decryptTraditional(const StringBuffer& dekInfo, const DataBuffer& cipherText, XString& password,
                                DataBuffer& plain, LogBase& log)
{
    StringBuffer alg, ivHex;
    if (!dekInfo.separate(',', alg, ivHex)) {
        // Without a comma the whole value is the cipher name and the IV stays empty.
        alg.setString(dekInfo);
        ivHex.clear();
    }
    alg.trim2();
    ivHex.trim2();
    alg.toUpperCase();
    if (alg.getSize() == 0) {
        log.LogInfo("No encryption algorithm found in DEK-Info header");
        return false;
    }
    const char* cipher = nullptr;
    if (alg.equals("DES-EDE3-CBC"))
        cipher = "des-ede3-cbc";
    else if (alg.equals("DES-EDE3-CFB"))
        cipher = "des-ede3-cfb";
    else if (alg.equals("AES-128-CBC"))
        cipher = "aes-128-cbc";
    else if (alg.equals("AES-192-CBC"))
        cipher = "aes-192-cbc";
    else if (alg.equals("AES-256-CBC"))
        cipher = "aes-256-cbc";
    else if (alg.equals("DES-CBC"))
        cipher = "des-cbc";
    if (!cipher) {
        log.LogError("Unsupported PEM encryption algorithm");
        log.LogDataSb("algorithm", alg);
        return false;
    }
    DataBuffer iv, key;
    iv.appendEncoded(ivHex.getString(), "hex");
    key.setSecure();
    // The IV is used twice, here in turning the password into a key and below in the decryption,
    // so it has to be decoded first.
    if (!_vnPublicKey::openSshPasswordToSecretKey(password, key, iv, log))
        return false;
    // Only the leading bytes the cipher needs are kept: a derived key of 32 bytes loses 16 when
    // the cipher takes 16, and none when it takes 32.
    key.shorten(key.getSize() - PkcsCipher::keyLength(cipher));
    if (!PkcsCipher::decrypt(cipher, key, iv, cipherText, plain, log)) {
        log.LogError(alg.beginsWith("AES") ? "PEM AES decryption failed." : "Decryption failed.");
        return false;
    }
    return true;
}

bool ClsPem::addKeyBlock(const char* label, DataBuffer& der, const StringBuffer& preamble, LogBase& log)
{
    StringBuffer lbl(label);
    if (lbl.containsSubstring("PRIVATE KEY"))
        return false;  // handled by loadPem
    _vnPublicKey* key = _vnPublicKey::createNewObject();
    if (!key)
        return false;
    if (!key->loadAnyDer(der, log)) {
        delete key;
        return false;
    }
    (void)preamble;
    m_publicKeys.push_back(key);
    return true;
}

unsigned long long ClsPem::keyBlockWork(const DataBuffer& der)
{
    unsigned used = 0;
    // A body that does not decode is no error at this point: it counts as 0, and the load itself
    // deals with it.
    LogNull quiet;
    Asn1Owner root(Asn1::DecodeToAsn(der.getData2(), der.getSize(), used, quiet));
    return root && Pkcs8::isEncrypted(root.get()) ? Pkcs8::announcedIterations(root->getAsnPart(0)) : 0;
}

unsigned long long ClsPem::textWork(const StringBuffer& all)
{
    unsigned long long sum = 0;
    unsigned pos = 0;
    for (;;) {
        PemCoder pem;
        LogNull quiet;
        if (!pem.nextBlock(all.getString(), pos, quiet))
            return sum;
        // A block with headers is still ciphertext here, so a count inside it cannot be read yet;
        // loadPem counts it after decrypting.
        if (pem.m_label.containsSubstring("PRIVATE KEY") && !pem.hasHeaders() &&
            !pem.m_label.equals("OPENSSH PRIVATE KEY")) {
            DataBuffer der;
            der.setSecure();
            pem.getPemBody(der);
            sum += keyBlockWork(der);
        }
    }
}

bool ClsPem::loadPem(XString& text, XString& password, ProgressMonitor* /*pm*/, LogBase& log)
{
    LogContextExitor ctx(log, "loadPem");
    password.secure = true;
    StringBuffer all(text.getUtf8());
    // The work the blocks ask for is added up before any derivation runs, so
    // a text of too many encrypted blocks is refused at once; each block is
    // counted again as it is derived (a traditionally encrypted block may
    // hold an encrypted one).
    unsigned long long work = 0;
    if (!Pkcs8::spendLoadWork(work, textWork(all), "PEM text", log))
        return false;
    // The loop counts from zero again: two blocks of 1000 iterations give 2000 in the sum above
    // and 2000 here, not 4000 together.
    work = 0;
    unsigned pos = 0;
    int blocks = 0;
    bool ok = true;
    for (;;) {
        PemCoder pem;
        LogNull quiet;
        // Only the first search reports a missing block.
        if (!pem.nextBlock(all.getString(), pos, blocks ? (LogBase&)quiet : log))
            break;
        ++blocks;
        DataBuffer der;
        der.setSecure();
        pem.getPemBody(der);
        if (pem.m_label.containsSubstring("PRIVATE KEY")) {
            DataBuffer plain;
            plain.setSecure();
            // keyDer points at the buffer that holds the readable key, der itself or plain once
            // the traditional encryption is undone.
            DataBuffer* keyDer = &der;
            if (pem.hasHeaders()) {
                StringBuffer dek;
                if (!pem.getHeader("DEK-Info", dek)) {
                    log.LogInfo("No encryption algorithm found in DEK-Info header");
                    ok = false;
                    break;
                }
                if (!decryptTraditional(dek, der, password, plain, log)) {
                    ok = false;
                    break;
                }
                keyDer = &plain;
            }
            UnshroudedKey2* bag = UnshroudedKey2::createNewObject();
            if (!bag) {
                ok = false;
                break;
            }
            XString comment;
            const bool openssh = pem.m_label.equals("OPENSSH PRIVATE KEY");
            // The work is charged before loadAnyDerPw, and the && keeps the derivation from
            // running when the cap is passed.
            bool loaded = openssh ? OpensshKey::load(*keyDer, password, bag->m_key, comment, log)
                                  : Pkcs8::spendLoadWork(work, keyBlockWork(*keyDer), "PEM text", log) &&
                                        bag->m_key.loadAnyDerPw(*keyDer, password, log);
            if (!loaded) {
                delete bag;
                ok = false;
                break;
            }
            // The attribute lines run up to the block's BEGIN line, which the
            // preamble stops short of: put the boundary back so their end is
            // found.
            if (const char* ka = strcasestr(pem.m_preamble.getString(), "Key Attributes")) {
                StringBuffer attrs(ka);
                attrs.append("-----BEGIN");
                bag->m_key.setKeyAttributes(attrs.getString(), log);
            }
            bag->m_bagAttrs.setFromPemLines(pem.m_preamble.getString(), log);
            // The bag joins the list only once its key has loaded, so m_privateKeys holds no entry
            // whose key failed.
            m_privateKeys.push_back(bag);
            continue;
        }
        if (pem.m_label.equals("PUBLIC KEY") || pem.m_label.equals("RSA PUBLIC KEY")) {
            if (!addKeyBlock(pem.m_label.getString(), der, pem.m_preamble, log)) {
                ok = false;
                break;
            }
            continue;
        }
        StringBuffer* label = StringBuffer::createNewSB(pem.m_label.getString());
        DataBuffer* body = DataBuffer::createNewObject();
        // One allocation may have worked and the other not; deleting a null pointer does nothing,
        // so both are released.
        if (!label || !body) {
            delete label;
            delete body;
            ok = false;
            break;
        }
        body->append(der);
        // Label and body are pushed as a pair: an index into one vector fits the other.
        m_otherLabels.push_back(label);
        m_otherDer.push_back(body);
    }
    return ok && blocks > 0;
}

bool ClsPem::getFirstValidPrivateKey(_vnPublicKey& dest, LogBase& log)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "getFirstValidPrivateKey");
    for (UnshroudedKey2* k : m_privateKeys) {
        // The trial copy keeps dest untouched until a key has copied and is not empty; a key that
        // fails either test is passed over for the next. With no usable key dest stays as it was.
        _vnPublicKey copy;
        if (copy.copyFromPubKey(k->m_key, log) && !copy.isEmpty()) {
            return dest.copyFromPubKey(copy, log);
        }
    }
    return false;
}

bool ClsPem::getFirstValidPublicKey(_vnPublicKey& dest, LogBase& log)
{
    CritSecExitor lock(this);
    for (_vnPublicKey* k : m_publicKeys)
        if (!k->isEmpty())
            return dest.copyFromPubKey(*k, log);
    // getFirstValidPrivateKey locks the object again while this lock is held, so the lock has to
    // be re-entrant.
    return getFirstValidPrivateKey(dest, log);
}
