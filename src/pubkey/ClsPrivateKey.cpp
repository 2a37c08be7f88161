/*
 * Holds one private key and converts it between DER, PKCS8, PEM, XML and PuTTY forms, in memory or
 * on disk. The common loading path detects the format from the content, then passes the result
 * through a filter that empties the object if only a public key was found. Writers ask the held
 * key for DER, PEM or XML and then encode, encrypt or save that. The capitalised methods are
 * mostly thin shells that supply a log to lower-case workers, which other objects can call with
 * their own log. Workers lock and then call other locking workers, so the lock must allow re-entry
 * by the same thread.
 */
#include "pubkey/ClsPrivateKey.h"

#include <new>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "core/VornCritSec.h"
#include "frame/LogBase.h"
#include "io/FileSys.h"
#include "pkcs/ClsPem.h"
#include "pkcs/KdfEventStop.h"
#include "pkcs/Pkcs8.h"
#include "pubkey/ClsPublicKey.h"
#include "ssh/ClsSshKey.h"

ClsPrivateKey::ClsPrivateKey()
{
    m_classCode = kClsCodePrivateKey;
    // The cipher used for encrypted PKCS8 output until put_Pkcs8EncryptAlg replaces it.
    m_pkcs8EncryptAlg.setFromUtf8("3des");
}

ClsPrivateKey::~ClsPrivateKey() {}

ClsPrivateKey* ClsPrivateKey::createNewCls()
{
    return new (std::nothrow) ClsPrivateKey();
}

int ClsPrivateKey::get_BitLength()
{
    CritSecExitor lock(this);
    return m_key.getBitLength();
}

void ClsPrivateKey::get_KeyType(XString& out)
{
    CritSecExitor lock(this);
    out.setFromUtf8(m_key.keyTypeName());
}

void ClsPrivateKey::get_Pkcs8EncryptAlg(XString& out)
{
    CritSecExitor lock(this);
    out.copyFromX(m_pkcs8EncryptAlg);
}

// The name is stored as given, without a check. It is first used when getPkcs8Encrypted writes a
// key, so that is where an unsupported name would matter.
void ClsPrivateKey::put_Pkcs8EncryptAlg(XString& alg)
{
    CritSecExitor lock(this);
    m_pkcs8EncryptAlg.copyFromX(alg);
}

bool ClsPrivateKey::get_IsLoaded()
{
    CritSecExitor lock(this);
    return !m_key.isEmpty();
}

// ---- loading ----

bool ClsPrivateKey::keepPrivateOnly(bool loaded, LogBase& log)
{
    // A failed load is passed on without touching m_key, which stays as the loader left it.
    if (!loaded)
        return false;
    if (m_key.isPrivateKey())
        return true;
    // A SubjectPublicKeyInfo, an RSAPublicKey, an OpenSSH or RFC 4716 line,
    // a public XML form: every later call would fail with "Not a private
    // key.", so the load fails now and the object stays empty.
    m_key.clearPublicKey();
    log.LogError("The data holds a public key, not a private key.");
    return false;
}

bool ClsPrivateKey::loadAnything(DataBuffer& data, XString& password, int expectedFormat, LogBase& log)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "loadPrivateKey");
    return keepPrivateOnly(loadAnyKey(data, password, expectedFormat, log), log);
}

