// FetchAttachment into a folder with hostile attachment names, from a
// scripted server that sends them in its BODYSTRUCTURE, from Dovecot serving
// a message python's email package built, and from an e-mail that holds its
// attachments: every part lands in one file inside the folder, under the
// name GetMailAttachFilename then reports, and nothing outside it changes.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "EncodedWords.h"
#include "ImapTestSupport.h"
#include "PythonScript.h"
#include "SavedPartsSandbox.h"
#include "VornTestSupport.h"
#include "core/XString.h"
#include "email/ClsEmail.h"
#include "imap/ClsImap.h"

using saved_parts::Sandbox;
using saved_parts::Sent;
using saved_parts::X;
using vorn_test::ClsRef;
using vorn_test::lastError;
using vorn_test::ScriptPeer;

namespace {

struct NameCase {
    const char* label;
    std::string name;
    std::string saved;  // the file name in the folder; empty: a generated attachment_XXXX.dat
    Sent sent = Sent::Rfc2231;
    // The file name when the e-mail holds the attachment, where the
    // e-mail's own name for the part differs from the server's.
    const char* held = nullptr;
};

std::vector<NameCase> nameCases()
{
    return {
        {"honest first, over a file from before", "first.txt", "first.txt"},
        {"climb with slashes", "../../top.txt", "top.txt"},
        {"climb with backslashes", "a\\..\\b.txt", "b.txt"},
        {"absolute path", "/abs/root.txt", "root.txt"},
        {"drive path", "C:\\Windows\\win.ini", "win.ini"},
        {"UNC name", "\\\\server\\share\\unc.txt", "unc.txt"},
        {"encoded word climbing", bWord("../../word.txt"), "word.txt", Sent::Word},
        {"name parameter climbing", "../side/sibling.txt", "sibling.txt", Sent::NameParam},
        {"line feed", "x\ny.txt", "x_y.txt"},
        {"NUL", std::string("x\0.txt", 6), "x_.txt"},
        {"terminal escape", "x\x1b[31my.txt", "x_[31my.txt"},
        {"C1 control", "c\xc2\x9b" "d.txt", "c_d.txt"},
        {"reserved characters", "a|b<c>*?.bin", "a_bc.bin"},
        {"colon", "note:x.txt", "note_x.txt"},
        {"colon after a drive letter", "D:drive.txt", "D:drive.txt"},
        {"RFC 2231 text spelling a word", "=?utf-8?q?x.exe?=", "=utf-8qx.exe="},
        {"only dots", "..", ""},
        {"directory only", "sub/", ""},
        {"http URL", "http://example.com/../../up.txt", ""},
        {"no name at all", "", "", Sent::Nameless, "attachedFile.dat"},
        {"a directory's name", "sub", "sub_1"},
        {"300 bytes", std::string(296, 'n') + ".txt", std::string(251, 'n') + ".txt"},
        {"non-ASCII", "r\xc3\xa9sum\xc3\xa9.pdf", "r\xc3\xa9sum\xc3\xa9.pdf"},
        {"ill-formed UTF-8", "bad\xff\xfe.txt", "bad\xef\xbf\xbd\xef\xbf\xbd.txt"},
        {"spaces around", " spaced.txt ", "spaced.txt"},
        {"only spaces", "   ", ""},
        {"spaces around a word", " =?x?= .txt ", "=x= .txt"},
        {"honest last", "last.txt", "last.txt"},
    };
}

std::string partBytes(size_t i)
{
    return "part " + std::to_string(i) + " bytes";
}

// An IMAP quoted string.
std::string quoted(const std::string& s)
{
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

const char kTop[] = "From: a@example.org\r\nSubject: names\r\nMIME-Version: 1.0\r\n"
                    "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n";

// The BODYSTRUCTURE of the message: a text part, then each case as an
// attachment, its name as the message spells it.
std::string structureOf(const std::vector<NameCase>& cases)
{
    std::string s = "((\"TEXT\" \"PLAIN\" NIL NIL NIL \"7BIT\" 4 1 NIL NIL NIL)";
    for (size_t i = 0; i < cases.size(); ++i) {
        const NameCase& c = cases[i];
        std::string body = "NIL", disp = "NIL";
        if (c.sent == Sent::NameParam)
            body = "(\"NAME\" " + quoted(c.name) + ")";
        else if (c.sent == Sent::Word)
            disp = "(\"FILENAME\" " + quoted(c.name) + ")";
        else if (c.sent == Sent::Rfc2231)
            disp = "(\"filename*\" " + quoted("utf-8''" + vorntest::percentEncoded(c.name, "")) + ")";
        s += "(\"APPLICATION\" \"OCTET-STREAM\" " + body + " NIL NIL \"BASE64\" " +
             std::to_string(base64Line(partBytes(i)).size()) + " NIL (\"ATTACHMENT\" " + disp + ") NIL)";
    }
    return s + " \"MIXED\" (\"BOUNDARY\" \"b\") NIL NIL)";
}

// The message of the cases as python's email package writes it.
std::string pythonMessage(const std::vector<NameCase>& cases)
{
    std::string work = vorntest::makeTempDir("imap-saved-work");
    pyscript::Table rows;
    for (size_t i = 0; i < cases.size(); ++i)
        rows.push_back({saved_parts::kindOf(cases[i].sent), cases[i].name, partBytes(i)});
    saved_parts::writeFile(work + "/rows.txt", pyscript::encodeTable(rows));
    bool ok = false;
    const std::string script = std::string(saved_parts::kPythonRows) + saved_parts::kBuildAttachments;
    std::string out = pyscript::run(work, "build", script, {work + "/msg.eml", work + "/rows.txt"}, &ok);
    EXPECT_TRUE(ok) << out;
    std::string mime = saved_parts::fileBytes(work + "/msg.eml");
    vorntest::removeTree(work);
    return mime;
}

// Fetches every attachment of e into one folder, one call each, and checks
// where each lands. The folder holds a directory "sub" and a file
// "first.txt" from before: the directory stays, the file is replaced.
void expectSavedInsideTheFolder(ClsImap* imap, ClsEmail* e, const std::vector<NameCase>& cases, const char* road)
{
    const bool held = e->get_NumAttachments() > 0;
    SCOPED_TRACE(road);
    Sandbox box("imap-saved");
    ASSERT_EQ(mkdir((box.folder() + "/sub").c_str(), 0700), 0);
    saved_parts::writeFile(box.folder() + "/first.txt", "old first");
    box.mark();
    std::vector<std::string> parts;
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].label);
        parts.push_back(partBytes(i));
        X dir(box.folder());
        EXPECT_TRUE(imap->FetchAttachment(*e, (int)i, dir, nullptr)) << lastError(imap);
        X reported;
        EXPECT_TRUE(imap->GetMailAttachFilename(*e, (int)i, reported));
        const std::string name = reported.str();
        if (held && cases[i].held) {
            EXPECT_EQ(name, cases[i].held);
        } else if (cases[i].saved.empty()) {
            EXPECT_EQ(name.size(), std::string("attachment_XXXX.dat").size()) << name;
            EXPECT_EQ(name.rfind("attachment_", 0), 0u) << name;
        } else {
            EXPECT_EQ(name, cases[i].saved);
        }
        X viaEmail;
        EXPECT_TRUE(e->GetImapAttachFilename((int)i, viaEmail));
        EXPECT_EQ(viaEmail.str(), name);
        EXPECT_EQ(box.files()[name], partBytes(i)) << testing::PrintToString(box.files());
    }
    box.expectOutsideUnchanged(road);
    struct stat st;
    EXPECT_TRUE(stat((box.folder() + "/sub").c_str(), &st) == 0 && S_ISDIR(st.st_mode));
    Sandbox::placeParts(box.files(), parts, {}, road);
}

}  // namespace

