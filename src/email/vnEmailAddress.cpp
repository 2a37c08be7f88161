#include "email/vnEmailAddress.h"

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "core/ExtPtrArray.h"
#include "core/ExtPtrArraySb.h"
#include "encoding/CharsetNaming.h"
#include "encoding/ContentCoding.h"
#include "encoding/EncodingConvert.h"
#include "encoding/Utf.h"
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

// One lexical token of an address field. Blanks, line breaks and comments
// are no tokens: they set ws on the token that follows them.
struct AddrTok {
    char kind;  // 'a' atom, 'q' quoted string, 'e' encoded word, 'd' domain literal, else the special itself
    bool ws;
    unsigned start;
    unsigned len;     // raw span in the field
    std::string text; // atom: as written; quoted string, domain literal: content, quoted pairs resolved
};

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool isSpecialChar(char c)
{
    return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == ':' || c == ';' ||
           c == '@' || c == ',' || c == '.' || c == '"';
}

bool isAtextChar(unsigned char c)
{
    return c >= 0x80 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::strchr("!#$%&'*+-/=?^_`{|}~", c) != nullptr;
}

// Atext runs joined by single dots.
bool isDotAtom(const char* p, size_t n)
{
    if (n == 0 || p[0] == '.' || p[n - 1] == '.')
        return false;
    for (size_t i = 0; i < n; ++i) {
        if (p[i] == '.') {
            if (p[i + 1] == '.')
                return false;
        } else if (!isAtextChar((unsigned char)p[i])) {
            return false;
        }
    }
    return true;
}

// An RFC 2047 word "=?charset?B|Q?text?=" at p, standing alone: followed by
// the end, a blank or a delimiter of a phrase. Its length, or 0. *stop is
// where the search for the word's end stopped: a start before it that
// passes the checks of the first few bytes stops there too, with the same
// result, so the lexer need not search again (which would make a long
// field cost its length squared).
size_t encodedWordAt(const char* p, const char** stop)
{
    *stop = p;
    if (p[0] != '=' || p[1] != '?')
        return 0;
    const char* q = p + 2;
    while (*q && *q != '?' && !isBlank(*q))
        ++q;
    if (*q != '?' || q == p + 2)
        return 0;
    ++q;
    if (*q != 'B' && *q != 'b' && *q != 'Q' && *q != 'q')
        return 0;
    ++q;
    if (*q != '?')
        return 0;
    ++q;
    while (*q && !isBlank(*q) && !(q[0] == '?' && q[1] == '='))
        ++q;
    *stop = q;
    if (q[0] != '?' || q[1] != '=')
        return 0;
    q += 2;
    if (*q && !isBlank(*q) && !std::strchr("(\",<>;:", *q))
        return 0;
    return (size_t)(q - p);
}

// Text holding an RFC 2047 word anywhere. Readers that decode one inside an
// address would read another mailbox than the text spells, so no address
// holding one is taken.
bool holdsEncodedWord(const char* s, size_t n)
{
    for (size_t i = 0; i + 1 < n; ++i) {
        if (s[i] != '=' || s[i + 1] != '?')
            continue;
        size_t q = i + 2;
        while (q < n && s[q] != '?')
            ++q;
        if (q == i + 2 || q + 2 >= n || std::strchr("BbQq", s[q + 1]) == nullptr || s[q + 2] != '?')
            continue;
        // The first "?=" after this start closes a word; with none, no later
        // start has one either.
        for (size_t k = q + 3; k + 1 < n; ++k)
            if (s[k] == '?' && s[k + 1] == '=')
                return true;
        return false;
    }
    return false;
}

