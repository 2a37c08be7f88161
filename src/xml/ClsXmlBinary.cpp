// ClsXml binary content: bytes stored as an element's text (deflate, then
// AES under a pass phrase, then lined base64; read back in reverse), whole
// subtrees zipped into their element's content, and RFC 2047 encoded words.
#include "xml/ClsXml.h"
#include "xml/ClsXmlFrame.h"

#include "compress/InflateState.h"
#include "compress/VornDeflate.h"
#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "core/VornCritSec.h"
#include "core/XString.h"
#include "encoding/ContentCoding.h"
#include "frame/LogBase.h"
#include "io/FileSys.h"
#include "io/OutputDataBuffer.h"
#include "xml/AesCrypt.h"
#include "xml/TreeInfo.h"
#include "xml/TreeNode.h"

namespace {

inline const char* nz(const char* s)
{
    return s ? s : "";
}

// Level 6 raw deflate, the stored form of zipped content.
bool zipBytes(const void* data, unsigned int n, DataBuffer& out, LogBase& log)
{
    DataBuffer in;
    if (n && !in.append(data, n)) {
        log.MemoryAllocFailed(1, n);
        return false;
    }
    return VornDeflate::deflateDb(false, in, out, 6, false, nullptr, log);
}

// Raw inflate that insists on the whole stream: data that is not deflate,
// or stops before its final block, fails rather than passing a fragment on.
bool unzipBytes(const DataBuffer& in, DataBuffer& out, LogBase& log)
{
    out.clear();
    InflateState inflater;
    inflater.startAtBlockHeader();
    OutputDataBuffer sink(&out);
    const unsigned char* p = in.getData2();
    unsigned int left = in.getSize();
    bool ok = true;
    while (ok && left > 0 && !inflater.isFinished()) {
        unsigned int n = left < 0x40000000u ? left : 0x40000000u;
        int unused = 0;
        ok = inflater.inflateBlock(p, static_cast<int>(n), unused, sink, nullptr, log);
        p += n;
        left -= n;
    }
    if (!ok || !inflater.isFinished()) {
        log.LogError("Failed to inflate data");
        return false;
    }
    return true;
}

bool encodeLined(const DataBuffer& data, StringBuffer& out, LogBase& log)
{
    ContentCoding cc;
    if (!cc.encodeBase64(data.getData2(), data.getSize(), out)) {
        log.MemoryAllocFailed(2, data.getSize());
        return false;
    }
    return true;
}

bool decryptWith(const char* password, DataBuffer& in, DataBuffer& out, LogBase& log)
{
    AesCrypt aes;
    aes.setPassPhrase(nz(password));
    if (!aes.decrypt(in, out)) {
        log.LogError("Failed to decrypt data: wrong password or corrupt content");
        return false;
    }
    return true;
}

}  // namespace

// ---- binary content ----

bool ClsXml::SetBinaryContent(const DataBuffer& data, bool zipFlag, bool encryptFlag, XString& password)
{
    XML_PUBLIC_FRAME("SetBinaryContent", false);
    return setBinaryContent(DataBufferView(data), zipFlag, encryptFlag, password.getUtf8(), m_log);
}

