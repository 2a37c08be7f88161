// The MIME entity: its part list, header fields and kind tests, the
// Content-* fields derived and rebuilt, body storage in its transfer
// encodings and charsets, and the parser with its tolerances.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RecordingLog.h"
#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "encoding/ContentCoding.h"
#include "encoding/vnCharset.h"
#include "frame/LogBase.h"
#include "mime/MimeMessage2.h"

namespace {

std::string field(const MimeMessage2& m, const char* name)
{
    StringBuffer out;
    LogNull log;
    if (!m.getHeaderFieldUtf8(name, out, log))
        return "<none>";
    return out.getString();
}

// The string is built from pointer and size, so a body holding NUL bytes is compared in full. What
// comes back is the stored form: in the tests below, text that was converted on loading reads as
// UTF-8 here, whatever charset it arrived in.
std::string body(const MimeMessage2& m)
{
    const DataBuffer& b = m.getMimeBodyDb();
    return std::string(reinterpret_cast<const char*>(b.getData2()), b.getSize());
}

// Serialises the entity, header and parts included, into one string. Two trees are compared
// through this text, since it covers fields, boundaries, encodings and bodies at once.
std::string written(const MimeMessage2& m)
{
    DataBuffer out;
    LogNull log;
    m.getMimeTextDb(out, log);
    return std::string(reinterpret_cast<const char*>(out.getData2()), out.getSize());
}

// Goes through the text entry point, which may rewrite line endings. It returns void because
// ASSERT_TRUE needs that, and a failed assertion leaves this helper without ending the calling
// test.
void loadText(MimeMessage2& m, const std::string& text, LogBase& log)
{
    StringBuffer sb;
    sb.appendN(text.data(), (unsigned)text.size());
    ASSERT_TRUE(m.loadMimeComplete(sb, log, false));
}

// Goes through the byte entry point, which takes the length from the string, so embedded NULs
// reach the parser. Mixed line endings are treated differently here than in loadText;
// LineEndingsAndHeaderEnds shows both.
void loadBytes(MimeMessage2& m, const std::string& text, LogBase& log)
{
    DataBuffer db;
    db.append(text.data(), (unsigned)text.size());
    ASSERT_TRUE(m.loadMimeCompleteDb(db, log));
}

// Takes a pointer to a const getter that fills a StringBuffer, so one helper serves content type,
// name, boundary, disposition and the like. Getters that return a C string, such as getCharset,
// are compared directly instead.
std::string cached(const MimeMessage2& m, void (MimeMessage2::*get)(StringBuffer&) const)
{
    StringBuffer out;
    (m.*get)(out);
    return out.getString();
}

// ---- the entity ----

TEST(MimeEntity, FreshEntityAndPartList)
{
    LogNull log;
    MimeMessage2 m;
    EXPECT_EQ(m.getNumParts(), 0);
    EXPECT_EQ(cached(m, &MimeMessage2::getContentType), "");
    EXPECT_EQ(m.getCharsetCodePage(), 0);
    EXPECT_FALSE(m.isMultipart());

    MimeMessage2* a = MimeMessage2::createNewObject();
    MimeMessage2* b = MimeMessage2::createNewObject();
    // One part is appended and the other put in front, so b, added last, sits at index 0 and a
    // moves to index 1. An index past the end gives null.
    m.addPart(a);
    m.addPartInFront(b);
    EXPECT_EQ(m.getPart(0), b);
    EXPECT_EQ(m.getPart(1), a);
    EXPECT_EQ(m.getPart(2), nullptr);

    // The flag is cleared first so that the next check proves something: extractPart sets it even
    // when the index is out of range and nothing is taken out.
    m.m_modified = false;
    EXPECT_EQ(m.extractPart(7), nullptr);
    EXPECT_TRUE(m.m_modified);

    MimeMessage2* c = MimeMessage2::createNewObject();
    // An index of -1 replaces nothing, so the count stays at 2 and c still belongs to the test.
    // That is why the same pointer can be put in at index 0 further down.
    m.replacePart(-1, c, log);
    EXPECT_EQ(m.getNumParts(), 2);
    // An extracted part passes to the caller, who deletes it. Once b is gone, a moves down to
    // index 0 and is the one that c replaces next.
    MimeMessage2* out = m.extractPart(0);
    EXPECT_EQ(out, b);
    delete out;
    m.replacePart(0, c, log);  // a stays with the caller
    EXPECT_EQ(m.getPart(0), c);
    delete a;

    // The search covers the entity itself as well as its parts, and an id that matches neither
    // gives null.
    EXPECT_EQ(m.findByVornObjectId((long long)m.getId()), &m);
    EXPECT_EQ(m.findByVornObjectId((long long)c->getId()), c);
    EXPECT_EQ(m.findByVornObjectId(-5), nullptr);
    m.removePart(0, log);
    EXPECT_EQ(m.getNumParts(), 0);
}

TEST(MimeEntity, HeaderFieldsDecodeAndDerive)
{
    LogNull log;
    MimeMessage2 m;
    // A program's text is kept as given, a look-alike of an encoded word
    // included; address lists hold header syntax, their words decoded when
    // read.
    m.addReplaceHeaderFieldUtf8("Subject", "=?utf-8?B?w6lsw6h2ZQ==?=", log);
    EXPECT_EQ(field(m, "subject"), "=?utf-8?B?w6lsw6h2ZQ==?=");
    m.addReplaceHeaderFieldUtf8("X-Q", "what? no word", log);
    EXPECT_EQ(field(m, "X-Q"), "what? no word");
    // In Latin-1, =E9 is é and =F4 is ô, so they come back as the UTF-8 pairs C3 A9 and C3 B4. The
    // address in angle brackets is left as it is. The Subject above holds the same kind of syntax
    // but is returned undecoded.
    m.addReplaceHeaderFieldUtf8("From", "=?iso-8859-1?Q?J=E9r=F4me?= <j@example.com>", log);
    EXPECT_EQ(field(m, "From"), "J\xC3\xA9r\xC3\xB4me <j@example.com>");

    // One assignment fills several derived values: type, code page and name. 28591 is the Windows
    // code page number of iso-8859-1.
    m.addReplaceHeaderFieldUtf8("Content-Type", "text/plain; charset=iso-8859-1; name=\"a b.txt\"", log);
    EXPECT_EQ(cached(m, &MimeMessage2::getContentType), "text/plain");
    EXPECT_EQ(m.getCharsetCodePage(), 28591);
    EXPECT_EQ(cached(m, &MimeMessage2::getName), "a b.txt");
    // A value of blanks alone removes the field, and the values derived from it must go too, or
    // the type and code page would describe a field that no longer exists.
    m.addReplaceHeaderFieldUtf8("Content-Type", "  ", log);
    EXPECT_EQ(field(m, "Content-Type"), "<none>");
    EXPECT_EQ(cached(m, &MimeMessage2::getContentType), "");
    EXPECT_EQ(m.getCharsetCodePage(), 0);

    m.addHeaderFieldUtf8("Received", "a", false, log);
    m.addHeaderFieldUtf8("Received", "b", false, log);
    // Unlike the blank Content-Type above, an empty value given through this call with the flag
    // set to true leaves a field that exists and reads as "".
    m.addHeaderFieldUtf8("X-Empty", "", true, log);
    EXPECT_EQ(field(m, "X-Empty"), "");

    ExtPtrArray addrs;
    addrs.m_ownsObjects = true;
    // Without a Bcc field the call leaves the array empty. With one, it adds an entry for each
    // address and drops the field, so a later write of the message cannot show it.
    m.getAndRemoveBccAddresses(addrs, log);
    EXPECT_EQ(addrs.getSize(), 0);
    m.addReplaceHeaderFieldUtf8("Bcc", "a@x.org, \"B\" <b@y.org>", log);
    m.getAndRemoveBccAddresses(addrs, log);
    EXPECT_EQ(addrs.getSize(), 2);
    EXPECT_EQ(field(m, "Bcc"), "<none>");
}

// One row gives the header fields and body of an entity and the answers expected from the three
// kind tests. A null xMailer means that no X-Mailer field is added.
struct KindCase {
    const char* name;
    const char* contentType;
    const char* xMailer;
    std::string body;
    bool signedData, enveloped, multipartSigned;
};

TEST(MimeEntity, KindTests)
{
    const std::string gw("\x30\x82\x32\x01", 4);
    // Rows two and three share the body and an enveloped-data smime-type, yet the GroupWise
    // X-Mailer turns the third into signed data. Row four also names GroupWise, but its body is
    // two bytes and it has no smime-type, and it stays enveloped. For multipart/signed the
    // protocol decides: the pkcs7 one counts and the pgp one does not.
    const std::vector<KindCase> cases = {
        {"opaque signed", "application/pkcs7-mime; smime-type=signed-data", nullptr, "", true, false, false},
        {"enveloped", "application/x-pkcs7-mime; smime-type=enveloped-data", nullptr, gw, false, true, false},
        {"groupwise envelope is signed", "application/pkcs7-mime; smime-type=enveloped-data", "Novell GroupWise 8",
         gw, true, false, false},
        {"short body no smime-type", "application/pkcs7-mime", "GroupWise", "ab", false, true, false},
        {"multipart/signed", "multipart/signed; protocol=\"application/pkcs7-signature\"; boundary=x", nullptr, "",
         false, false, true},
        {"pgp is not", "multipart/signed; protocol=\"application/pgp-signature\"; boundary=x", nullptr, "", false,
         false, false},
    };
    for (const auto& c : cases) {
        LogNull log;
        MimeMessage2 m;
        m.addReplaceHeaderFieldUtf8("Content-Type", c.contentType, log);
        if (c.xMailer)
            m.addReplaceHeaderFieldUtf8("X-Mailer", c.xMailer, log);
        // The body is stored before the tests are asked because the answer can depend on its bytes
        // as well as on the header. The size is passed separately, so an empty body is a valid
        // case.
        m.setMimeBodyBinary2(reinterpret_cast<const unsigned char*>(c.body.data()), (unsigned)c.body.size(), log);
        EXPECT_EQ(m.isSignedData(log), c.signedData) << c.name;
        EXPECT_EQ(m.isEnvelopedData(log), c.enveloped) << c.name;
        EXPECT_EQ(m.isMultipartSigned(log), c.multipartSigned) << c.name;
    }
    LogNull log;
    MimeMessage2 m;
    // isMultipart accepts an unknown subtype, while isMultipartMixed needs the exact one:
    // "mixed-up" begins with "mixed" and is still refused.
    m.addReplaceHeaderFieldUtf8("Content-Type", "multipart/mixed-up; boundary=q", log);
    EXPECT_TRUE(m.isMultipart());
    EXPECT_FALSE(m.isMultipartMixed());
    // The two charset getters differ for a type that is not text: the one taking no argument for
    // its answer, also reached through cached, gives "" for image/png, while getCharset2 reports
    // the parameter as written.
    m.addReplaceHeaderFieldUtf8("Content-Type", "image/png; charset=utf-8", log);
    EXPECT_EQ(cached(m, &MimeMessage2::getCharset), "");
    StringBuffer cs;
    m.getCharset2(cs);
    EXPECT_STREQ(cs.getString(), "utf-8");
}

// ---- Content-* fields ----

struct DeriveCase {
    const char* name;
    const char* header;
    const char* value;
    // An empty string here is an expectation, not a gap: the getter must return "" because the
    // header under test gives that value no source.
    const char* type, *nameParam, *filename, *disposition, *charset;
};

TEST(MimeContentFields, Derivation)
{
    // The two parameters have opposite precedence. For name the RFC 2231 pieces win: "a%20b"
    // decodes to "a b", the piece "c" follows, and "a bc" replaces plain.bin. For filename the
    // plain form wins, whichever of the two comes first. Outside quotes blanks are dropped, so a b
    // c.txt becomes abc.txt, while inside quotes both blanks and the semicolon stay.
    const std::vector<DeriveCase> cases = {
        {"capitals and blanks", "Content-Type", "Text/HTML ;  charset = \"UTF-8\"", "text/html", "", "", "",
         "utf-8"},
        {"quoted name keeps blanks and ;", "Content-Type", "application/pdf; name=\"my; file.pdf\"",
         "application/pdf", "my; file.pdf", "", "", ""},
        {"RFC 2231 name wins", "Content-Type",
         "application/octet-stream; name=\"plain.bin\"; name*0*=utf-8''a%20b; name*1*=c", "application/octet-stream",
         "a bc", "", "", ""},
        {"unquoted value loses blanks", "Content-Type", "text/plain; name=a b c.txt", "text/plain", "abc.txt", "",
         "", ""},
        {"plain filename wins (first)", "Content-Disposition",
         "attachment; filename=\"plain.txt\"; filename*0*=utf-8''x%C3%A9.txt", "", "", "plain.txt", "attachment",
         ""},
        {"plain filename wins (second)", "Content-Disposition",
         "attachment; filename*0*=utf-8''x%C3%A9.txt; filename=\"plain.txt\"", "", "", "plain.txt", "attachment",
         ""},
        {"RFC 2231 filename alone", "Content-Disposition", "Attachment; filename*=utf-8''r%C3%A9sum%C3%A9.pdf", "",
         "", "r\xC3\xA9sum\xC3\xA9.pdf", "attachment", ""},
    };
    for (const auto& c : cases) {
        LogNull log;
        // Each row gets a new entity, so a value derived from an earlier header cannot satisfy the
        // expectations of a later row.
        MimeMessage2 m;
        m.addReplaceHeaderFieldUtf8(c.header, c.value, log);
        EXPECT_EQ(cached(m, &MimeMessage2::getContentType), c.type) << c.name;
        EXPECT_EQ(cached(m, &MimeMessage2::getName), c.nameParam) << c.name;
        EXPECT_EQ(cached(m, &MimeMessage2::getMimeFilename), c.filename) << c.name;
        EXPECT_EQ(cached(m, &MimeMessage2::getDisposition), c.disposition) << c.name;
        EXPECT_STREQ(m.getCharset(), c.charset) << c.name;
    }
}

TEST(MimeContentFields, Rfc2231BoundaryCharsetAndName)
{
    // Pieces are joined by number, not by position, up to the first gap: *0=a with *2=c gives "a".
    // Percent escapes are decoded just in pieces whose name ends in a star, so ''x%25 gives "x%",
    // the literal 50%41 follows unchanged, and the result is "x%50%41". For the boundary the
    // extended form beats the plain one.
    struct Case {
        const char* name;
        const char* value;
        const char* boundary;
        const char* charset;
        const char* nameParam;
    } cases[] = {
        {"extended boundary", "multipart/mixed; boundary*=us-ascii''%3D%3Dvorn%3A2231%3D%3D", "==vorn:2231==", "",
         ""},
        {"extended pieces", "multipart/signed; boundary*0*=us-ascii''----%3D_a; boundary*1*=b_%3D", "----=_ab_=",
         "", ""},
        {"literal pieces", "multipart/mixed; boundary*0=abc; boundary*1=def", "abcdef", "", ""},
        {"pieces out of order", "multipart/mixed; boundary*1=\"d e\"; boundary*0=abc", "abcd e", "", ""},
        {"literal piece keeps its %", "multipart/mixed; boundary*0*=''x%25; boundary*1=50%41", "x%50%41", "", ""},
        {"stops at a missing piece", "multipart/mixed; boundary*0=a; boundary*2=c", "a", "", ""},
        {"RFC 2231 form wins", "multipart/mixed; boundary=plain; boundary*=''ext", "ext", "", ""},
        {"a piece number too large is no piece", "multipart/mixed; boundary*1000=x", "", "", ""},
        {"extended charset with a language", "text/plain; charset*=us-ascii'en'iso-8859-1", "", "iso-8859-1", ""},
        {"extended charset", "text/plain; charset*=utf-8''koi8-r", "", "koi8-r", ""},
        {"name from mixed pieces", "text/plain; name*0*=utf-8''caf%C3%A9; name*1=.txt", "", "",
         "caf\xC3\xA9.txt"},
    };
    for (const Case& c : cases) {
        // The row name is attached to the failures below, which would otherwise all point to the
        // same lines.
        SCOPED_TRACE(c.name);
        LogNull log;
        MimeMessage2 m;
        m.addReplaceHeaderFieldUtf8("Content-Type", c.value, log);
        EXPECT_EQ(cached(m, &MimeMessage2::getBoundary), c.boundary);
        EXPECT_STREQ(m.getCharset(), c.charset);
        EXPECT_EQ(cached(m, &MimeMessage2::getName), c.nameParam);
    }
    // A multipart with an extended boundary has its parts.
    LogNull log;
    MimeMessage2 m;
    // The pieces decode to "==p" and "art", so the delimiter lines are "--==part". In the first
    // part, utf-8 names the encoding of the parameter value and iso-8859-1 is the charset itself;
    // that is why the byte E9 is stored as C3 A9.
    loadText(m,
             "Content-Type: multipart/alternative;\r\n boundary*0*=us-ascii''%3D%3Dp;\r\n boundary*1=art\r\n\r\n"
             "--==part\r\nContent-Type: text/plain; charset*=utf-8''iso-8859-1\r\n\r\ncaf\xE9\r\n"
             "--==part\r\nContent-Type: text/html\r\n\r\n<p>x</p>\r\n--==part--\r\n",
             log);
    // This has to be an ASSERT: with no parts getPart(0) would be null, and the next line
    // dereferences it.
    ASSERT_EQ(m.getNumParts(), 2);
    EXPECT_EQ(body(*m.getPart(0)), "caf\xC3\xA9");
}

TEST(MimeContentFields, Rebuilding)
{
    LogNull log;
    MimeMessage2 m;
    // For text/plain, setContentType adds charset=us-ascii to the field but leaves the code page
    // at 0, while setContentType2 writes the bare type. The default is not given to every text
    // type: text/rfc822-headers stays without it.
    m.setContentType("text/plain", log);
    EXPECT_EQ(field(m, "Content-Type"), "text/plain; charset=us-ascii");
    EXPECT_EQ(m.getCharsetCodePage(), 0);
    m.setContentType2("text/plain", log);
    EXPECT_EQ(field(m, "Content-Type"), "text/plain");
    m.setContentType("text/rfc822-headers", log);
    EXPECT_EQ(field(m, "Content-Type"), "text/rfc822-headers");

    MimeMessage2 mp;
    _vnCharset none;
    mp.setContentType("multipart/related", "", "", "", none, "B1", "", "", log);
    // On multipart/related the subtype is remembered but the rebuilt field carries no type
    // parameter. On application/x below, it is trimmed and written as type="t/y". A caller that
    // needs it in the text cannot rely on the getter alone.
    mp.setSubType("text/html", log);
    EXPECT_EQ(cached(mp, &MimeMessage2::getSubType), "text/html");
    EXPECT_EQ(field(mp, "Content-Type"), "multipart/related; boundary=\"B1\"");
    MimeMessage2 app;
    app.setContentType("application/x", log);
    app.setSubType("  t/y ", log);
    EXPECT_EQ(field(app, "Content-Type"), "application/x; type=\"t/y\"");

    MimeMessage2 tp;
    _vnCharset utf8;
    utf8.setByName("utf-8");
    tp.setContentType("text/plain", "N", "", "", utf8, "", "", "", log);
    EXPECT_EQ(field(tp, "Content-Type"), "text/plain; charset=utf-8; name=\"N\"");
    tp.setFormatFlowed(true, log);
    EXPECT_EQ(field(tp, "Content-Type"), "text/plain; charset=utf-8; name=\"N\"; format=flowed");
    // A second call with the same value must not add a second format parameter, since the field is
    // rebuilt from state rather than extended.
    tp.setFormatFlowed(true, log);
    EXPECT_EQ(field(tp, "Content-Type"), "text/plain; charset=utf-8; name=\"N\"; format=flowed");
    MimeMessage2 th;
    th.setContentType("text/html", utf8, log);
    // For text/html the flag is stored and can be read back, but the written field does not
    // mention it.
    th.setFormatFlowed(true, log);
    EXPECT_TRUE(th.getFormatFlowed());
    EXPECT_EQ(field(th, "Content-Type"), "text/html; charset=utf-8");

    MimeMessage2 d;
    // Setting a filename on an entity without a disposition makes it an attachment. Clearing the
    // disposition then takes the filename with it, because both live in the same field.
    d.setFilenameUtf8("report.pdf", log);
    EXPECT_EQ(field(d, "Content-Disposition"), "attachment; filename=\"report.pdf\"");
    d.setDisposition("", log);
    EXPECT_EQ(field(d, "Content-Disposition"), "<none>");
    EXPECT_EQ(cached(d, &MimeMessage2::getMimeFilename), "");
    d.setContentEncoding("base64", log);
    EXPECT_EQ(field(d, "Content-Transfer-Encoding"), "base64");
    // Null removes the field, and the getter then returns an empty string, not null, so its result
    // can still be compared as a C string.
    d.setContentEncoding(nullptr, log);
    EXPECT_EQ(field(d, "Content-Transfer-Encoding"), "<none>");
    EXPECT_STREQ(d.getContentEncoding(), "");
}

TEST(MimeContentFields, Constructors)
{
    LogNull log;
    MimeMessage2 m;
    m.addReplaceHeaderFieldUtf8("Subject", "x", log);
    m.addPart(MimeMessage2::createNewObject());
    // The flag is set before the entity is made into a multipart to show that it outlives the
    // reset, while the Subject field and the existing part do not. The one field left is the new
    // Content-Type.
    m.setUseMmMessage(true);
    m.newMultipartMixed(log);
    EXPECT_EQ(m.getNumHeaderFields(), 1);
    EXPECT_EQ(m.getNumParts(), 0);
    EXPECT_TRUE(m.getUseMmMessage());
    std::string b = cached(m, &MimeMessage2::getBoundary);
    // The length is 12 dashes plus 24 further characters. It is asserted first because the loop
    // below indexes up to position 34. That loop checks every second character from index 12,
    // which must be '0'.
    ASSERT_EQ(b.size(), 36u);
    EXPECT_EQ(b.substr(0, 12), "------------");
    for (size_t i = 12; i < 36; i += 2)
        EXPECT_EQ(b[i], '0');
    EXPECT_EQ(field(m, "Content-Type"), "multipart/mixed; boundary=\"" + b + "\"");

    MimeMessage2 r;
    r.newMultipartReport("delivery-status", log);
    EXPECT_TRUE(r.isMultipart());
    EXPECT_FALSE(r.m_modified);
    // Changing the charset forces Content-Type to be built again, and the rebuilt field is
    // expected to hold no report-type.
    r.setCharset("utf-8", log);
    EXPECT_EQ(field(r, "Content-Type").find("report-type"), std::string::npos);

    MimeMessage2 e;
    XString msg;
    msg.setFromUtf8("Subject: caf\xC3\xA9\r\n\r\nbody");
    // The message becomes the body as it stands: its own Subject line is not taken as a field of
    // this entity, and the é stays in UTF-8.
    e.newMessageRfc822(msg, log);
    EXPECT_EQ(body(e), "Subject: caf\xC3\xA9\r\n\r\nbody");
    EXPECT_STREQ(e.getContentType(), "message/rfc822");
}

// ---- body storage ----

TEST(MimeBody, CharsetDecisions)
{
    LogNull log;
    _vnCharset latin1, utf16, w1251, iso5;
    latin1.setByName("iso-8859-1");
    utf16.setByName("utf-16");
    w1251.setByName("windows-1251");
    iso5.setByName("iso-8859-5");

    MimeMessage2 m;
    m.setContentType("text/plain", latin1, log);
    // "6Q==" is the single byte E9, which is é in Latin-1 and is stored as the UTF-8 pair C3 A9.
    // The way out runs backwards: the pair becomes E9 again, then base64 with a line end.
    m.setMimeBodyBase64("6Q==", 4, latin1, log);
    EXPECT_EQ(body(m), "\xC3\xA9");
    m.setContentEncoding("base64", log);
    DataBuffer enc;
    m.getMimeBodyEncodedDb(enc, log);
    EXPECT_EQ(std::string((const char*)enc.getData2(), enc.getSize()), "6Q==\r\n");

    const char* qpUtf8 = "=C3=A9 charset utf-8 mentioned";
    // The declared Latin-1 is overruled here because the text itself mentions utf-8, so C3 A9 is
    // kept as one é. Without that word, the next case converts both bytes separately: C3 becomes
    // C3 83 and A9 becomes C2 A9.
    m.setMimeBodyQP(qpUtf8, (unsigned)strlen(qpUtf8), latin1, log);
    EXPECT_EQ(body(m), "\xC3\xA9 charset utf-8 mentioned");
    const char* qpNoWord = "=C3=A9";
    m.setMimeBodyQP(qpNoWord, 6, latin1, log);
    EXPECT_EQ(body(m), "\xC3\x83\xC2\xA9");

    // The flag is static and shared by all entities, so it is cleared before the call under test.
    // Bytes 93 and 94 are control codes in Latin-1 but curly quotes in windows-1252. The text is
    // read as the latter, and the flag records that.
    MimeMessage2::setWasReally1252(false);
    m.setMimeBodyQP("=93hi=94", 8, latin1, log);
    EXPECT_EQ(body(m), "\xE2\x80\x9Chi\xE2\x80\x9D");
    EXPECT_TRUE(MimeMessage2::getWasReally1252());

    // The same letter, Cyrillic U+0430, is E0 in windows-1251 and D0 in iso-8859-5. Both must end
    // as D0 B0, which shows that the charset passed in is used, not the Latin-1 set on the entity.
    m.setMimeBodyQP("=E0", 3, w1251, log);
    EXPECT_EQ(body(m), "\xD0\xB0");
    m.setMimeBodyQP("=D0", 3, iso5, log);
    EXPECT_EQ(body(m), "\xD0\xB0");
    // A leading UTF-8 byte order mark stops the conversion: the bytes stay as they are, even
    // though the lone E9 after it is not valid UTF-8.
    m.setMimeBodyQP("=EF=BB=BF=E9", 12, latin1, log);
    EXPECT_EQ(body(m), "\xEF\xBB\xBF\xE9");

    _vnCharset none;
    // With no charset given, the bytes decide. C3 A9 is valid UTF-8 and is kept; a lone E9 is not,
    // and is read as Latin-1 é; plain ASCII passes unchanged.
    m.setMimeBody8Bit_2("\xC3\xA9", 2, none, 0, true, log);
    EXPECT_EQ(body(m), "\xC3\xA9");
    m.setMimeBody8Bit_2("\xE9", 1, none, 0, true, log);
    EXPECT_EQ(body(m), "\xC3\xA9");
    m.setMimeBody8Bit_2("abc", 3, none, 0, true, log);
    EXPECT_EQ(body(m), "abc");

    // "YWJj" decodes to the three bytes of "abc", which are kept although utf-16 is declared.
    // "YQBiAA==" decodes to 61 00 62 00, real little-endian UTF-16, and is converted to "ab".
    m.setMimeBodyBase64("YWJj", 4, utf16, log);
    EXPECT_EQ(body(m), "abc");
    m.setMimeBodyBase64("YQBiAA==", 8, utf16, log);
    EXPECT_EQ(body(m), "ab");

    MimeMessage2 oct;
    oct.setContentType("application/octet-stream", latin1, log);
    // For a type that is not text the charset parameter has no effect on the body: C3 A9 goes out
    // as the same two bytes rather than as E9.
    oct.setMimeBodyBinary2((const unsigned char*)"\xC3\xA9", 2, log);
    DataBuffer raw;
    oct.getMimeBodyEncodedDb(raw, log);
    EXPECT_EQ(std::string((const char*)raw.getData2(), raw.getSize()), "\xC3\xA9");

    MimeMessage2 ascii;
    _vnCharset us;
    us.setByName("us-ascii");
    ascii.setContentType("text/plain", us, log);
    // The stored é cannot be written in us-ascii. It goes out as the single byte E9, so neither
    // the UTF-8 pair nor a replacement character appears.
    ascii.setMimeBodyBinary2((const unsigned char*)"\xC3\xA9", 2, log);
    DataBuffer out;
    ascii.getMimeBodyEncodedDb(out, log);
    EXPECT_EQ(std::string((const char*)out.getData2(), out.getSize()), "\xE9");
}

// ISO-2022-JP text reads every line from ASCII: a line whose two-byte or
// katakana run its sender did not close does not turn the lines after it
// into two-byte pairs, and text that closes its runs reads as before.
TEST(MimeBody, Iso2022JpLinesStartInAscii)
{
    const std::string nihongo = "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E";  // U+65E5 U+672C U+8A9E
    // ESC $ B switches to two-byte characters, and the six bytes after it make three pairs, one
    // for each character of nihongo. The closing ESC ( B is left out on purpose, so that each case
    // can add it or leave the run open.
    const std::string jis = "\x1B$BF|K\\8l";
    const std::string ai = "\xEF\xBD\xB1\xEF\xBD\xB2";  // half-width katakana A I
    struct Case {
        const char* name;
        std::string bytes, text;
    } cases[] = {
        {"closed runs", jis + "\x1B(B\r\nuser@example.jp\r\n", nihongo + "\r\nuser@example.jp\r\n"},
        {"run left open at CRLF", jis + "\r\nuser@example.jp\r\n", nihongo + "\r\nuser@example.jp\r\n"},
        {"run left open at LF", jis + "\nuser unknown\n", nihongo + "\nuser unknown\n"},
        {"katakana left open", "\x1B(I12\r\nok\r\n", ai + "\r\nok\r\n"},
        {"switch with nothing after it", "a\x1B$B\r\nb\r\n", "a\r\nb\r\n"},
        {"line ends inside a pair", "\x1B$BF|K\r\nok\r\n", "\xE6\x97\xA5\xEF\xBF\xBD\r\nok\r\n"},
        {"two lines of one run, each opened", jis + "\x1B(B\r\n" + jis + "\x1B(B", nihongo + "\r\n" + nihongo},
    };
    LogNull log;
    _vnCharset cs;
    cs.setByName("iso-2022-jp");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MimeMessage2 m;
        m.setContentType("text/plain", cs, log);
        m.setMimeBody8Bit_2(c.bytes.data(), (unsigned)c.bytes.size(), cs, 0, true, log);
        EXPECT_EQ(body(m), c.text);
        // The same through a transfer encoding.
        StringBuffer b64;
        // The 8-bit and the base64 paths must agree, since the charset conversion comes after the
        // transfer decoding. The base64 is made without line breaks, from the same bytes.
        ContentCoding::encodeBase64_noCrLf(c.bytes.data(), (unsigned)c.bytes.size(), b64);
        m.setMimeBodyBase64(b64.getString(), b64.getSize(), cs, log);
        EXPECT_EQ(body(m), c.text);
    }
}