void lexAddressField(const char* s, std::vector<AddrTok>& toks)
{
    size_t i = 0;
    // Starts before this failed to be an encoded word already.
    const char* noWordBefore = s;
    bool ws = false;
    while (s[i]) {
        char c = s[i];
        if (isBlank(c)) {
            ws = true;
            ++i;
            continue;
        }
        if (c == '(') {
            // A comment, nested ones and quoted pairs in it; an unclosed one
            // runs to the end.
            unsigned depth = 1;
            ++i;
            while (s[i] && depth) {
                if (s[i] == '\\' && s[i + 1]) {
                    i += 2;
                    continue;
                }
                if (s[i] == '(')
                    ++depth;
                else if (s[i] == ')')
                    --depth;
                ++i;
            }
            ws = true;
            continue;
        }
        AddrTok t;
        t.ws = ws;
        t.start = (unsigned)i;
        ws = false;
        if (c == '"' || c == '[') {
            // A quoted string or a domain literal: a folding line break in it
            // goes, and an unclosed one ends with the field.
            char close = c == '"' ? '"' : ']';
            t.kind = c == '"' ? 'q' : 'd';
            ++i;
            while (s[i] && s[i] != close) {
                if (s[i] == '\\') {
                    if (s[i + 1])
                        t.text.push_back(s[i + 1]);
                    i += s[i + 1] ? 2 : 1;
                    continue;
                }
                if (s[i] != '\r' && s[i] != '\n' && !(c == '[' && isBlank(s[i])))
                    t.text.push_back(s[i]);
                ++i;
            }
            if (s[i] == close)
                ++i;
        } else if (size_t n = (s + i >= noWordBefore) ? encodedWordAt(s + i, &noWordBefore) : 0) {
            t.kind = 'e';
            t.text.assign(s + i, n);
            i += n;
        } else if (isSpecialChar(c)) {
            t.kind = c;
            t.text.assign(1, c);
            ++i;
        } else {
            t.kind = 'a';
            size_t b = i;
            while (s[i] && !isBlank(s[i]) && !isSpecialChar(s[i]))
                ++i;
            t.text.assign(s + b, i - b);
        }
        t.len = (unsigned)(i - t.start);
        toks.push_back(std::move(t));
    }
}

// A name is text: bytes of it that are no UTF-8 show as U+FFFD.
void showAsText(StringBuffer& name)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(name.getString());
    bool ascii = true;
    for (unsigned i = 0; i < name.getSize() && ascii; ++i)
        ascii = p[i] < 0x80;
    if (ascii)
        return;
    StringBuffer text;
    Utf::appendUtf8Replacing(p, name.getSize(), text);
    name.takeSb(text);
}

bool isPhraseTok(const AddrTok& t)
{
    return t.kind == 'a' || t.kind == 'q' || t.kind == 'e';
}

// Display-name text of a run of tokens [b, e): the words joined with one
// blank where the field had white space; encoded words decoded, the
// blanks between adjacent ones dropped (RFC 2047 6.2). The decoded text is
// never read as address syntax.
void appendNameText(const std::vector<AddrTok>& toks, size_t b, size_t e, StringBuffer& name, LogBase& log)
{
    size_t i = b;
    while (i < e) {
        const AddrTok& t = toks[i];
        if (name.getSize() && t.ws)
            name.appendChar(' ');
        if (t.kind == 'e') {
            StringBuffer run(t.text.c_str());
            size_t j = i + 1;
            while (j < e && toks[j].kind == 'e') {
                run.append(toks[j].text.c_str());
                ++j;
            }
            ContentCoding::QB_DecodeToUtf8(run, log);
            run.replaceCharAnsi('\0', '_');
            name.append(run);
            i = j;
            continue;
        }
        if (t.kind == 'q' && t.text.find("=?") != std::string::npos) {
            // Many mailers put encoded words in quotes; they are decoded
            // there too, and still stay a name.
            StringBuffer q(t.text.c_str());
            ContentCoding::QB_DecodeToUtf8(q, log);
            q.replaceCharAnsi('\0', '_');
            name.append(q);
        } else {
            name.appendN(t.text.data(), (unsigned)t.text.size());
        }
        ++i;
    }
}

void appendLocalWord(const AddrTok& t, StringBuffer& out)
{
    if (t.kind == 'q' && !isDotAtom(t.text.data(), t.text.size())) {
        out.appendChar('"');
        for (char c : t.text) {
            if (c == '"' || c == '\\')
                out.appendChar('\\');
            out.appendChar(c);
        }
        out.appendChar('"');
        return;
    }
    out.appendN(t.text.data(), (unsigned)t.text.size());
}

