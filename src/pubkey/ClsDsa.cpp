/*
 * Runs DSA key generation, import, export, signing and verification over one key holder, m_key,
 * and two buffers, m_hash and m_signature. Generation and explicit-key calls first reset the
 * holder through freshDsaKey and fill the record it returns, while imports leave the parsing to
 * the holder's own loaders. SignHash reads m_hash and puts a DER signature into m_signature;
 * Verify reads both, so a key and a hash must be in place before either call. Failures are logged
 * and returned as false.
 */
#include "pubkey/ClsDsa.h"

#include <new>

#include "cert/AsnItem.h"
#include "cert/Der.h"
#include "core/DataBuffer.h"
#include "core/Psdk.h"
#include "core/StringBuffer.h"
#include "core/VornCritSec.h"
#include "core/XString.h"
#include "encoding/clsEncode.h"
#include "encoding/vnCharset.h"
#include "frame/LogBase.h"
#include "io/FileSys.h"
#include "pkcs/KdfEventStop.h"
#include "pkcs/PemCoder.h"
#include "pubkey/Dsa.h"
#include "pubkey/VornMp.h"
#include "pubkey/dsa_key.h"

ClsDsa::ClsDsa() : m_groupSize(160)
{
    m_classCode = 13;
    m_signature.setSecure();
}

ClsDsa::~ClsDsa() {}

ClsDsa* ClsDsa::createNewCls()
{
    return new (std::nothrow) ClsDsa();
}

// Shared by the five hex getters; which indexes the table below and must stay within 0 to 4. With
// no key loaded, out is left empty and no error is logged here.
void ClsDsa::hexOf(int which, XString& out)
{
    CritSecExitor lock(this);
    out.clear();
    dsa_key* k = m_key.getDsaKey_careful();
    if (!k)
        return;
    _vnMpInt* nums[5] = { &k->p, &k->q, &k->g, &k->y, &k->x };
    StringBuffer sb;
    VornMp::to_hex(*nums[which], sb);
    // Index 4 is x, the private value, so out is marked before the text goes in. The scratch copy
    // is wiped afterwards for the same reason.
    if (which == 4)
        out.secure = true;
    out.setFromUtf8(sb.getString());
    sb.secureClear();
}

void ClsDsa::get_HexP(XString& out) { hexOf(0, out); }
void ClsDsa::get_HexQ(XString& out) { hexOf(1, out); }
void ClsDsa::get_HexG(XString& out) { hexOf(2, out); }
void ClsDsa::get_HexY(XString& out) { hexOf(3, out); }
void ClsDsa::get_HexX(XString& out) { hexOf(4, out); }

void ClsDsa::get_Hash(DataBuffer& out)
{
    CritSecExitor lock(this);
    out.clear();
    out.append(m_hash);
}

void ClsDsa::put_Hash(const DataBuffer& in)
{
    CritSecExitor lock(this);
    m_hash.clear();
    m_hash.append(in);
}

void ClsDsa::get_Signature(DataBuffer& out)
{
    CritSecExitor lock(this);
    out.clear();
    out.append(m_signature);
}

void ClsDsa::put_Signature(const DataBuffer& in)
{
    CritSecExitor lock(this);
    m_signature.clear();
    m_signature.append(in);
}

// Takes no lock itself, so the caller holds the object's lock, as VerifyKey, ToXml, SignHash and
// Verify do. The record still belongs to m_key, and the pointer must not be used after the holder
// is reset.
dsa_key* ClsDsa::loadedKey()
{
    dsa_key* k = m_key.getDsaKey_careful();
    if (!k)
        m_log.LogError("No DSA key has been loaded yet.");
    return k;
}

// The key loaded before is gone once the holder is reset, even if the caller's next step fails, so
// a failed generation does not bring the earlier key back.
dsa_key* ClsDsa::freshDsaKey()
{
    return m_key.initNewKey(_vnPublicKey::kDsa) ? m_key.getDsaKey_careful() : nullptr;
}

// ---- generation ----

bool ClsDsa::GenKey(int numBits)
{
    return runMethod("GenKey", [&](LogBase& log) {
        dsa_key* k = freshDsaKey();
        if (!k)
            return false;
        // Rounds up to whole bytes: 1024 gives 128, and 1025 gives 128 + 1 = 129.
        int numBytes = numBits / 8 + (numBits % 8 ? 1 : 0);
        log.LogDataLong("numbits", numBits);
        log.LogDataLong("numBytes", numBytes);
        log.LogDataLong("groupSize", m_groupSize);
        // The group size is kept in bits but passed in bytes: the initial 160 becomes 20.
        if (!Dsa::make_key(m_groupSize / 8, numBytes, *k, log))
            return false;
        log.LogInfo("Verifying DSA key...");
        if (!Dsa::verify_key(*k, log))
            return false;
        log.LogInfo("Key verified.");
        return true;
    });
}