// A server that names its parts with climbs, control bytes and names that
// leave nothing: each FETCH of a part by number writes that part inside the
// folder. A file path given by the caller is used as it stands, and the
// recorded name stays the server's.
TEST(ImapSavedNames, ScriptedServerNamesStayInsideTheFolder)
{
    const std::vector<NameCase> cases = nameCases();
    const std::string top = kTop;
    std::string fetch = "* 1 FETCH (UID 7 FLAGS () RFC822.SIZE 5000 BODYSTRUCTURE " + structureOf(cases) +
                        " BODY[HEADER] {" + std::to_string(top.size()) + "}\r\n" + top + ")\r\n";
    std::vector<std::string> script = vorn_test::headerFetchScript(fetch);
    auto answer = [&](size_t i) {
        vorn_test::answerPartFetch(script, 7, std::to_string(i + 2), base64Line(partBytes(i)));
    };
    const size_t climb = 1;
    answer(climb);
    for (size_t i = 0; i < cases.size(); ++i)
        answer(i);
    ScriptPeer peer;
    ClsRef<ClsImap> imap;
    ClsRef<ClsEmail> e(vorn_test::headerFromScript(peer, script, imap.p, 7));
    ASSERT_TRUE(e) << lastError(imap.p);

    {
        Sandbox box("imap-saved-file");
        X file(box.folder() + "/chosen.bin");
        EXPECT_TRUE(imap->FetchAttachment(*e.p, (int)climb, file, nullptr)) << lastError(imap.p);
        EXPECT_EQ(box.files(), (std::map<std::string, std::string>{{"chosen.bin", partBytes(climb)}}));
        box.expectOutsideUnchanged("a file path");
        X reported;
        EXPECT_TRUE(imap->GetMailAttachFilename(*e.p, (int)climb, reported));
        EXPECT_EQ(reported.str(), cases[climb].name);
    }
    expectSavedInsideTheFolder(imap.p, e.p, cases, "scripted server");
    imap->Disconnect(nullptr);
    peer.finish();
    std::string sent = peer.receivedText();
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_NE(sent.find("UID FETCH 7 (BODY[" + std::to_string(i + 2) + "])"), std::string::npos) << cases[i].label;
}