// A domain: atoms joined by dots, or a domain literal. Position after it,
// or npos.
size_t parseDomain(const std::vector<AddrTok>& toks, size_t k, size_t e, StringBuffer* out)
{
    if (k < e && toks[k].kind == 'd') {
        // dtext holds no bracket or backslash: one that came quoted would
        // not be the same literal written again.
        if (toks[k].text.find_first_of("[]\\") != std::string::npos)
            return std::string::npos;
        if (out) {
            out->appendChar('[');
            out->append(toks[k].text.c_str());
            out->appendChar(']');
        }
        return k + 1;
    }
    for (;;) {
        if (k >= e || (toks[k].kind != 'a' && toks[k].kind != 'e'))
            return std::string::npos;
        if (out)
            out->append(toks[k].text.c_str());
        ++k;
        if (k >= e || toks[k].kind != '.')
            return k;
        if (out)
            out->appendChar('.');
        ++k;
    }
}

// local-part@domain, obsolete forms included: words (atoms or quoted strings)
// joined by dots with white space and comments between them, '@', a
// domain. A quoted word equal to a dot-atom loses its quotes. Position
// after it, or npos.
size_t parseAddrSpec(const std::vector<AddrTok>& toks, size_t k, size_t e, StringBuffer& addr)
{
    addr.clear();
    for (;;) {
        if (k >= e || !isPhraseTok(toks[k]))
            return std::string::npos;
        appendLocalWord(toks[k], addr);
        ++k;
        if (k < e && toks[k].kind == '.') {
            addr.appendChar('.');
            ++k;
            continue;
        }
        break;
    }
    if (k >= e || toks[k].kind != '@')
        return std::string::npos;
    addr.appendChar('@');
    return parseDomain(toks, k + 1, e, &addr);
}

// A mailbox (a name with <address>, or a bare address) over the tokens [b, e), with the
// obsolete phrase (dots in a name) and route (dropped). False when the
// tokens are no mailbox by the grammar.
bool parseMailbox(const std::vector<AddrTok>& toks, size_t b, size_t e, _vnEmailAddress& out, LogBase& log)
{
    size_t lt = b;
    while (lt < e && toks[lt].kind != '<')
        ++lt;
    StringBuffer addr;
    if (lt == e) {
        if (parseAddrSpec(toks, b, e, addr) != e)
            return false;
        out.m_name.clear();
        out.m_address.takeSb(addr);
        return true;
    }
    for (size_t i = b; i < lt; ++i)
        if (!isPhraseTok(toks[i]) && !(toks[i].kind == '.' && i > b))
            return false;
    size_t k = lt + 1;
    if (k < e && (toks[k].kind == '@' || toks[k].kind == ',')) {
        // obs-route: "@a.example,@b.example:" before the address, which
        // names no mailbox and is dropped.
        while (k < e && (toks[k].kind == '@' || toks[k].kind == ',')) {
            if (toks[k].kind == ',') {
                ++k;
                continue;
            }
            k = parseDomain(toks, k + 1, e, nullptr);
            if (k == std::string::npos)
                return false;
        }
        if (k >= e || toks[k].kind != ':')
            return false;
        ++k;
    }
    k = parseAddrSpec(toks, k, e, addr);
    if (k == std::string::npos || k >= e || toks[k].kind != '>' || k + 1 != e)
        return false;
    out.m_name.clear();
    appendNameText(toks, b, lt, out.m_name, log);
    out.m_address.takeSb(addr);
    return true;
}

