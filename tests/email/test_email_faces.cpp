// The C++ faces of Email and EmailBundle: the result ring, LastMethodSuccess
// by member kind, the Utf8 flag, object results, tasks and a face without
// an implementation.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FaceWithoutImpl.h"
#include "TestPki.h"
#include "VornTestSupport.h"
#include "core/api/VnByteData.h"
#include "core/api/VnString.h"
#include "email/api/VnEmail.h"
#include "email/api/VnEmailBundle.h"
#include "email/api/VnEmailBundleW.h"
#include "email/api/VnEmailW.h"
#include "frame/api/VnTask.h"
#include "cert/api/VnCert.h"
#include "core/XString.h"
#include "io/api/VnDateTime.h"

namespace {

// A text returned by the face lives in one of ten slots used in turn. A pointer therefore holds
// its text through nine more text results, and a caller who needs it longer must copy it.
TEST(EmailFace, ResultRingHoldsTenTexts)
{
    VnEmail e;
    e.put_Subject("ring");
    const char* first = e.subject();
    // A copy, made while the slot still holds the first text; the last check sets it against the
    // reused slot.
    std::string keep = first;
    const char* texts[10];
    texts[0] = first;
    // Starts at 1 because the call that gave first already took a slot: one and nine make the ten.
    for (int i = 1; i < 10; ++i)
        texts[i] = e.subject();
    for (int i = 0; i < 10; ++i)
        EXPECT_STREQ(texts[i], "ring");
    e.put_Subject("changed");
    // The result is dropped on purpose. The call is there to advance the ring by one, back onto
    // the slot that first points to.
    e.subject();
    // The eleventh text took the first slot.
    EXPECT_STREQ(first, "changed");
    EXPECT_EQ(keep, "ring");
}

// Walks through the kinds of member on one object. The order matters, since the flag is shared: a
// check for true follows a call that left it false, and the other way round, so a member that did
// not touch the flag would show.
TEST(EmailFace, LastMethodSuccessByKind)
{
    VnEmail e;
    EXPECT_STREQ(e.vn_from(), "");
    // An index past the end gives null from getTo and clears the flag, while getToName below
    // answers an empty text for the same mistake. Callers cannot treat the two alike.
    EXPECT_EQ(e.getTo(0), nullptr);
    EXPECT_FALSE(e.get_LastMethodSuccess());
    const char* name = e.getToName(3);
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name, "");
    EXPECT_TRUE(e.AddTo("Jo", "jo@example.com"));
    EXPECT_TRUE(e.get_LastMethodSuccess());
    // A plain "no" also leaves the flag false, so after a yes-or-no method the flag does not tell
    // a failure from a negative answer.
    EXPECT_FALSE(e.HasHtmlBody());
    EXPECT_FALSE(e.get_LastMethodSuccess());
    // A method without a return value reports through the flag alone. Here it must turn the false
    // left by HasHtmlBody into true.
    e.ClearTo();
    EXPECT_TRUE(e.get_LastMethodSuccess());
    // The size of an attachment that does not exist is -1, which keeps it apart from an empty
    // attachment of size 0.
    EXPECT_EQ(e.GetAttachmentSize(4), -1);
    EXPECT_EQ(e.get_NumTo(), 0);
    VnString out;
    // The two forms of one method fail in their own ways: the form with an output argument returns
    // false, the form that returns the text gives null.
    EXPECT_TRUE(e.AddFileAttachment("/nonexistent/file.pdf", out) == false);
    EXPECT_EQ(e.addFileAttachment("/nonexistent/file.pdf"), nullptr);
    // EXPECT_STREQ accepts null and treats it as different from "", so this asks for a null result
    // and not for an empty text.
    EXPECT_STREQ(e.cC(0), nullptr);
}