bool ClsXml::SetBinaryContent2(const unsigned char* data, unsigned long count, bool zipFlag, bool encryptFlag,
                               XString& password)
{
    XML_PUBLIC_FRAME("SetBinaryContent2", false);
    if (count > 0xFFFFFFFFUL || (!data && count != 0)) {
        m_log.LogError(data ? "Byte count too large." : "No bytes for a non-zero count.");
        logSuccessFailure(false);
        return false;
    }
    // Read in place: the bytes are only encoded out of this buffer.
    DataBuffer bytes;
    if (count != 0 && !bytes.borrowData(data, static_cast<unsigned>(count))) {
        logSuccessFailure(false);
        return false;
    }
    bool ok = setBinaryContent(bytes, zipFlag, encryptFlag, password.getUtf8(), m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsXml::SetBinaryContentFromFile(XString& path, bool zipFlag, bool encryptFlag, XString& password)
{
    XML_PUBLIC_FRAME("SetBinaryContentFromFile", false);
    m_log.LogDataX("path", path);
    m_log.LogDataLong("zipFlag", zipFlag ? 1 : 0);
    m_log.LogDataLong("encryptFlag", encryptFlag ? 1 : 0);
    DataBuffer data;
    if (!data.loadFileX(path, &m_log)) {
        logSuccessFailure(false);
        return false;
    }
    m_log.LogDataLong("numBytes", static_cast<long>(data.getSize()));
    bool ok = setBinaryContent(data, zipFlag, encryptFlag, password.getUtf8(), m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsXml::setBinaryContent(DataBuffer& data, bool zip, bool encrypt, const char* password, LogBase& log)
{
    CritSecExitor objLock(this);
    if (!assert_m_tree(log))
        return false;

    DataBuffer zipped;
    DataBuffer* bytes = &data;
    // A failed stage must not leave a stored form that silently decodes to
    // something else.
    if (zip) {
        if (!VornDeflate::deflateDb(false, data, zipped, 6, false, nullptr, log))
            return false;
        bytes = &zipped;
    }
    DataBuffer encrypted;
    if (encrypt) {
        AesCrypt aes;
        aes.setPassPhrase(nz(password));
        if (!aes.encrypt(*bytes, encrypted)) {
            log.LogError("Failed to encrypt data");
            return false;
        }
        bytes = &encrypted;
    }
    StringBuffer text;
    if (!encodeLined(*bytes, text, log))
        return false;

    CritSecExitor docLock(docCs());
    return m_tree->setTnContentUtf8(text.getString());
}

bool ClsXml::GetBinaryContent(bool unzipFlag, bool decryptFlag, XString& password, DataBuffer& out)
{
    XML_PUBLIC_FRAME("GetBinaryContent", false);
    out.clear();
    return getBinaryContent(unzipFlag, decryptFlag, password.getUtf8(), out, m_log);
}

bool ClsXml::getBinaryContent(bool unzip, bool decrypt, const char* password, DataBuffer& out, LogBase& log)
{
    CritSecExitor objLock(this);
    out.clear();
    if (!assert_m_tree(log))
        return false;
    {
        CritSecExitor docLock(docCs());
        if (!m_tree->hasContent() || m_tree->getContentSize() == 0)
            return true;
        if (!ContentCoding::decodeBase64ToDb(m_tree->getContent(), m_tree->getContentSize(), out)) {
            log.LogError("Failed to decode base64 data");
            return false;
        }
    }
    if (decrypt) {
        DataBuffer plain;
        if (!decryptWith(password, out, plain, log)) {
            out.clear();
            return false;
        }
        out.takeData(plain);
    }
    if (unzip) {
        DataBuffer inflated;
        if (!unzipBytes(out, inflated, log)) {
            out.clear();
            return false;
        }
        out.takeData(inflated);
    }
    return true;
}

bool ClsXml::SaveBinaryContent(XString& path, bool unzipFlag, bool decryptFlag, XString& password)
{
    XML_PUBLIC_FRAME("SaveBinaryContent", false);
    DataBuffer data;
    if (!getBinaryContent(unzipFlag, decryptFlag, password.getUtf8(), data, m_log))
        return false;
    return FileSys::writeFileX(path, reinterpret_cast<const char*>(data.getData2()), data.getSize(), &m_log);
}

// ---- zipped subtrees and contents ----

bool ClsXml::ZipTree()
{
    XML_PUBLIC_FRAME("ZipTree", false);
    // The node itself included; at the root the declaration is always
    // written, so the unzipped text is a complete document.
    StringBuffer xml;
    m_tree->createXML(false, xml, 0, 0, false, m_log);
    DataBuffer zipped;
    if (!zipBytes(xml.getString(), xml.getSize(), zipped, m_log))
        return false;
    StringBuffer text;
    if (!encodeLined(zipped, text, m_log))
        return false;
    // The content first: should it fail, the children are still there.
    if (!m_tree->setTnContentUtf8(text.getString()))
        return false;
    m_tree->removeAllChildren();
    m_tree->setCdata(true);
    return true;
}

bool ClsXml::ZipContent()
{
    XML_PUBLIC_FRAME("ZipContent", false);
    if (!m_tree->hasContent() || m_tree->getContentSize() == 0)
        return true;
    DataBuffer zipped;
    if (!zipBytes(m_tree->getContent(), m_tree->getContentSize(), zipped, m_log))
        return false;
    StringBuffer text;
    if (!encodeLined(zipped, text, m_log))
        return false;
    if (!m_tree->setTnContentUtf8(text.getString()))
        return false;
    m_tree->setCdata(true);
    return true;
}

bool ClsXml::UnzipTree()
{
    XML_PUBLIC_FRAME("UnzipTree", false);
    if (!m_tree->hasContent() || m_tree->getContentSize() == 0)
        return true;
    DataBuffer zipped;
    if (!ContentCoding::decodeBase64ToDb(m_tree->getContent(), m_tree->getContentSize(), zipped)) {
        m_log.LogError("Failed to decode base64 data");
        return false;
    }
    DataBuffer xmlBytes;
    if (!unzipBytes(zipped, xmlBytes, m_log))
        return false;
    StringBuffer xml;
    if (!xml.appendN(reinterpret_cast<const char*>(xmlBytes.getData2()), xmlBytes.getSize())) {
        m_log.MemoryAllocFailed(3, xmlBytes.getSize());
        return false;
    }
    TreeNode* root = TreeNode::customParseString(xml, m_log, true, false, false);
    if (!root || !root->isValid()) {
        m_log.LogError("Failed to parse unzipped XML");
        return false;
    }
    // The temporary document: nobody references it, so its record owns it.
    TreeInfo* tmpDoc = root->m_treeInfo;
    bool ok = m_tree->setTnContentN(root->getContent() ? root->getContent() : "", root->getContentSize());
    while (ok && root->getNumChildren() > 0) {
        TreeNode* child = root->getChild(0);
        if (!child || !child->removeFromTree(false)) {
            ok = false;
            break;
        }
        TreeInfo* sub = child->m_treeInfo;
        if (!m_tree->appendChildTree(sub)) {
            ok = false;
            break;
        }
        if (sub && sub->isValid() && sub->m_root == nullptr)
            VornObject::deleteObject(sub);
    }
    if (tmpDoc && tmpDoc->isValid())
        VornObject::deleteObject(tmpDoc);
    return ok;
}

bool ClsXml::UnzipContent()
{
    XML_PUBLIC_FRAME("UnzipContent", false);
    if (!m_tree->hasContent() || m_tree->getContentSize() == 0)
        return true;
    DataBuffer zipped;
    if (!ContentCoding::decodeBase64ToDb(m_tree->getContent(), m_tree->getContentSize(), zipped)) {
        m_log.LogError("Failed to decode base64 data");
        return false;
    }
    DataBuffer plain;
    if (!unzipBytes(zipped, plain, m_log))
        return false;
    return m_tree->setTnContentN(reinterpret_cast<const char*>(plain.getData2()), plain.getSize());
}

// ---- encrypted contents ----

bool ClsXml::EncryptContent(XString& password)
{
    XML_PUBLIC_FRAME("EncryptContent", false);
    if (!m_tree->hasContent() || m_tree->getContentSize() == 0)
        return true;
    DataBuffer plain;
    if (!plain.append(m_tree->getContent(), m_tree->getContentSize())) {
        m_log.MemoryAllocFailed(4, m_tree->getContentSize());
        return false;
    }
    AesCrypt aes;
    aes.setPassPhrase(password.getUtf8());
    DataBuffer encrypted;
    if (!aes.encrypt(plain, encrypted)) {
        m_log.LogError("Failed to encrypt data");
        return false;
    }
    StringBuffer text;
    if (!encodeLined(encrypted, text, m_log))
        return false;
    return m_tree->setTnContentUtf8(text.getString());
}

bool ClsXml::DecryptContent(XString& password)
{
    XML_PUBLIC_FRAME("DecryptContent", false);
    if (!m_tree->hasContent() || m_tree->getContentSize() == 0)
        return true;
    DataBuffer encrypted;
    if (!ContentCoding::decodeBase64ToDb(m_tree->getContent(), m_tree->getContentSize(), encrypted)) {
        m_log.LogError("Failed to decrypt data, Base64 data is invalid");
        return false;
    }
    // A wrong pass phrase is seen by its padding: the content is kept rather
    // than replaced by noise.
    DataBuffer plain;
    if (!decryptWith(password.getUtf8(), encrypted, plain, m_log))
        return false;
    return m_tree->setTnContentN(reinterpret_cast<const char*>(plain.getData2()), plain.getSize());
}

// ---- encoded words ----

bool ClsXml::QEncodeContent(XString& charset, const DataBuffer& data)
{
    XML_PUBLIC_FRAME("QEncodeContent", false);
    if (data.getSize() == 0)
        return false;
    ContentCoding cc;
    StringBuffer text;
    if (!cc.qEncodeData2(data.getData2(), data.getSize(), charset.getUtf8(), text))
        return false;
    return m_tree->setTnContentUtf8(text.getString());
}

bool ClsXml::BEncodeContent(XString& charset, const DataBuffer& data)
{
    XML_PUBLIC_FRAME("BEncodeContent", false);
    if (data.getSize() == 0)
        return false;
    ContentCoding cc;
    StringBuffer text;
    if (!cc.bEncodeData2(data.getData2(), data.getSize(), charset.getUtf8(), text))
        return false;
    return m_tree->setTnContentUtf8(text.getString());
}

bool ClsXml::DecodeContent(DataBuffer& out)
{
    XML_PUBLIC_FRAME("DecodeContent", false);
    if (!m_tree->hasContent() || m_tree->getContentSize() == 0)
        return true;
    StringBuffer content;
    if (!content.appendN(m_tree->getContent(), m_tree->getContentSize())) {
        m_log.MemoryAllocFailed(5, m_tree->getContentSize());
        return false;
    }
    if (content.containsSubstringNoCase("?Q?") || content.containsSubstringNoCase("?B?"))
        return ContentCoding::QB_Decode(content, out);
    return out.append(content.getString(), content.getSize());
}

bool ClsXml::DecodeEntities(XString& in, XString& out)
{
    XML_PUBLIC_FRAME("DecodeEntities", false);
    StringBuffer sb;
    if (!sb.append(in.getUtf8()))
        return false;
    sb.decodeAllXmlSpecialUtf8();
    return out.setFromUtf8(sb.getString());
}
