// The implementation of the public Xmp class: the XMP packets of a JPEG or
// TIFF image (XmpContainer), each handed out as an Xml document, and the
// property operations that read and edit such a document the way XMP writes
// properties in RDF (simple values, arrays, structures), by namespace prefix.
#pragma once

#include "frame/ClsBase.h"
#include "util/XmpContainer.h"

class ClsStringArray;
class ClsXml;
class DataBuffer;
class StringBuffer;
class VornSysTime;
class XString;

class ClsXmp : public ClsBase {
public:
    ClsXmp();
    ~ClsXmp() override;

    ClsXmp(const ClsXmp&) = delete;
    ClsXmp& operator=(const ClsXmp&) = delete;

    // One reference, owned by the caller; null when memory is exhausted.
    static ClsXmp* createNewCls();

    // ---- properties ----
    int get_NumEmbedded();
    bool get_StructInnerDescrip();
    void put_StructInnerDescrip(bool on);

    // ---- packets ----
    bool LoadAppFile(XString& path);
    bool LoadFromBuffer(const DataBuffer& data, XString& ext);
    bool SaveAppFile(XString& path);
    bool SaveToBuffer(DataBuffer& out);
    ClsXml* GetEmbedded(int index);
    ClsXml* NewXmp();
    bool Append(ClsXml& xml);
    bool RemoveEmbedded(int index);
    bool RemoveAllEmbedded();

    // ---- namespace prefixes ----
    void AddNsMapping(XString& ns, XString& uri);
    void RemoveNsMapping(XString& ns);

    // ---- properties of a document ----
    bool AddSimpleStr(ClsXml& xml, XString& propName, XString& propVal);
    bool AddSimpleInt(ClsXml& xml, XString& propName, int propVal);
    bool AddSimpleDate(ClsXml& xml, XString& propName, VornSysTime& t);
    bool AddArray(ClsXml& xml, XString& arrType, XString& propName, ClsStringArray& values);
    bool AddStructProp(ClsXml& xml, XString& structName, XString& propName, XString& propVal);
    bool GetSimpleStr(ClsXml& xml, XString& propName, XString& out);
    int GetSimpleInt(ClsXml& xml, XString& propName);
    bool GetSimpleDate(ClsXml& xml, XString& propName, VornSysTime& out);
    ClsXml* GetProperty(ClsXml& xml, XString& propName);
    ClsStringArray* GetArray(ClsXml& xml, XString& propName);
    bool GetStructValue(ClsXml& xml, XString& structName, XString& propName, XString& out);
    ClsStringArray* GetStructPropNames(ClsXml& xml, XString& structName);
    bool RemoveSimple(ClsXml& xml, XString& propName);
    bool RemoveArray(ClsXml& xml, XString& propName);
    bool RemoveStruct(ClsXml& xml, XString& structName);
    bool RemoveStructProp(ClsXml& xml, XString& structName, XString& propName);

    // ---- dates as XMP text ----
    bool DateToString(VornSysTime& t, XString& out);
    bool StringToDate(XString& text, VornSysTime& out);

    // ---- shared by the members above ----
    // A new cursor on the rdf:Description that declares the prefix itself
    // (xmlns:prefix), or null.
    ClsXml* findDescrip(ClsXml& xml, const char* prefix, LogBase& log);
    // Appends a description for the prefix to rdf:RDF; a new cursor, or null.
    ClsXml* addDescrip(ClsXml& xml, const char* prefix, LogBase& log);
    // The namespace name of a prefix: the built-in table first, then the
    // registered prefixes; false (empty) for a prefix known to neither.
    bool getNamespaceURI(const char* prefix, StringBuffer& out);
    bool addSimpleStr(ClsXml& xml, const char* propName, const char* value, LogBase& log);
    bool removeSimple(ClsXml& xml, const char* name, LogBase& log);

    XmpContainer& container() { return m_container; }

private:
    // The text before the first ':' (all of it when there is none).
    static void prefixOf(const char* name, StringBuffer& out);
    ClsXml* findOrAddDescrip(ClsXml& xml, const char* name, bool logAdding, LogBase& log);
    // The element of a property in the description of its prefix; null
    // when there is no such description, or (missing logged) no element.
    ClsXml* findProperty(ClsXml& xml, const char* name, const char* missing, LogBase& log);
    // The text of a simple property: its element's, else its attribute's.
    bool getSimpleText(ClsXml& xml, const char* propName, StringBuffer& out, LogBase& log);
    // The element that holds a structure's fields: its one inner
    // rdf:Description, or the structure element itself.
    static ClsXml* structTarget(ClsXml& structElem);
    // Declares the namespace of a structure field's prefix on the
    // description when it differs from the structure's and is known.
    void declareFieldNamespace(ClsXml& descrip, const char* structName, const char* propName);

    bool m_structInnerDescrip;
    ClsStringArray* m_nsPrefixes;
    ClsStringArray* m_nsUris;
    XmpContainer m_container;
};
