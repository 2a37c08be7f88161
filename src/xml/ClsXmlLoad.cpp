// ClsXml loading, saving and the document prolog (XML declaration, byte-order
// mark, DOCTYPE, style sheets). Parsing and writing are the tree's; this file
// decides what is passed to them and how the result replaces the document.
#include "xml/ClsXml.h"

#include <cstring>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "core/VornCritSec.h"
#include "core/XString.h"
#include "encoding/EncodingConvert.h"
#include "frame/LogBase.h"
#include "io/FileSys.h"
#include "xml/TreeInfo.h"
#include "xml/TreeNode.h"

namespace {

constexpr int kCpUtf8 = 65001;

// A short text without markup that ends in ".xml" names a file.
bool looksLikeXmlPath(const StringBuffer& text)
{
    return text.getSize() < 100 && !text.containsChar('<') && text.endsWithIgnoreCase(".xml");
}

} // namespace

// ---- internal workers ----

bool ClsXml::loadXml(const StringBuffer& text, bool autoTrim, LogBase& log)
{
    CritSecExitor objLock(this);
    if (!assert_m_tree(log))
        return false;
    if (looksLikeXmlPath(text))
        return loadXmlFile(text.getString(), autoTrim, log);
    TreeNode* root = TreeNode::customParseString(text, log, autoTrim, false, false);
    if (!root) {
        log.LogError("No XML document in the text.");
        return false;
    }
    adoptRoot(root);
    return true;
}

bool ClsXml::loadXmlFile(const char* path, bool autoTrim, LogBase& log)
{
    CritSecExitor objLock(this);
    if (!assert_m_tree(log))
        return false;
    StringBuffer p;
    p.append(path ? path : "");
    p.trim2();
    TreeNode* root = TreeNode::customParseFile(p.getString(), log, autoTrim, false, false);
    if (!root) {
        log.LogError("No XML document in the file.");
        return false;
    }
    adoptRoot(root);
    return true;
}

bool ClsXml::getXml(bool compact, StringBuffer& out, LogBase& log)
{
    CritSecExitor objLock(this);
    if (!assert_m_tree())
        return false;
    CritSecExitor docLock(docCs());
    if (m_tree == m_tree->getRoot())
        m_tree->checkSetDocEncoding("utf-8");
    m_tree->createXML(compact, out, 0, 0, !EmitXmlDecl, log);
    return true;
}

bool ClsXml::getXml2(StringBuffer& out)
{
    CritSecExitor objLock(this);
    out.clear();
    if (!assert_m_tree())
        return false;
    CritSecExitor docLock(docCs());
    m_tree->createXML(false, out, 0, 0, true);
    return true;
}

bool ClsXml::saveXml(const char* path, LogBase& log)
{
    CritSecExitor objLock(this);
    StringBuffer p;
    p.append(path ? path : "");
    p.trim2();
    if (!assert_m_tree(log))
        return false;

    DataBuffer bytes;
    {
        CritSecExitor docLock(docCs());
        StringBuffer enc;
        bool found = false;
        m_tree->getDocEncoding(enc, found);
        bool isUtf8;
        if (!found) {
            m_tree->setDocEncoding("utf-8");
            isUtf8 = true;
        } else {
            // An empty declared encoding reads as UTF-8 everywhere else too.
            isUtf8 = enc.getSize() == 0 || enc.equalsIgnoreCase("utf-8");
        }
        bool bom = m_tree->getEmitBom();
        StringBuffer text;
        if (isUtf8 && bom)
            text.append("\xEF\xBB\xBF");
        m_tree->createXML(false, text, 0, 0, !EmitXmlDecl, log);

        if (isUtf8) {
            if (!bytes.append(text.getString(), text.getSize())) {
                log.LogError("Memory allocation failed.");
                return false;
            }
        } else {
            EncodingConvert conv;
            const unsigned char* src = reinterpret_cast<const unsigned char*>(text.getString());
            bool ok = bom ? conv.ChConvert3_withPreamble(kCpUtf8, enc, src, text.getSize(), bytes, log)
                          : conv.ChConvert3(kCpUtf8, enc, src, text.getSize(), bytes, log);
            // Never replace a file by nothing because the charset is unknown.
            if (!ok || (bytes.getSize() == 0 && text.getSize() > 0)) {
                log.LogDataSb("encoding", enc);
                log.LogError("Cannot convert the XML text to its declared encoding.");
                return false;
            }
        }
    }
    return FileSys::writeFileUtf8(p.getString(), bytes, &log);
}

bool ClsXml::put_EncodingUtf8(const char* encoding)
{
    CritSecExitor objLock(this);
    if (!assert_m_tree())
        return false;
    CritSecExitor docLock(docCs());
    StringBuffer e;
    e.append(encoding ? encoding : "");
    e.trim2();
    // Characters that would break the declaration.
    static const char kDrop[] = " \n\r></";
    for (const char* d = kDrop; *d; ++d)
        e.removeCharOccurances(*d);
    return m_tree->setDocEncoding(e.getString());
}