// Finds the format by looking at the content, in a fixed order: PuTTY, PEM, XML, bare base64, raw
// DER. The expectedFormat argument matters only for the path guess below, where 4 comes from the
// PEM callers and 5 from the XML callers; 2 and 3 change nothing here. The result may be a public
// key, so callers must go through keepPrivateOnly.
bool ClsPrivateKey::loadAnyKey(DataBuffer& data, XString& password, int expectedFormat, LogBase& log)
{
    // The old key goes before anything is parsed, so a failed load cannot leave the previous key
    // in use.
    m_key.clearPublicKey();
    data.setSecure();
    password.secure = true;
    DataBuffer work;
    work.setSecure();
    // Works on a copy because the path guess below may replace the bytes, and the caller's buffer
    // must keep its content.
    work.append(data);
    XString text;
    text.secure = true;
    StringBuffer sb;
    sb.appendN((const char*)work.getData2(), work.getSize());
    // Binary DER can contain zero bytes, which would end the C string early and hide the rest from
    // the marker searches. Only the text copy is altered; work keeps the exact bytes for the DER
    // attempt at the end.
    sb.replaceNullsWithSpaces();
    text.setFromUtf8(sb.getString());
    sb.secureClear();

    // The call also reads the comment stored in the PuTTY file, which is dropped here.
    if (text.containsSubstringUtf8("PuTTY-User-Key-File")) {
        XString comment;
        return ClsSshKey::fromPuttyPrivateKey(text, password, m_key, comment, log);
    }
    // Short input given as PEM or XML is tried as a file name. For example, "keys/my.pem" is 11
    // bytes and is tried, while input of 100 bytes is not. If no such file can be read, the
    // original input simply continues through the checks below.
    if ((expectedFormat == 4 || expectedFormat == 5) && work.getSize() <= 99) {
        log.LogInfo("Maybe a path was passed instead of the expected data?");
        DataBuffer file;
        file.setSecure();
        if (file.loadFileUtf8(text.getUtf8(), nullptr)) {
            // Both forms must be replaced together: the PEM and XML checks read text, while the
            // final DER attempt reads work.
            work.secureClear();
            work.append(file);
            StringBuffer fsb;
            fsb.appendN((const char*)work.getData2(), work.getSize());
            fsb.replaceNullsWithSpaces();
            text.setFromUtf8(fsb.getString());
            fsb.secureClear();
        }
    }
    // The second marker has four dashes and a space, as in RFC 4716 SSH2 headers. The first
    // marker, with no space before BEGIN, would not match those.
    if (text.containsSubstringNoCaseUtf8("-----BEGIN") || text.containsSubstringNoCaseUtf8("---- BEGIN")) {
        ClsPem* pem = ClsPem::createNewCls();
        if (!pem)
            return false;
        bool ok = pem->loadPem(text, password, nullptr, log);
        // A private key anywhere in the PEM wins over a public one, because public keys are
        // considered only after this search fails.
        if (ok && !pem->getFirstValidPrivateKey(m_key, log)) {
            // Only a public key: taken, so that the caller says what it is.
            LogNull quiet;
            ok = pem->numPublicKeys() > 0 && pem->getFirstValidPublicKey(m_key, quiet);
        }
        pem->deleteSelf();
        return ok;
    }
    if (text.containsSubstringNoCaseUtf8("RSAKeyValue") || text.containsSubstringNoCaseUtf8("ECCKeyValue") ||
        text.containsSubstringNoCaseUtf8("DSAKeyValue")) {
        StringBuffer xml(text.getUtf8());
        bool ok = m_key.loadAnyXml(xml, log);
        xml.secureClear();
        return ok;
    }
    // PuTTY text is 7-bit but is not base64 as a whole, so decoding it would be pointless. The
    // search ignores letter case, so it also catches a header that the exact test above let
    // through.
    bool skipBase64 =
        text.containsSubstringNoCaseUtf8("PuTTY-User-Key-File") || text.containsSubstringUtf8("Public-Lines");
    // Handles base64 without PEM lines around it. A DER key with 256 or more content bytes starts
    // with 30 82, and 82 is above 7F, so such binary input skips this step. The attempt uses a
    // silent log because a wrong guess is normal here.
    if (!skipBase64 && work.is7bit(0)) {
        DataBuffer decoded;
        decoded.setSecure();
        decoded.appendEncoded(text.getUtf8(), "base64");
        LogNull quiet;
        if (decoded.getSize() && m_key.loadAnyDerPw(decoded, password, quiet))
            return true;
    }
    // The last attempt takes the untouched bytes and the real log, so the caller sees the errors
    // from this reading and not from the base64 guess.
    return m_key.loadAnyDerPw(work, password, log);
}

