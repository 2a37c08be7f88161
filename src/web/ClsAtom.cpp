/*
 * Builds, edits, reads and downloads Atom feeds by working on the XML document behind m_xml.
 * NewFeed, NewEntry, LoadXml and the downloads put a document in place; the element, person and
 * link methods then work on children of its top node, mostly addressed by tag and a zero-based
 * index among the children with that tag. Shared helpers write content together with its type
 * attribute, and getElement reads that attribute back to choose between XML and text. Dates pass
 * through renderDate on the way in and parseElementDate on the way out.
 */
#include "web/ClsAtom.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "core/StringBuffer.h"
#include "core/VornCritSec.h"
#include "frame/LogBase.h"
#include "frame/ProgressMonitorPtr.h"
#include "io/ClsDateTime.h"
#include "io/DateParser.h"
#include "io/VornSysTime.h"
#include "web/FeedXml.h"
#include "xml/ClsXml.h"

using FeedXml::Ref;

namespace {

// The library has no web page of its own; a reserved name (RFC 2606)
// keeps the generator address from naming somebody else's site.
const char kFeedTemplate[] =
    "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>\n"
    "<feed>\n"
    "<generator uri=\"https://vorn.invalid/\" version=\"2.0\">Vorn</generator>\n"
    "</feed>";
// The entry element starts with no children, so after NewEntry the caller has to add the title, id
// and dates.
const char kEntryTemplate[] = "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>\n<entry></entry>";
// These values steer getElement later: "html" contains neither "xhtml" nor "xml", so such content
// is read back as decoded text, while the other two make it return the XML of the first child
// element.
const char kTypeHtml[] = "html";
const char kTypeXhtml[] = "application/xhtml+xml";
const char kTypeXml[] = "text/xml";

// Index of the element just appended among the children with its tag.
int lastIndex(ClsXml& x, const char* tag)
{
    // Correct only straight after an append, while the new child is the last one with its tag:
    // adding a third "author" gives a count of 3 and so index 2.
    return FeedXml::countChildren(x, tag) - 1;
}

}  // namespace

// The document allocation can fail and leave m_xml null. The methods use m_xml without testing it,
// so objects should come from createNewCls, which turns that case into a null result.
ClsAtom::ClsAtom() : m_xml(ClsXml::createNewCls())
{
    m_classCode = kClassCode;
}

ClsAtom::~ClsAtom()
{
    // The null test is needed because createNewCls also discards objects whose document could not
    // be created.
    if (isValidCls() && m_xml) {
        m_xml->deleteSelf();
        m_xml = nullptr;
    }
}

ClsAtom* ClsAtom::createNewCls()
{
    // The nothrow form reports exhausted memory as null, which the next test relies on.
    ClsAtom* atom = new (std::nothrow) ClsAtom();
    if (atom && !atom->m_xml) {
        atom->deleteSelf();
        return nullptr;
    }
    return atom;
}

// ---- feed and entries ----

bool ClsAtom::loadTemplate(const char* text, LogBase& log)
{
    // A fresh document for this view only: entries handed out keep theirs.
    Ref doc(ClsXml::createNewCls());
    // Parsing goes into a separate document first, so a failure here leaves the current one in
    // place.
    if (!doc || !doc->loadXml(StringBuffer(text), true, log))
        return false;
    m_xml->takeXml(*doc.get());
    return true;
}

bool ClsAtom::NewFeed()
{
    return runMethod("NewFeed", [&](LogBase& log) { return loadTemplate(kFeedTemplate, log); });
}

bool ClsAtom::NewEntry()
{
    return runMethod("NewEntry", [&](LogBase& log) { return loadTemplate(kEntryTemplate, log); });
}

bool ClsAtom::LoadXml(XString& xmlStr)
{
    return runMethod("LoadXml", [&](LogBase& log) {
        // The text is parsed before m_xml is touched; when it is not usable XML the method returns
        // false and the feed loaded earlier stays.
        Ref doc(FeedXml::parseDocument(xmlStr.getUtf8Sb(), log));
        if (!doc)
            return false;
        m_xml->takeXml(*doc.get());
        return true;
    });
}

bool ClsAtom::ToXmlString(XString& out)
{
    return runMethod("ToXmlString", [&](LogBase&) {
        m_xml->GetXml(out);
        return true;
    });
}