TEST(EmailFace, AnsiModeAndObjectResultsKeepUtf8Flag)
{
    VnEmail e;
    // Set before Clone and to false, so that the clone has to take the setting over from its
    // source.
    e.put_Utf8(false);
    e.put_Subject("plain");
    VnEmail* clone = e.Clone();
    if (clone) {
        EXPECT_FALSE(clone->get_Utf8());
        delete clone;
    }
    // A message that was never given a date still has one, so GetDt succeeds on a new e-mail. The
    // caller deletes the object; SetDt takes it by reference and leaves that duty where it was.
    VnDateTime* dt = e.GetDt();
    ASSERT_NE(dt, nullptr);
    EXPECT_TRUE(e.SetDt(*dt));
    delete dt;
    // A face with nothing behind it must answer with failure values and not crash: false from a
    // method, an empty text from a property.
    vorntest::FaceWithoutImpl<VnEmail> noImpl;
    EXPECT_FALSE(noImpl.AddTo("a", "a@b.c"));
    EXPECT_EQ(noImpl.subject(), std::string(""));
}

// The wide face has to bring characters outside ASCII back unchanged. Results are wrapped in
// std::wstring so that the texts are compared and not the pointers.
TEST(EmailFace, WideTwinsAndTheirObjects)
{
    VnEmailW w;
    w.put_Subject(L"Gr\u00fc\u00dfe");
    EXPECT_EQ(std::wstring(w.subject()), L"Gr\u00fc\u00dfe");
    EXPECT_TRUE(w.AddTo(L"J\u00fcrgen", L"j@example.com"));
    EXPECT_EQ(std::wstring(w.getToName(0)), L"J\u00fcrgen");
    EXPECT_EQ(w.getTo(7), nullptr);
}

TEST(EmailFace, AsyncSaveRunsAsATask)
{
    std::string dir = vorntest::makeTempDir("email_face");
    VnEmail e;
    e.put_Subject("task");
    std::string path = dir + "/t.eml";
    // The call hands back a task that the test must start with Run() and later delete. The file is
    // not read before Wait() has returned true.
    VnTask* t = e.SaveEmlAsync(path.c_str());
    ASSERT_NE(t, nullptr);
    ASSERT_TRUE(t->Run());
    ASSERT_TRUE(t->Wait(20000));
    // The task carries the answer that the plain method would have returned, here a bool.
    EXPECT_TRUE(t->GetResultBool());
    delete t;
    auto bytes = vorntest::readFile(path);
    EXPECT_NE(std::string(bytes.begin(), bytes.end()).find("Subject: task"), std::string::npos);
    vorntest::removeTree(dir);
}

// Saves a bundle through a task, then uses that same task, whose result is a bool, as the wrong
// kind of input for LoadTaskResult.
TEST(EmailBundleFace, AsyncSaveAndTaskResults)
{
    std::string dir = vorntest::makeTempDir("bundle_face");
    VnEmailBundle b;
    VnEmail e;
    e.put_Subject("in a bundle");
    ASSERT_TRUE(b.AddEmail(e));
    std::string path = dir + "/b.xml";
    VnTask* t = b.SaveXmlAsync(path.c_str());
    ASSERT_NE(t, nullptr);
    ASSERT_TRUE(t->Run());
    ASSERT_TRUE(t->Wait(20000));
    EXPECT_TRUE(t->GetResultBool());
    // A task whose result is no bundle leaves the face as it was.
    EXPECT_FALSE(b.LoadTaskResult(*t));
    // Still one message: the refused load neither emptied nor replaced the bundle. The e-mail face
    // refuses the same task in the next check.
    EXPECT_EQ(b.get_MessageCount(), 1);
    EXPECT_FALSE(e.LoadTaskResult(*t));
    delete t;
    auto bytes = vorntest::readFile(path);
    EXPECT_NE(std::string(bytes.begin(), bytes.end()).find("in a bundle"), std::string::npos);
    vorntest::removeTree(dir);
}

