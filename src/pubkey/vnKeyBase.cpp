/*
 * Moves a key's attribute set between three shapes: the text lines ahead of a PEM key, the XML
 * kept in m_keyAttributes, and an ASN.1 element. setKeyAttributes fills the member from text,
 * while addAttributesToPkcs8 and exportPemKeyAttributes parse that XML anew on each call and
 * succeed without output when it is empty. A separate helper reads big integers out of key XML.
 */
#include "pubkey/vnKeyBase.h"

#include "cert/Asn1.h"
#include "core/ExtPtrArraySb.h"
#include "frame/LogBase.h"
#include "pubkey/VornMp.h"
#include "xml/ClsXml.h"

namespace {

// A ClsXml for the duration of a scope.
class XmlDoc {
public:
    XmlDoc() : m_xml(ClsXml::createNewCls()) {}
    ~XmlDoc()
    {
        if (m_xml)
            m_xml->deleteSelf();
    }
    ClsXml* get() const { return m_xml; }

private:
    ClsXml* m_xml;
};

}  // namespace

_vnKeyBase::_vnKeyBase() {}

_vnKeyBase::~_vnKeyBase() {}

bool _vnKeyBase::setKeyAttributes(const char* text, LogBase& log)
{
    if (!text)
        return true;
    StringBuffer first;
    unsigned n = first.captureLine(text, true, true);
    if (!first.equals("key attributes"))
        return false;
    const char* p = text + n;
    while (*p == '\r' || *p == '\n')
        ++p;
    // A heading with nothing after it is accepted, and whatever was stored before stays.
    if (!*p)
        return true;
    StringBuffer rest(p);
    int dashes = rest.indexOf("---");
    if (dashes < 0)
        return false;
    // The attribute lines end at the dashes of the PEM header, or earlier at a subject line. An
    // issuer line is looked for only when there is no subject line.
    int end = dashes;
    int subject = rest.indexOfNoCase("subject=/");
    if (subject < 0)
        subject = rest.indexOfNoCase("issuer=/");
    if (subject >= 0 && subject < end)
        end = subject;
    StringBuffer block;
    block.appendN(rest.getString(), (unsigned)end);
    if (log.m_verbose)
        log.LogDataSb("keyAttributeLines", block);

    ExtPtrArraySb lines;
    lines.m_ownsObjects = true;
    block.split(lines, '\n', false, false);
    StringBuffer xml("<contextSpecific tag=\"0\" constructed=\"1\">");
    for (int i = 0; i < lines.getSize(); ++i) {
        StringBuffer* line = lines.sbAt(i);
        if (!line)
            continue;
        line->trim2();
        if (!line->containsChar(':'))
            continue;
        if (log.m_verbose)
            log.LogDataSb("keyAttrLine", *line);
        StringBuffer name, value;
        line->separate(':', name, value);
        // The result is ignored on purpose of the loop: an attribute that is not understood adds
        // nothing to the XML, and the following lines are still read.
        addKeyAttrPemNameValue(name.getString(), value.getString(), xml, log);
    }
    if (lines.getSize() > 0) {
        xml.append("</contextSpecific>");
        if (log.m_verbose)
            log.LogDataSb("keyAttributesXml", xml);
        m_keyAttributes.setString(xml);
    }
    return true;
}

bool _vnKeyBase::addKeyAttrPemNameValue(const char* name, const char* value, StringBuffer& xml, LogBase& log)
{
    StringBuffer n(name), v(value);
    n.trim2();
    v.trim2();
    if (!n.equals("X509v3 Key Usage")) {
        log.LogError("Unrecognized PEM key attribute");
        log.LogDataSb("keyAttrName", n);
        return false;
    }
    if (v.getSize() > 2)
        return false;
    // The value is hex text of at most two digits. Two digits give 2 * 4 / 8 * 8 = 8 bits; one
    // digit gives 4 / 8 * 8 = 0, which the minimum lifts to 8.
    unsigned bits = (v.getSize() * 4) / 8 * 8;
    if (bits < 8)
        bits = 8;
    v.removeCharOccurances(' ');
    xml.append("<sequence><oid>2.5.29.15</oid><set><bits n=\"");
    xml.append(bits);
    xml.append("\">");
    xml.append(v);
    xml.append("</bits></set></sequence>");
    return true;
}

bool _vnKeyBase::addAttributesToPkcs8(Asn1* root, LogBase& log)
{
    if (m_keyAttributes.getSize() == 0)
        return true;
    if (!root)
        return false;
    XmlDoc doc;
    if (!doc.get() || !doc.get()->loadXml(m_keyAttributes, true, log))
        return false;
    Asn1* attrs = Asn1::xml_to_asn(*doc.get(), log);
    if (!attrs)
        return false;
    return root->AppendPart(attrs);
}

bool _vnKeyBase::exportPemKeyAttributes(StringBuffer& out, LogBase& log)
{
    if (m_keyAttributes.getSize() == 0)
        return true;
    XmlDoc doc;
    if (!doc.get() || !doc.get()->loadXml(m_keyAttributes, true, log))
        return false;
    ClsXml& x = *doc.get();
    int n = x.get_NumChildren();
    // The stored element can be without children, when no line was understood; then no heading is
    // written either.
    if (n == 0)
        return true;
    out.append("Key Attributes\r\n");
    for (int i = 0; i < n; ++i) {
        if (!x.GetChild2(i))
            break;
        StringBuffer oid;
        bool haveOid = x.getChildContentUtf8("oid", oid) && oid.getSize() > 0;
        // An attribute without an OID ends the export with success, and the lines already appended
        // stay in out.
        if (!haveOid) {
            x.GetParent2();
            return true;
        }
        // findChild2 moves the cursor of x down into the set, so this branch needs its own
        // GetParent2 besides the one that leaves the sequence. Without it the next GetChild2 would
        // start from the wrong element.
        if (oid.equals("2.5.29.15") && x.findChild2("set")) {
            StringBuffer bits;
            if (x.getChildContentUtf8("bits", bits)) {
                out.append("    X509v3 Key Usage: ");
                out.append(bits);
                out.append("\r\n");
            }
            x.GetParent2();
        }
        x.GetParent2();
    }
    return true;
}

bool _vnKeyBase::xmlContentToMpInt(ClsXml& xml, const char* tag, mp_int& out, LogBase& log)
{
    StringBuffer text;
    if (!xml.transferChildContentUtf8_sc(tag, text))
        return false;
    // The result is held in a variable so that the text is wiped after a failed read too.
    bool ok = VornMp::read_base64(out, text.getString(), log);
    text.secureClear();
    return ok;
}
