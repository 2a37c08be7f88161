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

void _vnEmailAddress::clearEmailAddress()
{
    if (!isValidObject())
        return;
    m_name.clear();
    m_address.clear();
}

void _vnEmailAddress::copyEmailAddress(const _vnEmailAddress& other)
{
    if (!isValidObject() || &other == this)
        return;
    m_name.setString(other.m_name);
    m_address.setString(other.m_address);
}

bool _vnEmailAddress::replaceString(const char* from, const char* to)
{
    if (!isValidObject() || !from || !*from)
        return false;
    if (!to)
        to = "";
    int n = m_address.replaceAllOccurances(from, to);
    n += m_name.replaceAllOccurances(from, to);
    return n > 0;
}

namespace {

// Characters are gathered here and appended in chunks, so long words do not
// grow the token one byte at a time.
class TokenGather {
public:
    explicit TokenGather(StringBuffer& out) : m_out(out), m_n(0) {}
    ~TokenGather() { flush(); }
    void add(char c)
    {
        m_buf[m_n++] = c;
        if (m_n == sizeof(m_buf))
            flush();
    }
    void flush()
    {
        if (m_n)
            m_out.appendN(m_buf, m_n);
        m_n = 0;
    }

private:
    StringBuffer& m_out;
    char m_buf[32];
    unsigned m_n;
};

// A line break ends a word as a blank does: no address or name word holds
// one, whatever the text (a folded field, a mail-merge value) held.
bool endsWord(char c)
{
    return c == 0 || c == '\t' || c == ' ' || c == '\r' || c == '\n' || c == '"' || c == ',' || c == '<' ||
           c == '>';
}

}  // namespace

int _vnEmailAddress::parseNextToken(const char** cursor, StringBuffer& token, LogBase& log)
{
    (void)log;
    token.clear();
    if (!cursor || !*cursor)
        return kTokEnd;
    const char* p = *cursor;
    while (*p == '\t' || *p == '\n' || *p == '\r' || *p == ' ')
        ++p;
    if (*p == 0) {
        *cursor = p;
        return kTokEnd;
    }
    if (*p == '<' || *p == '>' || *p == ',') {
        *cursor = p + 1;
        return *p == '<' ? kTokOpenAngle : (*p == '>' ? kTokCloseAngle : kTokComma);
    }
    if (*p == '"') {
        ++p;
        {
            TokenGather g(token);
            // An unclosed string ends with the text; a final backslash is dropped.
            while (*p && *p != '"') {
                if (*p == '\\') {
                    ++p;
                    if (!*p)
                        break;
                }
                g.add(*p++);
            }
        }
        if (*p == '"')
            ++p;
        *cursor = p;
        return kTokQuoted;
    }
    if (p[0] == '=' && p[1] == '?') {
        const char* start = p;
        const char* q = p + 2;
        while (*q && *q != '?')
            ++q;
        if (!*q) {
            *cursor = q;
            return kTokBadEncodedWord;
        }
        ++q;  // the letter
        if (*q != 'B' && *q != 'b' && *q != 'Q' && *q != 'q') {
            *cursor = q;
            return kTokBadEncodedWord;
        }
        ++q;
        if (*q != '?') {
            *cursor = q;
            return kTokBadEncodedWord;
        }
        ++q;
        const char* end = std::strstr(q, "?=");
        if (!end) {
            *cursor = q + std::strlen(q);
            return kTokBadEncodedWord;
        }
        end += 2;
        token.appendN(start, (unsigned)(end - start));
        *cursor = end;
        return kTokEncodedWord;
    }
    {
        TokenGather g(token);
        while (!endsWord(*p))
            g.add(*p++);
    }
    *cursor = p;
    return kTokWord;
}