TEST(MimeBody, EncodingsAndPlainText)
{
    LogNull log;
    _vnCharset none;
    MimeMessage2 rfc;
    rfc.setContentType("message/rfc822", log);
    // The encoding recorded for message/rfc822 is 8bit, although "binary" was asked for.
    rfc.setMimeBodyByEncoding("binary", "x", 1, none, false, false, log);
    EXPECT_STREQ(rfc.getContentEncoding(), "8bit");
    MimeMessage2 uu;
    // '#' stands for a length of 3, the four characters "86)C" hold the bytes of "abc", and the
    // backquote line has length zero and ends the data. The body is stored decoded, so the
    // recorded encoding changes to base64.
    const char* uutext = "#86)C\n`\n";
    uu.setMimeBodyByEncoding("uuencode", uutext, (unsigned)strlen(uutext), none, false, false, log);
    EXPECT_STREQ(uu.getContentEncoding(), "base64");
    EXPECT_EQ(body(uu), "abc");

    MimeMessage2 z;
    z.setContentEncoding("7bit", log);
    // A NUL does not fit the declared 7bit, so the body comes out as base64: 61 00 62 is "YQBi".
    // The explicit length of 3 keeps the text from ending at the NUL.
    z.setMimeBodyBinary2((const unsigned char*)"a\0b", 3, log);
    StringBuffer xmlBody;
    z.getMimeBodyEncoded2aUtf8(xmlBody);
    EXPECT_STREQ(xmlBody.getString(), "YQBi\r\n");

    MimeMessage2 p;
    XString t;
    t.setFromUtf8("hello");
    // The text picks the header here: pure ASCII gets no charset and 7bit, the é in the next case
    // brings charset=utf-8 and 8bit. An encoding set beforehand, as on k, is kept instead of being
    // chosen again.
    p.setBodyFromPlainText(t, log);
    EXPECT_EQ(field(p, "Content-Type"), "text/plain");
    EXPECT_EQ(field(p, "Content-Transfer-Encoding"), "7bit");
    MimeMessage2 q;
    t.setFromUtf8("h\xC3\xA9llo");
    q.setBodyFromPlainText(t, log);
    EXPECT_EQ(field(q, "Content-Type"), "text/plain; charset=utf-8");
    EXPECT_EQ(field(q, "Content-Transfer-Encoding"), "8bit");
    MimeMessage2 k;
    k.setContentEncoding("quoted-printable", log);
    k.setBodyFromPlainText(t, log);
    EXPECT_EQ(field(k, "Content-Transfer-Encoding"), "quoted-printable");

    MimeMessage2 u;
    t.setFromUtf8("two words&more");
    u.setMimeBodyString(t, log);
    // The blank becomes a plus sign but the ampersand is left alone, so separators between form
    // fields survive.
    u.urlEncodeBody("utf-8", log);
    EXPECT_EQ(body(u), "two+words&more");
}

