/*
 * Edits the XMP metadata of an image: m_container loads, keeps and saves the packets, and the
 * property calls work on one packet's XML tree. They share a path: prefixOf cuts the prefix from a
 * name such as dc:title, findDescrip looks below rdf:RDF for the description with that xmlns
 * attribute, and the full name is then sought there. Adding goes through findOrAddDescrip, which
 * creates a missing description; reading and removing add nothing. Two parallel lists of prefixes
 * and URIs extend the built-in table used for new declarations.
 */
#include "util/ClsXmp.h"

#include <cstring>
#include <new>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "core/VornCritSec.h"
#include "core/XString.h"
#include "frame/LogBase.h"
#include "io/DateParser.h"
#include "io/VornSysTime.h"
#include "util/ClsStringArray.h"
#include "xml/ClsXml.h"

namespace {

// The namespace names the published schemas define for their usual prefixes.
struct NsRow {
    const char* prefix;
    const char* uri;
};
// Searched from prefix to URI only. The way back would be ambiguous, since xap and xmp, for
// example, share one URI.
const NsRow kNamespaces[] = {
    {"dc", "http://purl.org/dc/elements/1.1/"},
    {"xmpPLUS", "http://ns.adobe.com/xap/1.0/PLUS/"},
    {"MicrosoftPhoto", "http://ns.microsoft.com/photo/1.0/"},
    {"Iptc4xmpCore", "http://iptc.org/std/Iptc4xmpCore/1.0/xmlns/"},
    {"exif", "http://ns.adobe.com/exif/1.0/"},
    {"pdf", "http://ns.adobe.com/pdf/1.3/"},
    {"photoshop", "http://ns.adobe.com/photoshop/1.0/"},
    {"tiff", "http://ns.adobe.com/tiff/1.0/"},
    {"xap", "http://ns.adobe.com/xap/1.0/"},
    {"xmp", "http://ns.adobe.com/xap/1.0/"},
    {"stRef", "http://ns.adobe.com/xap/1.0/sType/ResourceRef#"},
    {"xapMM", "http://ns.adobe.com/xap/1.0/mm/"},
    {"xmpMM", "http://ns.adobe.com/xap/1.0/mm/"},
    {"xapRights", "http://ns.adobe.com/xap/1.0/rights/"},
    {"xmpRights", "http://ns.adobe.com/xap/1.0/rights/"},
    {"xmpBJ", "http://ns.adobe.com/xap/1.0/bj/"},
    {"xmpTPg", "http://ns.adobe.com/xap/1.0/t/pg/"},
    {"xmpDM", "http://ns.adobe.com/xmp/1.0/DynamicMedia/"},
    {"crs", "http://ns.adobe.com/camera-raw-settings/1.0/"},
    {"aux", "http://ns.adobe.com/exif/1.0/aux/"},
};

// The layout matters to the methods below: rdf:RDF must be the root's first child, because
// findDescrip and addDescrip step there without checking its tag. There is no description yet, so
// the first property added to such a document creates one.
const char kNewXmp[] = "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
                       "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\t\t\t      "
                       "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\t\t\t      "
                       "</rdf:RDF>\t\t\t      </x:xmpmeta>";

// One reference of a cursor, released at the end of the scope.
class XmlRef {
public:
    // Takes over the reference it is given and adds none. Null is allowed, so the result of a
    // search can be wrapped first and tested afterwards.
    explicit XmlRef(ClsXml* x) : m_p(x) {}
    ~XmlRef()
    {
        if (m_p)
            m_p->deleteSelf();
    }
    // A copy would release the same reference a second time.
    XmlRef(const XmlRef&) = delete;
    XmlRef& operator=(const XmlRef&) = delete;
    ClsXml* get() const { return m_p; }
    ClsXml* operator->() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }
    // Gives the reference to the caller and empties the holder, so that the destructor no longer
    // releases it. Needed wherever a held cursor is the return value.
    ClsXml* release()
    {
        ClsXml* p = m_p;
        m_p = nullptr;
        return p;
    }

private:
    ClsXml* m_p;
};

bool hasAttr(ClsXml& x, const char* name)
{
    XString n;
    n.setFromUtf8(name);
    return x.HasAttribute(n);
}

