// Body storage of a MIME entity: bodies come in transfer-encoded and in
// their declared charset and are kept decoded, text in UTF-8; they go out
// converted back and transfer-encoded again.
#include <cstring>

#include "core/XString.h"
#include "encoding/ContentCoding.h"
#include "encoding/EncodingConvert.h"
#include "encoding/UrlEncode.h"
#include "encoding/Uu.h"
#include "frame/LogBase.h"
#include "io/OutputDataBuffer.h"
#include "mime/MimeMessage2.h"

namespace {

// One flag per thread, not per message. setMimeBodyQP raises it but does not lower it, so a caller
// that wants the answer for a single body must call setWasReally1252(false) on the same thread
// before storing that body.
thread_local bool t_wasReally1252 = false;

bool mimeVerbose(const LogBase& log)
{
    return log.m_verboseMime != 0;
}

bool isIso2022Jp(int cp)
{
    // The three Windows code pages for ISO-2022-JP; they share the escape sequences that
    // closeJisRunsAtLineEnds tracks.
    return cp == 50220 || cp == 50221 || cp == 50222;
}

// ISO-2022-JP mail text (RFC 1468) ends every line in ASCII, so each line
// is read from ASCII whatever the line before it left switched on: a CR or
// LF inside a two-byte or katakana run closes the run with ESC ( B first.
// No CR or LF is a byte of such a run, so text that keeps the rule reads as
// before, and a line whose sender left out its ESC ( B no longer turns the
// lines after it into pairs of two-byte garbage.
void closeJisRunsAtLineEnds(DataBuffer& body, LogBase& log)
{
    const unsigned char* p = body.getData2();
    const unsigned n = body.getSize();
    DataBuffer out;
    bool multi = false, changed = false;
    // Zero until an escape is copied. It is compared only while multi is true, which takes an
    // earlier escape, so the zero is not mistaken for a position.
    unsigned escapeEnd = 0;  // where the last escape sequence ended in out
    for (unsigned i = 0; i < n; ++i) {
        unsigned char b = p[i];
        // Needs all three bytes of the escape; one cut off at the end of the body is copied as
        // ordinary bytes. An escape with another final byte is copied too but leaves multi as it
        // was.
        if (b == 0x1B && i + 2 < n && (p[i + 1] == '$' || p[i + 1] == '(')) {
            unsigned char f = p[i + 2];
            if (p[i + 1] == '$' && (f == '@' || f == 'B'))
                multi = true;
            else if (p[i + 1] == '(' && (f == 'B' || f == 'J'))
                multi = false;
            else if (p[i + 1] == '(' && f == 'I')
                multi = true;
            out.append(p + i, 3);
            escapeEnd = out.getSize();
            i += 2;
            continue;
        }
        // Example: ESC $ B 24 22 CR LF becomes ESC $ B 24 22 ESC ( B CR LF. The CR closes the run
        // and clears multi, so the LF after it adds no second escape.
        if (multi && (b == '\r' || b == '\n')) {
            // A switch followed by nothing becomes the switch back.
            if (escapeEnd == out.getSize())
                out.shorten(3);
            out.append("\x1B(B", 3);
            escapeEnd = out.getSize();
            multi = false;
            changed = true;
        }
        out.appendChar(b);
    }
    if (!changed)
        return;
    log.LogInfo("An ISO-2022-JP line that ends in a two-byte run is read as ending it.");
    // The body may be replaced only here, after the loop, because p points into its storage.
    body.clear();
    body.takeData(out);
}

// Replaces body with its bytes converted from fromCp to toCp. Text read into
// UTF-8 shows bytes invalid in its charset as U+FFFD.
void convertInPlace(DataBuffer& body, int fromCp, int toCp, LogBase& log)
{
    // Equal code pages return at once, so a body already declared as UTF-8 is neither checked nor
    // given U+FFFD for bad bytes here.
    if (body.getSize() == 0 || fromCp == toCp)
        return;
    // Only reading needs the repair, and it must run before the converter sees the bytes, since
    // the converter would carry an open run into the next line.
    if (toCp == 65001 && isIso2022Jp(fromCp))
        closeJisRunsAtLineEnds(body, log);
    EncodingConvert ec;
    // Replacement is limited to UTF-8 output, because U+FFFD has no counterpart in most other
    // charsets.
    ec.setReplaceInvalid(toCp == 65001);
    DataBuffer out;
    ec.EncConvert(fromCp, toCp, body.getData2(), body.getSize(), out, log);
    body.clear();
    body.takeData(out);
    if (ec.numReplaced()) {
        log.LogInfo("Bytes invalid in the body's charset are shown as U+FFFD.");
        log.LogDataLong("numReplaced", (long)ec.numReplaced());
    }
}

// A 0xC2 or 0xC3 lead byte followed by a continuation byte somewhere in
// bytes [0, size-2].
bool hasUtf8LatinPair(const DataBuffer& b)
{
    const unsigned char* p = b.getData2();
    unsigned n = b.getSize();
    // Writing the bound as i + 1 < n keeps sizes 0 and 1 out of the loop; n - 1 would wrap for an
    // empty body. Example: C3 A9, the UTF-8 form of é, matches, while a lone E9 does not.
    for (unsigned i = 0; i + 1 < n; ++i)
        if ((p[i] == 0xC2 || p[i] == 0xC3) && p[i + 1] >= 0x80)
            return true;
    return false;
}

}  // namespace

