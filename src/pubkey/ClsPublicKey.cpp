/*
 * Keeps one public key in a holder, m_key, and moves it in and out as DER, PEM, XML or encoded
 * text. Public calls run as a lambda inside runMethod or runMethodFrame, which supplies the log
 * and returns the lambda's result. Loads go to the holder's general loaders, so methods named
 * after different formats share one path. Exports first build the output in a local buffer or have
 * the holder fill the caller's, and file savers write last. The members for other objects take
 * this object's lock themselves and then call the same holder functions.
 */
#include "pubkey/ClsPublicKey.h"

#include <new>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "core/VornCritSec.h"
#include "core/XString.h"
#include "frame/LogBase.h"
#include "io/FileSys.h"
#include "pkcs/KdfEventStop.h"

ClsPublicKey::ClsPublicKey()
{
    m_classCode = kClsCodePublicKey;
}

ClsPublicKey::~ClsPublicKey() {}

ClsPublicKey* ClsPublicKey::createNewCls()
{
    // The nothrow form gives null instead of an exception, which clonePublicKey and
    // ClsRsa::ExportPublicKeyObj test for.
    return new (std::nothrow) ClsPublicKey();
}

void ClsPublicKey::get_KeyType(XString& out)
{
    CritSecExitor lock(this);
    out.setFromUtf8(m_key.keyTypeName());
}

bool ClsPublicKey::LoadRsaDer(const DataBuffer& der)
{
    // Makes the same loader call as LoadOpenSslDer; the two differ only in the method name they
    // pass on.
    return runMethodFrame("LoadRsaDer", false, [&](LogBase& log) { return m_key.loadAnyDer(der, log); });
}

bool ClsPublicKey::LoadOpenSslDer(const DataBuffer& der)
{
    return runMethodFrame("LoadOpenSslDer", false, [&](LogBase& log) { return m_key.loadAnyDer(der, log); });
}

// Serves the four in-memory text loaders. The loader gets no hint of the expected format, so XML
// given to LoadBase64 takes the same path as XML given to LoadXml. The false asks for a public
// key; ClsRsa::importPrivateKey passes true in the same place.
bool ClsPublicKey::loadText(const char* method, XString& text, ProgressEvent* progress)
{
    return runMethod(method, [&](LogBase& log) {
        // Has to be a named local: it must stay alive until the load returns, because a key
        // derivation inside the load is what the event can stop.
        KdfEventScope stop(progress, get_HeartbeatMs());
        return m_key.loadAnyString(false, text, log);
    });
}

bool ClsPublicKey::LoadOpenSslPem(XString& text, ProgressEvent* progress)
{
    return loadText("LoadOpenSslPem", text, progress);
}

bool ClsPublicKey::LoadPkcs1Pem(XString& text, ProgressEvent* progress)
{
    return loadText("LoadPkcs1Pem", text, progress);
}

bool ClsPublicKey::LoadXml(XString& text, ProgressEvent* progress)
{
    return loadText("LoadXml", text, progress);
}

bool ClsPublicKey::LoadBase64(XString& text, ProgressEvent* progress)
{
    return loadText("LoadBase64", text, progress);
}


// Reads raw bytes and hands them to loadAnyFormat, while the in-memory DER loaders call
// loadAnyDer.
bool ClsPublicKey::loadDerFile(const char* method, XString& path, ProgressEvent* progress)
{
    return runMethod(method, [&](LogBase& log) {
        KdfEventScope stop(progress, get_HeartbeatMs());
        // Clearing comes before the read, so a file that can't be read leaves no earlier key
        // behind. loadTextFile differs here: it returns on a failed read before it touches m_key.
        m_key.clearPublicKey();
        DataBuffer bytes;
        if (!bytes.loadFileUtf8(path.getUtf8(), &log))
            return false;
        return m_key.loadAnyFormat(false, bytes, log);
    });
}

bool ClsPublicKey::LoadRsaDerFile(XString& path, ProgressEvent* progress)
{
    return loadDerFile("LoadRsaDerFile", path, progress);
}

bool ClsPublicKey::LoadOpenSslDerFile(XString& path, ProgressEvent* progress)
{
    return loadDerFile("LoadOpenSslDerFile", path, progress);
}


// Decodes the file as UTF-8 text and then follows the same path as loadText. When the read fails,
// the key loaded earlier stays in place.
bool ClsPublicKey::loadTextFile(const char* method, XString& path, ProgressEvent* progress)
{
    return runMethod(method, [&](LogBase& log) {
        KdfEventScope stop(progress, get_HeartbeatMs());
        XString text;
        if (!text.loadFileUtf8(path.getUtf8(), "utf-8", &log))
            return false;
        return m_key.loadAnyString(false, text, log);
    });
}

bool ClsPublicKey::LoadOpenSslPemFile(XString& path, ProgressEvent* progress)
{
    return loadTextFile("LoadOpenSslPemFile", path, progress);
}

bool ClsPublicKey::LoadXmlFile(XString& path, ProgressEvent* progress)
{
    return loadTextFile("LoadXmlFile", path, progress);
}


bool ClsPublicKey::GetRsaDer(DataBuffer& out)
{
    // The first argument picks the layout: true gives PKCS#1, false gives SubjectPublicKeyInfo, as
    // in GetOpenSslDer.
    return runMethodFrame("GetRsaDer", false, [&](LogBase& log) { return m_key.toPubKeyDer(true, out, log); });
}

bool ClsPublicKey::GetOpenSslDer(DataBuffer& out)
{
    return runMethodFrame("GetOpenSslDer", false, [&](LogBase& log) { return m_key.toPubKeyDer(false, out, log); });
}

