#include "email/vnEmailAddress.h"

#include <cstring>
#include <new>

#include "core/ExtPtrArray.h"
#include "core/ExtPtrArraySb.h"
#include "encoding/CharsetNaming.h"
#include "encoding/ContentCoding.h"
#include "encoding/EncodingConvert.h"
#include "frame/LogBase.h"
#include "xml/ClsXml.h"

_vnEmailAddress::_vnEmailAddress() {}

_vnEmailAddress::~_vnEmailAddress() {}

_vnEmailAddress* _vnEmailAddress::createNewObject()
{
    return new (std::nothrow) _vnEmailAddress();
}

namespace {

// Splits an address list at the commas (and group semicolons) that stand
// outside quotes, angle brackets and comments.
void splitEntries(const char* p, ExtPtrArraySb& out)
{
    StringBuffer cur;
    bool inQuote = false, inAngle = false;
    int comment = 0;
    for (; *p; ++p) {
        char c = *p;
        if (inQuote) {
            cur.appendChar(c);
            if (c == '\\' && p[1]) {
                cur.appendChar(*++p);
            } else if (c == '"') {
                inQuote = false;
            }
            continue;
        }
        if (comment > 0) {
            cur.appendChar(c);
            if (c == '\\' && p[1])
                cur.appendChar(*++p);
            else if (c == '(')
                ++comment;
            else if (c == ')')
                --comment;
            continue;
        }
        if (c == '"')
            inQuote = true;
        else if (c == '(')
            comment = 1;
        else if (c == '<')
            inAngle = true;
        else if (c == '>')
            inAngle = false;
        else if (!inAngle && (c == ',' || c == ';')) {
            out.appendString(cur.getString());
            cur.clear();
            continue;
        } else if (!inAngle && c == ':') {
            // "group-name:" opens a group; its name is no address.
            cur.clear();
            continue;
        }
        cur.appendChar(c);
    }
    out.appendString(cur.getString());
}

void unquote(StringBuffer& s)
{
    s.trim2();
    if (s.getSize() >= 2 && s.charAt(0) == '"' && s.lastChar() == '"') {
        StringBuffer t;
        const char* p = s.getString() + 1;
        const char* e = s.getString() + s.getSize() - 1;
        for (; p < e; ++p) {
            if (*p == '\\' && p + 1 < e)
                ++p;
            t.appendChar(*p);
        }
        s.setString(t);
    }
}

// One entry: "Name" <addr>, Name <addr>, <addr>, addr (Name) or addr.
bool parseEntry(const StringBuffer& entryIn, _vnEmailAddress& a)
{
    StringBuffer entry(entryIn);
    entry.trim2();
    if (entry.getSize() == 0)
        return false;
    a.m_name.clear();
    a.m_address.clear();
    const char* s = entry.getString();
    const char* lt = nullptr;
    bool inQuote = false;
    for (const char* p = s; *p; ++p) {
        if (*p == '\\' && inQuote && p[1]) {
            ++p;
            continue;
        }
        if (*p == '"')
            inQuote = !inQuote;
        else if (*p == '<' && !inQuote) {
            lt = p;
            break;
        }
    }
    if (lt) {
        const char* gt = std::strchr(lt, '>');
        a.m_address.appendN(lt + 1, gt ? (unsigned)(gt - lt - 1) : (unsigned)std::strlen(lt + 1));
        a.m_name.appendN(s, (unsigned)(lt - s));
        unquote(a.m_name);
    } else {
        const char* lp = std::strchr(s, '(');
        if (lp) {
            a.m_address.appendN(s, (unsigned)(lp - s));
            const char* rp = std::strrchr(lp, ')');
            a.m_name.appendN(lp + 1, rp ? (unsigned)(rp - lp - 1) : (unsigned)std::strlen(lp + 1));
            a.m_name.trim2();
        } else {
            a.m_address.setString(s);
        }
    }
    a.m_address.trim2();
    a.m_address.removeCharOccurances(' ');
    return a.m_address.getSize() > 0 || a.m_name.getSize() > 0;
}

bool nameNeedsQuotes(const StringBuffer& name)
{
    for (unsigned i = 0; i < name.getSize(); ++i) {
        if (std::strchr("()<>[]:;@\\,.\"", name.charAt(i)))
            return true;
    }
    return false;
}

}  // namespace

bool _vnEmailAddress::parseAndLoadList(const char* text, ExtPtrArray& out, LogBase& log)
{
    (void)log;
    if (!text)
        return false;
    ExtPtrArraySb entries;
    entries.m_ownsObjects = true;
    splitEntries(text, entries);
    for (int i = 0; i < entries.getSize(); ++i) {
        _vnEmailAddress* a = createNewObject();
        if (!a)
            return true;
        if (parseEntry(*entries.sbAt(i), *a))
            out.appendObject(a);
        else
            delete a;
    }
    return true;
}

bool _vnEmailAddress::loadSingleEmailAddr(const char* text, LogBase& log)
{
    ExtPtrArray list;
    list.m_ownsObjects = true;
    if (!parseAndLoadList(text, list, log) || list.getSize() == 0)
        return false;
    _vnEmailAddress* first = static_cast<_vnEmailAddress*>(list.elementAt(0));
    m_name.setString(first->m_name);
    m_address.setString(first->m_address);
    return true;
}

void _vnEmailAddress::emitAsMimeField(ExtPtrArray& list, int codePage, bool withNames, bool useQ, StringBuffer& out,
                                      LogBase& log)
{
    if (codePage == 0)
        codePage = 65001;
    StringBuffer charset;
    if (!CharsetNaming::GetCharsetName(codePage, charset))
        charset.setString("utf-8");
    bool first = true;
    for (int i = 0; i < list.getSize(); ++i) {
        _vnEmailAddress* a = static_cast<_vnEmailAddress*>(list.elementAt(i));
        if (!a)
            continue;
        if (!first)
            out.append(", ");
        first = false;
        if (withNames && a->m_name.getSize() > 0) {
            const StringBuffer& n = a->m_name;
            bool eightBit = !n.is7bit(0) || n.containsChar('\t') || n.containsChar('\r') || n.containsChar('\n');
            if (eightBit) {
                DataBuffer bytes;
                EncodingConvert conv;
                if (codePage != 65001)
                    conv.EncConvert(65001, codePage, (const unsigned char*)n.getString(), n.getSize(), bytes, log);
                if (bytes.getSize() == 0)
                    bytes.append(n.getString(), n.getSize());
                ContentCoding cc;
                if (useQ)
                    cc.qEncodeData2(bytes.getData2(), bytes.getSize(), charset.getString(), out);
                else
                    cc.bEncodeData2(bytes.getData2(), bytes.getSize(), charset.getString(), out);
            } else if (nameNeedsQuotes(n)) {
                out.appendChar('"');
                for (unsigned k = 0; k < n.getSize(); ++k) {
                    char c = n.charAt(k);
                    if (c == '"' || c == '\\')
                        out.appendChar('\\');
                    out.appendChar(c);
                }
                out.appendChar('"');
            } else {
                out.append(n);
            }
            out.append(" <");
            out.append(a->m_address);
            out.appendChar('>');
        } else {
            out.append(a->m_address);
        }
    }
}

bool _vnEmailAddress::toAddrXml(ClsXml& parent, LogBase& log) const
{
    (void)log;
    ClsXml* addr = parent.newChild("address", "");
    if (!addr)
        return false;
    addr->appendNewChild2("addr", m_address.getString());
    addr->appendNewChild2("name", m_name.getString());
    addr->deleteSelf();
    return true;
}