// ---- the parser ----

TEST(MimeParser, LineEndingsAndHeaderEnds)
{
    // A message with bare LF throughout is brought to CRLF by both entry points, so the loop
    // expects the same result from each.
    const std::string lf = "Subject: hi\nContent-Type: text/plain\n\nline1\nline2\n";
    for (bool text : {true, false}) {
        LogNull log;
        MimeMessage2 m;
        if (text)
            loadText(m, lf, log);
        else
            loadBytes(m, lf, log);
        EXPECT_EQ(field(m, "Subject"), "hi") << text;
        EXPECT_EQ(body(m), "line1\r\nline2\r\n") << text;
    }

    // Text mode rewrites a CRLF message holding one LF LF; byte mode keeps
    // the bytes.
    const std::string mixed = "Subject: a\r\n\r\nx\n\ny\r\n";
    LogNull log;
    MimeMessage2 t;
    loadText(t, mixed, log);
    EXPECT_EQ(body(t), "x\r\n\r\ny\r\n");
    MimeMessage2 b;
    loadBytes(b, mixed, log);
    EXPECT_EQ(body(b), "x\n\ny\r\n");
    // In byte mode an LF LF before the first CRLF CRLF ends the header.
    MimeMessage2 early;
    // The LF LF comes first, so X-Not is already body text when the CRLF CRLF is met.
    loadBytes(early, "Subject: a\n\nX-Not: field\r\n\r\nbody", log);
    EXPECT_EQ(field(early, "X-Not"), "<none>");

    MimeMessage2 empty;
    // A text that starts with the header end has an empty header, and this is accepted. It is also
    // the form in which an entity without fields is written, as TextForms shows.
    loadBytes(empty, "\r\n\r\nbody only", log);
    EXPECT_EQ(empty.getNumHeaderFields(), 0);
    EXPECT_EQ(body(empty), "body only");

    MimeMessage2 mbox;
    // The mbox envelope line comes before the first real field. It is passed over and does not
    // keep the fields after it from being read.
    loadBytes(mbox, "From sender@example.com Mon Jan  1 00:00:00 2024\r\nSubject: mbox\r\n\r\nb", log);
    EXPECT_EQ(field(mbox, "Subject"), "mbox");
    EXPECT_EQ(body(mbox), "b");

    MimeMessage2 headerOnly;
    loadBytes(headerOnly, "Subject: only\r\nX-A: b", log);
    EXPECT_EQ(field(headerOnly, "X-A"), "b");
}

