#include "mime/MimeHeader.h"

#include <cstring>
#include <new>

#include "core/DataBuffer.h"
#include "core/ExtPtrArraySb.h"
#include "core/Psdk.h"
#include "core/StringBuffer.h"
#include "core/vnHelpers.h"
#include "encoding/CharsetNaming.h"
#include "encoding/EncodingConvert.h"
#include "encoding/Utf.h"
#include "encoding/vnCharset.h"
#include "frame/LogBase.h"
#include "xml/ClsXml.h"

namespace {

bool mimeVerbose(const LogBase& log)
{
    return log.m_verboseMime != 0;
}

bool isBlankValue(const char* v)
{
    for (; *v; ++v)
        if (*v != ' ' && *v != '\t' && *v != '\r' && *v != '\n')
            return false;
    return true;
}

// CRLF line endings: every CRLF to LF, every CR dropped, every LF to CRLF.
void normaliseLineEnds(StringBuffer& s)
{
    s.replaceAllOccurances("\r\n", "\n");
    s.removeCharOccurances('\r');
    s.replaceAllOccurances("\n", "\r\n");
}

// Every line break of a written field is a fold: CR LF and a blank or TAB.
bool isOneFieldLine(const StringBuffer& line)
{
    const char* p = line.getString();
    unsigned n = line.getSize();
    for (unsigned i = 0; i < n; ++i) {
        if (p[i] == '\n')
            return false;
        if (p[i] == '\r') {
            if (i + 2 >= n || p[i + 1] != '\n' || (p[i + 2] != ' ' && p[i + 2] != '\t'))
                return false;
            i += 2;
        }
    }
    return true;
}

bool has8bit(const StringBuffer& s)
{
    return !s.is7bit(0);
}

// A conversion from cp to UTF-8 that loses no character.
bool convertsCleanly(const StringBuffer& text, int cp, LogBase& log)
{
    if (cp <= 0)
        return false;
    EncodingConvert ec;
    ec.setErrorAction(0);
    DataBuffer out;
    LogNull quiet;
    (void)log;
    return ec.EncConvert(cp, 65001, reinterpret_cast<const unsigned char*>(text.getString()), text.getSize(), out,
                         quiet);
}

// The code page named between the first "=?" and the following marker.
int codePageBeforeMarker(const StringBuffer& h, const char* upper, const char* lower)
{
    const char* s = h.getString();
    const char* q = std::strstr(s, "=?");
    if (!q)
        return 0;
    const char* a = std::strstr(q + 2, upper);
    const char* b = std::strstr(q + 2, lower);
    const char* m = a && b ? (a < b ? a : b) : (a ? a : b);
    if (!m)
        return 0;
    StringBuffer name;
    name.appendN(q + 2, (unsigned)(m - q - 2));
    return CharsetNaming::GetCodePage(name);
}

}  // namespace

MimeHeader::MimeHeader() : m_detectedCodePage(0)
{
    m_fields.m_ownsObjects = true;
}

MimeHeader::~MimeHeader()
{
    m_fields.removeAllObjects();
}

void MimeHeader::clear(int)
{
    m_fields.removeAllObjects();
    m_detectedCodePage = 0;
}

MimeField* MimeHeader::getMimeField(int i) const
{
    MimeField* f = static_cast<MimeField*>(m_fields.elementAt(i));
    return (f && f->isValidField()) ? f : nullptr;
}

bool MimeHeader::getFieldNameUtf8(int i, StringBuffer& out, LogBase&) const
{
    MimeField* f = getMimeField(i);
    if (!f)
        return false;
    out.append(f->m_name);
    return true;
}

bool MimeHeader::getFieldValueUtf8(int i, StringBuffer& out, LogBase&) const
{
    MimeField* f = getMimeField(i);
    if (!f)
        return false;
    out.append(f->m_value);
    return true;
}

void MimeHeader::appendMimeField(MimeField* f)
{
    if (f)
        m_fields.appendObject(f);
}

