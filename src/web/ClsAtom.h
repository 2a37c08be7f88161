// The Atom feed object: a view on the "feed" root or an "entry" of an XML
// document, with plain-text, HTML, XHTML and XML element content, RFC 3339
// dates, person elements and links. Entries are handed out as Atom objects
// on the same document; a download goes through the inherited HTTP client.
#pragma once

#include "core/XString.h"
#include "http/_clsHttp.h"

class ClsDateTime;
class ClsXml;
class ProgressEvent;
class StringBuffer;
class VornSysTime;

class ClsAtom : public _clsHttp {
public:
    static constexpr int kClassCode = 2;

    ClsAtom();
    ~ClsAtom() override;
    ClsAtom(const ClsAtom&) = delete;
    ClsAtom& operator=(const ClsAtom&) = delete;

    // One reference, owned by the caller; null when memory is exhausted.
    static ClsAtom* createNewCls();

    // ---- feed and entries ----
    bool NewFeed();
    bool NewEntry();
    bool LoadXml(XString& xmlStr);
    bool ToXmlString(XString& out);
    bool DownloadAtom(XString& url, ProgressEvent* progress);
    // Not in the faces: a download through an HTTP proxy, which stays set.
    bool DownloadAtomByProxy(XString& url, XString& proxyHost, int proxyPort, ProgressEvent* progress);
    int get_NumEntries();
    ClsAtom* GetEntry(int index);
    bool AddEntry(XString& xmlStr);

    // ---- elements ----
    int AddElement(XString& tag, XString& value);
    int AddElementHtml(XString& tag, XString& htmlStr);
    int AddElementXHtml(XString& tag, XString& xmlStr);
    int AddElementXml(XString& tag, XString& xmlStr);
    int AddElementDate(XString& tag, VornSysTime& date);
    int AddElementDt(XString& tag, ClsDateTime& dateTime);
    int AddElementDateStr(XString& tag, XString& dateTimeStr);
    bool GetElement(XString& tag, int index, XString& out);
    bool UpdateElement(XString& tag, int index, XString& value);
    bool UpdateElementHtml(XString& tag, int index, XString& htmlStr);
    bool UpdateElementXHtml(XString& tag, int index, XString& xmlStr);
    bool UpdateElementXml(XString& tag, int index, XString& xmlStr);
    bool UpdateElementDate(XString& tag, int index, VornSysTime& date);
    bool UpdateElementDt(XString& tag, int index, ClsDateTime& dateTime);
    bool UpdateElementDateStr(XString& tag, int index, XString& dateTimeStr);
    bool GetElementDate(XString& tag, int index, VornSysTime& out);
    ClsDateTime* GetElementDt(XString& tag, int index);
    bool GetElementDateStr(XString& tag, int index, XString& out);
    bool DeleteElement(XString& tag, int index);
    bool HasElement(XString& tag);
    int GetElementCount(XString& tag);
    bool GetElementAttr(XString& tag, int index, XString& attrName, XString& out);
    bool SetElementAttr(XString& tag, int index, XString& attrName, XString& value);
    bool DeleteElementAttr(XString& tag, int index, XString& attrName);
    bool GetTopAttr(XString& attrName, XString& out);
    bool SetTopAttr(XString& attrName, XString& value);

    // ---- persons and links ----
    bool AddPerson(XString& tag, XString& name, XString& uri, XString& email);
    bool UpdatePerson(XString& tag, int index, XString& name, XString& uri, XString& email);
    bool DeletePerson(XString& tag, int index);
    bool GetPersonInfo(XString& tag, int index, XString& tag2, XString& out);
    bool AddLink(XString& rel, XString& href, XString& title, XString& typ);
    bool GetLinkHref(XString& rel, XString& out);

private:
    bool loadTemplate(const char* text, LogBase& log);
    bool download(XString& url, ProgressMonitor* pm, LogBase& log);
    // The element's content by its kind: the first child element's XML for
    // an XHTML or XML type, else the decoded text.
    bool getElement(const char* tag, int index, StringBuffer& out);
    int addTyped(const char* method, XString& tag, XString& xmlStr, const char* type);
    bool updateTyped(const char* method, XString& tag, int index, XString& xmlStr, const char* type);
    bool updateText(const char* tag, int index, const char* value, const char* type);
    static void renderDate(VornSysTime& date, StringBuffer& out);
    int addDateElement(XString& tag, VornSysTime& date);
    bool parseElementDate(const char* tag, int index, VornSysTime& out, LogBase& log);

    ClsXml* m_xml;
};
