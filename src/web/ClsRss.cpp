#include "web/ClsRss.h"

#include <new>

#include "core/StringBuffer.h"
#include "core/VornCritSec.h"
#include "frame/LogBase.h"
#include "frame/ProgressMonitorPtr.h"
#include "http/VornUrl.h"
#include "io/DateParser.h"
#include "io/VornSysTime.h"
#include "web/FeedXml.h"
#include "xml/ClsXml.h"

using FeedXml::Ref;

namespace {

const char kRssTemplate[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><rss version=\"2.0\"></rss>";

}  // namespace

ClsRss::ClsRss() : m_xml(ClsXml::createNewCls())
{
    m_classCode = kClassCode;
}

ClsRss::~ClsRss()
{
    if (isValidCls() && m_xml) {
        m_xml->deleteSelf();
        m_xml = nullptr;
    }
}

ClsRss* ClsRss::createNewCls()
{
    ClsRss* rss = new (std::nothrow) ClsRss();
    if (rss && !rss->m_xml) {
        rss->deleteSelf();
        return nullptr;
    }
    return rss;
}

// ---- the document rules ----

bool ClsRss::sNewRss(ClsXml& x, LogBase& log)
{
    x.Clear();
    return x.loadXml(StringBuffer(kRssTemplate), true, log);
}

void ClsRss::sPutStr(ClsXml& x, const char* tag, const char* value)
{
    if (!tag)
        return;
    Ref child(FeedXml::nthChild(x, tag, 0));
    if (child)
        child->put_ContentUtf8(value ? value : "");
    else
        Ref(x.newChild(tag, value ? value : ""));
}

void ClsRss::sGetStrX(ClsXml& x, const char* tag, XString& out)
{
    out.clear();
    Ref child(FeedXml::nthChild(x, tag, 0));
    if (!child)
        return;
    StringBuffer sb;
    FeedXml::decodedText(*child.get(), sb);
    out.setFromUtf8(sb.getString());
}

void ClsRss::sPutInt(ClsXml& x, const char* tag, int value)
{
    StringBuffer sb;
    sb.append(value);
    sPutStr(x, tag, sb.getString());
}

int ClsRss::sGetInt(ClsXml& x, const char* tag)
{
    Ref child(FeedXml::nthChild(x, tag, 0));
    if (!child)
        return 0;
    StringBuffer sb;
    child->get_Content(sb);
    return sb.intValue();
}

void ClsRss::sPutDate(ClsXml& x, const char* tag, VornSysTime& date)
{
    VornSysTime t;
    t.copyFrom(date);
    if (!t.m_isLocal)
        t.toLocalSysTime();
    StringBuffer sb;
    DateParser().generateDateRFC822(t, sb);
    sPutStr(x, tag, sb.getString());
}

void ClsRss::sPutDateNow(ClsXml& x, const char* tag)
{
    StringBuffer sb;
    DateParser().generateCurrentDateRFC822(sb);
    sPutStr(x, tag, sb.getString());
}

void ClsRss::sGetDate(ClsXml& x, const char* tag, VornSysTime& out, LogBase& log)
{
    out.clear();
    out.m_isLocal = false;
    XString text;
    sGetStrX(x, tag, text);
    if (text.isEmpty())
        return;
    // A text that names no date leaves the cleared value.
    DateParser().parseRFC822Date(text.getUtf8(), out, log);
}

bool ClsRss::sMPutStr(ClsXml& x, const char* tag, int index, const char* value)
{
    Ref child(FeedXml::nthChild(x, tag, index));
    if (!child)
        return false;
    return child->put_ContentUtf8(value ? value : "");
}

bool ClsRss::sMGetStrX(ClsXml& x, const char* tag, int index, XString& out)
{
    out.clear();
    Ref child(FeedXml::nthChild(x, tag, index));
    if (!child)
        return false;
    StringBuffer sb;
    FeedXml::decodedText(*child.get(), sb);
    out.setFromUtf8(sb.getString());
    return true;
}

bool ClsRss::sPutAttr(ClsXml& x, const char* tag, const char* attrName, const char* value, LogBase& log)
{
    return sMPutAttr(x, tag, 0, attrName, value, log);
}

void ClsRss::sGetAttrX(ClsXml& x, const char* tag, const char* attrName, XString& out)
{
    sMGetAttrX(x, tag, 0, attrName, out);
}

bool ClsRss::sMPutAttr(ClsXml& x, const char* tag, int index, const char* attrName, const char* value,
                       LogBase& log)
{
    if (!attrName)
        return false;
    Ref child(FeedXml::nthChild(x, tag, index));
    if (!child)
        return false;
    return child->updateAttribute(attrName, value ? value : "", log);
}

bool ClsRss::sMGetAttrX(ClsXml& x, const char* tag, int index, const char* attrName, XString& out)
{
    out.clear();
    if (!attrName)
        return false;
    Ref child(FeedXml::nthChild(x, tag, index));
    if (!child)
        return false;
    StringBuffer sb;
    if (FeedXml::decodedAttr(*child.get(), attrName, sb))
        out.setFromUtf8(sb.getString());
    return true;
}

// ---- views ----

ClsRss* ClsRss::viewOn(ClsXml* node)
{
    if (!node)
        return nullptr;
    ClsRss* view = createNewCls();
    if (!view) {
        node->deleteSelf();
        return nullptr;
    }
    view->m_xml->deleteSelf();
    view->m_xml = node;
    return view;
}

int ClsRss::get_NumChannels()
{
    return FeedXml::countChildren(*m_xml, "channel");
}

int ClsRss::get_NumItems()
{
    return FeedXml::countChildren(*m_xml, "item");
}

ClsRss* ClsRss::GetChannel(int index)
{
    return runMethod("GetChannel", [&](LogBase&) { return viewOn(FeedXml::nthChild(*m_xml, "channel", index)); });
}

ClsRss* ClsRss::GetItem(int index)
{
    return runMethod("GetItem", [&](LogBase&) { return viewOn(FeedXml::nthChild(*m_xml, "item", index)); });
}

ClsRss* ClsRss::GetImage()
{
    return runMethod("GetImage", [&](LogBase&) { return viewOn(FeedXml::nthChild(*m_xml, "image", 0)); });
}

ClsRss* ClsRss::addNew(const char* method, const char* tag)
{
    return runMethod(method, [&](LogBase&) { return viewOn(m_xml->newChild(tag, "")); });
}

ClsRss* ClsRss::AddNewChannel()
{
    return addNew("AddNewChannel", "channel");
}

ClsRss* ClsRss::AddNewItem()
{
    return addNew("AddNewItem", "item");
}

ClsRss* ClsRss::AddNewImage()
{
    return addNew("AddNewImage", "image");
}

// ---- loading and writing ----

bool ClsRss::NewRss()
{
    return runMethod("NewRss", [&](LogBase& log) { return sNewRss(*m_xml, log); });
}

bool ClsRss::LoadRssString(XString& xmlString)
{
    return runMethod("LoadRssString",
                     [&](LogBase& log) { return m_xml->loadXml(xmlString.getUtf8Sb(), true, log); });
}

bool ClsRss::LoadRssFile(XString& path)
{
    return runMethod("LoadRssFile", [&](LogBase&) { return m_xml->LoadXmlFile(path); });
}

bool ClsRss::ToXmlString(XString& out)
{
    return runMethod("ToXmlString", [&](LogBase&) { return m_xml->GetXml(out); });
}

bool ClsRss::download(XString& url, ProgressMonitor* pm, bool clearOnFailure, LogBase& log)
{
    put_MimicFireFox(true);
    put_FetchFromCache(false);
    put_UpdateCache(false);
    XString body;
    bool ok = quickRequestStr("GET", url, body, pm, log);
    if (ok) {
        // A body that does not parse leaves the document; the download still succeeds.
        FeedXml::loadText(*m_xml, body.getUtf8Sb(), log);
    } else if (clearOnFailure) {
        m_xml->Clear();
    }
    return ok;
}

bool ClsRss::DownloadRss(XString& url, ProgressEvent* progress)
{
    return runMethod("DownloadRss", [&](LogBase& log) {
        VornUrl::logUrl(log, "url", url.getUtf8());
        ProgressMonitorPtr pmp(progress, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, 0);
        return download(url, pmp.getPm(), false, log);
    });
}

bool ClsRss::DownloadRssByProxy(XString& url, XString& proxyHost, int proxyPort)
{
    return runMethodFrame("DownloadRssByProxy", false, [&](LogBase& log) {
        VornUrl::logUrl(log, "url", url.getUtf8());
        log.LogDataX("proxyDomain", proxyHost);
        log.LogDataLong("proxyPort", proxyPort);
        put_HttpProxyHostname(proxyHost);
        put_HttpProxyPort(proxyPort);
        return download(url, nullptr, true, log);
    });
}

// ---- values ----

int ClsRss::GetCount(XString& tag)
{
    return runMethod("GetCount", [&](LogBase&) { return FeedXml::countChildren(*m_xml, tag.getUtf8()); });
}

bool ClsRss::GetString(XString& tag, XString& out)
{
    runMethod("GetString", [&](LogBase&) {
        sGetStrX(*m_xml, tag.getUtf8(), out);
        return true;
    });
    return true;
}

bool ClsRss::SetString(XString& tag, XString& value)
{
    runMethod("SetString", [&](LogBase&) {
        sPutStr(*m_xml, tag.getUtf8(), value.getUtf8());
        return true;
    });
    return true;
}

int ClsRss::GetInt(XString& tag)
{
    return runMethod("GetInt", [&](LogBase&) { return sGetInt(*m_xml, tag.getUtf8()); });
}

bool ClsRss::SetInt(XString& tag, int value)
{
    runMethod("SetInt", [&](LogBase&) {
        sPutInt(*m_xml, tag.getUtf8(), value);
        return true;
    });
    return true;
}

bool ClsRss::GetDate(XString& tag, VornSysTime& out)
{
    runMethod("GetDate", [&](LogBase& log) {
        sGetDate(*m_xml, tag.getUtf8(), out, log);
        return true;
    });
    return true;
}

bool ClsRss::SetDate(XString& tag, VornSysTime& date)
{
    runMethod("SetDate", [&](LogBase&) {
        sPutDate(*m_xml, tag.getUtf8(), date);
        return true;
    });
    return true;
}

bool ClsRss::SetDateNow(XString& tag)
{
    runMethod("SetDateNow", [&](LogBase&) {
        sPutDateNow(*m_xml, tag.getUtf8());
        return true;
    });
    return true;
}

bool ClsRss::GetDateStr(XString& tag, XString& out)
{
    out.clear();
    VornSysTime t;
    GetDate(tag, t);
    // An absent element, or one that names no date, gives an empty text.
    if (t.m_month != 0)
        t.getRfc822StringX(out);
    return true;
}

void ClsRss::SetDateStr(XString& tag, XString& text)
{
    runMethod("SetDateStr", [&](LogBase& log) {
        // A text that names no date leaves the element as it was.
        VornSysTime t;
        if (!t.setFromRfc822String(text.getUtf8(), log))
            return false;
        sPutDate(*m_xml, tag.getUtf8(), t);
        return true;
    });
}

bool ClsRss::GetAttr(XString& tag, XString& attrName, XString& out)
{
    runMethod("GetAttr", [&](LogBase&) {
        sGetAttrX(*m_xml, tag.getUtf8(), attrName.getUtf8(), out);
        return true;
    });
    return true;
}

bool ClsRss::SetAttr(XString& tag, XString& attrName, XString& value)
{
    return runMethod("SetAttr",
                     [&](LogBase& log) { return sPutAttr(*m_xml, tag.getUtf8(), attrName.getUtf8(), value.getUtf8(), log); });
}

bool ClsRss::MGetString(XString& tag, int index, XString& out)
{
    return runMethod("MGetString", [&](LogBase&) { return sMGetStrX(*m_xml, tag.getUtf8(), index, out); });
}

bool ClsRss::MSetString(XString& tag, int index, XString& value)
{
    return runMethod("MSetString", [&](LogBase&) { return sMPutStr(*m_xml, tag.getUtf8(), index, value.getUtf8()); });
}

bool ClsRss::MGetAttr(XString& tag, int index, XString& attrName, XString& out)
{
    return runMethod("MGetAttr",
                     [&](LogBase&) { return sMGetAttrX(*m_xml, tag.getUtf8(), index, attrName.getUtf8(), out); });
}

bool ClsRss::MSetAttr(XString& tag, int index, XString& attrName, XString& value)
{
    return runMethod("MSetAttr", [&](LogBase& log) {
        return sMPutAttr(*m_xml, tag.getUtf8(), index, attrName.getUtf8(), value.getUtf8(), log);
    });
}

bool ClsRss::Remove(XString& tag)
{
    runMethod("Remove", [&](LogBase&) {
        StringBuffer t(tag.getUtf8());
        t.trim2();
        m_xml->removeChild(t.getString());
        return true;
    });
    return true;
}