bool MimeMessage2::getWasReally1252()
{
    return t_wasReally1252;
}

void MimeMessage2::setWasReally1252(bool b)
{
    t_wasReally1252 = b;
}

// ---- storing ----

void MimeMessage2::setMimeBodyByEncoding(const char* encoding, const void* data, unsigned n, const _vnCharset& cs,
                                         bool isText, bool bodyIsUtf8, LogBase& log)
{
    if (!isValidMime())
        return;
    LogContextExitor ctx(log, "setMimeBodyByEncoding", mimeVerbose(log));
    m_modified = true;
    // A null encoding becomes an empty string and so ends in the last branch, stored like 8bit
    // data.
    StringBuffer enc(encoding ? encoding : "");
    if (enc.equalsIgnoreCase("base64")) {
        setMimeBodyBase64(data, n, cs, log);
    } else if (enc.equalsIgnoreCase("quoted-printable")) {
        setMimeBodyQP(data, n, cs, log);
    } else if (enc.equalsIgnoreCase("uuencode")) {
        // The text may lack its "begin" line; the result is written base64.
        StringBuffer text;
        text.appendN(static_cast<const char*>(data), n);
        Uu uu;
        DataBuffer decoded;
        uu.uu_decode2(text.getString(), false, decoded);
        setMimeBody8Bit_2(decoded.getData2(), decoded.getSize(), cs, 0, isText, log);
        // The stored bytes are already decoded, so the declared encoding has to change with them;
        // encodeForMime has no uuencode branch and would send the body out raw.
        setContentEncoding("base64", log);
    } else {
        _vnCharset utf8;
        utf8.setByCodePage(65001);
        // Passing code page 65001 makes setMimeBody8Bit_2 keep the bytes as they are, whatever
        // charset cs declares.
        setMimeBody8Bit_2(data, n, bodyIsUtf8 ? utf8 : cs, 0, isText, log);
        if (encoding && enc.equalsIgnoreCase("binary") && m_contentType.equalsIgnoreCase("message/rfc822"))
            setContentEncoding("8bit", log);
    }
}

