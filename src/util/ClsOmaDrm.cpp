/*
 * Reads, edits and writes a DCF container and turns its content between encrypted and plain form.
 * Only the encrypted bytes are stored: loading plain data runs crypt at once, while reading or
 * saving the decrypted data runs it afresh from m_encrypted. The key and IV therefore have to be
 * in place before plain data is loaded. Header text reaches GetHeaderField by way of parseHeaders,
 * which runs after put_Headers and after a load that succeeds.
 */
#include "util/ClsOmaDrm.h"

#include <memory>
#include <new>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "core/VornCritSec.h"
#include "crypt2/ClsCrypt2.h"
#include "frame/LogBase.h"

namespace {

// Lets a unique_ptr give the cipher object back through deleteSelf on whichever return path crypt
// takes.
struct CryptRelease {
    void operator()(ClsCrypt2* c) const { c->deleteSelf(); }
};

}  // namespace

ClsOmaDrm::ClsOmaDrm() = default;

ClsOmaDrm::~ClsOmaDrm()
{
    CritSecExitor lock(this);
    m_base64Key.secureClear();
}

ClsOmaDrm* ClsOmaDrm::createNewCls() { return new (std::nothrow) ClsOmaDrm(); }

// ---- properties ----

void ClsOmaDrm::get_Base64Key(XString& out)
{
    CritSecExitor lock(this);
    out.copyFromX(m_base64Key);
}

void ClsOmaDrm::put_Base64Key(XString& key)
{
    CritSecExitor lock(this);
    m_base64Key.secureClear();
    m_base64Key.copyFromX(key);
}

void ClsOmaDrm::get_ContentType(XString& out)
{
    CritSecExitor lock(this);
    out.setFromUtf8(m_drm.m_contentType.getString());
}

void ClsOmaDrm::put_ContentType(XString& type)
{
    CritSecExitor lock(this);
    m_drm.m_contentType.clear();
    m_drm.m_contentType.append(type.getUtf8());
}

void ClsOmaDrm::get_ContentUri(XString& out)
{
    CritSecExitor lock(this);
    out.setFromUtf8(m_drm.m_contentUri.getString());
}

void ClsOmaDrm::put_ContentUri(XString& uri)
{
    CritSecExitor lock(this);
    m_drm.m_contentUri.clear();
    m_drm.m_contentUri.append(uri.getUtf8());
}

void ClsOmaDrm::get_Headers(XString& out)
{
    CritSecExitor lock(this);
    out.setFromUtf8(m_drm.m_headers.getString());
}

void ClsOmaDrm::put_Headers(XString& text)
{
    CritSecExitor lock(this);
    m_drm.m_headers.clear();
    m_drm.m_headers.append(text.getUtf8());
    // Without this, GetHeaderField would go on answering from the fields of the previous text.
    parseHeaders();
}

void ClsOmaDrm::get_IV(DataBuffer& out)
{
    CritSecExitor lock(this);
    out.clear();
    out.append(m_drm.m_iv);
}

void ClsOmaDrm::put_IV(const DataBuffer& iv)
{
    CritSecExitor lock(this);
    m_drm.m_iv.clear();
    m_drm.m_iv.append(iv);
}

void ClsOmaDrm::get_EncryptedData(DataBuffer& out)
{
    CritSecExitor lock(this);
    out.clear();
    out.append(m_drm.m_encrypted);
}

void ClsOmaDrm::get_DecryptedData(DataBuffer& out)
{
    CritSecExitor lock(this);
    out.clear();
    // Nothing is cached, so a key or IV changed since the last call takes effect here.
    crypt(false, m_drm.m_encrypted, out);
}

int ClsOmaDrm::get_DrmContentVersion()
{
    CritSecExitor lock(this);
    return m_drm.m_version;
}

// ---- the cipher and the header fields ----