void MimeHeader::prependMimeField(MimeField* f)
{
    if (f)
        m_fields.insertAt(0, f);
}

int MimeHeader::findIndex(const char* name, int start) const
{
    if (!name || !*name)
        return -1;
    int n = m_fields.getSize();
    for (int i = start; i < n; ++i) {
        MimeField* f = getMimeField(i);
        if (f && f->m_name.equalsIgnoreCase(name))
            return i;
    }
    return -1;
}

bool MimeHeader::hasField(const char* name, LogBase&) const
{
    return findIndex(name, 0) >= 0;
}

bool MimeHeader::hasField(const char* name) const
{
    return findIndex(name, 0) >= 0;
}

bool MimeHeader::getMimeFieldUtf8(const char* name, StringBuffer& out, LogBase&) const
{
    return getMimeFieldUtf8(name, out);
}

bool MimeHeader::getMimeFieldUtf8(const char* name, StringBuffer& out) const
{
    int i = findIndex(name, 0);
    if (i < 0)
        return false;
    out.append(getMimeField(i)->m_value);
    return true;
}

bool MimeHeader::getMimeFieldForReading(const char* name, StringBuffer& out, LogBase& log) const
{
    int i = findIndex(name, 0);
    if (i < 0)
        return false;
    getMimeField(i)->appendValueForReading(out, log);
    return true;
}

bool MimeHeader::getMimeFieldUtf8_2(const char* name, unsigned nameLen, StringBuffer& out, LogBase& log) const
{
    if (!name)
        return false;
    StringBuffer n;
    n.appendN(name, nameLen);
    return getMimeFieldUtf8(n.getString(), out, log);
}

bool MimeHeader::getMimeFieldStartingWith(const char* name, const char* prefix, StringBuffer& out, LogBase&) const
{
    if (!prefix)
        return false;
    for (int i = findIndex(name, 0); i >= 0; i = findIndex(name, i + 1)) {
        MimeField* f = getMimeField(i);
        if (f->m_value.beginsWith(prefix)) {
            out.append(f->m_value);
            return true;
        }
    }
    return false;
}

bool MimeHeader::getSubFieldUtf8(const char* name, const char* attr, StringBuffer& out, LogBase&) const
{
    out.clear();
    if (!name || !attr)
        return false;
    int i = findIndex(name, 0);
    if (i < 0)
        return false;
    StringBuffer value(getMimeField(i)->m_value);
    if (MimeField::isMimeParamFieldName(name))
        MimeField::dropComments(value);
    if (!value.containsSubstringNoCase(attr))
        return false;
    ExtPtrArraySb parts;
    parts.m_ownsObjects = true;
    value.split(parts, ';', true, true);
    for (int k = 0; k < parts.getSize(); ++k) {
        StringBuffer* p = parts.sbAt(k);
        if (!p || !p->containsChar('='))
            continue;
        StringBuffer n, v;
        p->splitAttrValue(n, v, false);
        n.trim2();
        v.trim2();
        if (!n.equalsIgnoreCase(attr))
            continue;
        if (v.getSize() >= 2 && v.charAt(0) == '"' && v.lastChar() == '"') {
            v.shorten(1);
            v.removeChunk(0, 1);
            MimeField::unescapeQuoted(v);
        }
        out.append(v);
        return true;
    }
    return false;
}

bool MimeHeader::hasHeaderMatchingUtf8(const char* name, const char* pattern, bool caseInsensitive, LogBase&) const
{
    if (!pattern)
        return false;
    for (int i = findIndex(name, 0); i >= 0; i = findIndex(name, i + 1)) {
        if (wildcardMatch(getMimeField(i)->m_value.getString(), pattern, !caseInsensitive))
            return true;
    }
    return false;
}

bool MimeHeader::hasFieldWithValueIgnoreCaseUtf8(const char* name, const char* value) const
{
    if (!value)
        return false;
    for (int i = findIndex(name, 0); i >= 0; i = findIndex(name, i + 1)) {
        if (getMimeField(i)->m_value.equalsIgnoreCase(value))
            return true;
    }
    return false;
}