bool _vnEmailAddress::parseAndLoadList(const char* text, ExtPtrArray& list, LogBase& log)
{
    if (!text)
        return false;
    LogContextExitor ctx(log, "parseEmailAddressList");
    enum State { Start, AfterOpenAngle, AfterAddress, InName, AfterAngleAddress };
    _vnEmailAddress* pending = createNewObject();
    if (!pending)
        return false;
    State state = Start;
    int prev = 0;
    StringBuffer tok;
    const char* cursor = text;
    for (;;) {
        int kind = parseNextToken(&cursor, tok, log);
        if (kind == kTokEnd)
            break;
        bool isAddr = kind == kTokWord && tok.containsChar('@');
        bool isNameText = (kind == kTokWord && !isAddr) || kind == kTokQuoted || kind == kTokEncodedWord;
        State next = state;
        if (kind == kTokWord && !isAddr && tok.lastChar() == ':') {
            // "name:" opens a group (RFC 5322 section 3.4); the group's name
            // is no mailbox's display name.
            pending->m_name.clear();
            state = Start;
            prev = kind;
            continue;
        }
        if (isAddr && (state == Start || state == AfterOpenAngle || state == AfterAddress || state == InName ||
                       state == AfterAngleAddress)) {
            // A group's closing ';' sticks to its last address word; it is
            // no part of the address.
            while (tok.lastChar() == ';')
                tok.shorten(1);
            pending->m_address.setString(tok);
            if (!list.appendObject(pending)) {
                delete pending;
                return false;
            }
            pending = createNewObject();
            if (!pending)
                return false;
            next = (state == AfterOpenAngle) ? AfterAngleAddress : AfterAddress;
        } else if (state == AfterAddress && kind == kTokComma) {
            next = Start;
        } else if (state == AfterAngleAddress && kind == kTokCloseAngle) {
            next = AfterAddress;
        } else if (state == InName) {
            if (isNameText) {
                if (prev == kTokWord)
                    pending->m_name.appendChar(' ');
                pending->m_name.append(tok);
            } else if (kind == kTokOpenAngle) {
                next = AfterOpenAngle;
            } else {
                next = Start;
            }
        } else {
            // Start, and every state's tokens that it handles as Start does.
            if (isNameText) {
                pending->m_name.append(tok);
                next = InName;
            } else if (kind == kTokOpenAngle) {
                next = AfterOpenAngle;
            } else {
                next = Start;
            }
        }
        state = next;
        prev = kind;
    }
    // A name not followed by an address is dropped.
    delete pending;
    return true;
}

bool _vnEmailAddress::loadSingleEmailAddr(const char* text, LogBase& log)
{
    if (!isValidObject())
        return false;
    m_name.clear();
    m_address.clear();
    ExtPtrArray list;
    list.m_ownsObjects = true;
    if (!parseAndLoadList(text, list, log) || list.getSize() == 0)
        return false;
    _vnEmailAddress* first = static_cast<_vnEmailAddress*>(list.elementAt(0));
    if (!first)
        return false;
    m_name.setString(first->m_name);
    m_address.setString(first->m_address);
    return true;
}

namespace {

bool nameNeedsEncoding(const StringBuffer& n)
{
    for (unsigned i = 0; i < n.getSize(); ++i) {
        unsigned char c = (unsigned char)n.charAt(i);
        if (c >= 0x80 || c == '\t' || c == '\r' || c == '\n')
            return true;
    }
    return false;
}

bool nameNeedsQuotes(const StringBuffer& n)
{
    for (unsigned i = 0; i < n.getSize(); ++i) {
        if (std::strchr(" ()<>@,;:\\\".[]", n.charAt(i)))
            return true;
    }
    return false;
}

void appendPlain(const _vnEmailAddress& a, StringBuffer& item)
{
    if (a.m_name.getSize() == 0) {
        item.append(a.m_address);
        return;
    }
    item.append(a.m_name);
    if (a.m_address.getSize() > 0) {
        item.append(" <");
        item.append(a.m_address);
        item.appendChar('>');
    }
}

}  // namespace