void ClsXml::takeXml(ClsXml& other)
{
    if (&other == this)
        return;
    // Address order, like every two-object method: two threads taking each
    // other's documents at once cannot block each other.
    LockPair objects(this, &other);
    if (!assert_m_tree() || !other.assert_m_tree())
        return;
    TreeNode* old = m_tree;
    // The reference moves with the pointer: no count changes for it.
    m_tree = other.m_tree;
    other.m_tree = nullptr;
    EmitXmlDecl = other.EmitXmlDecl;
    SortCaseInsensitive = other.SortCaseInsensitive;
    releaseNode(old);
}

// ---- public methods ----

bool ClsXml::LoadXml(XString& xml)
{
    CritSecExitor objLock(this);
    LogContextExitor ctx(this, "LoadXml");
    if (!assert_m_tree(m_log))
        return false;
    return loadXml(xml.getUtf8Sb(), true, m_log);
}

bool ClsXml::LoadXml2(XString& xml, bool autoTrim)
{
    CritSecExitor objLock(this);
    LogContextExitor ctx(this, "LoadXml2");
    if (!assert_m_tree(m_log))
        return false;
    return loadXml(xml.getUtf8Sb(), autoTrim, m_log);
}

bool ClsXml::LoadXmlFile(XString& path)
{
    CritSecExitor objLock(this);
    LogContextExitor ctx(this, "LoadXmlFile");
    if (!assert_m_tree(m_log))
        return false;
    m_log.LogDataX("path", path);
    bool ok = loadXmlFile(path.getUtf8(), true, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsXml::LoadXmlFile2(XString& path, bool autoTrim)
{
    CritSecExitor objLock(this);
    LogContextExitor ctx(this, "LoadXmlFile2");
    if (!assert_m_tree(m_log))
        return false;
    m_log.LogDataX("path", path);
    bool ok = loadXmlFile(path.getUtf8(), autoTrim, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsXml::GetXml(XString& out)
{
    CritSecExitor objLock(this);
    LogContextExitor ctx(this, "GetXml");
    out.clear();
    if (!assert_m_tree(m_log))
        return false;
    StringBuffer sb;
    if (!getXml(false, sb, m_log))
        return false;
    return out.appendSbUtf8(sb);
}

bool ClsXml::SaveXml(XString& path)
{
    CritSecExitor objLock(this);
    LogContextExitor ctx(this, "SaveXml");
    if (!assert_m_tree(m_log))
        return false;
    return saveXml(path.getUtf8(), m_log);
}

bool ClsXml::get_Encoding(XString& out)
{
    CritSecExitor objLock(this);
    out.clear();
    if (!assert_m_tree())
        return false;
    CritSecExitor docLock(docCs());
    StringBuffer enc;
    bool found = false;
    m_tree->getDocEncoding(enc, found);
    if (!found || enc.getSize() == 0)
        return out.appendUtf8("utf-8");
    return out.appendSbUtf8(enc);
}

bool ClsXml::put_Encoding(XString& encoding)
{
    return put_EncodingUtf8(encoding.getUtf8());
}

bool ClsXml::get_EmitXmlDecl()
{
    CritSecExitor objLock(this);
    return EmitXmlDecl;
}

void ClsXml::put_EmitXmlDecl(bool flag)
{
    CritSecExitor objLock(this);
    EmitXmlDecl = flag;
}

bool ClsXml::get_EmitBom()
{
    CritSecExitor objLock(this);
    if (!assert_m_tree())
        return false;
    CritSecExitor docLock(docCs());
    return m_tree->getEmitBom();
}

void ClsXml::put_EmitBom(bool flag)
{
    CritSecExitor objLock(this);
    if (!assert_m_tree())
        return;
    CritSecExitor docLock(docCs());
    m_tree->setEmitBom(flag);
}

bool ClsXml::get_Standalone()
{
    CritSecExitor objLock(this);
    if (!assert_m_tree())
        return false;
    CritSecExitor docLock(docCs());
    StringBuffer v;
    bool found = false;
    m_tree->getDocStandalone(v, found);
    return found && v.equalsIgnoreCase("yes");
}

void ClsXml::put_Standalone(bool flag)
{
    CritSecExitor objLock(this);
    if (!assert_m_tree())
        return;
    CritSecExitor docLock(docCs());
    m_tree->setDocStandalone(flag ? "yes" : "no");
}

void ClsXml::get_DocType(XString& out)
{
    CritSecExitor objLock(this);
    out.clear();
    if (!assert_m_tree())
        return;
    CritSecExitor docLock(docCs());
    TreeInfo* rec = m_tree->m_treeInfo;
    if (rec && rec->isValid())
        out.appendSbUtf8(rec->m_docType);
}

void ClsXml::put_DocType(XString& text)
{
    CritSecExitor objLock(this);
    if (!assert_m_tree())
        return;
    CritSecExitor docLock(docCs());
    TreeInfo* rec = m_tree->m_treeInfo;
    if (rec && rec->isValid())
        rec->m_docType.setString(text.getUtf8());
}

void ClsXml::AddStyleSheet(XString& text)
{
    CritSecExitor objLock(this);
    LogContextExitor ctx(this, "AddStyleSheet");
    if (!assert_m_tree(m_log))
        return;
    CritSecExitor docLock(docCs());
    m_tree->addStyleSheet(text.getUtf8(), m_log);
}