bool MimeHeader::replaceMimeFieldUtf8(const char* name, const char* value, LogBase& log)
{
    return replaceMimeFieldUtf8_a(name, value, false, false, log);
}

bool MimeHeader::replaceMimeFieldUtf8_a(const char* name, const char* value, bool prepend, bool allowEmpty,
                                        LogBase& log)
{
    if (!name)
        return false;
    if (*name && (!value || (!allowEmpty && isBlankValue(value)))) {
        removeMimeField(name, true);
        return true;
    }
    // The new contents are checked before anything changes: a refused name
    // or value leaves the header as it was.
    MimeField* f = MimeField::createNewObject();
    if (!f)
        return false;
    if (!f->setMfContents(name, value ? value : "", m_mimeControl, log)) {
        delete f;
        return false;
    }
    MimeField* first = getFirstAndRemoveDuplicates(name);
    if (first) {
        first->copyContentsFrom(*f);
        delete f;
    } else if (prepend) {
        prependMimeField(f);
    } else {
        appendMimeField(f);
    }
    return true;
}

void MimeHeader::replaceMimeField(MimeField& f, LogBase&)
{
    if (!f.isValidField())
        return;
    // The field's contents are stored text already: taken as they are.
    MimeField* first = getFirstAndRemoveDuplicates(f.m_name.getString());
    if (first) {
        first->copyContentsFrom(f);
        return;
    }
    appendMimeField(f.cloneMimeField());
}

MimeField* MimeHeader::getFirstAndRemoveDuplicates(const char* name)
{
    int first = findIndex(name, 0);
    if (first < 0)
        return nullptr;
    for (int i = findIndex(name, first + 1); i >= 0; i = findIndex(name, i)) {
        VornObject::deleteObject(m_fields.removeAt(i));
    }
    return getMimeField(first);
}

bool MimeHeader::addMimeField(const char* name, const char* value, bool prepend, LogBase& log)
{
    if (!value)
        return false;
    MimeField* f = MimeField::createNewObject();
    if (!f)
        return false;
    if (!f->setMfContents(name, value, m_mimeControl, log)) {
        delete f;
        return false;
    }
    if (prepend)
        prependMimeField(f);
    else
        appendMimeField(f);
    return true;
}

bool MimeHeader::addMimeFieldAllowEmpty(const char* name, const char* value, LogBase& log)
{
    MimeField* f = MimeField::createNewObject();
    if (!f)
        return false;
    if (!f->setMfContents(name, value ? value : "", m_mimeControl, log)) {
        delete f;
        return false;
    }
    appendMimeField(f);
    return true;
}

void MimeHeader::removeMimeField(const char* name, bool all)
{
    for (int i = findIndex(name, 0); i >= 0; i = findIndex(name, i)) {
        VornObject::deleteObject(m_fields.removeAt(i));
        if (!all)
            return;
    }
}

void MimeHeader::removeMimeFieldAtIndex(int i)
{
    if (getMimeField(i))
        VornObject::deleteObject(m_fields.removeAt(i));
}

void MimeHeader::removeEmpty()
{
    for (int i = m_fields.getSize() - 1; i >= 0; --i) {
        MimeField* f = getMimeField(i);
        if (f) {
            StringBuffer v(f->m_value);
            v.trim2();
            if (v.getSize() != 0)
                continue;
        }
        VornObject::deleteObject(m_fields.removeAt(i));
    }
}

void MimeHeader::removeHeaderFieldsAfterSig(LogBase&)
{
    for (int i = m_fields.getSize() - 1; i >= 0; --i) {
        MimeField* f = getMimeField(i);
        if (f && (f->nameEquals("Content-Type") || f->nameEquals("Content-Disposition") ||
                  f->nameEquals("Content-Transfer-Encoding")))
            continue;
        VornObject::deleteObject(m_fields.removeAt(i));
    }
}