// Shared by the in-memory DER loads. A null password stands for none and becomes an empty string,
// because loadAnything takes a reference.
bool ClsPrivateKey::loadDerMethod(const char* method, DataBuffer& der, XString* password, int format,
                                  ProgressEvent* progress)
{
    return runMethod(method, [&](LogBase& log) {
        // The scope object needs its name: it must live until the load returns, and an unnamed
        // temporary would be destroyed at the end of this statement.
        KdfEventScope stop(progress, get_HeartbeatMs());
        XString empty;
        return loadAnything(der, password ? *password : empty, format, log);
    });
}

// The format number 2 does not restrict anything, since loadAnyKey goes by content. PKCS8 or PEM
// bytes passed here go through the same detection.
bool ClsPrivateKey::LoadRsaDer(const DataBuffer& der, ProgressEvent* progress)
{
    return loadDerMethod("LoadRsaDer", DataBufferView(der), nullptr, 2, progress);
}

bool ClsPrivateKey::LoadPkcs8(const DataBuffer& der, ProgressEvent* progress)
{
    return loadDerMethod("LoadPkcs8", DataBufferView(der), nullptr, 3, progress);
}

bool ClsPrivateKey::LoadPkcs8Encrypted(const DataBuffer& der, XString& password, ProgressEvent* progress)
{
    return loadDerMethod("LoadPkcs8Encrypted", DataBufferView(der), &password, 3, progress);
}

bool ClsPrivateKey::LoadPem(XString& pem, ProgressEvent* progress)
{
    return runMethod("LoadPem", [&](LogBase& log) {
        KdfEventScope stop(progress, get_HeartbeatMs());
        StringBuffer sb(pem.getUtf8());
        bool ok = loadPem(sb, log);
        // Wipes the local copy of the key text whether or not the load worked.
        sb.secureClear();
        return ok;
    });
}

bool ClsPrivateKey::LoadEncryptedPem(XString& pem, XString& password, ProgressEvent* progress)
{
    return runMethod("LoadEncryptedPem", [&](LogBase& log) {
        KdfEventScope stop(progress, get_HeartbeatMs());
        return loadEncryptedPem(pem, password, log);
    });
}

bool ClsPrivateKey::LoadXml(XString& xml, ProgressEvent* progress)
{
    return runMethod("LoadXml", [&](LogBase& log) {
        KdfEventScope stop(progress, get_HeartbeatMs());
        return loadXml(xml, log);
    });
}

// Shared by the file loads, which differ in their flags. With viaAnyFormat set, the bytes go to
// loadAnyFormat, and password and format are ignored; otherwise they go through loadAnything. With
// clearFirst set, the object is emptied before the file is read, so an unreadable file leaves no
// key; without it, an unreadable file leaves the earlier key in place.
bool ClsPrivateKey::loadFileMethod(const char* method, XString& path, XString* password, int format,
                                   bool viaAnyFormat, bool logPath, bool clearFirst, ProgressEvent* progress)
{
    return runMethod(method, [&](LogBase& log) {
        KdfEventScope stop(progress, get_HeartbeatMs());
        if (logPath)
            log.LogDataX("path", path);
        if (clearFirst)
            m_key.clearPublicKey();
        DataBuffer bytes;
        bytes.setSecure();
        if (!bytes.loadFileUtf8(path.getUtf8(), &log))
            return false;
        if (viaAnyFormat) {
            bool loaded = m_key.loadAnyFormat(true, bytes, log);
            if (!loaded) {
                // A public key the private reading refused is still told apart.
                LogNull quiet;
                // This second reading counts only if it yields a public key. Then loaded becomes
                // true on purpose, so that keepPrivateOnly clears the key and logs the precise
                // reason. Any other outcome is cleared here and stays a failure.
                loaded = m_key.loadAnyFormat(false, bytes, quiet) && !m_key.isPrivateKey();
                if (!loaded)
                    m_key.clearPublicKey();
            }
            return keepPrivateOnly(loaded, log);
        }
        XString empty;
        return loadAnything(bytes, password ? *password : empty, format, log);
    });
}