bool ClsAtom::download(XString& url, ProgressMonitor* pm, LogBase& log)
{
    // These three settings change the inherited HTTP client and are not put back afterwards, so
    // later requests on this object run with them too. Turning both cache switches off keeps the
    // download from reading or filling the cache.
    put_MimicFireFox(true);
    put_FetchFromCache(false);
    put_UpdateCache(false);
    XString body;
    bool ok = quickRequestStr("GET", url, body, pm, log);
    if (ok) {
        Ref doc(FeedXml::parseDocument(body.getUtf8Sb(), log));
        if (doc)
            m_xml->takeXml(*doc.get());
    } else {
        // A failed request swaps in a new document, so elements of the feed held before cannot be
        // mistaken for the result of this download.
        Ref fresh(ClsXml::createNewCls());
        if (fresh)
            m_xml->takeXml(*fresh.get());
    }
    return ok;
}

bool ClsAtom::DownloadAtom(XString& url, ProgressEvent* progress)
{
    return runMethod("DownloadAtom", [&](LogBase& log) {
        ProgressMonitorPtr pmp(progress, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, 0);
        return download(url, pmp.getPm(), log);
    });
}

bool ClsAtom::DownloadAtomByProxy(XString& url, XString& proxyHost, int proxyPort, ProgressEvent* progress)
{
    return runMethodFrame("DownloadAtomByProxy", false, [&](LogBase& log) {
        ProgressMonitorPtr pmp(progress, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, 0);
        // The proxy has to be set before download starts the request, since the request takes its
        // settings from this object.
        put_HttpProxyHostname(proxyHost);
        put_HttpProxyPort(proxyPort);
        return download(url, pmp.getPm(), log);
    });
}

int ClsAtom::get_NumEntries()
{
    // This getter does not go through runMethod, so it takes the object lock itself.
    CritSecExitor lock(this);
    return FeedXml::countChildren(*m_xml, "entry");
}

ClsAtom* ClsAtom::GetEntry(int index)
{
    return runMethod("GetEntry", [&](LogBase&) -> ClsAtom* {
        // Indexes count "entry" children alone: with children title, entry, link, entry, index 1
        // is the fourth child. An index with no match gives null.
        Ref node(FeedXml::nthChild(*m_xml, "entry", index));
        if (!node)
            return nullptr;
        ClsAtom* entry = createNewCls();
        if (!entry)
            return nullptr;
        // The new object already has a document of its own from createNewCls; takeXml replaces it
        // with the entry's node.
        entry->m_xml->takeXml(*node.get());
        return entry;
    });
}

bool ClsAtom::AddEntry(XString& xmlStr)
{
    return runMethod("AddEntry", [&](LogBase& log) {
        // Parsed before the feed is changed, so text that does not parse adds nothing.
        Ref doc(FeedXml::parseDocument(xmlStr.getUtf8Sb(), log));
        if (!doc)
            return false;
        return m_xml->AddChildTree(*doc.get());
    });
}

// ---- elements ----

int ClsAtom::AddElement(XString& tag, XString& value)
{
    return runMethodFrame("AddElement", false, [&](LogBase&) {
        Ref child(m_xml->newChild(tag.getUtf8(), value.getUtf8()));
        // The returned index can be passed straight to the Get, Update and Delete methods for the
        // same tag. It goes stale when an earlier element with that tag is removed.
        return child ? lastIndex(*m_xml, tag.getUtf8()) : -1;
    });
}

int ClsAtom::AddElementHtml(XString& tag, XString& htmlStr)
{
    return runMethodFrame("AddElementHtml", false, [&](LogBase& log) {
        Ref child(m_xml->newChild(tag.getUtf8(), htmlStr.getUtf8()));
        if (!child)
            return -1;
        // Without this attribute the content would count as plain text for a feed reader, which
        // would then show the markup literally.
        child->updateAttribute("type", kTypeHtml, log);
        return lastIndex(*m_xml, tag.getUtf8());
    });
}

// Shared body of AddElementXHtml and AddElementXml, which differ in the logged method name and the
// type. The parsed document is attached beneath the new element, where getElement looks for it as
// child 0.
int ClsAtom::addTyped(const char* method, XString& tag, XString& xmlStr, const char* type)
{
    return runMethodFrame(method, false, [&](LogBase& log) {
        Ref child(m_xml->newChild(tag.getUtf8(), ""));
        if (!child)
            return -1;
        child->updateAttribute("type", type, log);
        Ref doc(FeedXml::parseDocument(xmlStr.getUtf8Sb(), log));
        if (!doc)
            return -1;
        if (!child->AddChildTree(*doc.get()))
            return -1;
        return lastIndex(*m_xml, tag.getUtf8());
    });
}