// Whether a description still carries properties as attributes (anything
// but rdf:about and the namespace declarations).
bool hasPropertyAttributes(ClsXml& d)
{
    // Decides in removeSimple whether a description without child elements may go. With only
    // rdf:about and xmlns:dc the answer is false; with xmp:Rating="5" as well it is true, because
    // dropping the element would lose that value.
    for (int i = 0, n = d.get_NumAttributes(); i < n; ++i) {
        StringBuffer name;
        d.getAttributeName(i, name);
        if (name.equals("rdf:about") || name.equals("about") || name.equals("xmlns") || name.beginsWith("xmlns:"))
            continue;
        return true;
    }
    return false;
}

}  // namespace

// The two lists are parallel: the URI at index i belongs to the prefix at index i, so each change
// must touch both at the same index. Only the prefixes are made unique. Dropping a repeated URI
// would shift the later pairs against each other.
ClsXmp::ClsXmp()
    : m_structInnerDescrip(true), m_nsPrefixes(ClsStringArray::createNewCls()), m_nsUris(ClsStringArray::createNewCls())
{
    if (m_nsPrefixes)
        m_nsPrefixes->put_Unique(true);
}

ClsXmp::~ClsXmp()
{
    // Either list may be null here, because createNewCls also destroys an object whose lists could
    // not be made.
    CritSecExitor lock(this);
    if (m_nsPrefixes)
        m_nsPrefixes->deleteSelf();
    if (m_nsUris)
        m_nsUris->deleteSelf();
    m_nsPrefixes = m_nsUris = nullptr;
}

ClsXmp* ClsXmp::createNewCls()
{
    ClsXmp* x = new (std::nothrow) ClsXmp();
    // An object lacking a list is not handed out, which is why the mapping methods use both
    // pointers without a null test.
    if (x && (!x->m_nsPrefixes || !x->m_nsUris)) {
        x->deleteSelf();
        return nullptr;
    }
    return x;
}

// ---- properties ----

int ClsXmp::get_NumEmbedded()
{
    CritSecExitor lock(this);
    return m_container.get_NumXmp();
}

bool ClsXmp::get_StructInnerDescrip()
{
    CritSecExitor lock(this);
    return m_structInnerDescrip;
}

void ClsXmp::put_StructInnerDescrip(bool on)
{
    CritSecExitor lock(this);
    m_structInnerDescrip = on;
}

// ---- packets ----

bool ClsXmp::LoadAppFile(XString& path)
{
    return runMethod("LoadAppFile", [&](LogBase& log) {
        log.LogDataX("path", path);
        return m_container.loadFileUtf8(path.getUtf8(), log);
    });
}

bool ClsXmp::LoadFromBuffer(const DataBuffer& data, XString& ext)
{
    return runMethod("LoadFromBuffer", [&](LogBase& log) { return m_container.loadDataBuffer(data, ext.getUtf8(), log); });
}

bool ClsXmp::SaveAppFile(XString& path)
{
    return runMethod("SaveAppFile", [&](LogBase& log) {
        log.LogDataX("path", path);
        return m_container.writeFileAndClose(path.getUtf8(), log);
    });
}

bool ClsXmp::SaveToBuffer(DataBuffer& out)
{
    return runMethod("SaveToBuffer", [&](LogBase& log) { return m_container.writeDataBuffer(out, log); });
}

ClsXml* ClsXmp::GetEmbedded(int index)
{
    return runMethod("GetEmbedded", [&](LogBase& log) {
        log.LogDataLong("index", index);
        return m_container.getXmlObj(index, log);
    });
}

ClsXml* ClsXmp::NewXmp()
{
    // Uses no member of this object: the new document is not one of the image's packets until it
    // is passed to Append. The caller owns the reference returned.
    ClsXml* xml = ClsXml::createNewCls();
    if (!xml)
        return nullptr;
    StringBuffer text;
    text.append(kNewXmp);
    LogNull log;
    xml->loadXml(text, true, log);
    return xml;
}