void MimeHeader::moveToBottom(const char* name, LogBase&)
{
    int i = findIndex(name, 0);
    if (i < 0)
        return;
    VornObject* f = m_fields.removeAt(i);
    m_fields.appendObject(f);
}

void MimeHeader::collapseMultiple(const char* name, LogBase& log)
{
    int first = findIndex(name, 0);
    if (first < 0)
        return;
    StringBuffer joined;
    int count = 0;
    for (int i = first; i >= 0; i = findIndex(name, i + 1)) {
        if (joined.getSize() != 0)
            joined.appendChar(',');
        joined.append(getMimeField(i)->m_value);
        ++count;
    }
    if (count < 2)
        return;
    MimeField* f = getFirstAndRemoveDuplicates(name);
    f->setMfValue(joined.getString(), m_mimeControl, log);
}

void MimeHeader::replacePattern(const char* find, const char* replacement, LogBase& log)
{
    if (!find || !*find)
        return;
    for (int i = 0; i < m_fields.getSize(); ++i) {
        MimeField* f = getMimeField(i);
        if (!f)
            continue;
        if (f->m_value.replaceAllOccurances(find, replacement ? replacement : "") > 0 && log.m_verbose) {
            StringBuffer line("updated ");
            line.append(f->m_name);
            line.append(" to [");
            line.append(f->m_value);
            line.append("]");
            log.LogInfo(line.getString());
        }
    }
}

void MimeHeader::copyMimeHeaderFrom(const MimeHeader& other, LogBase&)
{
    m_fields.removeAllObjects();
    m_detectedCodePage = 0;
    for (int i = 0; i < other.m_fields.getSize(); ++i) {
        MimeField* f = other.getMimeField(i);
        if (f)
            appendMimeField(f->cloneMimeField());
    }
}

void MimeHeader::copyMimeHeaderFrom2(const MimeHeader& other, LogBase&)
{
    static const char* const kSkip[] = {"Content-Type", "Content-Transfer-Encoding", "Received",
                                        "Message-ID",   "Content-Disposition",       "Content-ID"};
    for (int i = 0; i < other.m_fields.getSize(); ++i) {
        MimeField* f = other.getMimeField(i);
        if (!f || hasField(f->m_name.getString()))
            continue;
        bool skip = false;
        for (const char* s : kSkip)
            skip = skip || f->nameEquals(s);
        if (!skip)
            appendMimeField(f->cloneMimeField());
    }
}

void MimeHeader::addFrom(const MimeHeader& other, LogBase& log)
{
    for (int i = 0; i < other.m_fields.getSize(); ++i) {
        MimeField* f = other.getMimeField(i);
        if (f && f->m_value.getSize() != 0)
            replaceMimeField(*f, log);
        else if (f)
            removeMimeField(f->m_name.getString(), true);
    }
}

void MimeHeader::testCodePage(const char* text, StringBuffer& header, const char* charsetName, int codePage,
                              int& detected, LogBase& log)
{
    if (detected != 0 || !text || !stristr(text, charsetName))
        return;
    if (convertsCleanly(header, codePage, log))
        detected = codePage;
}