int ClsAtom::AddElementXHtml(XString& tag, XString& xmlStr)
{
    return addTyped("AddElementXHtml", tag, xmlStr, kTypeXhtml);
}

int ClsAtom::AddElementXml(XString& tag, XString& xmlStr)
{
    return addTyped("AddElementXml", tag, xmlStr, kTypeXml);
}

// Formats a time as an RFC 3339 UTC date, the form Atom requires. A local 11:07:02 on 5 March 2024
// in a zone two hours ahead of UTC becomes "2024-03-05T09:07:02Z".
void ClsAtom::renderDate(VornSysTime& date, StringBuffer& out)
{
    VornSysTime t;
    // The conversion to GMT below changes the object it is called on, so it runs on a copy and the
    // caller's date keeps its local form.
    t.copyFrom(date);
    // The closing Z states UTC, so a local time written without this step would name a different
    // instant.
    if (t.m_isLocal)
        t.toGmtSysTime();
    char buf[64];
    std::snprintf(buf, sizeof(buf), "%d-%02d-%02dT%02d:%02d:%02dZ", t.m_year, t.m_month, t.m_day, t.m_hour,
                  t.m_minute, t.m_second);
    out.append(buf);
}

// Opens no method frame of its own, which lets AddElementDate and AddElementDateStr each call it
// from inside theirs.
int ClsAtom::addDateElement(XString& tag, VornSysTime& date)
{
    StringBuffer text;
    renderDate(date, text);
    Ref child(m_xml->newChild(tag.getUtf8(), text.getString()));
    return child ? lastIndex(*m_xml, tag.getUtf8()) : -1;
}

int ClsAtom::AddElementDate(XString& tag, VornSysTime& date)
{
    return runMethodFrame("AddElementDate", false, [&](LogBase&) { return addDateElement(tag, date); });
}

int ClsAtom::AddElementDt(XString& tag, ClsDateTime& dateTime)
{
    // The frame and log entry come from AddElementDate, so the log shows that name for this call
    // as well.
    return AddElementDate(tag, dateTime.getVornSysTime());
}

int ClsAtom::AddElementDateStr(XString& tag, XString& dateTimeStr)
{
    return runMethodFrame("AddElementDateStr", false, [&](LogBase& log) {
        // A text that names no date adds no element.
        VornSysTime t;
        // Parsing comes before any change to the document, which is why a bad text can return -1
        // and leave the feed as it was.
        if (!t.setFromRfc822String(dateTimeStr.getUtf8(), log))
            return -1;
        return addDateElement(tag, t);
    });
}

bool ClsAtom::getElement(const char* tag, int index, StringBuffer& out)
{
    CritSecExitor lock(this);
    // Cleared up front, so a false result for a missing element comes with an empty string and not
    // the caller's old text.
    out.clear();
    Ref el(FeedXml::nthChild(*m_xml, tag, index));
    if (!el)
        return false;
    StringBuffer type;
    // Both tests are needed: Atom's short type "xhtml" does not contain the letters "xml" in a
    // row, while "text/xml" does not contain "xhtml". A missing type attribute falls through to
    // the text case.
    if (el->getAttrValue("type", type) && (type.containsSubstring("xhtml") || type.containsSubstring("xml"))) {
        Ref first(el->getChild(0));
        // Child 0 is the tree that addTyped or updateTyped attached, so what comes back is that
        // element's XML without the wrapping Atom element.
        if (first) {
            LogNull quiet;
            return first->getXml(false, out, quiet);
        }
        // An element typed as XML but without child elements still yields its content as stored.
        el->get_Content(out);
        return true;
    }
    FeedXml::decodedText(*el.get(), out);
    return true;
}

bool ClsAtom::GetElement(XString& tag, int index, XString& out)
{
    return runMethod("GetElement", [&](LogBase&) {
        out.clear();
        StringBuffer sb;
        if (!getElement(tag.getUtf8(), index, sb))
            return false;
        return out.setFromUtf8(sb.getString());
    });
}