void MimeMessage2::setMimeBodyBase64(const void* text, unsigned n, const _vnCharset& cs, LogBase& log)
{
    if (!isValidMime())
        return;
    LogContextExitor ctx(log, "setMimeBodyBase64", mimeVerbose(log));
    m_modified = true;
    // The old body goes before the input is read, so text must not point into m_body.
    m_body.clear();
    ContentCoding::decodeBase64ToDb(static_cast<const char*>(text), n, m_body);
    // There is no text flag here: a nonzero code page other than 65001 leads to conversion, apart
    // from the utf-16 case below. For binary data the caller has to pass a charset whose code page
    // is 0.
    int cp = cs.getCodePage();
    if (cp == 0 || cp == 65001)
        return;
    // Text declared utf-16 that is plain ASCII after all is kept as it is.
    if (cp == 1200 && m_body.is7bit(8192) && !m_body.containsChar(0))
        return;
    // Example for 1200: "Hi" as 48 00 69 00 contains zero bytes and is converted here, while 48 69
    // has already been kept above.
    convertInPlace(m_body, cp, 65001, log);
}

void MimeMessage2::setMimeBodyQP(const void* text, unsigned n, const _vnCharset& cs, LogBase& log)
{
    if (!isValidMime())
        return;
    LogContextExitor ctx(log, "setMimeBodyQP", mimeVerbose(log));
    m_modified = true;
    m_body.clear();
    ContentCoding cc;
    cc.decodeQuotedPrintable(static_cast<const char*>(text), n, m_body);

    int cp = cs.getCodePage();
    // A UTF-8 byte order mark outranks the declared charset. It is not removed, so the stored text
    // still begins with it.
    if (m_body.getSize() >= 3 && m_body.beginsWith("\xEF\xBB\xBF", 3))
        cp = 65001;
    if (cp == 65001 || cp == 0)
        return;
    // These code pages are taken at their word, because the byte tests below would misread them.
    // In Shift_JIS (932), for instance, 82 is an ordinary lead byte and C2 C3 is two half-width
    // katakana.
    static const int kDirect[] = {932, 936, 949, 950, 1200, 1201, 28595, 51932, 51949, 52936};
    for (int d : kDirect) {
        if (cp == d) {
            convertInPlace(m_body, cp, 65001, log);
            return;
        }
    }
    if (m_body.getSize() >= 2) {
        // A Latin pair alone is weak evidence, as two Latin-1 letters can form one. The declared
        // charset gives way to UTF-8 only if the text also names utf-8, as an HTML meta tag does.
        bool mentionsUtf8 = m_body.containsSubstring("utf-8", 8000);
        bool c1 = false;
        const unsigned char* p = m_body.getData2();
        unsigned size = m_body.getSize();
        for (unsigned i = 0; i + 1 < size; ++i) {
            // Tested before the C1 range, so the 93 in C2 93 is not counted as a C1 byte. The
            // first pair ends the scan even when utf-8 is not mentioned.
            if ((p[i] == 0xC2 || p[i] == 0xC3) && p[i + 1] >= 0x80) {
                if (mentionsUtf8)
                    cp = 65001;
                break;
            }
            // In windows-1252 this range holds mostly punctuation: 92 in 49 74 92 73 is the
            // apostrophe of "It’s".
            if (p[i] >= 0x82 && p[i] <= 0x9F)
                c1 = true;
        }
        // C1 bytes do not occur in ISO-8859-1 text: it is really windows-1252.
        if (c1 && cp == 28591) {
            cp = 1252;
            // Lets the caller learn that the declared ISO-8859-1 was not what the body was decoded
            // with. If UTF-8 was chosen above, cp is no longer 28591 and the flag stays as it was.
            t_wasReally1252 = true;
        }
    }
    if (cp != 65001)
        convertInPlace(m_body, cp, 65001, log);
}