int MimeHeader::detectCodePage(const char* text, StringBuffer& h, int knownCodePage, StringBuffer& charsetClue,
                               LogBase& log)
{
    bool v = mimeVerbose(log);
    int cp = 0;
    bool sevenBitRule = false;
    const char* hs = h.getString();
    if (std::strstr(hs, "?Q?") || std::strstr(hs, "?q?")) {
        if (v)
            log.LogInfo("Header contains Q-encoding.");
        cp = codePageBeforeMarker(h, "?Q?", "?q?");
        if (v)
            log.LogDataLong("DetectedCodePageQ", cp);
    } else if (std::strstr(hs, "?B?") || std::strstr(hs, "?b?")) {
        if (v)
            log.LogInfo("Header contains B-encoding.");
        cp = codePageBeforeMarker(h, "?B?", "?b?");
        if (v)
            log.LogDataLong("DetectedCodePageB", cp);
    } else if (!has8bit(h)) {
        if (v)
            log.LogInfo("Header is entirely 7-bit with no Q or B encodings");
        sevenBitRule = true;
    } else {
        if (v)
            log.LogInfo("Header contains 8bit chars");
        cp = knownCodePage;
        if (cp == 0) {
            const char* w = stristr(hs, "windows-125");
            const char* iso = stristr(hs, "iso-8859-");
            if (w) {
                char d = w[11];
                if (d >= '0' && d <= '8') {
                    if (v)
                        log.LogInfo("Detecting windows-125* code page.");
                    if (convertsCleanly(h, 1250 + (d - '0'), log))
                        cp = 1250 + (d - '0');
                }
            } else if (iso) {
                char d = iso[9];
                if (d >= '1' && d <= '8') {
                    if (v)
                        log.LogInfo("Detecting iso-8859-* code page.");
                    if (convertsCleanly(h, 28590 + (d - '0'), log))
                        cp = 28590 + (d - '0');
                }
            } else if (stristr(hs, "koi8-r")) {
                if (convertsCleanly(h, 20866, log))
                    cp = 20866;
            } else if (stristr(hs, "koi8-u")) {
                if (convertsCleanly(h, 21866, log))
                    cp = 21866;
            }
            static const struct {
                const char* name;
                int cp;
            } kNamed[] = {{"GB2312", 936},     {"shift_jis", 932}, {"Windows-31J", 932}, {"ks_c_5601-1987", 949},
                          {"windows-874", 874}, {"big5", 950},      {"gbk", 936},         {"euc-kr", 51949}};
            for (auto& n : kNamed)
                testCodePage(text, h, n.name, n.cp, cp, log);
            if (text && stristr(text, "iso-8859-")) {
                for (int d = 2; d <= 9; ++d) {
                    char name[16] = "iso-8859-0";
                    name[9] = (char)('0' + d);
                    testCodePage(text, h, name, 28590 + d, cp, log);
                }
            }
            if (text && stristr(text, "windows-125")) {
                for (int d = 0; d <= 7; ++d) {
                    char name[16] = "windows-1250";
                    name[11] = (char)('0' + d);
                    testCodePage(text, h, name, 1250 + d, cp, log);
                }
            }
            if (text && stristr(text, "koi8-")) {
                testCodePage(text, h, "koi8-r", 20866, cp, log);
                testCodePage(text, h, "koi8-u", 21866, cp, log);
            }
            if (v && cp != 0)
                log.LogDataLong("DetectedCodePage", cp);
            if (cp == 0 && charsetClue.getSize() != 0) {
                _vnCharset cs;
                if (cs.setByName(charsetClue.getString()))
                    cp = cs.getCodePage();
                if (v)
                    log.LogDataSb("usingCharsetClue", charsetClue);
            }
            if (cp == 0) {
                const unsigned char* p = reinterpret_cast<const unsigned char*>(hs);
                for (unsigned i = 0; i + 1 < h.getSize(); ++i) {
                    if ((p[i] == 0xC2 || p[i] == 0xC3) && p[i + 1] >= 0x80) {
                        if (v)
                            log.LogInfo("Probably utf-8");
                        cp = 65001;
                        break;
                    }
                }
            }
            if (cp == 0) {
                if (v)
                    log.LogInfo("No code page detected yet, check to see if header is valid ANSI...");
                int ansi = Psdk::getAnsiCodePage();
                if (convertsCleanly(h, ansi, log)) {
                    cp = ansi;
                    if (v)
                        log.LogInfo("All of the bytes are valid ANSI chars.");
                    unsigned e = 0, imp = 0;
                    h.countImprobableAnsiChars(e, imp);
                    if (v) {
                        log.LogDataUint32("num_8bit_chars", e);
                        log.LogDataUint32("num_improbable_ansi", imp);
                    }
                    if ((e < 4 && imp >= 1) || (e < 11 && imp >= 3) || imp >= 4) {
                        if (v)
                            log.LogInfo("Using utf-8 because of improbable ANSI bytes...");
                        cp = 65001;
                    }
                } else {
                    if (v)
                        log.LogInfo("Not ANSI, checking some common code pages...");
                    if (convertsCleanly(h, 28591, log))
                        cp = 28591;
                    else if (convertsCleanly(h, 28592, log))
                        cp = 28592;
                    else
                        cp = 0;
                }
            }
        }
    }
    if (cp == 50220 || sevenBitRule) {
        if (std::strstr(hs, "\x1b$B") || std::strstr(hs, "\x1b(B")) {
            EncodingConvert ec;
            DataBuffer out;
            if (ec.EncConvert(50222, 65001, reinterpret_cast<const unsigned char*>(hs), h.getSize(), out, log)) {
                h.clear();
                h.append(out);
            }
            cp = 65001;
            if (v)
                log.LogInfo("Detected raw iso-2022-jp in header.");
        }
    }
    return cp;
}