TEST(EmailBundleFace, CountsIndexesAndFailures)
{
    VnEmailBundle b;
    EXPECT_EQ(b.get_MessageCount(), 0);
    // An empty bundle has no index 0, so the lowest index is already out of range; -1 below tests
    // the other side.
    EXPECT_EQ(b.GetEmail(0), nullptr);
    EXPECT_FALSE(b.get_LastMethodSuccess());
    EXPECT_FALSE(b.RemoveEmailByIndex(-1));
    // Read directly after the failing call, since the text describes the latest one.
    EXPECT_NE(std::string(b.lastErrorText()).find("Email bundle index out of range."), std::string::npos);
    const char* xml = b.getXml();
    ASSERT_NE(xml, nullptr);
    // An empty bundle still renders its root element, with a line break inside it, and not an
    // empty text.
    EXPECT_STREQ(xml, "<email_bundle>\n</email_bundle>\n");
    // Sorting nothing counts as success.
    b.SortByDate(true);
    EXPECT_TRUE(b.get_LastMethodSuccess());
    VnEmailBundleW w;
    EXPECT_EQ(w.get_MessageCount(), 0);
    EXPECT_EQ(std::wstring(w.getXml()), L"<email_bundle>\n</email_bundle>\n");
    b.dispose();
    // The count was 0 before dispose() too; the point is that the face can still be called
    // afterwards.
    EXPECT_EQ(b.get_MessageCount(), 0);
}

TEST(EmailFace, TextTwinsOfReportsAndAttachedMessages)
{
    std::vector<unsigned char> bytes = vorntest::readFile(vorntest::dataPath("email/dsn-bounce.eml"));
    const std::string bounce(bytes.begin(), bytes.end());
    VnEmail e;
    ASSERT_TRUE(e.SetFromMimeText(bounce.c_str()));
    // Each method has a twin with its name and one without Get; both return
    // what the method writes, null when it fails.
    struct Case {
        const char* name;
        // Pointers to members let one loop run both names of a method over the same index and
        // expectation.
        const char* (VnEmail::*twin)(int);
        const char* (VnEmail::*shortTwin)(int);
        int index;
        const char* want;  // a prefix; null: the method fails
    } cases[] = {
        {"report", &VnEmail::getReport, &VnEmail::report, 0, "Reporting-MTA: dns; mx.vorn.test"},
        {"report past the last", &VnEmail::getReport, &VnEmail::report, 1, nullptr},
        {"attached message file name", &VnEmail::getAttachedMessageFilename, &VnEmail::attachedMessageFilename, 0,
         "returned.eml"},
        {"attached message past the last", &VnEmail::getAttachedMessageFilename, &VnEmail::attachedMessageFilename,
         1, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (auto twin : {c.twin, c.shortTwin}) {
            const char* got = (e.*twin)(c.index);
            if (!c.want) {
                EXPECT_EQ(got, nullptr);
                // Leaves before the comparison below, which would build a std::string from null.
                continue;
            }
            ASSERT_NE(got, nullptr) << e.lastErrorText();
            // rfind with position 0 can match just at the start, so this is a "starts with" test:
            // 0 when got begins with want, npos otherwise.
            EXPECT_EQ(std::string(got).rfind(c.want, 0), 0u) << got;
        }
    }
    EXPECT_STREQ(e.deliveryStatusInfo("Status"), "5.1.1");
    EXPECT_STREQ(e.getDeliveryStatusInfo("Action"), "failed");
    EXPECT_STREQ(e.attachedMessageAttr(0, "Content-Disposition", "filename"), "returned.eml");
    // The attached message exists but has no such attribute, and the next line asks for a message
    // that does not exist. Both give null, so null does not say which was missing.
    EXPECT_EQ(e.getAttachedMessageAttr(0, "Content-Type", "charset"), nullptr);
    EXPECT_EQ(e.attachedMessageAttr(3, "Content-Disposition", "filename"), nullptr);

    VnEmailW w;
    // XString converts the UTF-8 text to the wide form that this face takes. The wide pointer
    // belongs to mime, which therefore has to outlive the call.
    XString mime;
    mime.setFromUtf8(bounce.c_str());
    ASSERT_TRUE(w.SetFromMimeText(mime.getWideStr()));
    EXPECT_EQ(std::wstring(w.deliveryStatusInfo(L"Status")), L"5.1.1");
    EXPECT_EQ(std::wstring(w.attachedMessageFilename(0)), L"returned.eml");
    EXPECT_EQ(std::wstring(w.report(0)).rfind(L"Reporting-MTA", 0), 0u);
    EXPECT_EQ(w.attachedMessageAttr(1, L"Content-Disposition", L"filename"), nullptr);
}

TEST(EmailFace, RelatedStringArgumentsAndDecryptCertAnswers)
{
    VnEmail e;
    e.SetHtmlBody("<html><body><img src=\"logo.txt\"></body></html>");
    // The text, its charset, then the name the HTML refers to it by.
    e.AddRelatedString2("related text", "no-bom-utf-8", "logo.txt");
    // AddRelatedString2 returns nothing, so the flag is the place to see whether it worked.
    EXPECT_TRUE(e.get_LastMethodSuccess());
    ASSERT_EQ(e.get_NumRelatedItems(), 1);
    EXPECT_STREQ(e.relatedFilename(0), "logo.txt");
    EXPECT_STREQ(e.relatedString(0, "utf-8"), "related text");
    EXPECT_TRUE(e.SetRelatedFilename(0, "renamed.txt"));
    EXPECT_STREQ(e.relatedFilename(0), "renamed.txt");
    EXPECT_FALSE(e.SetRelatedFilename(5, "x.txt"));

    // SetDecryptCert answers, leaving the flag false; SetEncryptCert reports
    // success in it.
    if (!vorntest::TestPki::ok())
        GTEST_SKIP() << "openssl could not make the test PKI";
    VnCert cert;
    ASSERT_TRUE(cert.LoadFromFile(vorntest::TestPki::path("server.pem").c_str()));
    // Set to true by hand, so that the false found after SetDecryptCert must come from that call
    // and is not left over from an earlier one.
    e.put_LastMethodSuccess(true);
    EXPECT_TRUE(e.SetDecryptCert(cert)) << e.lastErrorText();
    EXPECT_FALSE(e.get_LastMethodSuccess());
    EXPECT_TRUE(e.SetEncryptCert(cert));
    EXPECT_TRUE(e.get_LastMethodSuccess());
}

}  // namespace