// Builds the DER in a local buffer and turns it into text under the named encoding. Because out is
// cleared first, a failed export or an unknown encoding leaves it empty rather than holding an
// earlier result.
bool ClsPublicKey::encodedDer(const char* method, bool pkcs1, XString& encoding, XString& out)
{
    return runMethod(method, [&](LogBase& log) {
        out.clear();
        out.secure = true;
        DataBuffer der;
        der.setSecure();
        if (!m_key.toPubKeyDer(pkcs1, der, log))
            return false;
        StringBuffer sb;
        // A false return is taken to mean that the encoding name is not known, so the name is
        // logged for the caller to check.
        if (!der.encodeDB(encoding.getUtf8(), sb)) {
            log.LogError("Unknown encoding.");
            log.LogDataX("encoding", encoding);
            return false;
        }
        return out.setFromUtf8(sb.getString());
    });
}

// The flag alone separates these two: GetPkcs1ENC encodes the bytes GetRsaDer gives, and
// GetPkcs8ENC those of GetOpenSslDer.
bool ClsPublicKey::GetPkcs1ENC(XString& encoding, XString& out) { return encodedDer("GetPkcs1ENC", true, encoding, out); }
bool ClsPublicKey::GetPkcs8ENC(XString& encoding, XString& out) { return encodedDer("GetPkcs8ENC", false, encoding, out); }

bool ClsPublicKey::GetOpenSslPem(XString& out)
{
    return runMethodFrame("GetOpenSslPem", false, [&](LogBase& log) {
        out.clear();
        StringBuffer pem;
        // False asks for the SubjectPublicKeyInfo form; getPkcs1Pem passes true to get the PKCS#1
        // one.
        if (!m_key.toPublicKeyPem(false, pem, log))
            return false;
        return out.setFromUtf8(pem.getString());
    });
}

bool ClsPublicKey::GetXml(XString& out)
{
    return runMethodFrame("GetXml", false, [&](LogBase& log) {
        out.clear();
        StringBuffer xml;
        if (!m_key.toPubKeyXml(xml, log))
            return false;
        return out.setFromUtf8(xml.getString());
    });
}

// The DER is complete before the path is used, so a key that can't be exported leaves an existing
// file untouched.
bool ClsPublicKey::saveBytes(const char* method, bool pkcs1, XString& path)
{
    return runMethod(method, [&](LogBase& log) {
        DataBuffer der;
        if (!m_key.toPubKeyDer(pkcs1, der, log))
            return false;
        return FileSys::writeFileUtf8(path.getUtf8(), der, &log);
    });
}

bool ClsPublicKey::SaveRsaDerFile(XString& path) { return saveBytes("SaveRsaDerFile", true, path); }
bool ClsPublicKey::SaveOpenSslDerFile(XString& path) { return saveBytes("SaveOpenSslDerFile", false, path); }

bool ClsPublicKey::SaveOpenSslPemFile(XString& path)
{
    return runMethod("SaveOpenSslPemFile", [&](LogBase& log) {
        StringBuffer pem;
        if (!m_key.toPublicKeyPem(false, pem, log))
            return false;
        return FileSys::writeFileUtf8(path.getUtf8(), pem.getString(), pem.getSize(), &log);
    });
}

bool ClsPublicKey::SaveXmlFile(XString& path)
{
    return runMethod("SaveXmlFile", [&](LogBase& log) {
        StringBuffer xml;
        if (!m_key.toPubKeyXml(xml, log))
            return false;
        return FileSys::writeFileUtf8(path.getUtf8(), xml.getString(), xml.getSize(), &log);
    });
}

// ---- for other objects ----

bool ClsPublicKey::loadAnyDer(DataBuffer& der, LogBase& log)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "loadAnyDer");
    return m_key.loadAnyDer(der, log);
}

bool ClsPublicKey::getPkcs1Der(DataBuffer& out, LogBase& log)
{
    CritSecExitor lock(this);
    return m_key.toPubKeyDer(true, out, log);
}

bool ClsPublicKey::getPkcs8Der(DataBuffer& out, LogBase& log)
{
    CritSecExitor lock(this);
    return m_key.toPubKeyDer(false, out, log);
}

bool ClsPublicKey::getXml(XString& out, LogBase& log)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "getXml");
    out.clear();
    StringBuffer xml;
    if (!m_key.toPubKeyXml(xml, log))
        return false;
    return out.setFromUtf8(xml.getString());
}

// The lock covers this object's key while it is read. No lock is taken for dest, so the caller
// must keep other threads away from it.
bool ClsPublicKey::copyTo(_vnPublicKey& dest, LogBase& log)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "copyPublicKeyTo");
    return dest.copyFromPubKey(m_key, log);
}

// Messages go to this object's own m_log; the log passed in receives nothing. getPkcs8Pem works
// the same way.
bool ClsPublicKey::getPkcs1Pem(StringBuffer& out, LogBase& /*log*/)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(m_log, "getPkcs1Pem");
    return m_key.toPublicKeyPem(true, out, m_log);
}

bool ClsPublicKey::getPkcs8Pem(StringBuffer& out, LogBase& /*log*/)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(m_log, "getPkcs8Pem");
    return m_key.toPublicKeyPem(false, out, m_log);
}

// Copies the key into a new object that the caller owns. Null means that either the allocation or
// the copy failed.
ClsPublicKey* ClsPublicKey::clonePublicKey(LogBase& log)
{
    CritSecExitor lock(this);
    ClsPublicKey* c = createNewCls();
    if (!c)
        return nullptr;
    if (!c->m_key.copyFromPubKey(m_key, log)) {
        // The unfinished clone is released here, so a null return leaves the caller nothing to
        // free.
        c->deleteSelf();
        return nullptr;
    }
    return c;
}