void MimeHeader::addParsedField(StringBuffer& f, int cp, bool lastField, int& contentTypeIndex, LogBase& log)
{
    bool v = mimeVerbose(log);
    if (m_mimeControl.m_keepOctets) {
        // The octets as they came; a reader that wants text decodes them.
    } else if (has8bit(f) && cp != 65001) {
        bool bomDropped = false;
        if (!lastField && f.containsSubstring("\xEF\xBB\xBF")) {
            f.replaceAllOccurances("\xEF\xBB\xBF", "");
            bomDropped = true;
            if (v)
                log.LogInfo("Detected utf-8 BOM in header field.");
        }
        if (!bomDropped) {
            int from = cp != 0 ? cp : Psdk::getAnsiCodePage();
            if (v) {
                log.LogDataLong("detectedCodePage", cp);
                log.LogInfo(lastField ? "Converting header field to utf-8 (2)" : "Converting header field to utf-8 (1)");
            }
            EncodingConvert ec;
            ec.setReplaceInvalid(true);
            DataBuffer out;
            ec.EncConvert(from, 65001, reinterpret_cast<const unsigned char*>(f.getString()), f.getSize(), out, log);
            f.clear();
            f.append(out);
        }
    } else if (has8bit(f)) {
        // A UTF-8 field shows the bytes that are not UTF-8 as U+FFFD.
        StringBuffer shown;
        Utf::appendUtf8Replacing(reinterpret_cast<const unsigned char*>(f.getString()), f.getSize(), shown);
        f.clear();
        f.append(shown);
    }
    if (v)
        log.LogDataSb(lastField ? "unfoldedHeaderField2" : "unfoldedHeaderField1", f);
    MimeField* field = MimeField::createNewObject();
    if (!field) {
        log.LogError(lastField ? "Out-of-memory for MimeField" : "Out of memory allocating MimeField.");
        return;
    }
    if (!field->setMfContentsSb(f, m_mimeControl, log)) {
        delete field;
        return;
    }
    // A repeated Content-Type replaces the first one (the last field of the
    // header excepted); the index kept here saves a search per field.
    if (!lastField && field->nameEquals("content-type")) {
        MimeField* first = contentTypeIndex >= 0 ? getMimeField(contentTypeIndex) : nullptr;
        if (first) {
            first->copyContentsFrom(*field);
            delete field;
            return;
        }
        contentTypeIndex = m_fields.getSize();
    }
    appendMimeField(field);
}