// One body for four sources: der when given, a DER file when path comes without pemFile, a PEM
// file when pemFile is set, and otherwise the text in pem. Each caller must supply the pointer its
// case reads. All four end with DER parameters in params.
bool ClsDsa::genFromParams(const char* method, DataBuffer* der, XString* path, XString* pem, bool pemFile)
{
    return runMethod(method, [&](LogBase& log) {
        dsa_key* k = freshDsaKey();
        if (!k)
            return false;
        DataBuffer params;
        params.setSecure();
        if (der) {
            params.append(*der);
        }
        else if (path && !pemFile) {
            if (!params.loadFileUtf8(path->getUtf8(), &log))
                return false;
        }
        else {
            StringBuffer text;
            if (pemFile) {
                if (!text.loadFromFile(*path, &log))
                    return false;
            }
            else {
                text.append(pem->getUtf8());
            }
            PemCoder coder;
            if (!coder.loadPemSb(text, log))
                return false;
            coder.getPemBody(params);
        }
        return Dsa::make_key_from_params(params, m_groupSize / 8, *k, log);
    });
}

bool ClsDsa::GenKeyFromParamsDer(const DataBuffer& der)
{
    DataBufferView view(der);
    // The view supplies the non-const DataBuffer that genFromParams takes; the bytes are copied
    // from it there and not changed.
    return genFromParams("GenKeyFromParamsDer", &static_cast<DataBuffer&>(view), nullptr, nullptr, false);
}

bool ClsDsa::GenKeyFromParamsDerFile(XString& path)
{
    return genFromParams("GenKeyFromParamsDerFile", nullptr, &path, nullptr, false);
}

bool ClsDsa::GenKeyFromParamsPem(XString& pem)
{
    return genFromParams("GenKeyFromParamsPem", nullptr, nullptr, &pem, false);
}

bool ClsDsa::GenKeyFromParamsPemFile(XString& path)
{
    return genFromParams("GenKeyFromParamsPemFile", nullptr, &path, nullptr, true);
}

bool ClsDsa::VerifyKey()
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "VerifyKey");
    dsa_key* k = loadedKey();
    if (!k)
        return false;
    bool ok = Dsa::verify_key(*k, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsDsa::SetKeyExplicit(int groupSizeInBytes, XString& pHex, XString& qHex, XString& gHex, XString& xHex)
{
    return runMethod("SetKeyExplicit", [&](LogBase& log) {
        xHex.secure = true;
        dsa_key* k = freshDsaKey();
        // The && keeps a null record from reaching set_key_hex when the holder could not be reset.
        return k && Dsa::set_key_hex(groupSizeInBytes, pHex.getUtf8(), qHex.getUtf8(), gHex.getUtf8(),
                                     xHex.getUtf8(), *k, log);
    });
}

bool ClsDsa::SetPubKeyExplicit(int groupSizeInBytes, XString& pHex, XString& qHex, XString& gHex, XString& yHex)
{
    return runMethod("SetPubKeyExplicit", [&](LogBase& log) {
        dsa_key* k = freshDsaKey();
        return k && Dsa::set_pubkey_hex(groupSizeInBytes, pHex.getUtf8(), qHex.getUtf8(), gHex.getUtf8(),
                                        yHex.getUtf8(), *k, log);
    });
}

// ---- import and export ----

bool ClsDsa::FromXml(XString& xml)
{
    return runMethod("FromXml", [&](LogBase& log) {
        xml.secure = true;
        StringBuffer sb(xml.getUtf8());
        bool ok = m_key.loadAnyXml(sb, log);
        // The XML may hold the private x, so the working copy is wiped whether or not the load
        // worked.
        sb.secureClear();
        return ok;
    });
}

bool ClsDsa::ToXml(bool publicOnly, XString& out)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "ToXml");
    out.clear();
    dsa_key* k = loadedKey();
    if (!k)
        return false;
    StringBuffer xml;
    bool ok = Dsa::keyToXml(*k, publicOnly, xml, m_log);
    if (ok) {
        // The caller's string is marked for a private export, and before the text is stored in it.
        if (!publicOnly)
            out.secure = true;
        out.setFromUtf8(xml.getString());
    }
    xml.secureClear();
    logSuccessFailure(ok);
    return ok;
}

bool ClsDsa::FromPem(XString& pem, ProgressEvent* progress)
{
    return runMethod("FromPem", [&](LogBase& log) {
        // Lives until the lambda returns, so a cancel through progress can reach the key
        // derivation inside the load.
        KdfEventScope stop(progress, get_HeartbeatMs());
        return m_key.loadPem(false, pem, log);
    });
}