bool ClsPrivateKey::LoadRsaDerFile(XString& path, ProgressEvent* progress)
{
    return loadFileMethod("LoadRsaDerFile", path, nullptr, 2, true, true, true, progress);
}

bool ClsPrivateKey::LoadPkcs8File(XString& path, ProgressEvent* progress)
{
    return loadFileMethod("LoadPkcs8File", path, nullptr, 3, true, true, true, progress);
}

bool ClsPrivateKey::LoadPkcs8EncryptedFile(XString& path, XString& password, ProgressEvent* progress)
{
    return loadFileMethod("LoadPkcs8EncryptedFile", path, &password, 3, false, true, true, progress);
}

bool ClsPrivateKey::LoadPemFile(XString& path, ProgressEvent* progress)
{
    return loadFileMethod("LoadPemFile", path, nullptr, 4, false, true, true, progress);
}

bool ClsPrivateKey::LoadEncryptedPemFile(XString& path, XString& password, ProgressEvent* progress)
{
    return loadFileMethod("LoadEncryptedPemFile", path, &password, 4, false, false, false, progress);
}

bool ClsPrivateKey::LoadXmlFile(XString& path, ProgressEvent* progress)
{
    return loadFileMethod("LoadXmlFile", path, nullptr, 5, false, true, true, progress);
}

// ---- writing ----

bool ClsPrivateKey::GetRsaDer(DataBuffer& out)
{
    return runMethod("GetRsaDer", [&](LogBase& log) { return m_key.toPrivKeyDer(true, out, log); });
}

bool ClsPrivateKey::GetPkcs8(DataBuffer& out)
{
    return runMethod("GetPkcs8", [&](LogBase& log) { return m_key.toPrivKeyDer(false, out, log); });
}

// Shared by GetPkcs1ENC and GetPkcs8ENC, which differ only in the pkcs1 flag. The output is
// emptied before the key is read, so a failure returns empty text instead of an earlier result.
bool ClsPrivateKey::encodedPrivDer(const char* method, bool pkcs1, XString& encoding, XString& out)
{
    return runMethod(method, [&](LogBase& log) {
        out.clear();
        out.secure = true;
        DataBuffer der;
        if (!m_key.toPrivKeyDer(pkcs1, der, log))
            return false;
        StringBuffer sb;
        bool ok = der.encodeDB(encoding.getUtf8(), sb);
        if (!ok) {
            log.LogError("Unknown encoding.");
            log.LogDataX("encoding", encoding);
        }
        else {
            out.setFromUtf8(sb.getString());
        }
        // Reached on both branches, so the encoded private key is wiped from the scratch string
        // even when the encoding name was refused.
        sb.secureClear();
        return ok;
    });
}

bool ClsPrivateKey::GetPkcs1ENC(XString& encoding, XString& out)
{
    return encodedPrivDer("GetPkcs1ENC", true, encoding, out);
}

bool ClsPrivateKey::GetPkcs8ENC(XString& encoding, XString& out)
{
    return encodedPrivDer("GetPkcs8ENC", false, encoding, out);
}

// The old content of out is wiped, not just cleared, since it may be an earlier key. The text is
// set only if the PEM was built, so a failed export leaves out empty.
bool ClsPrivateKey::pemMethod(const char* method, bool pkcs1, XString& out)
{
    return runMethod(method, [&](LogBase& log) {
        out.secureClear();
        out.secure = true;
        StringBuffer pem;
        bool ok = m_key.toPrivateKeyPem(pkcs1, pem, log) && out.setFromUtf8(pem.getString());
        pem.secureClear();
        return ok;
    });
}

bool ClsPrivateKey::GetRsaPem(XString& out) { return pemMethod("GetRsaPem", true, out); }
bool ClsPrivateKey::GetPkcs8Pem(XString& out) { return pemMethod("GetPkcs8Pem", false, out); }

bool ClsPrivateKey::GetXml(XString& out)
{
    return runMethod("GetXml", [&](LogBase& log) { return getXml(out, log); });
}