void MimeMessage2::setMimeBody8Bit_2(const void* data, unsigned n, const _vnCharset& cs, int, bool convertToUtf8,
                                     LogBase& log)
{
    if (!isValidMime())
        return;
    m_modified = true;
    m_body.clear();
    if (data && n)
        m_body.append(data, n);
    // Without conversion the bytes stay exactly as given, which is what binary parts need.
    if (!convertToUtf8)
        return;

    int cp = cs.getCodePage();
    if (cp == 65001)
        return;
    // candidate is the code page to fall back on; decide asks for the bytes to be tested for UTF-8
    // before it is used.
    int candidate = 0;
    bool decide = false;
    if (cp == 20127) {
        candidate = 20127;
        decide = true;
    } else if (cp == 0) {
        if (m_body.is7bit(8192))
            return;
        // With no declared charset, C3 A9 settles on UTF-8 at once. A body without such a pair,
        // say one with a lone E9, gets ISO-8859-1 as candidate and goes on to the isReallyUtf8
        // test.
        if (hasUtf8LatinPair(m_body)) {
            cp = 65001;
        } else {
            candidate = 28591;
            decide = true;
        }
    }
    // The ISO-8859 and Windows single-byte families are often declared on text that is really
    // UTF-8, so they are tested as well. Other code pages, such as 932, are converted as declared.
    if (!decide && ((cp >= 28591 && cp <= 28605) || (cp >= 1250 && cp <= 1258))) {
        candidate = cp;
        decide = true;
    }
    if (decide) {
        if (m_body.is7bit(8192))
            cp = candidate;
        else
            cp = m_body.isReallyUtf8(candidate) ? 65001 : candidate;
    }
    if (cp == 0 || cp == 65001)
        return;
    convertInPlace(m_body, cp, 65001, log);
}

void MimeMessage2::setMimeBodyByEncoding_Careful(const char* encoding, const StringBuffer& text,
                                                 const _vnCharset& cs, LogBase& log)
{
    if (!isValidMime())
        return;
    m_modified = true;
    // Unlike setMimeBodyByEncoding, this knows only base64 and quoted-printable. Any other name,
    // uuencode included, stores the text undecoded and trusts cs without testing for UTF-8.
    StringBuffer enc(encoding ? encoding : "");
    if (enc.equalsIgnoreCase("base64"))
        setMimeBodyBase64(text.getString(), text.getSize(), cs, log);
    else if (enc.equalsIgnoreCase("quoted-printable"))
        setMimeBodyQP(text.getString(), text.getSize(), cs, log);
    else
        setMimeBodyString_Unencoded(text, cs, log);
}

void MimeMessage2::setMimeBodyString_Unencoded(const StringBuffer& text, const _vnCharset& cs, LogBase& log)
{
    if (!isValidMime())
        return;
    m_modified = true;
    m_body.clear();
    m_body.append(text);
    int cp = cs.getCodePage();
    if (cp != 0 && cp != 65001)
        convertInPlace(m_body, cp, 65001, log);
}

void MimeMessage2::setMimeBodyString(XString& s, LogBase&)
{
    if (!isValidMime())
        return;
    m_modified = true;
    m_body.clear();
    // The XString supplies UTF-8, the stored form, so no charset is needed.
    m_body.append(s.getUtf8Sb());
}

void MimeMessage2::setMimeBodyString_UnencodedX(XString& s, LogBase& log)
{
    setMimeBodyString(s, log);
}

// Nothing is converted. encodeForMime later reads the body of a text type as UTF-8, so text stored
// this way must already be UTF-8.
void MimeMessage2::setMimeBodyBinary2(const unsigned char* data, unsigned n, LogBase&)
{
    if (!isValidMime())
        return;
    m_modified = true;
    m_body.clear();
    if (data && n)
        m_body.append(data, n);
}

bool MimeMessage2::setBodyFromPlainText(XString& text, LogBase& log)
{
    if (!isValidMime())
        return false;
    LogContextExitor ctx(log, "setBodyFromPlainText");
    setMimeBodyString_UnencodedX(text, log);
    StringBuffer existing(m_charset.getName());
    bool sevenBit = text.getUtf8Sb().is7bit(0);
    // A charset already set is kept. The body is still stored as UTF-8 and is converted to that
    // charset when encodeForMime writes it.
    if (existing.getSize() != 0) {
        log.LogDataSb("existingCharset", existing);
        StringBuffer v("text/plain; charset=\"");
        v.append(existing);
        v.append("\"");
        // The header field and the members m_charset and m_contentType describe the same thing,
        // and the encoders read the members, so both sides must change together.
        m_header.replaceMimeFieldUtf8("Content-Type", v.getString(), log);
        m_charset.setByName(existing.getString());
        m_contentType.setString("text/plain");
        m_modified = true;
    } else if (sevenBit) {
        // Pure ASCII needs no charset parameter, since US-ASCII is the default for text/plain.
        m_header.replaceMimeFieldUtf8("Content-Type", "text/plain", log);
        m_contentType.setString("text/plain");
        m_modified = true;
    } else {
        setCharset("utf-8", log);
        setContentType("text/plain", log);
    }
    // An encoding already chosen stays. Otherwise "cafe" gets 7bit and "café" gets 8bit.
    if (m_encoding.getSize() == 0)
        setContentEncoding(sevenBit ? "7bit" : "8bit", log);
    return true;
}