// A const byte argument is the caller's to keep: the loaders parse from
// their own copy, whichever face and whichever form is called.
TEST(EmailFace, LoadingMimeBytesLeavesTheCallersBuffer)
{
    const std::string mime = "From: a@example.com\r\nSubject: kept\r\nContent-Type: text/plain\r\n\r\nbody text\r\n";
    VnByteData bytes;
    bytes.append2(mime.data(), (unsigned long)mime.size());
    VnEmail narrow;
    VnEmailW wide;
    // The lambdas capture nothing and so convert to plain function pointers. All share one
    // signature, and each leaves the face it does not use unnamed.
    struct Call {
        const char* name;
        bool (*run)(VnEmail&, VnEmailW&, const VnByteData&);
    };
    const Call calls[] = {
        {"SetFromMimeBytes", [](VnEmail& e, VnEmailW&, const VnByteData& b) { return e.SetFromMimeBytes(b); }},
        {"SetFromMimeBytes2", [](VnEmail& e, VnEmailW&, const VnByteData& b) { return e.SetFromMimeBytes2(b, "utf-8"); }},
        {"wide SetFromMimeBytes", [](VnEmail&, VnEmailW& w, const VnByteData& b) { return w.SetFromMimeBytes(b); }},
        {"wide SetFromMimeBytes2",
         [](VnEmail&, VnEmailW& w, const VnByteData& b) { return w.SetFromMimeBytes2(b, L"utf-8"); }},
    };
    // One buffer serves all four calls. A loader that changed it would fail its own row, which
    // SCOPED_TRACE names.
    for (const Call& c : calls) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.run(narrow, wide, bytes));
        // The size is settled first, and fatally, because the next line reads that many bytes from
        // the buffer.
        ASSERT_EQ(bytes.getSize(), (unsigned long)mime.size());
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.getData()), bytes.getSize()), mime);
    }
    // Shows that the loads took effect: an unchanged buffer would mean little if nothing had been
    // parsed from it.
    EXPECT_STREQ(narrow.subject(), "kept");
    EXPECT_STREQ(wide.subject(), L"kept");
}