void MimeHeader::loadMimeHeaderText(const char* text, const char* endMarker, int knownCodePage,
                                    StringBuffer& charsetClue, LogBase& log)
{
    m_fields.removeAllObjects();
    m_detectedCodePage = 0;
    if (!text)
        return;
    bool v = mimeVerbose(log);
    if (v) {
        log.LogDataLong("alreadyKnownCodePage", knownCodePage);
        log.LogDataSb("charsetClue", charsetClue);
    }
    const char* marker = endMarker ? endMarker : "\r\n\r\n";
    StringBuffer h;
    StringBuffer normalised;
    const char* searchText = text;
    const char* m = std::strstr(text, marker);
    if (m) {
        h.appendN(text, (unsigned)(m - text));
        if (!h.containsSubstring("\r\n") && h.getSize() > 0) {
            if (v)
                log.LogInfo("No CRLF's found in header.  Converting line endings to CRLF.");
            normaliseLineEnds(h);
        }
    } else {
        const char* lfcrlf = std::strstr(text, "\n\r\n");
        const char* crlfcr = std::strstr(text, "\r\n\r");
        const char* lflf = std::strstr(text, "\n\n");
        const char* end = nullptr;
        if (lfcrlf) {
            log.LogInfo("Found LFCRLF to terminate MIME header, but not CRLFCRLF.");
            end = lfcrlf;
        } else if (crlfcr) {
            log.LogInfo("Found CRLFCR to terminate MIME header, but not CRLFCRLF.");
            end = crlfcr;
        }
        if (end && lflf && lflf < end)
            end = lflf;
        if (!end && lflf) {
            log.LogInfo("Found LFLF to terminate MIME header, but not CRLFCRLF.");
            end = lflf;
        }
        if (end) {
            h.appendN(text, (unsigned)(end - text));
            normaliseLineEnds(h);
        } else {
            if (v)
                log.LogInfo("No end-of-header double CRLF found.");
            normalised.setString(text);
            normaliseLineEnds(normalised);
            const char* m2 = std::strstr(normalised.getString(), marker);
            if (m2)
                h.appendN(normalised.getString(), (unsigned)(m2 - normalised.getString()));
            else
                h.setString(normalised);
            searchText = normalised.getString();
        }
    }

    bool octets = m_mimeControl.m_keepOctets;
    int cp = octets ? 0 : detectCodePage(searchText, h, knownCodePage, charsetClue, log);
    m_detectedCodePage = cp;
    if (v)
        log.LogDataLong("FinalCodePageDecision", cp);

    // Lines end at CR LF, CR or LF; a line that begins with a blank or TAB
    // continues the field before it (the blanks before an encoded word are
    // folding, unless the header keeps octets and so has no such words).
    const char* hs = h.getString();
    unsigned hn = h.getSize();
    StringBuffer f;
    int contentTypeIndex = -1;
    int numFields = 0;
    bool capped = false;
    unsigned pos = 0;
    while (pos <= hn && !capped) {
        unsigned e = pos;
        while (e < hn && hs[e] != '\r' && hs[e] != '\n')
            ++e;
        const char* line = hs + pos;
        unsigned len = e - pos;
        if (e < hn && hs[e] == '\r' && e + 1 < hn && hs[e + 1] == '\n')
            ++e;
        pos = e + 1;
        if (len >= 5 && std::memcmp(line, "From ", 5) == 0)
            continue;
        if (len > 0 && (line[0] == ' ' || line[0] == '\t')) {
            unsigned k = 0;
            while (k < len && (line[k] == ' ' || line[k] == '\t'))
                ++k;
            if (!octets && k + 1 < len && line[k] == '=' && line[k + 1] == '?')
                f.appendN(line + k, len - k);
            else
                f.appendN(line, len);
            continue;
        }
        if (f.getSize() != 0) {
            if (numFields >= kMaxFields) {
                capped = true;
                break;
            }
            addParsedField(f, cp, false, contentTypeIndex, log);
            ++numFields;
        }
        f.clear();
        f.appendN(line, len);
    }
    if (!capped && f.getSize() != 0 && numFields < kMaxFields)
        addParsedField(f, cp, true, contentTypeIndex, log);
    else if (capped || f.getSize() != 0) {
        log.LogError("The header has too many fields; the rest are not kept.");
        log.LogDataLong("maxFields", kMaxFields);
    }
}