bool ClsXmp::Append(ClsXml& xml)
{
    return runMethod("Append", [&](LogBase& log) {
        _vnXmpItem* item = _vnXmpItem::createNewObject();
        if (!item)
            return false;
        // The item shares the application's document, not a copy.
        item->setXml(xml.GetRoot());
        // Writing out the whole document is costly, so it is done for a verbose log only. The
        // m_xml test covers a document for which no root was obtained.
        if (log.m_verbose && item->m_xml) {
            StringBuffer sb;
            item->m_xml->getXml(false, sb, log);
            log.LogDataSb("xmpXml", sb);
        }
        m_container.appendXmpItem(item, log);
        return true;
    });
}

bool ClsXmp::RemoveEmbedded(int index)
{
    return runMethodFrame("RemoveEmbedded", false,
                          [&](LogBase& log) { return m_container.markRemoved(index, log); });
}

bool ClsXmp::RemoveAllEmbedded()
{
    // Succeeds also when there was no packet to remove.
    return runMethodFrame("RemoveAllEmbedded", false, [&](LogBase& log) {
        m_container.markAllRemoved(log);
        return true;
    });
}

// ---- namespace prefixes ----

void ClsXmp::AddNsMapping(XString& ns, XString& uri)
{
    // The prefix is stored as given, and getNamespaceURI searches for the bare form, so a mapping
    // is registered as my rather than xmlns:my.
    runMethodFrame("AddNsMapping", false, [&](LogBase& log) {
        log.LogDataX("ns", ns);
        log.LogDataX("uri", uri);
        int idx = m_nsPrefixes->findStrUtf8(ns.getUtf8(), 0);
        // An old mapping is taken out of both lists before the new one is appended. Otherwise the
        // unique prefix list would drop the repeated prefix while the URI list still grew. With
        // prefixes a, b and URIs 1, 2, mapping a to 3 leaves b, a and 2, 3.
        if (idx >= 0) {
            m_nsPrefixes->removeAt(idx);
            m_nsUris->removeAt(idx);
        }
        // The names list takes the same name for several prefixes.
        return m_nsPrefixes->appendUtf8(ns.getUtf8()) && m_nsUris->appendUtf8(uri.getUtf8());
    });
}

void ClsXmp::RemoveNsMapping(XString& ns)
{
    runMethodFrame("RemoveNsMapping", false, [&](LogBase& log) {
        log.LogDataX("ns", ns);
        int idx = m_nsPrefixes->findStrUtf8(ns.getUtf8(), 0);
        log.LogDataLong("idx", idx);
        // Both entries go together, so the pairs behind them move up by one place in step. An
        // unknown prefix is no error.
        if (idx >= 0) {
            m_nsPrefixes->removeAt(idx);
            m_nsUris->removeAt(idx);
        }
        return true;
    });
}

bool ClsXmp::getNamespaceURI(const char* prefix, StringBuffer& out)
{
    // Cleared before the search, so an unknown prefix leaves out empty as well as returning false.
    out.clear();
    StringBuffer p;
    p.append(prefix);
    p.trim2();
    // Accepts a whole attribute name too: " xmlns:dc " is trimmed and becomes dc.
    p.replaceFirstOccurance("xmlns:", "");
    // The built-in rows come first and ignore ASCII case, so DC finds the row of dc. A mapping
    // registered for a prefix of this table is stored, but it does not change the answer here.
    for (const NsRow& row : kNamespaces) {
        if (p.equalsIgnoreCase(row.prefix)) {
            out.append(row.uri);
            return true;
        }
    }
    int idx = m_nsPrefixes->findStrUtf8(p.getString(), 0);
    if (idx < 0)
        return false;
    // This pointer leads into the list and holds only until the list changes, so the text is
    // copied to out at once.
    const char* uri = m_nsUris->getStringUtf8(idx);
    out.append(uri ? uri : "");
    return true;
}

// ---- descriptions ----

void ClsXmp::prefixOf(const char* name, StringBuffer& out)
{
    // dc:title gives dc. A name without a colon, such as title, comes back whole;
    // declareFieldNamespace relies on that to recognise a name that has no prefix.
    out.clear();
    out.append(name);
    out.chopAtFirstChar(':');
}