bool ClsOmaDrm::crypt(bool encrypt, DataBuffer& in, DataBuffer& out)
{
    std::unique_ptr<ClsCrypt2, CryptRelease> c(ClsCrypt2::createNewCls());
    if (!c)
        return false;
    LogNull quiet;
    c->put_CryptAlgorithmUtf8("aes");
    c->put_KeyLength(128);
    c->put_CipherModeInt(0);
    c->put_IV(m_drm.m_iv);
    // The decoded key lives only in this local buffer. It is wiped as soon as put_SecretKey has
    // been given it, before the cipher runs.
    DataBuffer key;
    key.setSecure();
    key.appendEncoded(m_base64Key.getUtf8(), "base64");
    c->put_SecretKey(key);
    key.secureClear();
    return encrypt ? c->encrypt(in, out, nullptr, quiet) : c->decrypt(in, out, quiet);
}

void ClsOmaDrm::parseHeaders()
{
    LogNull quiet;
    StringBuffer clue;
    m_fields.clear();
    m_fields.loadMimeHeaderText(m_drm.m_headers.getString(), nullptr, 0, clue, quiet);
}

// Passes ok through, so that a load method can return the whole step as one expression. A failed
// load drops the fields, and no lookup then answers from the container loaded before.
bool ClsOmaDrm::afterLoad(bool ok)
{
    if (ok)
        parseHeaders();
    else
        m_fields.clear();
    return ok;
}

// ---- methods ----

bool ClsOmaDrm::LoadDcfFile(XString& path)
{
    return runMethod("LoadDcfFile", [&](LogBase& log) { return afterLoad(m_drm.loadDcf(path.getUtf8(), log)); });
}

bool ClsOmaDrm::LoadDcfData(const DataBuffer& data)
{
    return runMethod("LoadDcfData", [&](LogBase& log) { return afterLoad(m_drm.loadDcf2(data, log)); });
}

bool ClsOmaDrm::CreateDcfFile(XString& path)
{
    return runMethod("CreateDcfFile", [&](LogBase& log) { return m_drm.writeDcf(path.getUtf8(), log); });
}

// The data is encrypted under the key and IV in force now. A later put_IV or put_Base64Key does
// not encrypt it again, and decryption would then run with values that no longer match the stored
// bytes.
void ClsOmaDrm::LoadUnencryptedData(const DataBuffer& data)
{
    CritSecExitor lock(this);
    m_drm.m_encrypted.clear();
    crypt(true, DataBufferView(data), m_drm.m_encrypted);
}

bool ClsOmaDrm::LoadUnencryptedFile(XString& path)
{
    return runMethod("LoadUnencryptedFile", [&](LogBase& log) {
        DataBuffer data;
        if (!data.loadFileUtf8(path.getUtf8(), &log))
            return false;
        m_drm.m_encrypted.clear();
        crypt(true, data, m_drm.m_encrypted);
        return true;
    });
}

bool ClsOmaDrm::SaveDecrypted(XString& path)
{
    return runMethod("SaveDecrypted", [&](LogBase& log) {
        DataBuffer plain;
        crypt(false, m_drm.m_encrypted, plain);
        return plain.saveToFileUtf8(path.getUtf8(), &log);
    });
}

bool ClsOmaDrm::GetHeaderField(XString& name, XString& out)
{
    return runMethod("get_HeaderField", [&](LogBase& log) {
        StringBuffer v;
        if (!m_fields.getMimeFieldUtf8(name.getUtf8(), v, log))
            return false;
        // Reached only when the field was found; on a miss the caller's out keeps its former
        // value.
        out.setFromUtf8(v.getString());
        return true;
    });
}

void ClsOmaDrm::SetEncodedIV(XString& text, XString& encoding)
{
    CritSecExitor lock(this);
    // appendEncoded adds to what is there, so the old IV has to go first.
    m_drm.m_iv.clear();
    m_drm.m_iv.appendEncoded(text.getUtf8(), encoding.getUtf8());
}