bool ClsDsa::FromPublicPem(XString& pem, ProgressEvent* progress)
{
    return runMethod("FromPublicPem", [&](LogBase& log) {
        KdfEventScope stop(progress, get_HeartbeatMs());
        // The same load as in FromPem; the two methods differ in the name they log.
        return m_key.loadPem(false, pem, log);
    });
}

bool ClsDsa::FromEncryptedPem(XString& password, XString& pemData, ProgressEvent* progress)
{
    return runMethod("FromEncryptedPem", [&](LogBase& log) {
        KdfEventScope stop(progress, get_HeartbeatMs());
        password.secure = true;
        return m_key.loadPem2(false, password, pemData, log);
    });
}

bool ClsDsa::ToPem(XString& out)
{
    return runMethod("ToPem", [&](LogBase& log) {
        out.clear();
        StringBuffer pem;
        bool ok = m_key.toPem(true, pem, log) && out.setFromUtf8(pem.getString());
        // The wipe must follow the copy into out and also run on failure, which is why the result
        // is held in ok.
        pem.secureClear();
        return ok;
    });
}

bool ClsDsa::ToPublicPem(XString& out)
{
    return runMethod("ToPublicPem", [&](LogBase& log) {
        out.clear();
        StringBuffer pem;
        return m_key.toPublicKeyPem(true, pem, log) && out.setFromUtf8(pem.getString());
    });
}

bool ClsDsa::ToEncryptedPem(XString& password, XString& out)
{
    return runMethod("ToEncryptedPem", [&](LogBase& log) {
        password.secure = true;
        out.clear();
        StringBuffer pem;
        return m_key.toPrivateKeyEncryptedPem(true, password, "3des", pem, log) && out.setFromUtf8(pem.getString());
    });
}

bool ClsDsa::FromDer(const DataBuffer& der)
{
    return runMethod("FromDer", [&](LogBase& log) {
        return m_key.loadAnyDer(DataBufferView(der), log);
    });
}

bool ClsDsa::FromPublicDer(const DataBuffer& der)
{
    return runMethod("FromPublicDer", [&](LogBase& log) {
        return m_key.loadAnyDer(DataBufferView(der), log);
    });
}

bool ClsDsa::derFile(const char* method, bool pubOnly, XString& path)
{
    return runMethod(method, [&](LogBase& log) {
        if (pubOnly)
            log.LogDataX("path", path);
        DataBuffer der;
        der.setSecure();
        return der.loadFileUtf8(path.getUtf8(), &log) && m_key.loadAnyDer(der, log);
    });
}

bool ClsDsa::FromDerFile(XString& path) { return derFile("FromDerFile", false, path); }
bool ClsDsa::FromPublicDerFile(XString& path) { return derFile("FromPublicDerFile", true, path); }

bool ClsDsa::ToDer(DataBuffer& out)
{
    return runMethod("ToDer", [&](LogBase& log) {
        out.setSecure();
        // Wiped after being marked, so an earlier key in the caller's buffer does not remain
        // beside the new one.
        out.secureClear();
        return m_key.toDer(true, out, log);
    });
}

bool ClsDsa::ToPublicDer(DataBuffer& out)
{
    return runMethod("ToPublicDer", [&](LogBase& log) { return m_key.toPubKeyDer(true, out, log); });
}

bool ClsDsa::ToDerFile(XString& path)
{
    return runMethod("ToDerFile", [&](LogBase& log) {
        DataBuffer der;
        der.setSecure();
        // A failed encoding ends the expression before the write, so an existing file at path is
        // left alone.
        return m_key.toDer(true, der, log) && FileSys::writeFileUtf8(path.getUtf8(), der, &log);
    });
}

bool ClsDsa::ToPublicDerFile(XString& path)
{
    return runMethod("ToPublicDerFile", [&](LogBase& log) {
        DataBuffer der;
        return m_key.toPubKeyDer(true, der, log) && FileSys::writeFileUtf8(path.getUtf8(), der, &log);
    });
}

bool ClsDsa::LoadText(XString& path, XString& out)
{
    LogContextExitor ctx(this, "LoadText");
    StringBuffer text;
    bool ok = text.loadFromFile(path, &m_log);
    // The bytes are taken as text in the ANSI code page, the one SaveText writes with. When the
    // file cannot be read, out keeps its old text.
    if (ok)
        out.setFromAnsi(text.getString());
    logSuccessFailure(ok);
    return ok;
}

bool ClsDsa::SaveText(XString& text, XString& path)
{
    LogContextExitor ctx(this, "SaveText");
    _vnCharset ansi;
    ansi.setByCodePage((int)Psdk::getAnsiCodePage());
    DataBuffer bytes;
    bool ok = text.getConvertedExact(ansi, false, bytes, m_log) && bytes.saveToFileUtf8(path.getUtf8(), &m_log);
    logSuccessFailure(ok);
    return ok;
}