TEST(MimeParser, MultipartTolerances)
{
    LogNull log;
    // Bare-LF delimiters: each part loses the one LF before the delimiter.
    MimeMessage2 lf;
    loadBytes(lf,
              "Content-Type: multipart/mixed; boundary=B\r\n\r\n--B\nContent-Type: text/plain\n\naaaaa\n--B\n"
              "Content-Type: text/plain\n\nbbbbb\n--B--\n",
              log);
    ASSERT_EQ(lf.getNumParts(), 2);
    EXPECT_EQ(body(*lf.getPart(0)), "aaaaa");
    EXPECT_EQ(body(*lf.getPart(1)), "bbbbb");

    // No close delimiter: the last part runs to the end.
    MimeMessage2 open;
    loadBytes(open, "Content-Type: multipart/mixed; boundary=B\r\n\r\n--B\r\n\r\nfirst\r\n--B\r\n\r\nsecond tail",
              log);
    ASSERT_EQ(open.getNumParts(), 2);
    EXPECT_EQ(body(*open.getPart(1)), "second tail");

    // A part of 4 bytes or less is skipped; adjacent delimiters give no part.
    MimeMessage2 small;
    // Between the first two delimiters there is nothing, then come the 4 bytes "abcd". The last
    // part is a blank line and "kept!", 7 bytes in all, and is the one that remains.
    loadBytes(small,
              "Content-Type: multipart/mixed; boundary=B\r\n\r\n--B\r\n--B\r\nabcd\r\n--B\r\n\r\nkept!\r\n--B--\r\n",
              log);
    ASSERT_EQ(small.getNumParts(), 1);
    EXPECT_EQ(body(*small.getPart(0)), "kept!");

    // A boundary that never occurs: one entity with the whole body.
    RecordingLog rec;
    MimeMessage2 none;
    loadBytes(none, "Content-Type: multipart/mixed; boundary=nope\r\n\r\n--other\r\n\r\nx\r\n--other--\r\n", rec);
    // The load succeeds although the type says multipart. The body keeps the foreign delimiter
    // lines, so no content is lost when the boundary parameter is wrong.
    EXPECT_EQ(none.getNumParts(), 0);
    EXPECT_EQ(body(none), "--other\r\n\r\nx\r\n--other--\r\n");
    EXPECT_TRUE(rec.has("I:No boundary found -- loading the body with all that follows."));

    // A longer boundary that begins with the real one is not a delimiter.
    MimeMessage2 prefix;
    // "--Bnot" appears both inside a line and at the start of one. The second is the harder case:
    // it matches "--B" at a line start, and what follows the boundary has to rule it out.
    loadBytes(prefix,
              "Content-Type: multipart/mixed; boundary=B\r\n\r\n--B\r\n\r\nx --Bnot\r\n--Bnot\r\nstill x\r\n--B--\r\n",
              log);
    ASSERT_EQ(prefix.getNumParts(), 1);
    EXPECT_EQ(body(*prefix.getPart(0)), "x --Bnot\r\n--Bnot\r\nstill x");
}

