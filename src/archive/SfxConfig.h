// The settings of a self-extracting archive (window titles, icon, unzip
// directory, a setup program to run afterwards), each the content of one
// child of an XML document whose root is "SfxConfig". Nothing builds a
// self-extractor yet; the record and its XML form are kept for one.
#pragma once

class ClsXml;
class XString;

class SfxConfig {
public:
    SfxConfig();
    virtual ~SfxConfig();

    SfxConfig(const SfxConfig&) = delete;
    SfxConfig& operator=(const SfxConfig&) = delete;

    bool get_AutoTemp();
    void put_AutoTemp(bool v);
    bool get_DeleteAfterSetup();
    void put_DeleteAfterSetup(bool v);
    bool get_ShowFin();
    void put_ShowFin(bool v);
    bool get_ShowMain();
    void put_ShowMain(bool v);
    bool get_ShowProgress();
    void put_ShowProgress(bool v);
    bool get_WaitForSetup();
    void put_WaitForSetup(bool v);
    bool get_Encryption();
    void put_Encryption(bool v);
    int get_KeyLength();
    void put_KeyLength(int v);
    void get_MainTitle(XString& out);
    void put_MainTitle(XString& v);
    void get_MainCaption(XString& out);
    void put_MainCaption(XString& v);
    void get_UnzipDir(XString& out);
    void put_UnzipDir(XString& v);
    void get_IconFile(XString& out);
    void put_IconFile(XString& v);
    void get_DefaultDir(XString& out);
    void put_DefaultDir(XString& v);
    void get_SetupExe(XString& out);
    void put_SetupExe(XString& v);
    void get_SetupExeArgs(XString& out);
    void put_SetupExeArgs(XString& v);

    // Any setting by its tag; a missing child reads as empty (still true).
    void SetExeConfigParam(XString& name, XString& value);
    void setExeConfigParam(const char* name, const char* value);
    bool GetExeConfigParam(XString& name, XString& out);
    bool GetExeConfigParam2(const char* name, XString& out);
    int GetExeConfigParamInt(const char* name);

    // The whole document as XML, and replacing it from XML text.
    void get_XmlConfig(XString& out);
    void get_XmlConfig2(XString& out);
    void put_XmlConfig(XString& xml);

    // AutoTemp set, or an UnzipDir given.
    bool HasPresetUnzipDir();

private:
    void setDefaults();
    bool getBool(const char* tag);
    void putBool(const char* tag, bool v);
    void getText(const char* tag, XString& out);
    void putText(const char* tag, XString& v);

    ClsXml* m_xml;
};
