// The RSS feed object: a view on one node of an XML document (the "rss"
// root, a channel, an item or an image), edited and read through rules over
// that node's direct children, addressed by tag. Views handed out share the
// document; a download goes through the inherited HTTP client.
#pragma once

#include "core/XString.h"
#include "http/_clsHttp.h"

class ClsXml;
class ProgressEvent;
class VornSysTime;

class ClsRss : public _clsHttp {
public:
    static constexpr int kClassCode = 18;

    ClsRss();
    ~ClsRss() override;
    ClsRss(const ClsRss&) = delete;
    ClsRss& operator=(const ClsRss&) = delete;

    // One reference, owned by the caller; null when memory is exhausted.
    static ClsRss* createNewCls();

    int get_NumChannels();
    int get_NumItems();

    bool NewRss();
    bool LoadRssString(XString& xmlString);
    bool LoadRssFile(XString& path);
    bool ToXmlString(XString& out);
    bool DownloadRss(XString& url, ProgressEvent* progress);
    // Not in the faces: a download through an HTTP proxy, which stays set.
    bool DownloadRssByProxy(XString& url, XString& proxyHost, int proxyPort);

    ClsRss* GetChannel(int index);
    ClsRss* GetItem(int index);
    ClsRss* GetImage();
    ClsRss* AddNewChannel();
    ClsRss* AddNewItem();
    ClsRss* AddNewImage();

    int GetCount(XString& tag);
    bool GetString(XString& tag, XString& out);
    bool SetString(XString& tag, XString& value);
    int GetInt(XString& tag);
    bool SetInt(XString& tag, int value);
    bool GetDate(XString& tag, VornSysTime& out);
    bool SetDate(XString& tag, VornSysTime& date);
    bool SetDateNow(XString& tag);
    bool GetDateStr(XString& tag, XString& out);
    void SetDateStr(XString& tag, XString& text);
    bool GetAttr(XString& tag, XString& attrName, XString& out);
    bool SetAttr(XString& tag, XString& attrName, XString& value);
    bool MGetString(XString& tag, int index, XString& out);
    bool MSetString(XString& tag, int index, XString& value);
    bool MGetAttr(XString& tag, int index, XString& attrName, XString& out);
    bool MSetAttr(XString& tag, int index, XString& attrName, XString& value);
    bool Remove(XString& tag);

    // ---- the document rules, over any node ----
    static bool sNewRss(ClsXml& x, LogBase& log);
    static void sPutStr(ClsXml& x, const char* tag, const char* value);
    static void sGetStrX(ClsXml& x, const char* tag, XString& out);
    static void sPutInt(ClsXml& x, const char* tag, int value);
    static int sGetInt(ClsXml& x, const char* tag);
    static void sPutDate(ClsXml& x, const char* tag, VornSysTime& date);
    static void sPutDateNow(ClsXml& x, const char* tag);
    static void sGetDate(ClsXml& x, const char* tag, VornSysTime& out, LogBase& log);
    static bool sMPutStr(ClsXml& x, const char* tag, int index, const char* value);
    static bool sMGetStrX(ClsXml& x, const char* tag, int index, XString& out);
    static bool sPutAttr(ClsXml& x, const char* tag, const char* attrName, const char* value, LogBase& log);
    static void sGetAttrX(ClsXml& x, const char* tag, const char* attrName, XString& out);
    static bool sMPutAttr(ClsXml& x, const char* tag, int index, const char* attrName, const char* value,
                          LogBase& log);
    static bool sMGetAttrX(ClsXml& x, const char* tag, int index, const char* attrName, XString& out);

private:
    bool download(XString& url, ProgressMonitor* pm, bool clearOnFailure, LogBase& log);
    // A new object viewing node (its reference taken over); null on failure.
    ClsRss* viewOn(ClsXml* node);
    ClsRss* addNew(const char* method, const char* tag);

    ClsXml* m_xml;
};