TEST(MimeParser, SignedPartKeepsItsBytes)
{
    LogNull log;
    // The fold with two blanks is there to catch a rewrite: spacing like this would not be sure to
    // survive being written again from the parsed fields, and the signature covers the exact
    // bytes.
    const std::string part = "Content-Type: text/plain;\r\n  charset=us-ascii\r\n\r\nsigned text\r\n";
    const std::string text = "Content-Type: multipart/signed; protocol=\"application/pkcs7-signature\";"
                             " micalg=sha-256; boundary=S\r\n\r\n--S\r\n" +
                             part +
                             "\r\n--S\r\nContent-Type: application/pkcs7-signature\r\n"
                             "Content-Transfer-Encoding: base64\r\n\r\nMIIB\r\n--S--\r\n";
    MimeMessage2 m;
    loadBytes(m, text, log);
    ASSERT_EQ(m.getNumParts(), 2);
    // The signed bytes include the part's header and its own final CRLF. Of the two line ends
    // before the delimiter, the second belongs to the delimiter and is not part of the signed
    // data.
    const DataBuffer& sd = m.getPart(0)->getSignedData();
    EXPECT_EQ(std::string((const char*)sd.getData2(), sd.getSize()), part);
    // Written again, the signed part comes out byte for byte.
    EXPECT_NE(written(m).find("--S\r\n" + part + "\r\n--S\r\n"), std::string::npos);
}