bool ClsPrivateKey::GetPkcs8Encrypted(XString& password, DataBuffer& out)
{
    return runMethod("GetPkcs8Encrypted", [&](LogBase& log) { return getPkcs8Encrypted(password, out, log); });
}

bool ClsPrivateKey::GetPkcs8EncryptedENC(XString& encoding, XString& password, XString& out)
{
    return runMethod("GetPkcs8EncryptedENC", [&](LogBase& log) {
        out.clear();
        out.secure = true;
        DataBuffer der;
        if (!getPkcs8Encrypted(password, der, log))
            return false;
        // The DER is already encrypted at this point, so this scratch string does not hold the
        // plain key, unlike the one in encodedPrivDer.
        StringBuffer sb;
        if (!der.encodeDB(encoding.getUtf8(), sb)) {
            log.LogError("Unknown encoding.");
            return false;
        }
        return out.setFromUtf8(sb.getString());
    });
}

// Shared by the text and file forms of encrypted PEM. The label is the standard one for encrypted
// PKCS8, and PEM readers use it to tell that a password is needed.
bool ClsPrivateKey::encryptedPem(XString& password, StringBuffer& out, LogBase& log)
{
    DataBuffer der;
    if (!getPkcs8Encrypted(password, der, log))
        return false;
    return _vnPublicKey::derToPem("ENCRYPTED PRIVATE KEY", der, out, log);
}

bool ClsPrivateKey::GetPkcs8EncryptedPem(XString& password, XString& out)
{
    return runMethod("GetPkcs8EncryptedPem", [&](LogBase& log) {
        out.clear();
        StringBuffer pem;
        return encryptedPem(password, pem, log) && out.setFromUtf8(pem.getString());
    });
}

// The file is written only after the export has worked, so a key that cannot be exported leaves an
// existing file at that path alone.
bool ClsPrivateKey::saveDer(const char* method, bool pkcs1, XString& path)
{
    return runMethod(method, [&](LogBase& log) {
        DataBuffer der;
        return m_key.toPrivKeyDer(pkcs1, der, log) && FileSys::writeFileUtf8(path.getUtf8(), der, &log);
    });
}

bool ClsPrivateKey::savePem(const char* method, bool pkcs1, XString& path)
{
    return runMethod(method, [&](LogBase& log) {
        StringBuffer pem;
        bool ok = m_key.toPrivateKeyPem(pkcs1, pem, log) &&
                  FileSys::writeFileUtf8(path.getUtf8(), pem.getString(), pem.getSize(), &log);
        // The local PEM text is wiped after a failed write as well as after a good one.
        pem.secureClear();
        return ok;
    });
}

bool ClsPrivateKey::SaveRsaDerFile(XString& path) { return saveDer("SaveRsaDerFile", true, path); }
bool ClsPrivateKey::SavePkcs8File(XString& path) { return saveDer("SavePkcs8File", false, path); }
bool ClsPrivateKey::SaveRsaPemFile(XString& path) { return savePem("SaveRsaPemFile", true, path); }
bool ClsPrivateKey::SavePkcs8PemFile(XString& path) { return savePem("SavePkcs8PemFile", false, path); }

bool ClsPrivateKey::SaveXmlFile(XString& path)
{
    return runMethod("SaveXmlFile", [&](LogBase& log) {
        XString xml;
        // The size is the UTF-8 byte count, matching the UTF-8 pointer passed with it.
        bool ok = getXml(xml, log) && FileSys::writeFileUtf8(path.getUtf8(), xml.getUtf8(), xml.getSizeUtf8(), &log);
        xml.secureClear();
        return ok;
    });
}

bool ClsPrivateKey::SavePkcs8EncryptedFile(XString& password, XString& path)
{
    return runMethod("SavePkcs8EncryptedFile", [&](LogBase& log) {
        DataBuffer der;
        if (!getPkcs8Encrypted(password, der, log))
            return false;
        log.LogDataLong("outFileSize", (long)der.getSize());
        return FileSys::writeFileUtf8(path.getUtf8(), der, &log);
    });
}