// A cursor of its own starts at the root and is moved down two levels, then along the siblings, so
// the caller's xml keeps its position. Only the presence of the xmlns attribute counts: neither
// the URI nor the tag of the node is compared, and the first match wins.
ClsXml* ClsXmp::findDescrip(ClsXml& xml, const char* prefix, LogBase& log)
{
    LogContextExitor ctx(log, "findDescrip");
    log.LogData("namespace", prefix);
    StringBuffer attr;
    attr.append("xmlns:");
    attr.append(prefix);
    XmlRef node(xml.GetRoot());
    if (!node)
        return nullptr;
    if (log.m_verbose) {
        log.LogDataSb("checkingForAttribute", attr);
        log.LogData("rootTag", node->get_Tag());
    }
    // The root's first child is taken as rdf:RDF whatever its tag.
    if (!node->FirstChild2()) {
        log.LogError("Did not find rdf:RDF");
        return nullptr;
    }
    if (log.m_verbose)
        log.LogData("firstChildTag", node->get_Tag());
    if (!node->FirstChild2()) {
        log.LogError("Did not find rdf:Description");
        return nullptr;
    }
    if (log.m_verbose)
        log.LogData("firstSubChildTag", node->get_Tag());
    // The cursor already stands on the first child, so that node is tested before the first step
    // to a sibling.
    do {
        if (log.m_verbose)
            log.LogData("checkingNode", node->get_Tag());
        if (hasAttr(*node.get(), attr.getString()))
            return node.release();
    } while (node->NextSibling2());
    log.LogError("Failed to find matching attribute");
    return nullptr;
}

// Writes the xmlns attribute that findDescrip searches for, so the next property with this prefix
// lands in the same description. Without it, each add would append another one.
ClsXml* ClsXmp::addDescrip(ClsXml& xml, const char* prefix, LogBase& log)
{
    LogContextExitor ctx(log, "addDescrip");
    XmlRef rdf(xml.GetRoot());
    if (!rdf || !rdf->FirstChild2()) {
        log.LogError("Failed to find 1st child (1a)");
        return nullptr;
    }
    ClsXml* d = rdf->newChild("rdf:Description", "");
    if (!d)
        return nullptr;
    StringBuffer attr, uri;
    attr.append("xmlns:");
    attr.append(prefix);
    getNamespaceURI(prefix, uri);
    // In RDF an empty rdf:about refers to the document that contains the description, here the
    // image's own packet.
    d->addAttribute("rdf:about", "");
    d->addAttribute(attr.getString(), uri.getString());
    return d;
}

// Takes the full property name, not the prefix: for dc:title it looks for xmlns:dc. Only the
// adding methods call it, because it may change the document. The caller owns the cursor in both
// cases.
ClsXml* ClsXmp::findOrAddDescrip(ClsXml& xml, const char* name, bool logAdding, LogBase& log)
{
    StringBuffer prefix;
    prefixOf(name, prefix);
    if (ClsXml* d = findDescrip(xml, prefix.getString(), log))
        return d;
    if (logAdding)
        log.LogInfo("Did not find rdf:Description. Adding one..");
    return addDescrip(xml, prefix.getString(), log);
}

void ClsXmp::declareFieldNamespace(ClsXml& d, const char* structName, const char* propName)
{
    // A field of another schema (stRef: in an xmpMM: structure) needs its
    // prefix declared, or the packet is not namespace-well-formed XML.
    StringBuffer sp, fp, attr, uri;
    prefixOf(structName, sp);
    prefixOf(propName, fp);
    // Nothing to declare when the field shares the structure's prefix, whose description was found
    // by that very declaration, or has no prefix at all (prefixOf returned the whole name). The
    // prefix xml is bound by the XML standard, and rdf is declared on rdf:RDF in a packet from
    // NewXmp. For stRef:documentID in xmpMM:DerivedFrom the prefixes differ, so the work goes on.
    if (fp.equals(sp) || fp.equals(propName) || fp.equals("rdf") || fp.equals("xml"))
        return;
    attr.append("xmlns:");
    attr.append(fp);
    // An existing declaration is kept, whatever its URI. A prefix without a known URI is left
    // undeclared instead of being bound to an empty name.
    if (hasAttr(d, attr.getString()) || !getNamespaceURI(fp.getString(), uri) || uri.getSize() == 0)
        return;
    d.addAttribute(attr.getString(), uri.getString());
}