TEST(MimeParser, SingleBodies)
{
    LogNull log;
    MimeMessage2 html;
    loadBytes(html,
              "Content-Type: text/html\r\n\r\n<html><head><meta charset=\"utf-16\"></head><body>x</body></html>",
              log);
    // The meta tag claims utf-16, yet it could be read as single bytes, so the claim is not taken
    // over and windows-1252 is used.
    EXPECT_STREQ(html.getCharset(), "windows-1252");

    MimeMessage2 nul;
    // The length is given because the literal holds a NUL: 6 bytes of field, 4 of line ends and 3
    // of body make 13. With the NUL in it, the body is left unconverted, whereas a lone E9 without
    // a charset became C3 A9 in CharsetDecisions.
    loadBytes(nul, std::string("X-A: b\r\n\r\n\xE9\0\xE9", 13), log);
    EXPECT_EQ(body(nul), std::string("\xE9\0\xE9", 3));

    MimeMessage2 rfc;
    loadBytes(rfc,
              "Content-Type: message/rfc822\r\n\r\nContent-Type: multipart/mixed; boundary=I\r\n\r\n--I\r\n\r\n"
              "inner\r\n--I--\r\n",
              log);
    // The inner message is kept as body text and not taken apart, although it is a complete
    // multipart with its own boundary.
    EXPECT_EQ(rfc.getNumParts(), 0);
    EXPECT_EQ(body(rfc), "Content-Type: multipart/mixed; boundary=I\r\n\r\n--I\r\n\r\ninner\r\n--I--\r\n");

    MimeMessage2 xhtml;
    loadBytes(xhtml, "Content-Type: text/plain\r\n\r\n \r\n\t<X-HTML>bold</x-html>", log);
    // The tag is found after leading white space and without regard to case, and it changes the
    // declared text/plain to text/html.
    EXPECT_STREQ(xhtml.getContentType(), "text/html");
}