void _vnEmailAddress::renderItem(const _vnEmailAddress& a, int codePage, const char* charset, bool allowQuoting,
                                 bool useQ, StringBuffer& item, LogBase& log)
{
    const StringBuffer& n = a.m_name;
    if (!allowQuoting || n.getSize() == 0) {
        appendPlain(a, item);
        return;
    }
    if (nameNeedsEncoding(n)) {
        DataBuffer bytes;
        const char* label = charset;
        bool ok = true;
        if (codePage != 65001) {
            EncodingConvert conv;
            ok = conv.EncConvert(65001, codePage, (const unsigned char*)n.getString(), n.getSize(), bytes, log);
        } else {
            ok = bytes.append(n.getString(), n.getSize());
        }
        if (!ok || bytes.getSize() == 0) {
            bytes.clear();
            bytes.append(n.getString(), n.getSize());
            label = "utf-8";
        }
        ContentCoding cc;
        if (useQ) {
            cc.m_qEncodeCommas = true;
            cc.qEncodeData2(bytes.getData2(), bytes.getSize(), label, item);
        } else {
            cc.bEncodeData2(bytes.getData2(), bytes.getSize(), label, item);
        }
        if (a.m_address.getSize() > 0) {
            item.append(" <");
            item.append(a.m_address);
            item.appendChar('>');
        }
        return;
    }
    if (nameNeedsQuotes(n)) {
        if (a.m_address.getSize() == 0) {
            item.append(n);
            return;
        }
        item.appendChar('"');
        for (unsigned k = 0; k < n.getSize(); ++k) {
            char c = n.charAt(k);
            if (c == '"' || c == '\\')
                item.appendChar('\\');
            item.appendChar(c);
        }
        item.append("\" <");
        item.append(a.m_address);
        item.appendChar('>');
        return;
    }
    appendPlain(a, item);
}

void _vnEmailAddress::emitAsMimeField(ExtPtrArray& list, int codePage, bool allowQuoting, bool useQ,
                                      StringBuffer& out, LogBase& log)
{
    emitList(list, codePage, allowQuoting, useQ, nullptr, out, log);
}

void _vnEmailAddress::emitForReading(ExtPtrArray& list, const char* foldText, StringBuffer& out, LogBase& log)
{
    emitList(list, 65001, true, true, foldText ? foldText : "", out, log);
}

// foldText null: header text. Otherwise text for a reader, see
// emitForReading.
void _vnEmailAddress::emitList(ExtPtrArray& list, int codePage, bool allowQuoting, bool useQ, const char* foldText,
                               StringBuffer& out, LogBase& log)
{
    if (list.getSize() == 0)
        return;
    LogContextExitor ctx(log, "emitAsMimeField");
    if (codePage == 0)
        codePage = 65001;
    StringBuffer charset;
    if (!CharsetNaming::GetCharsetName(codePage, charset) || charset.getSize() == 0)
        charset.setString("utf-8");
    // The last non-null entry gets no separator.
    int last = -1;
    for (int i = 0; i < list.getSize(); ++i) {
        if (list.elementAt(i))
            last = i;
    }
    unsigned counter = 0;
    StringBuffer item;
    for (int i = 0; i <= last; ++i) {
        _vnEmailAddress* a = static_cast<_vnEmailAddress*>(list.elementAt(i));
        if (!a)
            continue;
        item.clear();
        renderItem(*a, codePage, charset.getString(), allowQuoting, useQ, item, log);
        unsigned len = item.getSize();
        if (foldText && nameNeedsEncoding(a->m_name)) {
            item.clear();
            appendPlain(*a, item);
        }
        if (counter == 0 || counter + len < 69) {
            counter += len + 2;
        } else {
            if (out.endsWith(", "))
                out.shorten(1);
            out.append(foldText ? foldText : "\r\n ");
            counter = len + 2;
        }
        out.append(item);
        if (i != last)
            out.append(", ");
    }
}

bool _vnEmailAddress::emitSelfAsMimeField(int codePage, bool allowQuoting, bool useQ, StringBuffer& out,
                                          LogBase& log)
{
    if (!isValidObject())
        return false;
    ExtPtrArray one;
    one.m_doNotDelete = true;
    one.appendPtr(this);
    emitAsMimeField(one, codePage == 0 ? 65001 : codePage, allowQuoting, useQ, out, log);
    one.removeAll();
    return true;
}