// Sets the text of one element for the plain, HTML and date updates. A null type means plain
// content and also strips a type left from before.
bool ClsAtom::updateText(const char* tag, int index, const char* value, const char* type)
{
    LogNull quiet;
    Ref el(FeedXml::nthChild(*m_xml, tag, index));
    if (!el) {
        // A missing element is created only for index 0, meaning there is none with this tag yet.
        // With two "category" elements, an update at index 5 returns false and does not append.
        if (index != 0)
            return false;
        Ref added(m_xml->newChild(tag, value));
        if (!added)
            return false;
        if (type)
            added->updateAttribute("type", type, quiet);
        return true;
    }
    // Children left from earlier XHTML or XML content would otherwise remain beside the new text.
    el->removeAllChildren();
    el->put_ContentUtf8(value);
    // Type and content have to change together: if "text/xml" stayed on an element that now holds
    // plain text, getElement would treat it as XML.
    if (type)
        el->updateAttribute("type", type, quiet);
    else
        el->removeAttribute("type");
    return true;
}

bool ClsAtom::UpdateElement(XString& tag, int index, XString& value)
{
    return runMethod("UpdateElement", [&](LogBase&) { return updateText(tag.getUtf8(), index, value.getUtf8(), nullptr); });
}

bool ClsAtom::UpdateElementHtml(XString& tag, int index, XString& htmlStr)
{
    return runMethod("UpdateElementHtml",
                     [&](LogBase&) { return updateText(tag.getUtf8(), index, htmlStr.getUtf8(), kTypeHtml); });
}

bool ClsAtom::updateTyped(const char* method, XString& tag, int index, XString& xmlStr, const char* type)
{
    return runMethod(method, [&](LogBase& log) {
        // Parsed before the element is looked up or emptied, so malformed XML cannot cost the
        // caller the existing content.
        Ref doc(FeedXml::parseDocument(xmlStr.getUtf8Sb(), log));
        if (!doc)
            return false;
        Ref el(FeedXml::nthChild(*m_xml, tag.getUtf8(), index));
        if (!el) {
            // Same rule as in updateText: index 0 may create the first element with this tag,
            // other indexes must already exist.
            if (index != 0)
                return false;
            Ref added(m_xml->newChild(tag.getUtf8(), ""));
            if (!added || !added->AddChildTree(*doc.get()))
                return false;
            return added->updateAttribute("type", type, log);
        }
        // Text and children are both removed first, so the new tree becomes child 0, the one
        // getElement returns.
        el->put_ContentUtf8("");
        el->removeAllChildren();
        if (!el->AddChildTree(*doc.get()))
            return false;
        return el->updateAttribute("type", type, log);
    });
}

bool ClsAtom::UpdateElementXHtml(XString& tag, int index, XString& xmlStr)
{
    return updateTyped("UpdateElementXHtml", tag, index, xmlStr, kTypeXhtml);
}

bool ClsAtom::UpdateElementXml(XString& tag, int index, XString& xmlStr)
{
    return updateTyped("UpdateElementXml", tag, index, xmlStr, kTypeXml);
}

bool ClsAtom::UpdateElementDate(XString& tag, int index, VornSysTime& date)
{
    return runMethod("UpdateElementDate", [&](LogBase&) {
        StringBuffer text;
        renderDate(date, text);
        // The null type drops any type attribute, so the date is read back through the text path
        // that parseElementDate depends on.
        return updateText(tag.getUtf8(), index, text.getString(), nullptr);
    });
}

bool ClsAtom::UpdateElementDt(XString& tag, int index, ClsDateTime& dateTime)
{
    return UpdateElementDate(tag, index, dateTime.getVornSysTime());
}

bool ClsAtom::UpdateElementDateStr(XString& tag, int index, XString& dateTimeStr)
{
    return runMethod("UpdateElementDateStr", [&](LogBase& log) {
        VornSysTime t;
        // A text that cannot be read as a date returns before updateText, so the old date stays
        // and no element is created.
        if (!t.setFromRfc822String(dateTimeStr.getUtf8(), log))
            return false;
        StringBuffer text;
        renderDate(t, text);
        return updateText(tag.getUtf8(), index, text.getString(), nullptr);
    });
}