// Nesting deeper than the bound stays one unparsed leaf; the tree is
// written back as it was read.
TEST(MimeParser, NestingIsBounded)
{
    const int levels = 10000;
    std::string text;
    for (int i = 0; i < levels; ++i)
        text += "Content-Type: multipart/mixed; boundary=b" + std::to_string(i) + "\r\n\r\n--b" + std::to_string(i) +
                "\r\n";
    text += "Content-Type: text/plain\r\n\r\ndeep";
    for (int i = levels - 1; i >= 0; --i)
        text += "\r\n--b" + std::to_string(i) + "--";
    RecordingLog log;
    MimeMessage2 m;
    loadBytes(m, text, log);
    // Walks down while there is exactly one part. The root counts as depth 0, so the walk takes
    // kMaxNesting steps and ends on the entity whose body still holds the remaining levels as
    // text.
    int depth = 0;
    const MimeMessage2* p = &m;
    while (p->getNumParts() == 1) {
        p = p->getPart(0);
        ++depth;
    }
    EXPECT_EQ(depth, MimeMessage2::kMaxNesting);
    EXPECT_GT(p->getMimeBodyDb().getSize(), 0u);
    EXPECT_TRUE(log.hasPrefix("E:MIME parts are nested too deeply"));
    MimeMessage2 again;
    loadBytes(again, written(m), log);
    // The comparison is between two written forms, so it shows that writing is stable across a
    // reload of a tree cut off at the bound.
    EXPECT_EQ(written(again), written(m));
}

// ---- the writer and whole-tree operations ----

TEST(MimeWriter, TextForms)
{
    LogNull log;
    MimeMessage2 leaf;
    leaf.setMimeBodyBinary2((const unsigned char*)"body", 4, log);
    // With no fields the header is just its end mark, which keeps the text loadable: without it
    // the body could be taken for header lines.
    EXPECT_EQ(written(leaf), "\r\n\r\nbody");

    MimeMessage2 mp;
    mp.setUseMmMessage(true);
    mp.newMultipartMixed(log);
    // The flag is on, but the multipart has no parts yet, so the preamble is not written. It
    // appears once the parts below are added.
    EXPECT_EQ(written(mp).find("This is a multi-part"), std::string::npos);
    std::string b = cached(mp, &MimeMessage2::getBoundary);
    MimeMessage2* inner = MimeMessage2::createNewObject();
    // The inner multipart has the flag on too. Finding the sentence a single time therefore shows
    // that the writer leaves it out below the top level.
    inner->setUseMmMessage(true);
    inner->newMultipartAlternative(log);
    MimeMessage2* t = MimeMessage2::createNewObject();
    t->setContentType("text/plain", log);
    t->setMimeBodyBinary2((const unsigned char*)"x", 1, log);
    inner->addPart(t);
    mp.addPart(inner);
    std::string text = written(mp);
    // The preamble only at the top; the text ends with the close delimiter.
    EXPECT_EQ(text.find("This is a multi-part"), text.rfind("This is a multi-part"));
    // The 6 is the two dashes before the boundary plus the two dashes and CRLF after it.
    EXPECT_EQ(text.substr(text.size() - b.size() - 6), "--" + b + "--\r\n");
    DataBuffer all;
    mp.getMimeBodyAll(all, log);
    // The sentence is 44 characters long. It stands at the very start, so getMimeBodyAll gives
    // what follows the header and not the header itself.
    EXPECT_EQ(std::string((const char*)all.getData2(), 44), "This is a multi-part message in MIME format.");

    StringBuffer structure;
    // Each level is indented by four blanks, counted from the depth passed in, here 0.
    mp.getMimeStructure(0, structure, log);
    EXPECT_STREQ(structure.getString(), "multipart/mixed\r\n    multipart/alternative\r\n        text/plain\r\n");

    MimeMessage2 pgp;
    loadBytes(pgp,
              "Content-Type: multipart/signed; protocol=\"application/pgp-signature\"; boundary=P\r\n\r\n"
              "--P\r\nContent-Type:   text/plain\r\n\r\nsigned\r\n--P\r\n"
              "Content-Type: application/pgp-signature\r\n\r\n-----BEGIN PGP-----\r\n--P--\r\n",
              log);
    // Not S/MIME: the first part is written again from its fields.
    EXPECT_NE(written(pgp).find("Content-Type: text/plain\r\n"), std::string::npos);

    // A multipart/signed built without the received bytes of its first part
    // (from XML, say) still writes that part.
    MimeMessage2 sig;
    _vnCharset none;
    sig.setContentType("multipart/signed", "", "application/pkcs7-signature", "sha256", none, "S", "", "", log);
    MimeMessage2* c = MimeMessage2::createNewObject();
    c->setContentType("text/plain", log);
    c->setMimeBodyBinary2((const unsigned char*)"content", 7, log);
    sig.addPart(c);
    // The search is case-sensitive, so the "Content-" of the header fields cannot satisfy it; the
    // match has to come from the part's body.
    EXPECT_NE(written(sig).find("content"), std::string::npos);
}

