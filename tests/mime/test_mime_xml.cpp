// The XML form of MIME trees in both directions, and the shared document
// holder that public objects view by node id.
#include <gtest/gtest.h>

#include <string>

#include "core/DataBuffer.h"
#include "core/ExtPtrArray.h"
#include "core/StringBuffer.h"
#include "email/vnEmailAddress.h"
#include "frame/LogBase.h"
#include "mime/MimeMessage2.h"
#include "mime/SharedMime.h"

namespace {

std::string body(const MimeMessage2& m)
{
    const DataBuffer& b = m.getMimeBodyDb();
    return std::string(reinterpret_cast<const char*>(b.getData2()), b.getSize());
}

std::string field(const MimeMessage2& m, const char* name)
{
    StringBuffer out;
    LogNull log;
    return m.getHeaderFieldUtf8(name, out, log) ? out.getString() : "<none>";
}

void load(MimeMessage2& m, const char* text)
{
    LogNull log;
    StringBuffer sb(text);
    ASSERT_TRUE(m.loadMimeComplete(sb, log, false));
}

MimeMessage2* throughXml(MimeMessage2& m, bool useMm = false)
{
    LogNull log;
    StringBuffer xml;
    EXPECT_TRUE(m.getMimeXml(xml, log));
    return MimeMessage2::createMimeFromXml(xml, "mime_message", useMm, log);
}

TEST(MimeXml, TreeRoundTrip)
{
    MimeMessage2 m;
    load(m,
         "From: \"Ann Lee\" <ann@example.org>\r\n"
         "To: Bob <bob@example.org>, carol@example.org\r\n"
         "Subject: caf\xC3\xA9 & <tags>\r\n"
         "Content-Type: multipart/mixed; boundary=\"xb\"\r\n\r\n"
         "--xb\r\nContent-Type: text/plain; charset=iso-8859-1\r\nContent-Transfer-Encoding: quoted-printable\r\n"
         "\r\ncaf=E9 au lait\r\n"
         "--xb\r\nContent-Type: text/plain; charset=iso-8859-1\r\nContent-Transfer-Encoding: 8bit\r\n\r\n"
         "na\xEFve\r\n"
         "--xb\r\nContent-Type: image/png; name=\"i.png\"\r\nContent-Transfer-Encoding: base64\r\n"
         "Content-Disposition: attachment; filename=\"i.png\"\r\n\r\niVBORw0KGgoAAAE=\r\n"
         "--xb\r\nContent-Type: application/octet-stream\r\nContent-Transfer-Encoding: 7bit\r\n\r\n"
         "zero\x01 bytes\r\n--xb--\r\n");
    // A body with a zero byte under 7bit.
    const unsigned char zeros[] = {'a', 0, 'b', 0};
    LogNull log;
    m.getPart(3)->setMimeBodyBinary2(zeros, 4, log);

    MimeMessage2* back = throughXml(m);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(field(*back, "Subject"), "caf\xC3\xA9 & <tags>");
    ExtPtrArray to;
    to.m_ownsObjects = true;
    back->getEmailAddresses("To", to, log);
    EXPECT_EQ(to.getSize(), 2);
    ASSERT_EQ(back->getNumParts(), 4);
    EXPECT_EQ(body(*back->getPart(0)), "caf\xC3\xA9 au lait");
    EXPECT_EQ(body(*back->getPart(1)), "na\xC3\xAFve");
    EXPECT_EQ(body(*back->getPart(2)), std::string("\x89PNG\r\n\x1a\n\x00\x00\x01", 11));
    StringBuffer fn;
    back->getPart(2)->getMimeFilename(fn);
    EXPECT_STREQ(fn.getString(), "i.png");
    EXPECT_EQ(body(*back->getPart(3)), std::string("a\0b\0", 4));
    // Written again, the Latin-1 text goes out in Latin-1.
    DataBuffer text;
    back->getMimeTextDb(text, log);
    std::string t(reinterpret_cast<const char*>(text.getData2()), text.getSize());
    EXPECT_NE(t.find("na\xEFve"), std::string::npos);
    delete back;
}

// A quoted-printable body goes into the XML as quoted-printable text; bytes
// that would spell "=FFFFFF" and two characters (0xFF, then "FFFF") must
// not read back as one sign-extended byte.
TEST(MimeXml, QuotedPrintableBodiesReadBackWhole)
{
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"0xFF then FFFF and two letters", "\xFF" "FFFFUa"},
        {"0xFF then FFFF and two digits", "\xFF" "FFFFE9 and more"},
        {"on a later line", "line one\r\n\xFF" "FFFFab\r\nline three"},
        {"0xFF and Fs in turn", "\xFF" "F\xFF" "FF\xFF" "FFF\xFF" "FFFF\xFF" "FFFFF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MimeMessage2 m;
        load(m, "Content-Type: application/octet-stream\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\nx");
        LogNull log;
        m.setMimeBodyBinary2(reinterpret_cast<const unsigned char*>(c.bytes.data()), (unsigned)c.bytes.size(), log);
        ASSERT_EQ(body(m), c.bytes);
        MimeMessage2* back = throughXml(m);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(field(*back, "Content-Transfer-Encoding"), "quoted-printable");
        EXPECT_EQ(body(*back), c.bytes);
        delete back;
    }
}