void MimeHeader::effectiveCharset(const _vnCharset& given, _vnCharset& out, bool utf7Rule) const
{
    if (given.getCodePage() != 0)
        out.copy(given);
    else if (m_detectedCodePage != 0)
        out.setByCodePage(m_detectedCodePage);
    else
        out.copy(given);
    if (utf7Rule && out.getCodePage() == 65000)
        out.setByCodePage(65001);
}

void MimeHeader::getMimeHeader(StringBuffer& out, const char* excludePrefix, const _vnCharset& charset,
                               bool contentFieldsOnly, LogBase& log) const
{
    LogContextExitor ctx(log, "getMimeHeader", mimeVerbose(log));
    _vnCharset cs;
    effectiveCharset(charset, cs, true);
    StringBuffer line;
    for (int i = 0; i < m_fields.getSize(); ++i) {
        MimeField* f = getMimeField(i);
        if (!f)
            continue;
        if (excludePrefix && *excludePrefix && f->m_name.beginsWithIgnoreCase(excludePrefix))
            continue;
        if (contentFieldsOnly && !f->nameEquals("Content-Type") && !f->nameEquals("Content-Transfer-Encoding") &&
            !f->nameEquals("Content-Disposition"))
            continue;
        f->emitMfEncoded(line, cs, m_mimeControl, log);
        if (!isOneFieldLine(line)) {
            // Nothing that would end the field early or start another one
            // reaches the text: the setters refuse such values, and a value
            // changed afterwards (a mail-merge replacement) is held back here.
            log.LogError("Header field not written: its value would break the header.");
            log.LogDataSb("fieldName", f->m_name);
            continue;
        }
        out.append(line);
        out.append("\r\n");
    }
    while (out.getSize() > 0 && out.lastChar() == '\n')
        out.shorten(out.getSize() >= 2 ? 2 : 1);
}

void MimeHeader::getMimeHeaderHttp2(StringBuffer& out, const _vnCharset& charset, bool skipContentType,
                                    bool skipContentLength, bool skipExpect, LogBase& log) const
{
    LogContextExitor ctx(log, "getMimeHeaderHttp", log.m_verbose);
    _vnCharset cs;
    effectiveCharset(charset, cs, true);
    StringBuffer line;
    for (int i = 0; i < m_fields.getSize(); ++i) {
        MimeField* f = getMimeField(i);
        if (!f)
            continue;
        if ((skipContentType && f->nameEquals("Content-Type")) ||
            (skipContentLength && f->nameEquals("Content-Length")) || (skipExpect && f->nameEquals("Expect")))
            continue;
        f->emitMfEncoded(line, cs, m_mimeControl, log);
        if (log.m_verbose)
            log.LogDataSb("headerField", line);
        out.append(line);
        out.append("\r\n");
    }
}

bool MimeHeader::mimeHeaderToXml(ClsXml& xml, _vnCharset& charset, LogBase& log)
{
    LogContextExitor ctx(log, "mimeHeaderToXml");
    _vnCharset cs;
    effectiveCharset(charset, cs, false);
    ClsXml* header = xml.newChild("header", "");
    if (!header)
        return false;
    for (int i = 0; i < m_fields.getSize(); ++i) {
        MimeField* f = getMimeField(i);
        if (f)
            f->mimeFieldToXml(*header, cs, m_mimeControl, log);
    }
    header->deleteSelf();
    return true;
}

unsigned MimeHeader::getMimeHeaderSize() const
{
    unsigned n = 0;
    for (int i = 0; i < m_fields.getSize(); ++i) {
        MimeField* f = getMimeField(i);
        if (f)
            n += f->getMimeFieldSize();
    }
    return n;
}

void MimeHeader::logMimeHeader(LogBase& log) const
{
    LogContextExitor ctx(log, "mimeHeader");
    for (int i = 0; i < m_fields.getSize(); ++i) {
        MimeField* f = getMimeField(i);
        if (f)
            log.LogDataSb(f->m_name.getString(), f->m_value);
    }
}