// An e-mail that holds its attachments is saved from, without a command
// (no connection here), by the e-mail's own saving; a name recorded for the
// attachment beside it then names the file written too.
TEST(ImapSavedNames, DownloadedAttachmentsNameTheirFiles)
{
    const std::vector<NameCase> cases = nameCases();
    const std::string mime = pythonMessage(cases);
    for (bool recorded : {false, true}) {
        SCOPED_TRACE(recorded ? "with recorded names" : "the e-mail's names");
        ClsRef<ClsEmail> e;
        X text(mime);
        ASSERT_TRUE(e->SetFromMimeText(text));
        ASSERT_EQ(e->get_NumAttachments(), (int)cases.size());
        if (recorded) {
            for (size_t i = 0; i < cases.size(); ++i) {
                X field("vnx-imap-attach-nm-" + std::to_string(i + 1)), value("recorded" + std::to_string(i));
                ASSERT_TRUE(e->AddHeaderField(field, value));
            }
        }
        ClsRef<ClsImap> imap;
        expectSavedInsideTheFolder(imap.p, e.p, cases, recorded ? "downloaded, recorded" : "downloaded");
    }
}

class ImapSavedNamesDovecot : public vorn_test::DovecotTest {
};

// Dovecot's BODYSTRUCTURE of python's message: the attachments fetched by
// part number, then from the e-mail fetched whole.
TEST_F(ImapSavedNamesDovecot, PythonMessageFetchedBothWays)
{
    const std::vector<NameCase> cases = nameCases();
    ASSERT_TRUE(m_server->addMessage("SavedNames", pythonMessage(cases)));
    ClsRef<ClsImap> imap;
    imap->put_AutoDownloadAttachments(false);
    ASSERT_TRUE(open(imap.p, "SavedNames")) << lastError(imap.p);
    ClsRef<ClsEmail> later(imap->FetchSingle(1, false, nullptr));
    ASSERT_TRUE(later) << lastError(imap.p);
    ASSERT_EQ(imap->GetMailNumAttach(*later.p), (int)cases.size());
    EXPECT_EQ(later->get_NumAttachments(), 0);
    expectSavedInsideTheFolder(imap.p, later.p, cases, "by part number");

    imap->put_AutoDownloadAttachments(true);
    ClsRef<ClsEmail> whole(imap->FetchSingle(1, false, nullptr));
    ASSERT_TRUE(whole) << lastError(imap.p);
    ASSERT_EQ(whole->get_NumAttachments(), (int)cases.size());
    expectSavedInsideTheFolder(imap.p, whole.p, cases, "fetched whole");
}