TEST(MimeXml, ReaderForms)
{
    LogNull log;
    StringBuffer xml(
        "<email><x><mime_message><header>"
        "<to><address><addr>a@x.org</addr><name>A</name></address>"
        "<address><addr>b@y.org</addr><name></name></address></to>"
        "<content-disposition filename=\"r.pdf\">attachment</content-disposition>"
        "<content-type name__ASTERISK__=\"utf-8''r%C3%A9.pdf\">application/pdf</content-type>"
        "</header><body>QUJD</body></mime_message></x></email>");
    MimeMessage2* m = MimeMessage2::createMimeFromXml(xml, "mime_message", false, log);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(field(*m, "Content-Disposition"), "attachment; filename=\"r.pdf\"");
    StringBuffer name;
    m->getName(name);
    EXPECT_STREQ(name.getString(), "r\xC3\xA9.pdf");
    ExtPtrArray to;
    to.m_ownsObjects = true;
    m->getEmailAddresses("To", to, log);
    ASSERT_EQ(to.getSize(), 2);
    EXPECT_STREQ(static_cast<_vnEmailAddress*>(to.elementAt(0))->m_name.getString(), "A");
    EXPECT_STREQ(static_cast<_vnEmailAddress*>(to.elementAt(1))->m_address.getString(), "b@y.org");
    delete m;

    StringBuffer three(
        "<root><mime_message><header/><body>1</body></mime_message>"
        "<mime_message><header/><body><subpart><mime_message><header/><body>inner</body></mime_message></subpart>"
        "</body></mime_message><mime_message><header/><body>3</body></mime_message></root>");
    ExtPtrArray out;
    out.m_ownsObjects = true;
    EXPECT_TRUE(MimeMessage2::createMultipleFromXml(three, nullptr, out, false, log));
    ASSERT_EQ(out.getSize(), 3);
    EXPECT_EQ(static_cast<MimeMessage2*>(out.elementAt(1))->getNumParts(), 1);

    StringBuffer mm("<mime_message><header><content-type>multipart/mixed</content-type></header><body>"
                    "<subpart><mime_message><header/><body>p</body></mime_message></subpart></body></mime_message>");
    MimeMessage2* with = MimeMessage2::createMimeFromXml(mm, "mime_message", true, log);
    MimeMessage2* without = MimeMessage2::createMimeFromXml(mm, "mime_message", false, log);
    ASSERT_TRUE(with && without);
    EXPECT_EQ(body(*with), "This is a multi-part message in MIME format.");
    EXPECT_EQ(body(*without), "");
    delete with;
    delete without;

    // A sub-part without a body element is dropped, its siblings kept.
    StringBuffer drop("<mime_message><header/><body><subpart><mime_message><header/></mime_message></subpart>"
                      "<subpart><mime_message><header/><body>kept</body></mime_message></subpart></body>"
                      "</mime_message>");
    MimeMessage2* d = MimeMessage2::createMimeFromXml(drop, "mime_message", false, log);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->getNumParts(), 1);
    delete d;
    // A list field that holds no address keeps its text.
    MimeMessage2 u;
    load(u, "To: undisclosed-recipients:;\r\nSubject: u\r\n\r\nb");
    MimeMessage2* ub = throughXml(u);
    ASSERT_NE(ub, nullptr);
    EXPECT_EQ(field(*ub, "To"), "undisclosed-recipients:;");
    delete ub;

    StringBuffer nothing("");
    EXPECT_EQ(MimeMessage2::createMimeFromXml(nothing, "mime_message", false, log), nullptr);
}

// XML nested far deeper than any MIME tree may be: the reader stops at the
// bound instead of recursing through it.
TEST(MimeXml, DeepNestingIsBounded)
{
    std::string xml;
    const int levels = 5000;
    for (int i = 0; i < levels; ++i)
        xml += "<mime_message><header/><body><subpart>";
    for (int i = 0; i < levels; ++i)
        xml += "</subpart></body></mime_message>";
    LogNull log;
    StringBuffer sb(xml.c_str());
    MimeMessage2* m = MimeMessage2::createMimeFromXml(sb, "mime_message", false, log);
    ASSERT_NE(m, nullptr);
    int depth = 0;
    for (MimeMessage2* p = m; p->getNumParts() == 1; p = p->getPart(0))
        ++depth;
    EXPECT_LE(depth, MimeMessage2::kMaxNesting);
    StringBuffer back;
    EXPECT_TRUE(m->getMimeXml(back, log));
    delete m;
}

TEST(SharedMimeDoc, ViewsAndReferences)
{
    long long id1 = 0, id2 = 0;
    SharedMime* a = SharedMime::newSharedMime(id1);
    SharedMime* b = SharedMime::newSharedMime(id2);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->shm_getRefCount(), 0);
    EXPECT_NE(id1, 0);
    EXPECT_NE(id1, id2);

    a->shm_incRefCount();
    a->shm_incRefCount();
    a->shm_incRefCount();
    a->lockMe();
    MimeMessage2* root = a->findPart_Careful(id1);
    ASSERT_NE(root, nullptr);
    MimeMessage2* part = MimeMessage2::createNewObject();
    long long partId = (long long)part->getId();
    root->addPart(part);
    EXPECT_EQ(a->findPart_Careful(partId), part);
    LogNull log;
    root->removePart(0, log);
    EXPECT_EQ(a->findPart_Careful(partId), nullptr);
    a->unlockMe();
    EXPECT_EQ(a->shm_decRefCount(), 2);
    EXPECT_EQ(a->shm_decRefCount(), 1);
    EXPECT_EQ(a->shm_decRefCount(), 0);  // destroyed

    b->shm_incRefCount();
    b->shm_decRefCount();
    EXPECT_STREQ(SharedMime::determineContentType("PDF"), "application/pdf");
    EXPECT_STREQ(SharedMime::determineContentType("nope"), "application/octet-stream");
}

}  // namespace
