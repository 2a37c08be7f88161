/*
 * Keeps every setting as a child element of one owned XML document, so the named accessors, the
 * by-name calls and the XML text all read and write the same data. The constructor creates the
 * document and fills in the defaults; the destructor releases it. Without a document, setters do
 * nothing and getters give false, 0 or empty text.
 */
#include "archive/SfxConfig.h"

#include "core/StringBuffer.h"
#include "core/XString.h"
#include "xml/ClsXml.h"

SfxConfig::SfxConfig() : m_xml(ClsXml::createNewCls())
{
    setDefaults();
}

SfxConfig::~SfxConfig()
{
    if (m_xml)
        m_xml->deleteSelf();
}

void SfxConfig::setDefaults()
{
    if (!m_xml)
        return;
    // Only these children exist at first; the text settings get theirs when they are first put.
    m_xml->put_TagUtf8("SfxConfig");
    m_xml->put_EncodingUtf8("utf-8");
    m_xml->updateChildContentBool("AutoTemp", false);
    m_xml->updateChildContentBool("DeleteAfterSetup", false);
    m_xml->updateChildContentBool("ShowFin", false);
    m_xml->updateChildContentBool("ShowMain", true);
    m_xml->updateChildContentBool("ShowProgress", true);
    m_xml->updateChildContentBool("WaitForSetup", true);
    m_xml->updateChildContentBool("Encryption", false);
    m_xml->updateChildContentInt("KeyLength", 128);
}

bool SfxConfig::getBool(const char* tag)
{
    return m_xml && m_xml->getChildBoolValue(tag);
}

void SfxConfig::putBool(const char* tag, bool v)
{
    if (m_xml)
        m_xml->updateChildContentBool(tag, v);
}

void SfxConfig::getText(const char* tag, XString& out)
{
    // Cleared before the test, so the caller's old text never survives when there is no document.
    out.clear();
    if (!m_xml)
        return;
    StringBuffer sb;
    m_xml->getChildContentUtf8(tag, sb);
    out.setFromSbUtf8(sb);
}

void SfxConfig::putText(const char* tag, XString& v)
{
    if (m_xml)
        m_xml->updateChildContent(tag, v.getUtf8());
}

// The name is also turned into the tag text: SFX_BOOL(ShowFin) defines get_ShowFin and
// put_ShowFin, both working on the child "ShowFin". Renaming an accessor thus renames its element
// in the XML.
#define SFX_BOOL(Name)                                                                                                 \
    bool SfxConfig::get_##Name() { return getBool(#Name); }                                                            \
    void SfxConfig::put_##Name(bool v) { putBool(#Name, v); }
#define SFX_TEXT(Name)                                                                                                 \
    void SfxConfig::get_##Name(XString& out) { getText(#Name, out); }                                                  \
    void SfxConfig::put_##Name(XString& v) { putText(#Name, v); }

SFX_BOOL(AutoTemp)
SFX_BOOL(DeleteAfterSetup)
SFX_BOOL(ShowFin)
SFX_BOOL(ShowMain)
SFX_BOOL(ShowProgress)
SFX_BOOL(WaitForSetup)
SFX_BOOL(Encryption)
SFX_TEXT(MainTitle)
SFX_TEXT(MainCaption)
SFX_TEXT(UnzipDir)
SFX_TEXT(IconFile)
SFX_TEXT(DefaultDir)
SFX_TEXT(SetupExe)
SFX_TEXT(SetupExeArgs)

int SfxConfig::get_KeyLength()
{
    return m_xml ? m_xml->getChildContentI("KeyLength") : 0;
}

void SfxConfig::put_KeyLength(int v)
{
    if (m_xml)
        m_xml->updateChildContentInt("KeyLength", v);
}

void SfxConfig::SetExeConfigParam(XString& name, XString& value)
{
    // Shares its tags with the named accessors: setting "UnzipDir" here changes what get_UnzipDir
    // returns.
    setExeConfigParam(name.getUtf8(), value.getUtf8());
}

void SfxConfig::setExeConfigParam(const char* name, const char* value)
{
    // A null or empty name is ignored, while a null value is stored as empty text.
    if (m_xml && name && *name)
        m_xml->updateChildContent(name, value ? value : "");
}

bool SfxConfig::GetExeConfigParam(XString& name, XString& out)
{
    return GetExeConfigParam2(name.getUtf8(), out);
}

bool SfxConfig::GetExeConfigParam2(const char* name, XString& out)
{
    getText(name, out);
    return true;
}

int SfxConfig::GetExeConfigParamInt(const char* name)
{
    return m_xml ? m_xml->getChildContentI(name) : 0;
}

void SfxConfig::get_XmlConfig(XString& out)
{
    out.clear();
    if (m_xml)
        m_xml->GetXml(out);
}

void SfxConfig::get_XmlConfig2(XString& out)
{
    get_XmlConfig(out);
}

void SfxConfig::put_XmlConfig(XString& xml)
{
    // The defaults are not applied again after loading, so settings the new text leaves out do not
    // return to their constructor values.
    if (m_xml)
        m_xml->LoadXml2(xml, true);
}

bool SfxConfig::HasPresetUnzipDir()
{
    // AutoTemp alone decides when it is set; UnzipDir is read only otherwise.
    if (get_AutoTemp())
        return true;
    XString dir;
    get_UnzipDir(dir);
    return !dir.isEmpty();
}
