// The e-mail tree and its rendering: a new message, the Message-ID, dates,
// enclosures, the alternatives list, sizes, transfer encodings, the MIME
// text written and the encoded-word builders.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "email/Email2.h"
#include "frame/LogBase.h"

namespace {

// Passes e both as the object and as the first argument, so the tree is rendered from its own
// root. omit is a prefix of header field names to leave out. A failed render is a non-fatal
// expectation, so the caller still gets whatever text was written.
std::string render(Email2& e, const char* omit = nullptr)
{
    LogNull log;
    StringBuffer out;
    EXPECT_TRUE(e.assembleMimeBody2(e, out, nullptr, omit, nullptr, log, 0, false, false, false));
    return out.getString();
}

// Starts from createNewObject0, which has no header fields, so the rendered text holds only what a
// test sets. body is measured with strlen and so cannot carry a NUL byte; a test that needs one
// appends to m_bodyData itself.
Email2* part(const char* type, const char* body = "", const char* disposition = nullptr)
{
    LogNull log;
    Email2* p = Email2::createNewObject0();
    _vnCharset none;
    p->setContentTypeUtf8(type, nullptr, nullptr, nullptr, none, nullptr, nullptr, nullptr, log);
    p->m_bodyData.append(body, (unsigned)strlen(body));
    if (disposition)
        p->setContentDispositionUtf8(disposition, nullptr, log);
    return p;
}

// The new node takes over the kids: a test deletes only the outermost node. The fixed boundary
// makes the rendered text predictable enough to compare as one string.
Email2* multipart(const char* type, std::initializer_list<Email2*> kids)
{
    Email2* m = part(type);
    LogNull log;
    m->setBoundary("BOUND", log);
    for (Email2* k : kids)
        m->addPart(k);
    return m;
}

TEST(EmailTree, NewMessageFieldsInOrderAndNewPartEmpty)
{
    Email2* e = Email2::createNewObject();
    std::string mime = render(*e);
    // Date and Message-ID differ from run to run, so they are matched by shape only. regex_match
    // has to cover the whole text, so an added, missing or reordered field fails the test.
    std::regex shape("MIME-Version: 1\\.0\r\nDate: [^\r]+\r\nMessage-ID: <[0-9A-F]{40}@[A-Za-z0-9]+>\r\n"
                     "Content-Type: text/plain\r\nContent-Transfer-Encoding: 7bit\r\nX-Priority: 3 \\(Normal\\)"
                     "\r\n\r\n");
    EXPECT_TRUE(std::regex_match(mime, shape)) << mime;
    LogNull log;
    // Nothing has been put in the body, so the header accounts for the whole size.
    EXPECT_EQ(e->getSize(log), e->m_header.getMimeHeaderSize());
    delete e;
    Email2* p = Email2::createNewObject0();
    EXPECT_EQ(p->getNumHeaderFields(), 0);
    // With no fields to write, only the blank line that ends a header is left.
    EXPECT_EQ(render(*p), "\r\n");
    delete p;
}

TEST(EmailTree, UnparsableDateKeepsTheTextAndGivesNoDate)
{
    Email2* e = Email2::createNewObject();
    LogNull log;
    EXPECT_TRUE(e->hasDate());  // a new message is dated now
    e->setDate("not a date", log);
    StringBuffer v;
    e->getHeaderFieldUtf8("Date", v, log);
    EXPECT_STREQ(v.getString(), "not a date");
    VornSysTime t;
    // A marker value: when getDate returns false it must leave the caller's time untouched, which
    // the check for 1999 below proves.
    t.m_year = 1999;
    EXPECT_FALSE(e->getDate(t));
    EXPECT_FALSE(e->hasDate());
    EXPECT_EQ(t.m_year, 1999);
    e->setDate("Tue, 15 Nov 1994 08:12:31 -0500", log);
    EXPECT_TRUE(e->getDate(t));
    // 08:12:31 at -0500 is 13:12:31 GMT, so the hour moves from 8 to 13 while the day stays 15.
    t.toGmtSysTime();
    EXPECT_EQ(t.m_hour, 13);
    EXPECT_EQ(t.m_day, 15);
    delete e;
}

TEST(EmailTree, EnclosureSearchPrefersDirectChildrenAndStopsDeep)
{
    // inner comes first and holds an alternative one level further down, so a plain depth-first
    // search would return that one. The expected result is alt2, the direct child of top.
    Email2* inner = multipart("multipart/mixed", {multipart("multipart/alternative", {part("text/plain")})});
    Email2* alt2 = multipart("multipart/alternative", {part("text/plain")});
    Email2* top = multipart("multipart/mixed", {inner, alt2});
    EXPECT_EQ(top->findMultipartEnclosure(2, 0), alt2);
    delete top;

    Email2* deep = multipart("multipart/alternative", {part("text/plain")});
    // Five mixed layers put the alternative deeper than the search goes, so it reports nothing
    // although one exists.
    for (int i = 0; i < 5; ++i)
        deep = multipart("multipart/mixed", {deep});
    EXPECT_EQ(deep->findMultipartEnclosure(2, 0), nullptr);
    LogNull log;
    // The caller of ensureAlternativeEnclosure gets an enclosure even where the search above came
    // back with null.
    EXPECT_NE(deep->ensureAlternativeEnclosure(log), nullptr);
    delete deep;
}

TEST(EmailTree, AddAlternativeEnclosure)
{
    LogNull log;
    Email2* e = Email2::createNewObject();
    DataBuffer b;
    b.append("hello", 5);
    e->setBody(b, true, "text/plain", nullptr, nullptr, log);
    // A message with a single body becomes the multipart/alternative itself. The old body moves
    // into a new child with its type and its 5 bytes, and the transfer encoding field leaves the
    // outer header.
    ASSERT_TRUE(e->addAlternativeEnclosure(log));
    EXPECT_STREQ(e->m_sbContentType.getString(), "multipart/alternative");
    ASSERT_EQ(e->getNumParts(), 1);
    EXPECT_STREQ(e->getPart(0)->m_sbContentType.getString(), "text/plain");
    EXPECT_EQ(e->getPart(0)->m_bodyData.getSize(), 5u);
    EXPECT_FALSE(e->m_header.hasField("Content-Transfer-Encoding"));
    delete e;

    Email2* mixed = multipart("multipart/mixed", {part("text/plain", "x"), part("application/pdf", "%PDF")});
    // A mixed message keeps its outer type; its first part is what ends up inside an alternative,
    // so the new node stands at index 0.
    ASSERT_TRUE(mixed->addAlternativeEnclosure(log));
    EXPECT_STREQ(mixed->m_sbContentType.getString(), "multipart/mixed");
    EXPECT_STREQ(mixed->getPart(0)->m_sbContentType.getString(), "multipart/alternative");
    delete mixed;
}

TEST(EmailTree, AlternativesAndBodyCandidates)
{
    Email2* bare = Email2::createNewObject0();
    // A part without even a content type counts as one alternative, not zero.
    EXPECT_EQ(bare->getNumAlternatives(), 1);
    delete bare;
    Email2* alt = multipart("multipart/alternative", {part("text/plain", "a"), part("text/plain", "b")});
    // Two siblings of the same type, text/plain, count once.
    EXPECT_EQ(alt->getNumAlternatives(), 1);
    delete alt;

    LogNull log;
    Email2* named = part("text/plain");
    // The file name is what rules this text part out as a body. Setting the type again with a null
    // name makes it a candidate once more, although the base64 encoding is still in place.
    named->setContentTypeUtf8("text/plain", "a.txt", nullptr, nullptr, _vnCharset(), nullptr, nullptr, nullptr, log);
    named->setContentEncodingNonRecursive("base64", log);
    EXPECT_TRUE(named->isNotAlternativeBody());
    named->setContentTypeUtf8("text/plain", nullptr, nullptr, nullptr, _vnCharset(), nullptr, nullptr, nullptr, log);
    EXPECT_FALSE(named->isNotAlternativeBody());
    delete named;
    Email2* msg = part("message/rfc822", "", "attachment");
    // For an attached message/rfc822 the extension of the file name decides: Page.MHT is ruled
    // out, also in upper case, while note.eml is not.
    msg->setContentDispositionUtf8("attachment", "Page.MHT", log);
    EXPECT_TRUE(msg->isNotAlternativeBody());
    msg->setContentDispositionUtf8("attachment", "note.eml", log);
    EXPECT_FALSE(msg->isNotAlternativeBody());
    delete msg;
}

TEST(EmailTree, SizesAndSendCost)
{
    LogNull log;
    Email2* e = Email2::createNewObject();
    // With VNZ-HeaderOnly set, the size is read from VNZ-Size and not measured: the message built
    // here is far shorter than 12345 bytes.
    e->setHeaderField("VNZ-HeaderOnly", "YES", log);
    e->setHeaderField("VNZ-Size", "12345", log);
    EXPECT_EQ(e->getSize(log), 12345u);
    delete e;
    Email2* p = Email2::createNewObject0();
    p->m_bodyData.appendCharN('x', 1000);
    p->setSendSigned(true);
    p->setSendEncrypted(true);
    // The part has no header fields, so its 1000 body bytes are its whole content; with signing
    // and encryption both on, the cost is 3.75 times that.
    EXPECT_EQ(p->getSendCost(), 3750u);
    delete p;
}

TEST(EmailTree, TransferEncodingForTheWholeTree)
{
    LogNull log;
    Email2* text = part("text/plain");
    Email2* png = part("image/png");
    Email2* top = multipart("multipart/mixed", {text, png});
    // The recursion sets the encoding on the multipart node and on its text child but passes over
    // the image, whose encoding stays unset.
    top->setContentEncodingRecursive("base64", log);
    EXPECT_STREQ(top->m_sbEncoding.getString(), "base64");
    EXPECT_STREQ(text->m_sbEncoding.getString(), "base64");
    EXPECT_TRUE(text->m_header.hasField("Content-Transfer-Encoding"));
    EXPECT_EQ(png->m_sbEncoding.getSize(), 0u);
    delete top;
}

TEST(EmailRender, MultipartLayoutAndOmittedPrivateFields)
{
    Email2* top = multipart("multipart/mixed", {part("text/plain", "one"), part("text/plain", "two")});
    LogNull log;
    top->setHeaderField("VNX-Bounce-Address", "a@b.c", log);
    // Written in lower case to show that the omit prefix VNX- matches without regard to case.
    top->setHeaderField("vnx-imap-uid", "7", log);
    // Bytes stored on a multipart node itself must not reach the output; its parts are its only
    // content.
    top->m_bodyData.append("never written", 13);
    std::string mime = render(*top, "VNX-");
    EXPECT_EQ(mime, "Content-Type: multipart/mixed; boundary=BOUND\r\n\r\n"
                    "--BOUND\r\nContent-Type: text/plain\r\n\r\none\r\n"
                    "--BOUND\r\nContent-Type: text/plain\r\n\r\ntwo\r\n"
                    "--BOUND--\r\n");
    // Without the prefix the same field is written, so its absence above comes from omit alone.
    EXPECT_NE(render(*top).find("VNX-Bounce-Address"), std::string::npos);
    delete top;
}

// expectRendered is the text after the header, expectBodyHex the content of m_bodyData once
// rendering is done. Both are checked because rendering also changes the stored body.
struct RepairCase {
    const char* name;
    const char* body;
    const char* cte;
    const char* expectBodyHex;
    const char* expectRendered;
};

TEST(EmailRender, EightBitTextWithoutCharsetIsLatin1)
{
    // C3 A9 is valid UTF-8 and is kept; a lone E9 is not, so it is taken as Latin-1 and stored as
    // C3 A9. Either way the output is the Latin-1 byte E9, written as =E9, or as the raw byte
    // where 7bit was set beforehand.
    const RepairCase cases[] = {
        {"Utf8Kept", "\xC3\xA9", "", "C3A9", "=E9"},
        {"Latin1Converted", "\xE9", "", "C3A9", "=E9"},
        {"SevenBitEncodingKept", "\xE9", "7bit", "C3A9", "\xE9"},
    };
    for (const auto& c : cases) {
        Email2* p = part("text/plain", c.body);
        LogNull log;
        if (*c.cte)
            p->setContentEncodingNonRecursive(c.cte, log);
        std::string mime = render(*p);
        // Holds when the charset is found either quoted or bare; it fails only if both spellings
        // are missing.
        EXPECT_NE(mime.find("charset=\"iso-8859-1\"") == std::string::npos &&
                      mime.find("charset=iso-8859-1") == std::string::npos,
                  true)
            << c.name << ": " << mime;
        std::string body = mime.substr(mime.find("\r\n\r\n") + 4);
        EXPECT_EQ(body, c.expectRendered) << c.name;
        // Has to come after render, which is where the stored bytes are converted.
        StringBuffer hex;
        p->m_bodyData.toHexString(hex);
        EXPECT_STREQ(hex.getString(), c.expectBodyHex) << c.name;
        delete p;
    }
}

TEST(EmailRender, BareLineEndsBecomeCrLfAndHtmlMetaFollowsTheCharset)
{
    Email2* p = part("text/plain", "a\nb\rc");
    LogNull log;
    p->setContentEncodingNonRecursive("7bit", log);
    std::string mime = render(*p);
    // The lone LF and the lone CR each turn into CR LF, and no line end is added after the last
    // line.
    EXPECT_EQ(mime.substr(mime.find("\r\n\r\n") + 4), "a\r\nb\r\nc");
    delete p;

    Email2* h = part("text/html", "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; "
                                    "charset=utf-8\"></head><body>x</body></html>");
    _vnCharset w1252;
    // The meta tag still names utf-8 when the part is set to windows-1252. Rendering has to
    // rewrite the tag, or a reader that goes by it would decode the body wrongly.
    w1252.setByCodePage(1252);
    h->setCharset99(w1252, log);
    h->setContentEncodingNonRecursive("8bit", log);
    std::string html = render(*h);
    std::string htmlBody = html.substr(html.find("\r\n\r\n"));
    EXPECT_NE(htmlBody.find("windows-1252"), std::string::npos) << html;
    EXPECT_EQ(htmlBody.find("utf-8"), std::string::npos) << html;
    delete h;
}

TEST(EmailRender, QuotedPrintableTextKeepsItsLineBreaks)
{
    Email2* p = part("text/plain", "caf\xC3\xA9\nsecond line\n");
    LogNull log;
    _vnCharset utf8;
    utf8.setByCodePage(65001);
    p->setCharset99(utf8, log);
    p->setContentEncodingNonRecursive("quoted-printable", log);
    std::string mime = render(*p);
    std::string body = mime.substr(mime.find("\r\n\r\n") + 4);
    // Line breaks of the text are CR LF in the encoded body, not =0A.
    EXPECT_EQ(body.find("=0A"), std::string::npos) << body;
    // rfind with position 0 only tests for a prefix, so anything after the second line break does
    // not matter here.
    EXPECT_EQ(body.rfind("caf=C3=A9\r\nsecond line\r\n", 0), 0u) << body;
    delete p;
}

TEST(EmailXml, BytesWithNulAreBase64AndSaidSo)
{
    Email2* p = part("application/octet-stream");
    LogNull log;
    p->m_bodyData.clear();
    // The length is explicit because strlen would stop at the NUL. The bytes 61 00 62 are YQBi in
    // base64.
    p->m_bodyData.append("a\0b", 3);
    p->setContentEncodingNonRecursive("8bit", log);
    StringBuffer xml;
    ASSERT_TRUE(p->getEmailXml(false, xml, log));
    // Writing the XML changes the part itself: the 8bit set above is replaced by base64, since XML
    // text cannot hold a NUL.
    EXPECT_STREQ(p->m_sbEncoding.getString(), "base64");
    EXPECT_TRUE(xml.containsSubstring("YQBi")) << xml.getString();
    EXPECT_TRUE(xml.containsSubstring("<content-transfer-encoding>base64")) << xml.getString();
    delete p;
}

TEST(EmailRender, EncodedWordBuilders)
{
    StringBuffer out;
    // qbEncodeData chooses the form by charset: the same three letters become a B word for big5
    // and a Q word for iso-8859-1.
    Email2::qbEncodeData((const unsigned char*)"abc", 3, "big5", out);
    EXPECT_STREQ(out.getString(), "=?big5?B?YWJj?=");
    out.clear();
    Email2::qbEncodeData((const unsigned char*)"abc", 3, "iso-8859-1", out);
    EXPECT_STREQ(out.getString(), "=?iso-8859-1?Q?abc?=");
    out.clear();
    // A byte order mark with nothing after it counts as no text, so not even a hollow encoded word
    // is written.
    Email2::bEncodeData((const unsigned char*)"\xEF\xBB\xBF", 3, "utf-8", out);
    EXPECT_STREQ(out.getString(), "");
    Email2::qEncodeData((const unsigned char*)"a,b", 3, "", out);
    EXPECT_STREQ(out.getString(), "=?utf-8?Q?a=2Cb?=");
}

TEST(EmailRender, SafeguardGivesTextBodiesSevenBitEncodings)
{
    // Three starting points: html with no encoding set, text with 8bit, and an image. Both text
    // parts must end as quoted-printable, even the pure ASCII html, while the image is left alone.
    Email2* html = part("text/html", "<p>x</p>");
    Email2* text = part("text/plain", "caf\xC3\xA9");
    Email2* png = part("image/png", "\x89PNG");
    Email2* top = multipart("multipart/mixed", {html, text, png});
    LogNull log;
    text->setContentEncodingNonRecursive("8bit", log);
    top->safeguardBodies(log);
    EXPECT_STREQ(html->m_sbEncoding.getString(), "quoted-printable");
    EXPECT_STREQ(text->m_sbEncoding.getString(), "quoted-printable");
    EXPECT_EQ(png->m_sbEncoding.getSize(), 0u);
    delete top;
}

TEST(EmailTree, DepthIsBoundedInEveryWalk)
{
    LogNull log;
    Email2* top = part("text/plain", "leaf");
    // 150 layers are more than the walks follow. The leaf is missing from the rendered text, yet
    // the call returns true, so reaching the bound is not reported as a failure.
    for (int i = 0; i < 150; ++i)
        top = multipart("multipart/mixed", {top});
    StringBuffer out;
    EXPECT_TRUE(top->assembleMimeBody2(*top, out, nullptr, nullptr, nullptr, log, 0, false, false, false));
    EXPECT_EQ(out.containsSubstring("leaf"), false);
    EXPECT_GT(top->getSize(log), 0u);
    top->safeguardBodies(log);
    // The leaf text is not counted as an attachment. For the XML and the structure log, the point
    // is that they return from a tree this deep.
    EXPECT_EQ(top->getNumAttachments(log), 0);
    StringBuffer xml;
    EXPECT_TRUE(top->getEmailXml(false, xml, log));
    StringBuffer scratch;
    top->logEmailStructure(scratch, log);
    delete top;
}

}  // namespace