// The element's date by the one reader (ISO 8601 as Atom writes it, and the
// RFC 822 dates some feeds carry); false, out untouched and the text
// logged, when the element is absent or names no date.
bool ClsAtom::parseElementDate(const char* tag, int index, VornSysTime& out, LogBase& log)
{
    StringBuffer text;
    if (!getElement(tag, index, text)) {
        log.LogError("No such element.");
        log.LogData("tag", tag);
        return false;
    }
    // Feeds often indent their content, so the date may have line breaks and spaces around it.
    text.trim2();
    VornSysTime t;
    if (!DateParser().parseRFC822Date(text.getString(), t, log))
        return false;
    // Parsing fills a local first; out is written only once a whole date has been read.
    out.copyFrom(t);
    return true;
}

bool ClsAtom::GetElementDate(XString& tag, int index, VornSysTime& out)
{
    return runMethod("GetElementDate", [&](LogBase& log) { return parseElementDate(tag.getUtf8(), index, out, log); });
}

ClsDateTime* ClsAtom::GetElementDt(XString& tag, int index)
{
    return runMethod("GetElementDt", [&](LogBase& log) -> ClsDateTime* {
        VornSysTime t;
        // Null covers a missing element, an unreadable date and a failed allocation alike; the
        // first is told apart by the entry parseElementDate logs.
        if (!parseElementDate(tag.getUtf8(), index, t, log))
            return nullptr;
        ClsDateTime* dt = ClsDateTime::createNewCls();
        if (dt)
            dt->setFromVornSysTime(t);
        return dt;
    });
}

bool ClsAtom::GetElementDateStr(XString& tag, int index, XString& out)
{
    return runMethod("GetElementDateStr", [&](LogBase& log) {
        out.clear();
        VornSysTime t;
        if (!parseElementDate(tag.getUtf8(), index, t, log))
            return false;
        // The result is in RFC 822 form even when the element holds an ISO 8601 date, so it can
        // differ from what GetElement returns.
        t.getRfc822StringX(out);
        return true;
    });
}

bool ClsAtom::DeleteElement(XString& tag, int index)
{
    runMethod("DeleteElement", [&](LogBase&) {
        Ref el(FeedXml::nthChild(*m_xml, tag.getUtf8(), index));
        // An absent element is not an error here. After a removal the later elements with this tag
        // move down: of indexes 0, 1 and 2, deleting 1 turns 2 into 1, so a loop that deletes
        // several should run from the highest index.
        if (el)
            el->RemoveFromTree();
        return true;
    });
    return true;
}

bool ClsAtom::HasElement(XString& tag)
{
    return runMethodFrame("HasElement", false,
                          [&](LogBase&) { return FeedXml::countChildren(*m_xml, tag.getUtf8()) > 0; });
}

int ClsAtom::GetElementCount(XString& tag)
{
    return runMethodFrame("GetElementCount", false,
                          [&](LogBase&) { return FeedXml::countChildren(*m_xml, tag.getUtf8()); });
}

bool ClsAtom::GetElementAttr(XString& tag, int index, XString& attrName, XString& out)
{
    return runMethod("GetElementAttr", [&](LogBase&) {
        out.clear();
        Ref el(FeedXml::nthChild(*m_xml, tag.getUtf8(), index));
        StringBuffer sb;
        // A missing element and a missing attribute both give false with an empty out.
        if (!el || !FeedXml::decodedAttr(*el.get(), attrName.getUtf8(), sb))
            return false;
        return out.setFromUtf8(sb.getString());
    });
}

bool ClsAtom::SetElementAttr(XString& tag, int index, XString& attrName, XString& value)
{
    return runMethod("SetElementAttr", [&](LogBase& log) {
        Ref el(FeedXml::nthChild(*m_xml, tag.getUtf8(), index));
        // The short-circuit keeps a missing element from being dereferenced and makes the call
        // return false; unlike the element updates, no element is created.
        return el && el->updateAttribute(attrName.getUtf8(), value.getUtf8(), log);
    });
}

bool ClsAtom::DeleteElementAttr(XString& tag, int index, XString& attrName)
{
    return runMethod("DeleteElementAttr", [&](LogBase&) {
        Ref el(FeedXml::nthChild(*m_xml, tag.getUtf8(), index));
        if (!el)
            return false;
        // The result reports that the element was found, not that the attribute was there.
        el->removeAttribute(attrName.getUtf8());
        return true;
    });
}

bool ClsAtom::GetTopAttr(XString& attrName, XString& out)
{
    return runMethod("GetTopAttr", [&](LogBase&) {
        out.clear();
        StringBuffer sb;
        // Attributes of the top node itself, which is the feed or, for an object from GetEntry,
        // that entry.
        if (!m_xml->getAttrValue(attrName.getUtf8(), sb))
            return false;
        return out.setFromUtf8(sb.getString());
    });
}