TEST(MimeWriter, TreeOperations)
{
    LogNull log;
    MimeMessage2 m;
    loadBytes(m,
              "Content-Type: multipart/mixed; boundary=q\r\n\r\n--q\r\nContent-Type: text/plain\r\n"
              "Content-Transfer-Encoding: 8bit\r\n\r\nna\xC3\xAFve\r\n--q\r\nContent-Type: image/png\r\n"
              "Content-Transfer-Encoding: binary\r\n\r\n\x89PNG\x01\x02\r\n--q\r\nContent-Type: application/x\r\n"
              "Content-Transfer-Encoding: binary\r\nContent-Disposition: attachment; filename=\"a/b/n.txt\"\r\n\r\n"
              "\xFF\xFE\r\n--q--\r\n",
              log);
    // The encoding is chosen for each part: quoted-printable for the text, base64 for the image.
    // The third part gets quoted-printable although its type is application/x, so being text is
    // not what decides.
    m.convert8Bit(log);
    EXPECT_STREQ(m.getPart(0)->getContentEncoding(), "quoted-printable");
    // The cached encoding and the header field are checked separately, because a writer that used
    // one while the other was stale would mislabel the body.
    EXPECT_EQ(field(*m.getPart(0), "Content-Transfer-Encoding"), "quoted-printable");
    EXPECT_STREQ(m.getPart(1)->getContentEncoding(), "base64");
    EXPECT_STREQ(m.getPart(2)->getContentEncoding(), "quoted-printable");
    m.makeAttachmentFilenamesRelative(log);
    // Only the last path element of "a/b/n.txt" is left.
    EXPECT_EQ(cached(*m.getPart(2), &MimeMessage2::getMimeFilename), "n.txt");

    MimeMessage2* copy = m.cloneMimeMessage(nullptr);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(written(*copy), written(m));
    MimeMessage2 taker;
    // The parts move instead of being copied. The source keeps its count of 3 but its slots are
    // null, so code walking such an entity must test getPart for null even within the count. The
    // source itself still belongs to the test, which deletes it.
    taker.takeMimeMessage(*copy, log);
    EXPECT_EQ(copy->getNumParts(), 3);
    EXPECT_EQ(copy->getPart(0), nullptr);
    EXPECT_EQ(taker.getNumParts(), 3);
    EXPECT_EQ(written(taker), written(m));
    delete copy;

    StringBuffer cs;
    // After convert8Bit no part of m is left in 8bit, so there is no charset to report. The second
    // entity still has its 8bit body and gives the charset from its header.
    EXPECT_FALSE(m.getAssembledMime8bitCharset(cs));
    MimeMessage2 eight;
    loadBytes(eight, "Content-Type: text/plain; charset=iso-8859-1\r\nContent-Transfer-Encoding: 8bit\r\n\r\n\xE9",
              log);
    EXPECT_TRUE(eight.getAssembledMime8bitCharset(cs));
    EXPECT_STREQ(cs.getString(), "iso-8859-1");
}

TEST(MimeWriter, ConversionRoutines)
{
    LogNull log;
    MimeMessage2 m;
    loadBytes(m,
              "Content-Type: multipart/mixed; boundary=o\r\n\r\n--o\r\n"
              "Content-Type: multipart/alternative; boundary=a\r\n\r\n--a\r\nContent-Type: text/plain\r\n\r\n"
              "plain\r\n--a\r\nContent-Type: text/html\r\n\r\n<b>alt</b>\r\n--a--\r\n\r\n--o\r\n"
              "Content-Type: text/html\r\nContent-Disposition: attachment\r\n\r\n<b>attached</b>\r\n--o--\r\n",
              log);
    // There are two HTML parts. The one inside multipart/alternative is the message body; the
    // other is marked as an attachment and must not be returned.
    MimeMessage2* html = m.getHtmlBodyObject(log);
    ASSERT_NE(html, nullptr);
    EXPECT_EQ(body(*html), "<b>alt</b>");
    DataBuffer out;
    EXPECT_TRUE(m.getHtmlBody(out, log));

    MimeMessage2 ad;
    loadBytes(ad, "Content-Type: multipart/appledouble; boundary=d\r\n\r\n--d\r\n"
                  "Content-Type: application/applefile\r\n\r\nfork!\r\n--d--\r\n",
              log);
    // The multipart holds just the applefile part and no data part, so there is nothing to return,
    // and the tree must stay as it was.
    EXPECT_EQ(ad.getAppleDoubleAttachment(log), nullptr);
    EXPECT_EQ(ad.getNumParts(), 1);

    MimeMessage2 uu;
    loadBytes(uu, "Content-Type: application/octet-stream\r\nContent-Transfer-Encoding: x-uuencode\r\n\r\n"
                  "begin 644 a.txt\r\n#86)C\r\n`\r\nend\r\n",
              log);
    // Loading leaves this encoding in place; the call here strips the begin and end lines, decodes
    // the data and relabels the entity as base64 to match its new body.
    uu.uuDecodeAttachment(log);
    EXPECT_EQ(body(uu), "abc");
    EXPECT_EQ(field(uu, "Content-Transfer-Encoding"), "base64");

    StringBuffer type;
    // The extension is matched without regard to case. The same buffer is used for the next
    // lookups, so an unknown extension, or a name with no dot, has to clear it and not leave the
    // earlier type behind.
    MimeMessage2::getTypeFromExtension("PDF", type, log);
    EXPECT_STREQ(type.getString(), "application/pdf");
    MimeMessage2::getTypeFromExtension("zzzq", type, log);
    EXPECT_STREQ(type.getString(), "");
    MimeMessage2::getTypeFromFilename("noextension", type, log);
    EXPECT_STREQ(type.getString(), "");
}

}  // namespace