// Lets the callers treat both ways of writing a structure alike. Both paths return a reference
// that the caller must release. A structure with no child, several children, or one child that is
// a plain field is its own target.
ClsXml* ClsXmp::structTarget(ClsXml& structElem)
{
    if (structElem.get_NumChildren() == 1) {
        ClsXml* inner = structElem.GetChild(0);
        if (inner && inner->tagEquals("rdf:Description"))
            return inner;
        // GetChild gave a reference that is not being handed on, so it is released here.
        if (inner)
            inner->deleteSelf();
    }
    return structElem.GetSelf();
}

// ---- setting properties ----

bool ClsXmp::addSimpleStr(ClsXml& xml, const char* propName, const char* value, LogBase& log)
{
    XmlRef d(findOrAddDescrip(xml, propName, false, log));
    if (!d)
        return false;
    // A property can be stored as an attribute of the description. It is then updated in that
    // form, because adding an element would leave the same property there twice.
    if (hasAttr(*d.get(), propName))
        return d->updateAttribute(propName, value, log);
    XmlRef prop(d->getChildWithTagUtf8(propName));
    if (!prop)
        return d->updateChildContent(propName, value);
    // A value added to an array property becomes one more item.
    for (const char* arr : {"rdf:Bag", "rdf:Alt", "rdf:Seq"}) {
        // Only the property's own children are looked at, and the first kind found takes the
        // value. If dc:subject holds an rdf:Bag with two items, the call adds a third and leaves
        // the others alone.
        XmlRef a(prop->getChildWithTagUtf8(arr));
        if (a) {
            XmlRef li(a->newChild("rdf:li", value));
            return static_cast<bool>(li);
        }
    }
    // A plain element has its text replaced: setting xmp:Rating to 3 and then to 5 leaves 5.
    return prop->put_ContentUtf8(value);
}

bool ClsXmp::AddSimpleStr(ClsXml& xml, XString& propName, XString& propVal)
{
    return runMethod("AddSimpleStr", [&](LogBase& log) {
        log.LogDataX("propName", propName);
        log.LogDataX("propVal", propVal);
        return addSimpleStr(xml, propName.getUtf8(), propVal.getUtf8(), log);
    });
}

bool ClsXmp::AddSimpleInt(ClsXml& xml, XString& propName, int propVal)
{
    return runMethod("AddSimpleInt", [&](LogBase& log) {
        log.LogDataX("propName", propName);
        log.LogDataLong("propVal", propVal);
        StringBuffer v;
        v.append(propVal);
        return addSimpleStr(xml, propName.getUtf8(), v.getString(), log);
    });
}

bool ClsXmp::AddSimpleDate(ClsXml& xml, XString& propName, VornSysTime& t)
{
    return runMethod("AddSimpleDate", [&](LogBase& log) {
        log.LogDataX("propName", propName);
        VornSysTime utc;
        // The text is made from a copy, so the caller's time object is not touched.
        utc.copyFrom(t);
        StringBuffer text;
        DateParser().SysTimeToAtomDate(utc, text);
        log.LogDataSb("dateTime", text);
        return addSimpleStr(xml, propName.getUtf8(), text.getString(), log);
    });
}