void MimeMessage2::urlEncodeBody(const char* charset, LogBase& log)
{
    if (!isValidMime())
        return;
    m_modified = true;
    _vnCharset cs;
    cs.setByName(charset);
    int cp = cs.getCodePage();
    // Conversion must come before escaping so that the escapes stand for bytes of the requested
    // charset: in windows-1252 é is the one byte E9, in UTF-8 the two bytes C3 A9.
    if (cp != 0 && cp != 65001)
        convertInPlace(m_body, 65001, cp, log);
    StringBuffer enc;
    // The result needs its own buffer because m_body is the input and is cleared only afterwards.
    UrlEncode::urlEncode3(m_body.getData2(), m_body.getSize(), enc);
    m_body.clear();
    m_body.append(enc);
}

// ---- reading encoded ----

// The body as MIME text carries it: text converted from the stored UTF-8
// to the declared charset (US-ASCII as ISO-8859-1, so 8-bit characters
// survive), then transfer-encoded into db or sb (whichever is given).
static void encodeForMime(const DataBuffer& body, const StringBuffer& type, const StringBuffer& encoding,
                          const _vnCharset& charset, DataBuffer* db, StringBuffer* sb, LogBase& log)
{
    bool v = mimeVerbose(log);
    // Exactly one of db and sb may be null; if both were given, db would be used.
    bool toDb = db != nullptr;
    int cp = charset.getCodePage();
    if (v) {
        log.LogDataLong("charsetCodePage", cp);
        log.LogDataSb("contentType", type);
    }
    const DataBuffer* src = &body;
    DataBuffer converted;
    // Only text and XML are converted; running an image through a charset conversion would destroy
    // it. The result goes to a separate buffer, so the stored body stays UTF-8.
    if (cp != 0 && cp != 65001 && (type.beginsWith("text/") || type.containsSubstringNoCase("application/xml"))) {
        if (v)
            log.LogInfo(toDb ? "Converting text from stored utf-8 to target code page."
                             : "Converting MIME body from utf-8..");
        EncodingConvert ec;
        ec.EncConvert(65001, cp == 20127 ? 28591 : cp, body.getData2(), body.getSize(), converted, log);
        src = &converted;
    }
    ContentCoding cc;
    // Large bodies are encoded straight into the buffer, without a copy.
    OutputDataBuffer sink(db);
    if (encoding.equalsIgnoreCase("base64")) {
        if (v && toDb)
            log.LogInfo("Appending base64 encoded body..");
        if (toDb) {
            // Reserves room for what db already holds plus the encoded form, line breaks included,
            // so that a large body does not make the buffer grow repeatedly. At 76 characters a
            // line, each full line carries 57 bytes.
            db->ensureBuffer(db->getSize() + ContentCoding::computeBase64Size(src->getSize(), 76));
            cc.encodeBase64ToOutput(src->getData2(), src->getSize(), sink, nullptr, log);
        } else {
            cc.encodeBase64(src->getData2(), src->getSize(), *sb);
        }
    } else if (encoding.equalsIgnoreCase("quoted-printable")) {
        if (v && toDb)
            log.LogInfo("Appending quoted-printable encoded body..");
        if (toDb)
            cc.encodeQpToOutput(src->getData2(), src->getSize(), sink, nullptr, log);
        else
            cc.encodeQuotedPrintable(src->getData2(), src->getSize(), *sb);
    } else {
        // Reached for 7bit, 8bit and binary, and also for an empty or unknown encoding: the bytes
        // are appended as they are.
        if (v)
            log.LogInfo(toDb ? "Appending body with no encoding.."
                             : "Appending from 8bit, 7bit, or binary encoding...");
        if (toDb)
            db->append(*src);
        else
            sb->append(*src);
    }
}