bool ClsPrivateKey::SavePkcs8EncryptedPemFile(XString& password, XString& path)
{
    return runMethod("SavePkcs8EncryptedPemFile", [&](LogBase& log) {
        StringBuffer pem;
        return encryptedPem(password, pem, log) &&
               FileSys::writeFileUtf8(path.getUtf8(), pem.getString(), pem.getSize(), &log);
    });
}

// Builds a separate public-key object by writing the public key as DER and loading it there. The
// caller owns the result. Null means that no key is loaded, or that the export, the creation or
// the load failed.
ClsPublicKey* ClsPrivateKey::GetPublicKey()
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "GetPublicKey");
    LogBase& log = m_log;
    if (m_key.isEmpty()) {
        log.LogError("No private key is loaded.");
        return nullptr;
    }
    DataBuffer der;
    der.setSecure();
    if (!m_key.toPubKeyDer(true, der, log)) {
        log.LogError("Failed to get public key DER.");
        return nullptr;
    }
    ClsPublicKey* pub = ClsPublicKey::createNewCls();
    if (!pub)
        return nullptr;
    if (!pub->loadAnyDer(der, log)) {
        log.LogError("Failed to load public key DER.");
        // The object has not been returned yet, so this is the last chance to release it.
        pub->deleteSelf();
        logSuccessFailure(false);
        return nullptr;
    }
    logSuccessFailure(true);
    return pub;
}

// ---- for other objects ----

bool ClsPrivateKey::loadAnyDer(DataBuffer& der, LogBase& log)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "loadAnyDer");
    // Marks the caller's own buffer, not a copy, so the flag stays set after the call returns.
    der.setSecure();
    // DER that holds only a public key returns false and leaves the object empty.
    // ClsEcc::GenEccKey counts on that result when it decides whether to keep its new object.
    return keepPrivateOnly(m_key.loadAnyDer(der, log), log);
}

// Transfers the key by writing it as private-key DER and reading that back. If the source cannot
// be written that way, the key held here is not touched.
bool ClsPrivateKey::setFromPrivateKey(_vnPublicKey& key, LogBase& log)
{
    CritSecExitor lock(this);
    DataBuffer der;
    der.setSecure();
    if (!key.toPrivKeyDer(true, der, log))
        return false;
    return m_key.loadAnyDer(der, log);
}

// Fills the caller's holder under the lock. ClsEcc then works with that holder after the lock has
// been released, so a later load or Clear here does not disturb a running signature.
bool ClsPrivateKey::toPrivateKey(_vnPublicKey& dest, LogBase& log)
{
    CritSecExitor lock(this);
    return dest.copyFromPubKey(m_key, log);
}

bool ClsPrivateKey::getPrivateKeyDer(DataBuffer& out, LogBase& log)
{
    CritSecExitor lock(this);
    // The buffer is marked and wiped before the key is written, so old content cannot remain and
    // the new bytes arrive in a buffer already flagged.
    out.setSecure();
    out.secureClear();
    return m_key.toPrivKeyDer(true, out, log);
}

bool ClsPrivateKey::toJksProtectedKey(XString& password, DataBuffer& out, LogBase& log)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "toJksProtectedKey");
    DataBuffer der;
    der.setSecure();
    // The flag is false because the JKS wrapper takes the key in PKCS8 form, not the traditional
    // form that getPrivateKeyDer writes.
    if (!m_key.toPrivKeyDer(false, der, log)) {
        log.LogError("Failed to get PKCS8 bytes.");
        return false;
    }
    return Pkcs8::encapsulateJks(der, password, out, log);
}

// Shared by GetXml and SaveXmlFile. The output is wiped and marked first, so it is empty if the
// key cannot be written as XML.
bool ClsPrivateKey::getXml(XString& out, LogBase& log)
{
    CritSecExitor lock(this);
    out.secureClear();
    out.secure = true;
    StringBuffer xml;
    bool ok = m_key.toPrivKeyXml(xml, log) && out.setFromUtf8(xml.getString());
    xml.secureClear();
    return ok;
}