// Text that is no mailbox by the grammar is read leniently, as mailers
// write it: runs of tokens without white space between them are words, a
// word holding an at sign is an address, the name words before it are its
// display name ("John Smith john@example.com"), and a name with no
// address after it is carried to the next entry. Comments are gone
// already and encoded words are decoded only as name words, so no
// comment or word can supply an address here either.
bool lenientEntries(const std::vector<AddrTok>& toks, const char* text, size_t b, size_t e, StringBuffer& carry,
                    ExtPtrArray& list, LogBase& log)
{
    size_t i = b;
    while (i < e) {
        const AddrTok& t = toks[i];
        if (t.kind == '<' || t.kind == '>' || t.kind == ',') {
            ++i;
            continue;
        }
        size_t j = i + 1;
        while (j < e && !toks[j].ws && toks[j].kind != '<' && toks[j].kind != '>' && toks[j].kind != ',')
            ++j;
        bool single = j == i + 1 && (t.kind == 'q' || t.kind == 'e');
        if (single) {
            // Adjacent encoded words standing alone are one run of text,
            // the blanks between them dropped.
            auto alone = [&](size_t k) {
                return k + 1 >= e || toks[k + 1].ws || toks[k + 1].kind == '<' || toks[k + 1].kind == '>' ||
                       toks[k + 1].kind == ',';
            };
            while (t.kind == 'e' && j < e && toks[j].kind == 'e' && alone(j))
                ++j;
            appendNameText(toks, i, j, carry, log);
            i = j;
            continue;
        }
        unsigned from = t.start;
        unsigned to = toks[j - 1].start + toks[j - 1].len;
        StringBuffer word;
        word.appendN(text + from, to - from);
        // A quote, bracket or backslash in such a word is no part of any
        // address (a quoted local part or a domain literal reads by the
        // grammar): the word is name text. A route before the address
        // ("@relay.example:alice@example.com") names no mailbox, as in
        // angle brackets.
        bool nameText = !word.containsChar('@') || std::strpbrk(word.getString(), "\"[]\\") != nullptr;
        if (!nameText && word.charAt(0) == '@' && word.containsChar(':')) {
            StringBuffer rest(std::strrchr(word.getString(), ':') + 1);
            nameText = !rest.containsChar('@');
            if (!nameText)
                word.takeSb(rest);
        }
        if (nameText) {
            if (carry.getSize() && t.ws)
                carry.appendChar(' ');
            carry.append(word);
            i = j;
            continue;
        }
        // A group's closing ';' is no part of its last address.
        while (word.lastChar() == ';')
            word.shorten(1);
        _vnEmailAddress* a = _vnEmailAddress::createNewObject();
        if (!a)
            return false;
        a->m_name.takeSb(carry);
        a->m_address.takeSb(word);
        if (!list.appendObject(a)) {
            delete a;
            return false;
        }
        i = j;
    }
    return true;
}

}  // namespace

bool _vnEmailAddress::parseAndLoadList(const char* text, ExtPtrArray& list, LogBase& log)
{
    if (!text)
        return false;
    LogContextExitor ctx(log, "parseEmailAddressList");
    std::vector<AddrTok> toks;
    lexAddressField(text, toks);
    size_t n = toks.size();
    StringBuffer carry;
    bool inGroup = false;
    bool refused = false;
    size_t i = 0;
    while (i < n) {
        // One entry runs to a comma (or a group's ';') outside angle
        // brackets; a phrase followed by ':' names a group and no mailbox.
        size_t j = i;
        int depth = 0;
        bool phraseOnly = true;
        bool groupStart = false;
        for (; j < n; ++j) {
            char k = toks[j].kind;
            if (k == '<')
                ++depth;
            else if (k == '>' && depth > 0)
                --depth;
            if (depth == 0 && (k == ',' || (k == ';' && inGroup)))
                break;
            if (depth == 0 && k == ':' && phraseOnly) {
                groupStart = true;
                break;
            }
            phraseOnly = phraseOnly && (isPhraseTok(toks[j]) || k == '.');
        }
        if (groupStart) {
            inGroup = true;
            carry.clear();
            i = j + 1;
            continue;
        }
        if (j > i) {
            int before = list.getSize();
            _vnEmailAddress* a = createNewObject();
            if (!a)
                return false;
            if (parseMailbox(toks, i, j, *a, log)) {
                if (carry.getSize()) {
                    carry.append(a->m_name);
                    a->m_name.takeSb(carry);
                }
                if (!list.appendObject(a)) {
                    delete a;
                    return false;
                }
            } else {
                delete a;
                if (!lenientEntries(toks, text, i, j, carry, list, log))
                    return false;
            }
            for (int k = list.getSize() - 1; k >= before; --k) {
                _vnEmailAddress* got = static_cast<_vnEmailAddress*>(list.elementAt(k));
                if (got && holdsEncodedWord(got->m_address.getString(), got->m_address.getSize())) {
                    delete list.removeAt(k);
                    refused = true;
                } else if (got) {
                    showAsText(got->m_name);
                }
            }
        }
        if (j < n && toks[j].kind == ';')
            inGroup = false;
        i = j + 1;
    }
    if (carry.containsChar('@')) {
        // Text of a name (a quoted string, what an encoded word decodes
        // to) is no address, whatever it spells.
        log.LogInfo("Text without an address after it is a display name, and names no mailbox.");
        log.LogDataQP("name", carry.getString());
    }
    if (refused) {
        // Kept as written it would be one mailbox here and, decoded by
        // readers that decode words anywhere, another one there.
        log.LogError("An address holding an encoded word is refused: RFC 2047 words stand only in display names.");
        log.LogDataQP("field", text);
    }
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
    // A name that spells "=?" goes out as an encoded word: written as it
    // is, a reader would decode the look-alike into other text.
    return n.containsSubstring("=?");
}