bool ClsXmp::AddArray(ClsXml& xml, XString& arrType, XString& propName, ClsStringArray& values)
{
    return runMethod("AddArray", [&](LogBase& log) {
        log.LogDataX("arrayType", arrType);
        log.LogDataX("propName", propName);
        StringBuffer type;
        type.append(arrType.getUtf8());
        // Lower case comes first, so that RDF:Seq also loses its four-character prefix.
        type.toLowerCase();
        if (type.beginsWith("rdf:"))
            type.removeChunk(0, 4);
        // "Bag", "rdf:bag" and "BAG" all give rdf:Bag. Text that is neither bag nor seq, an empty
        // one included, gives rdf:Alt rather than an error.
        const char* arrTag = type.equals("bag") ? "rdf:Bag" : type.equals("seq") ? "rdf:Seq" : "rdf:Alt";
        const char* name = propName.getUtf8();
        StringBuffer prefix, uri;
        prefixOf(name, prefix);
        // This URI is for the log only; addDescrip looks it up again when it writes a declaration.
        getNamespaceURI(prefix.getString(), uri);
        log.LogDataSb("namespace", uri);
        XmlRef d(findOrAddDescrip(xml, name, true, log));
        if (!d)
            return false;
        // The old element goes with all its items, so the call replaces an array where
        // addSimpleStr would extend it. A failure after this point does not bring the old items
        // back.
        if (XmlRef old{d->getChildWithTagUtf8(name)})
            old->RemoveFromTree();
        // Items are text nodes of their own: markup in a value stays text.
        XmlRef prop(d->newChild(name, ""));
        if (!prop)
            return false;
        XmlRef arr(prop->newChild(arrTag, ""));
        if (!arr)
            return false;
        // An empty list still leaves the property with an empty array element. Each string pointer
        // is used before the list can change.
        for (int i = 0, n = values.get_Count(); i < n; ++i) {
            const char* s = values.getStringUtf8(i);
            XmlRef li(arr->newChild("rdf:li", s ? s : ""));
            if (!li)
                return false;
        }
        return true;
    });
}

bool ClsXmp::AddStructProp(ClsXml& xml, XString& structName, XString& propName, XString& propVal)
{
    return runMethod("AddStructProp", [&](LogBase& log) {
        log.LogDataX("structName", structName);
        log.LogDataX("propName", propName);
        log.LogDataX("propVal", propVal);
        XmlRef d(findOrAddDescrip(xml, structName.getUtf8(), false, log));
        if (!d)
            return false;
        // Done before the field is written and for both branches below, since an existing
        // structure may receive its first field from another schema.
        declareFieldNamespace(*d.get(), structName.getUtf8(), propName.getUtf8());
        // An existing structure keeps the form it was written in; m_structInnerDescrip decides
        // only for a new one. A field already present gets the new value.
        if (XmlRef st{d->getChildWithTagUtf8(structName.getUtf8())}) {
            XmlRef target(structTarget(*st.get()));
            return target && target->updateChildContent(propName.getUtf8(), propVal.getUtf8());
        }
        XmlRef st(d->newChild(structName.getUtf8(), ""));
        if (!st)
            return false;
        // With the flag on, the fields go into an rdf:Description inside the structure element;
        // otherwise they are its direct children. structTarget finds them either way.
        if (m_structInnerDescrip) {
            XmlRef inner(st->newChild("rdf:Description", ""));
            return inner && inner->appendNewChild2(propName.getUtf8(), propVal.getUtf8());
        }
        // In RDF/XML this attribute makes the child elements properties of a nested resource,
        // which is what allows the inner rdf:Description to be left out.
        st->addAttribute("rdf:parseType", "Resource");
        return st->appendNewChild2(propName.getUtf8(), propVal.getUtf8());
    });
}

// ---- reading properties ----

ClsXml* ClsXmp::findProperty(ClsXml& xml, const char* name, const char* missing, LogBase& log)
{
    StringBuffer prefix;
    prefixOf(name, prefix);
    XmlRef d(findDescrip(xml, prefix.getString(), log));
    if (!d)
        return nullptr;
    // Only the element form is found. A property stored as an attribute is reported with the
    // missing text, since there is no element to return.
    ClsXml* prop = d->getChildWithTagUtf8(name);
    if (!prop)
        log.LogError(missing);
    return prop;
}

bool ClsXmp::getSimpleText(ClsXml& xml, const char* propName, StringBuffer& out, LogBase& log)
{
    out.clear();
    StringBuffer prefix;
    prefixOf(propName, prefix);
    XmlRef d(findDescrip(xml, prefix.getString(), log));
    if (!d)
        return false;
    // The element is preferred when both forms exist; the attribute is read only when there is no
    // element.
    if (XmlRef prop{d->getChildWithTagUtf8(propName)})
        return prop->get_Content(out);
    if (hasAttr(*d.get(), propName))
        return d->getAttrValue(propName, out);
    log.LogError("No prop name or attribute exists.");
    return false;
}