namespace {

bool isAtext(unsigned char c)
{
    return c >= 0x80 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::strchr("!#$%&'*+-/=?^_`{|}~", c) != nullptr;
}

bool isDotAtomText(const unsigned char* p, unsigned n)
{
    if (n == 0)
        return false;
    for (unsigned i = 0; i < n; ++i)
        if (p[i] != '.' && !isAtext(p[i]))
            return false;
    return true;
}

}  // namespace

bool _vnEmailAddress::isAddrSpec(const StringBuffer& address)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(address.getString());
    unsigned n = address.getSize();
    const unsigned char* at = static_cast<const unsigned char*>(std::memchr(p, '@', n));
    if (!at)
        return false;
    unsigned local = (unsigned)(at - p);
    const unsigned char* d = at + 1;
    unsigned dn = n - local - 1;
    if (!isDotAtomText(p, local))
        return false;
    if (dn >= 2 && d[0] == '[' && d[dn - 1] == ']') {
        for (unsigned i = 1; i + 1 < dn; ++i)
            if (d[i] < 33 || d[i] > 126 || d[i] == '[' || d[i] == ']' || d[i] == '\\')
                return false;
        return true;
    }
    return isDotAtomText(d, dn);
}

bool _vnEmailAddress::checkAddrSpec(const StringBuffer& address, LogBase& log)
{
    if (isAddrSpec(address))
        return true;
    log.LogError("E-mail address refused: an address is local-part@domain without blanks, line breaks, commas, "
                 "quotes, angle brackets, parentheses, colons or semicolons.");
    StringBuffer shown(address);
    log.LogDataQP_sb("address", shown);
    return false;
}

bool _vnEmailAddress::checkDisplayName(const StringBuffer& name, LogBase& log)
{
    if (!name.containsChar('\r') && !name.containsChar('\n'))
        return true;
    log.LogError("Display name refused: a line break cannot stand in an address.");
    StringBuffer shown(name);
    log.LogDataQP_sb("name", shown);
    return false;
}

bool _vnEmailAddress::checkEntries(ExtPtrArray& list, int first, LogBase& log)
{
    for (int i = first < 0 ? 0 : first; i < list.getSize(); ++i) {
        _vnEmailAddress* a = static_cast<_vnEmailAddress*>(list.elementAt(i));
        if (a && (!checkAddrSpec(a->m_address, log) || !checkDisplayName(a->m_name, log)))
            return false;
    }
    return true;
}

void _vnEmailAddress::toExtPtrArraySb(ExtPtrArray& list, ExtPtrArraySb& addresses)
{
    for (int i = 0; i < list.getSize(); ++i) {
        _vnEmailAddress* a = static_cast<_vnEmailAddress*>(list.elementAt(i));
        if (a)
            addresses.appendString(a->m_address.getString());
    }
}

bool _vnEmailAddress::toAddrXml(ClsXml& parent, LogBase& log) const
{
    (void)log;
    if (!isValidObject())
        return false;
    ClsXml* addr = parent.newChild("address", "");
    if (!addr)
        return false;
    bool ok = addr->appendNewChild2("addr", m_address.getString());
    ok = addr->appendNewChild2("name", m_name.getString()) && ok;
    addr->deleteSelf();
    return ok;
}

bool _vnEmailToDomain(const char* text, StringBuffer& domain, LogBase& log)
{
    domain.clear();
    if (!text)
        return false;
    if (!std::strchr(text, '@')) {
        domain.setString(text);
        domain.trim2();
        return true;
    }
    _vnEmailAddress a;
    if (!a.loadSingleEmailAddr(text, log))
        return false;
    const char* at = std::strchr(a.m_address.getString(), '@');
    if (!at) {
        log.LogError("Email address not formatted properly");
        log.LogDataSb("emailAddress", a.m_address);
        return false;
    }
    domain.setString(at + 1);
    return true;
}