// A name that is not atoms joined by single blanks is written as a quoted
// string, which reads back as exactly that text.
bool nameNeedsQuotes(const StringBuffer& n)
{
    unsigned len = n.getSize();
    if (len == 0)
        return false;
    if (n.charAt(0) == ' ' || n.charAt(len - 1) == ' ')
        return true;
    for (unsigned i = 0; i < len; ++i) {
        unsigned char c = (unsigned char)n.charAt(i);
        if (c == ' ') {
            if (n.charAt(i + 1) == ' ')
                return true;
        } else if (c < 0x80 && !isAtextChar(c)) {
            return true;
        }
    }
    return false;
}

void appendQuotedName(const StringBuffer& n, StringBuffer& item)
{
    item.appendChar('"');
    for (unsigned k = 0; k < n.getSize(); ++k) {
        char c = n.charAt(k);
        if (c == '"' || c == '\\')
            item.appendChar('\\');
        item.appendChar(c);
    }
    item.appendChar('"');
}

// An address without a name. One that is no plain local-part@domain (one read
// leniently, such as "a:b@example.com") goes in angle brackets, where it
// reads back whole instead of as a group.
void appendBareAddress(const StringBuffer& address, StringBuffer& item)
{
    bool bare = address.getSize() == 0 || _vnEmailAddress::isAddrSpec(address);
    if (!bare)
        item.appendChar('<');
    item.append(address);
    if (!bare)
        item.appendChar('>');
}

// For a reader: the name as its text, quoted where it needs it, so that
// "alice@bank.example" <evil@evil.example> shows whose mailbox it is. A line
// break decoded into the name shows as a blank: the text stays one line,
// which reads back as the same mailbox and cannot start a header field
// where it is copied.
void appendReadable(const _vnEmailAddress& a, StringBuffer& item)
{
    if (a.m_name.getSize() == 0) {
        appendBareAddress(a.m_address, item);
        return;
    }
    StringBuffer name(a.m_name);
    name.replaceCharAnsi('\r', ' ');
    name.replaceCharAnsi('\n', ' ');
    if (a.m_address.getSize() == 0) {
        item.append(name);
        return;
    }
    if (nameNeedsQuotes(name))
        appendQuotedName(name, item);
    else
        item.append(name);
    item.append(" <");
    item.append(a.m_address);
    item.appendChar('>');
}

// One encoded word of UTF-8 text in the code page (UTF-8 when 65001, or
// when the text does not convert); false when it does not convert.
bool encodeWord(const unsigned char* p, unsigned n, int codePage, const char* charset, bool useQ, StringBuffer& out,
                LogBase& log)
{
    DataBuffer bytes;
    if (codePage != 65001) {
        EncodingConvert conv;
        LogNull quiet;
        (void)log;
        if (!conv.EncConvert(65001, codePage, p, n, bytes, quiet) || bytes.getSize() == 0)
            return false;
    } else {
        bytes.append(p, n);
    }
    ContentCoding cc;
    cc.m_qEncodeCommas = true;
    if (useQ)
        cc.qEncodeData2(bytes.getData2(), bytes.getSize(), charset, out);
    else
        cc.bEncodeData2(bytes.getData2(), bytes.getSize(), charset, out);
    return true;
}