// The plain PKCS8 bytes exist only in a secure local buffer; out receives just the encrypted
// result. Since out is wiped first, a key that cannot be exported leaves it empty. The caller's
// password object stays marked secure afterwards.
bool ClsPrivateKey::getPkcs8Encrypted(XString& password, DataBuffer& out, LogBase& log)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "getPkcs8Encrypted");
    password.secure = true;
    out.secureClear();
    DataBuffer der;
    der.setSecure();
    if (!m_key.toPrivKeyDer(false, der, log))
        return false;
    return Pkcs8::getPkcs8Encrypted2(der, password, m_pkcs8EncryptAlg.getUtf8(), out, log);
}

// Format 4 lets loadAnyKey treat short text as a file name. The empty password means that
// encrypted PEM belongs in loadEncryptedPem instead.
bool ClsPrivateKey::loadPem(StringBuffer& pem, LogBase& log)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "loadPrivateKeyPem");
    DataBuffer bytes;
    bytes.setSecure();
    bytes.append(pem);
    XString empty;
    return loadAnything(bytes, empty, 4, log);
}

bool ClsPrivateKey::loadXml(XString& xml, LogBase& log)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "loadPrivateKeyXml");
    xml.secure = true;
    DataBuffer bytes;
    bytes.setSecure();
    bytes.append(xml.getUtf8(), xml.getSizeUtf8());
    XString empty;
    // Format 5 turns on the same path guess for XML: a call with "key.xml", 7 bytes long, tries to
    // open that file before the text is searched for key elements.
    return loadAnything(bytes, empty, 5, log);
}

bool ClsPrivateKey::loadEncryptedPem(XString& pem, XString& password, LogBase& log)
{
    CritSecExitor lock(this);
    DataBuffer bytes;
    bytes.setSecure();
    bytes.append(pem.getUtf8(), pem.getSizeUtf8());
    return loadAnything(bytes, password, 4, log);
}

// Writes the PKCS8 form. Unlike getPrivateKeyDer, it neither marks nor wipes out first, so the
// caller has to prepare the buffer.
bool ClsPrivateKey::getPkcs8(DataBuffer& out, LogBase& log)
{
    CritSecExitor lock(this);
    return m_key.toPrivKeyDer(false, out, log);
}

bool ClsPrivateKey::getKeyVornId64(StringBuffer& out, LogBase& log)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "getKeyId64");
    out.clear();
    return m_key.getVornKeyId64(out, log);
}

// Makes the same copy as toPrivateKey, so dest receives the private key and not just its public
// half. Treat it as secret despite the method's name.
bool ClsPrivateKey::copyToPubKey(_vnPublicKey& dest, LogBase& log)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "copyToPubKey");
    return dest.copyFromPubKey(m_key, log);
}

// The caller owns the clone. The cipher name is copied along with the key, so encrypted output
// from the clone uses the same setting.
ClsPrivateKey* ClsPrivateKey::clonePrivateKey(LogBase& log)
{
    ClsPrivateKey* c = createNewCls();
    if (!c)
        return nullptr;
    c->m_key.copyFromPubKey(m_key, log);
    c->m_pkcs8EncryptAlg.copyFromX(m_pkcs8EncryptAlg);
    return c;
}

// Empties only the key. The chosen PKCS8 cipher stays and applies to the next key loaded.
void ClsPrivateKey::Clear()
{
    CritSecExitor lock(this);
    m_key.clearPublicKey();
}

bool ClsPrivateKey::exportPemAttributes(StringBuffer& out, LogBase& log)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "exportPemAttributes");
    return m_key.exportPemKeyAttributes(out, log);
}

// The attributes are stored with m_key, the same place exportPemAttributes reads from.
bool ClsPrivateKey::setKeyAttributes(const char* attrs, LogBase& log)
{
    CritSecExitor lock(this);
    return m_key.setKeyAttributes(attrs, log);
}

bool ClsPrivateKey::setBagAttributes(const char* /*attrs*/, LogBase& /*log*/)
{
    return true;
}