bool ClsXmp::GetSimpleStr(ClsXml& xml, XString& propName, XString& out)
{
    return runMethod("GetSimpleStr", [&](LogBase& log) {
        // Cleared before the search, so a failed call does not leave an earlier value in out.
        out.clear();
        StringBuffer v;
        if (!getSimpleText(xml, propName.getUtf8(), v, log))
            return false;
        out.appendUtf8(v.getString());
        return true;
    });
}

int ClsXmp::GetSimpleInt(ClsXml& xml, XString& propName)
{
    return runMethodFrame("GetSimpleInt", false, [&](LogBase& log) {
        const char* name = propName.getUtf8();
        StringBuffer prefix;
        prefixOf(name, prefix);
        // -1 stands for not found, and a property whose value is -1 reads the same to the caller
        // and in the logged outcome.
        int v = -1;
        XmlRef d(findDescrip(xml, prefix.getString(), log));
        if (d) {
            // An element that reads -1 lets the attribute of the same name speak.
            if (XmlRef prop{d->getChildWithTagUtf8(name)})
                v = prop->get_ContentInt();
            // An element with the text 7 sets v to 7 and its attribute is not looked at. Without
            // an element v is still -1, and an attribute holding 4 makes the result 4.
            if (v == -1 && hasAttr(*d.get(), name)) {
                v = d->getAttrValueInt(name);
            } else if (v == -1) {
                log.LogError("No prop name or attribute exists.");
            }
        }
        logSuccessFailure(v != -1);
        return v;
    });
}

bool ClsXmp::GetSimpleDate(ClsXml& xml, XString& propName, VornSysTime& out)
{
    return runMethod("GetSimpleDate", [&](LogBase& log) {
        StringBuffer text;
        // When the property is missing, out keeps the value it had, because nothing has been
        // parsed into it yet.
        if (!getSimpleText(xml, propName.getUtf8(), text, log))
            return false;
        log.LogDataSb("dateTimeStr", text);
        // Found is success, also when the text does not parse as a date.
        DateParser().AtomDateToSysTime(text, out);
        out.logSysTime("dateTimeParsed", log);
        return true;
    });
}

ClsXml* ClsXmp::GetProperty(ClsXml& xml, XString& propName)
{
    // The caller owns the cursor returned. It stands on the property's element, so an array or a
    // structure can be walked from there.
    return runMethod("GetProperty", [&](LogBase& log) -> ClsXml* {
        return findProperty(xml, propName.getUtf8(), "Failed to find XML child with prop name.", log);
    });
}

ClsStringArray* ClsXmp::GetArray(ClsXml& xml, XString& propName)
{
    return runMethod("GetArray", [&](LogBase& log) -> ClsStringArray* {
        // Reading leaves the document as it is: no description is added.
        XmlRef prop(findProperty(xml, propName.getUtf8(), "Array not found.", log));
        if (!prop)
            return nullptr;
        // The first child is taken as the array whatever its tag, so rdf:Bag, rdf:Seq and rdf:Alt
        // read alike. A simple property with only text has no child and ends in the second
        // message.
        XmlRef arr(prop->GetChild(0));
        if (!arr) {
            log.LogError("Array not found (2).");
            return nullptr;
        }
        ClsStringArray* out = ClsStringArray::createNewCls();
        if (!out)
            return nullptr;
        for (int i = 0, n = arr->get_NumChildren(); i < n; ++i) {
            // An item without content is added as an empty string, so it still takes its place in
            // the list.
            const char* s = arr->getChildContentPtr(i);
            out->appendUtf8(s ? s : "");
        }
        return out;
    });
}

bool ClsXmp::GetStructValue(ClsXml& xml, XString& structName, XString& propName, XString& out)
{
    return runMethod("GetStructValue", [&](LogBase& log) {
        out.clear();
        XmlRef st(findProperty(xml, structName.getUtf8(), "Struct does not exist.", log));
        if (!st)
            return false;
        // The field is looked up in whichever element holds the fields, so the reader need not
        // know how the structure was written.
        XmlRef target(structTarget(*st.get()));
        XmlRef field(target ? target->getChildWithTagUtf8(propName.getUtf8()) : nullptr);
        if (!field)
            return false;
        StringBuffer v;
        field->get_Content(v);
        out.appendUtf8(v.getString());
        return true;
    });
}