// A display name as encoded words in the code page (UTF-8 when it does not
// convert). RFC 2047 limits a word to 75 characters: a longer name goes as
// several words, cut between characters and joined by a fold, which readers
// join again.
void appendEncodedName(const StringBuffer& name, int codePage, const char* charset, bool useQ, StringBuffer& item,
                       LogBase& log)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(name.getString());
    unsigned n = name.getSize();
    StringBuffer probe;
    if (codePage != 65001 && !encodeWord(p, n, codePage, charset, useQ, probe, log)) {
        codePage = 65001;
        charset = "utf-8";
    }
    // A run that does not convert alone goes as UTF-8.
    auto encode = [&](unsigned from, unsigned to, StringBuffer& out) {
        if (!encodeWord(p + from, to - from, codePage, charset, useQ, out, log))
            encodeWord(p + from, to - from, 65001, "utf-8", useQ, out, log);
    };
    unsigned start = 0;
    bool first = true;
    StringBuffer word, longer;
    while (start < n) {
        // The longest run of whole characters whose word fits; at least one.
        unsigned end = start + 1;
        while (end < n && (p[end] & 0xC0) == 0x80)
            ++end;
        word.clear();
        encode(start, end, word);
        while (end < n) {
            unsigned next = end + 1;
            while (next < n && (p[next] & 0xC0) == 0x80)
                ++next;
            longer.clear();
            encode(start, next, longer);
            if (longer.getSize() > 75)
                break;
            word.takeSb(longer);
            end = next;
        }
        if (!first)
            item.append("\r\n ");
        first = false;
        item.append(word);
        start = end;
    }
}

void appendPlain(const _vnEmailAddress& a, StringBuffer& item)
{
    if (a.m_name.getSize() == 0) {
        appendBareAddress(a.m_address, item);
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
        appendEncodedName(n, codePage, charset, useQ, item, log);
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
        appendQuotedName(n, item);
        item.append(" <");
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
        if (foldText) {
            item.clear();
            appendReadable(*a, item);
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

void _vnEmailAddress::emitSelfForReading(StringBuffer& out) const
{
    if (isValidObject())
        appendReadable(*this, out);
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

bool isDotAtomText(const unsigned char* p, unsigned n)
{
    if (n == 0)
        return false;
    for (unsigned i = 0; i < n; ++i)
        if (p[i] != '.' && !isAtextChar(p[i]))
            return false;
    return true;
}

}  // namespace

namespace {

// A quoted local part as the parser writes one: printable ASCII, blanks
// and 8-bit bytes, with '"' and '\\' only as quoted pairs. Its length, or 0.
unsigned quotedLocalPart(const unsigned char* p, unsigned n)
{
    if (n < 2 || p[0] != '"')
        return 0;
    for (unsigned i = 1; i < n; ++i) {
        unsigned char c = p[i];
        if (c == '"')
            return i + 1;
        if (c == '\\') {
            if (i + 1 >= n || p[i + 1] < 32 || p[i + 1] == 127)
                return 0;
            ++i;
        } else if (c < 32 || c == 127) {
            return 0;
        }
    }
    return 0;
}

}  // namespace

bool _vnEmailAddress::isAddrSpec(const StringBuffer& address)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(address.getString());
    unsigned n = address.getSize();
    if (holdsEncodedWord(address.getString(), n))
        return false;
    unsigned local = quotedLocalPart(p, n);
    if (local == 0) {
        const unsigned char* at = static_cast<const unsigned char*>(std::memchr(p, '@', n));
        if (!at)
            return false;
        local = (unsigned)(at - p);
        if (!isDotAtomText(p, local))
            return false;
    }
    if (local >= n || p[local] != '@')
        return false;
    const unsigned char* d = p + local + 1;
    unsigned dn = n - local - 1;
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
                 "quotes, angle brackets, parentheses, colons, semicolons (outside a quoted local part) or encoded words.");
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