void MimeMessage2::getMimeBodyEncodedDb(DataBuffer& out, LogBase& log) const
{
    if (!isValidMime())
        return;
    LogContextExitor ctx(log, "getMimeBodyEncodedDb", mimeVerbose(log));
    encodeForMime(m_body, m_contentType, m_encoding, m_charset, &out, nullptr, log);
}

void MimeMessage2::getMimeBodyEncoded2(StringBuffer& out, LogBase& log) const
{
    if (!isValidMime())
        return;
    LogContextExitor ctx(log, "getMimeBodyEncoded2", mimeVerbose(log));
    encodeForMime(m_body, m_contentType, m_encoding, m_charset, nullptr, &out, log);
}

void MimeMessage2::getMimeBodyEncoded2aUtf8(StringBuffer& out) const
{
    if (!isValidMime())
        return;
    // Unlike getMimeBodyEncoded2, this ignores m_charset and leaves the text in UTF-8. A body with
    // a zero byte comes out as base64 even when m_encoding names no such encoding, since raw zero
    // bytes do not suit a string.
    ContentCoding cc;
    if (m_encoding.equalsIgnoreCase("base64"))
        cc.encodeBase64(m_body.getData2(), m_body.getSize(), out);
    else if (m_encoding.equalsIgnoreCase("quoted-printable"))
        cc.encodeQuotedPrintable(m_body.getData2(), m_body.getSize(), out);
    else if (m_body.containsChar(0))
        cc.encodeBase64(m_body.getData2(), m_body.getSize(), out);
    else
        out.append(m_body);
}

// The body converted from UTF-8 to codePage (unless that is 0 or 65001),
// quoted-printable or base64 encoded.
static void encodeInCodePage(const DataBuffer& body, int codePage, bool qp, StringBuffer& out, LogBase& log)
{
    // Works on a copy because convertInPlace overwrites its buffer, and asking for an encoded form
    // must not change the stored body.
    DataBuffer b;
    b.append(body);
    if (codePage != 0 && codePage != 65001)
        convertInPlace(b, 65001, codePage, log);
    ContentCoding cc;
    if (qp)
        cc.encodeQuotedPrintable(b.getData2(), b.getSize(), out);
    else
        cc.encodeBase64(b.getData2(), b.getSize(), out);
}

void MimeMessage2::getMimeBodyQP(StringBuffer& out, int codePage, LogBase& log)
{
    // The code page is the caller's choice; m_charset and m_encoding play no part. On an invalid
    // object out is left untouched.
    if (isValidMime())
        encodeInCodePage(m_body, codePage, true, out, log);
}

void MimeMessage2::getMimeBodyBase64(StringBuffer& out, int codePage, LogBase& log)
{
    if (isValidMime())
        encodeInCodePage(m_body, codePage, false, out, log);
}

void MimeMessage2::getMimeBody8Bit(DataBuffer& out, int codePage, LogBase& log)
{
    if (!isValidMime())
        return;
    bool v = mimeVerbose(log);
    LogContextExitor ctx(log, "getMimeBody8Bit", v);
    if (v)
        log.LogDataLong("codePage", codePage);
    if (codePage == 0 || codePage == 65001) {
        out.append(m_body);
        return;
    }
    EncodingConvert ec;
    // The content type is not consulted, so for a binary body the caller must pass 0 or 65001 to
    // get the bytes unchanged.
    ec.EncConvert(65001, codePage, m_body.getData2(), m_body.getSize(), out, log);
}