bool ClsAtom::SetTopAttr(XString& attrName, XString& value)
{
    runMethod("SetTopAttr", [&](LogBase& log) { return m_xml->updateAttribute(attrName.getUtf8(), value.getUtf8(), log); });
    return true;
}

// ---- persons and links ----

bool ClsAtom::AddPerson(XString& tag, XString& name, XString& uri, XString& email)
{
    return runMethod("AddPerson", [&](LogBase&) {
        Ref person(m_xml->newChild(tag.getUtf8(), ""));
        if (!person)
            return false;
        // Empty parts are left out, so no empty uri or email elements are written. The temporary
        // Ref lasts for the statement; the child stays in the person's tree.
        if (!name.isEmpty())
            Ref(person->newChild("name", name.getUtf8()));
        if (!uri.isEmpty())
            Ref(person->newChild("uri", uri.getUtf8()));
        if (!email.isEmpty())
            Ref(person->newChild("email", email.getUtf8()));
        return true;
    });
}

bool ClsAtom::UpdatePerson(XString& tag, int index, XString& name, XString& uri, XString& email)
{
    return runMethod("UpdatePerson", [&](LogBase&) {
        Ref person(FeedXml::nthChild(*m_xml, tag.getUtf8(), index));
        if (!person)
            return false;
        const char* tags[3] = {"name", "uri", "email"};
        // Kept in the same order as tags, because the loop pairs the two arrays by index.
        XString* values[3] = {&name, &uri, &email};
        for (int i = 0; i < 3; ++i) {
            Ref child(FeedXml::nthChild(*person.get(), tags[i], 0));
            // Empty arguments are written too, unlike in AddPerson: passing an empty email blanks
            // the existing one, so a caller who wants to keep a part must pass its present value.
            if (child)
                child->put_ContentUtf8(values[i]->getUtf8());
            else
                Ref(person->newChild(tags[i], values[i]->getUtf8()));
        }
        return true;
    });
}

bool ClsAtom::DeletePerson(XString& tag, int index)
{
    return runMethod("DeletePerson", [&](LogBase&) {
        Ref person(FeedXml::nthChild(*m_xml, tag.getUtf8(), index));
        if (!person)
            return false;
        // Takes the name, uri and email children along, and moves later persons with this tag down
        // by one index.
        person->RemoveFromTree();
        return true;
    });
}

bool ClsAtom::GetPersonInfo(XString& tag, int index, XString& tag2, XString& out)
{
    return runMethod("GetPersonInfo", [&](LogBase&) {
        out.clear();
        Ref person(FeedXml::nthChild(*m_xml, tag.getUtf8(), index));
        if (!person)
            return false;
        // tag2 names the part to read, such as "name" or "email"; if it occurs more than once, the
        // first one counts.
        Ref child(FeedXml::nthChild(*person.get(), tag2.getUtf8(), 0));
        if (!child)
            return false;
        StringBuffer sb;
        child->get_Content(sb);
        return out.setFromUtf8(sb.getString());
    });
}

bool ClsAtom::AddLink(XString& rel, XString& href, XString& title, XString& typ)
{
    return runMethod("AddLink", [&](LogBase& log) {
        Ref link(m_xml->newChild("link", ""));
        if (!link)
            return false;
        // rel and href are written even when empty, while title and type appear only when given.
        link->updateAttribute("rel", rel.getUtf8(), log);
        link->updateAttribute("href", href.getUtf8(), log);
        if (!title.isEmpty())
            link->updateAttribute("title", title.getUtf8(), log);
        if (!typ.isEmpty())
            link->updateAttribute("type", typ.getUtf8(), log);
        return true;
    });
}

bool ClsAtom::GetLinkHref(XString& rel, XString& out)
{
    return runMethod("GetLinkHref", [&](LogBase&) {
        out.clear();
        // The link is selected by its rel value, so when several links share one, a single href
        // comes back and the others need GetElementAttr with an index.
        Ref link(m_xml->searchForAttribute(nullptr, "link", "rel", rel.getUtf8()));
        if (!link)
            return false;
        StringBuffer sb;
        if (!link->getAttrValue("href", sb))
            return false;
        return out.setFromUtf8(sb.getString());
    });
}