// ---- signing ----

bool ClsDsa::SignHash()
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "SignHash");
    dsa_key* k = loadedKey();
    if (!k)
        return false;
    bool ok = false;
    if (m_hash.getSize() == 0) {
        m_log.LogError("No hash has been set.");
    }
    else {
        // Cleared just before signing, so a failed attempt does not leave the signature of an
        // older hash behind.
        m_signature.clear();
        ok = Dsa::sign_hash(m_hash.getData2(), m_hash.getSize(), *k, m_signature, m_log);
    }
    logSuccessFailure(ok);
    return ok;
}

bool ClsDsa::Verify()
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "Verify");
    dsa_key* k = loadedKey();
    if (!k)
        return false;
    bool ok = false;
    if (m_hash.getSize() == 0) {
        m_log.LogError("No hash has been set.");
    }
    else if (m_signature.getSize() == 0) {
        m_log.LogError("No signature has been set.");
    }
    else {
        bool valid = false;
        // Two results are kept apart: a false return means the check could not be carried out,
        // while valid tells whether a checked signature matches the hash. ok becomes true when
        // both are good.
        if (!Dsa::verify_hash(m_signature.getData2(), m_signature.getSize(), m_hash.getData2(), m_hash.getSize(), *k,
                              valid, m_log))
            m_log.LogError("Failed to verify DSA signature.");
        else if (!valid)
            m_log.LogError("DSA signature is invalid.");
        else
            ok = true;
    }
    logSuccessFailure(ok);
    return ok;
}

bool ClsDsa::encodedTo(DataBuffer& target, XString& encoding, XString& text)
{
    _clsEncode enc;
    enc.put_EncodingMode(encoding);
    DataBuffer bytes;
    enc.decodeBinary(text, bytes, false, m_log);
    // The decoded bytes replace the old content of target; without the clear they would be added
    // to it.
    target.clear();
    target.append(bytes);
    return true;
}

bool ClsDsa::SetEncodedHash(XString& encoding, XString& encodedHash)
{
    return runMethod("SetEncodedHash", [&](LogBase&) { return encodedTo(m_hash, encoding, encodedHash); });
}

bool ClsDsa::SetEncodedSignature(XString& encoding, XString& encodedSig)
{
    return runMethod("SetEncodedSignature", [&](LogBase&) { return encodedTo(m_signature, encoding, encodedSig); });
}

bool ClsDsa::SetEncodedSignatureRS(XString& encoding, XString& encodedR, XString& encodedS)
{
    return runMethod("SetEncodedSignatureRS", [&](LogBase& log) {
        DataBuffer rb, sb;
        encodedTo(rb, encoding, encodedR);
        encodedTo(sb, encoding, encodedS);
        _vnMpInt r, s;
        VornMp::from_bytes(r, rb.getData2(), rb.getSize());
        VornMp::from_bytes(s, sb.getData2(), sb.getSize());
        // The signature is kept as one DER SEQUENCE of r and then s. With 20-byte values whose
        // first bytes lie between 01 and 7F, each INTEGER takes 2 + 20 = 22 bytes and the whole 2
        // + 44 = 46. A first byte of 80 or more needs a zero byte in front to keep the number
        // positive.
        AsnItem seq;
        seq.newSequence();
        if (!seq.appendUnsignedInt(r, log))
            return false;
        seq.appendUnsignedInt(s, log);
        DataBuffer der;
        if (!Der::EncodeAsn(seq, der))
            return false;
        // The earlier signature is dropped after the DER exists, so an encoding failure leaves it
        // as it was.
        m_signature.clear();
        return m_signature.append(der);
    });
}

bool ClsDsa::encodedFrom(const DataBuffer& source, XString& encoding, XString& out, LogBase& log)
{
    // Cleared first, so a failed encoding does not leave older text with the caller.
    out.clear();
    _clsEncode enc;
    enc.put_EncodingMode(encoding);
    return enc.encodeBinary(source, out, false, log);
}

bool ClsDsa::GetEncodedHash(XString& encoding, XString& out)
{
    return runMethod("GetEncodedHash", [&](LogBase& log) { return encodedFrom(m_hash, encoding, out, log); });
}

bool ClsDsa::GetEncodedSignature(XString& encoding, XString& out)
{
    // The text covers the stored signature as a whole, not r and s apart, and is the form
    // SetEncodedSignature reads back.
    return runMethod("GetEncodedSignature", [&](LogBase& log) { return encodedFrom(m_signature, encoding, out, log); });
}