ClsStringArray* ClsXmp::GetStructPropNames(ClsXml& xml, XString& structName)
{
    return runMethod("GetStructPropNames", [&](LogBase& log) -> ClsStringArray* {
        XmlRef st(findProperty(xml, structName.getUtf8(), "struct does not exist.", log));
        if (!st)
            return nullptr;
        XmlRef target(structTarget(*st.get()));
        ClsStringArray* out = target ? ClsStringArray::createNewCls() : nullptr;
        if (!out)
            return nullptr;
        for (int i = 0, n = target->get_NumChildren(); i < n; ++i) {
            // The tags are listed with their prefix, such as stRef:documentID, which is the form
            // GetStructValue and RemoveStructProp expect as propName.
            const char* tag = target->getChildTagPtr(i);
            out->appendUtf8(tag ? tag : "");
        }
        return out;
    });
}

// ---- removing properties ----

bool ClsXmp::removeSimple(ClsXml& xml, const char* name, LogBase& log)
{
    StringBuffer prefix;
    prefixOf(name, prefix);
    // Nothing to remove where no description declares the prefix; none is
    // added for the asking.
    XmlRef d(findDescrip(xml, prefix.getString(), log));
    if (!d)
        return true;
    // An element is removed with all it contains, which is why RemoveArray and RemoveStruct can
    // share this method. The child count below is taken after the removal; before it, the count
    // could not be 0.
    if (XmlRef prop{d->getChildWithTagUtf8(name)}) {
        prop->RemoveFromTree();
        // A description left with no property at all goes too; one that
        // still carries properties as attributes stays with them.
        if (d->get_NumChildren() == 0 && !hasPropertyAttributes(*d.get()))
            d->RemoveFromTree();
    } else if (hasAttr(*d.get(), name)) {
        // Reached only when there is no element of that name. The description itself stays, even
        // if this was its last property.
        d->removeAttribute(name);
    }
    // A property that was not there counts as removed, so the result is the same as after a real
    // removal.
    return true;
}

bool ClsXmp::RemoveSimple(ClsXml& xml, XString& propName)
{
    return runMethodFrame("RemoveSimple", false,
                          [&](LogBase& log) { return removeSimple(xml, propName.getUtf8(), log); });
}

bool ClsXmp::RemoveArray(ClsXml& xml, XString& propName)
{
    return runMethodFrame("RemoveArray", false,
                          [&](LogBase& log) { return removeSimple(xml, propName.getUtf8(), log); });
}

bool ClsXmp::RemoveStruct(ClsXml& xml, XString& structName)
{
    return runMethodFrame("RemoveStruct", false,
                          [&](LogBase& log) { return removeSimple(xml, structName.getUtf8(), log); });
}

bool ClsXmp::RemoveStructProp(ClsXml& xml, XString& structName, XString& propName)
{
    return runMethod("RemoveStructProp", [&](LogBase& log) {
        XmlRef st(findProperty(xml, structName.getUtf8(), "struct not found.", log));
        // Unlike RemoveStruct, this fails when the structure is missing. A missing field is no
        // failure, since the result of removeChild is not used. The structure element stays even
        // when its last field goes.
        if (!st)
            return false;
        XmlRef target(structTarget(*st.get()));
        if (target)
            target->removeChild(propName.getUtf8());
        return true;
    });
}

// ---- dates ----

bool ClsXmp::DateToString(VornSysTime& t, XString& out)
{
    // The same steps as in AddSimpleDate, so the text equals what that method would store for t.
    VornSysTime utc;
    utc.copyFrom(t);
    StringBuffer text;
    DateParser().SysTimeToAtomDate(utc, text);
    out.clear();
    out.appendUtf8(text.getString());
    return true;
}

// The result is true whatever the text holds, as in GetSimpleDate, so it does not tell a caller
// whether the text was a date.
bool ClsXmp::StringToDate(XString& text, VornSysTime& out)
{
    DateParser().AtomDateToSysTime(text.getUtf8Sb(), out);
    return true;
}
