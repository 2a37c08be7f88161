// Attachments and related items saved into a folder from messages built by
// python's email package, with hostile and colliding names between honest
// parts: every part's bytes land in exactly one file inside the folder,
// nothing outside it changes, and after the save the e-mail names the file
// written for each part.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EncodedWords.h"
#include "PythonScript.h"
#include "SavedPartsSandbox.h"
#include "VornTestSupport.h"
#include "core/XString.h"
#include "email/ClsEmail.h"

using saved_parts::Sandbox;
using saved_parts::Sent;
using saved_parts::X;

namespace {

// The label is printed on failure and is also the key to the expected names below, so it must be
// unique. The name is a std::string because one case contains a NUL byte.
struct NameCase {
    const char* label;
    std::string name;
    Sent sent = Sent::Rfc2231;
};

std::vector<NameCase> attachmentCases()
{
    // The order is part of the test. A row's index fixes the bytes of its part, and earlier rows
    // take names that later ones then have to avoid, so a row inserted in the middle can change
    // the numbers expected below.
    return {
        {"honest first", "first.txt"},
        {"same name", "same.bin"},
        {"same name again", "same.bin"},
        {"same once the directory goes", "d/same.bin"},
        {"same once the backslash directory goes", "..\\same.bin"},
        {"bar beside underscore", "a|b.bin"},
        {"underscore beside bar", "a_b.bin"},
        {"question mark beside plain", "a?b.bin"},
        {"plain beside question mark", "ab.bin"},
        {"climb with slashes", "../../top.txt"},
        {"climb with backslashes", "..\\..\\beside.txt"},
        {"absolute path", "/etc/passwd"},
        {"drive path", "C:\\Windows\\win.ini"},
        {"UNC name", "\\\\server\\share\\unc.txt"},
        {"file URL", "file:///etc/hosts"},
        {"http URL", "http://example.com/../../up.txt"},
        {"percent forms", "%2e%2e%2fpct.txt"},
        {"encoded word climbing", bWord("../../word.txt"), Sent::Word},
        {"name parameter climbing", "../side/sibling.txt", Sent::NameParam},
        {"line feed", "x\ny.txt"},
        {"NUL", std::string("x\0.txt", 6)},
        {"terminal escape", "x\x1b[31my.txt"},
        {"C1 control", "x\xc2\x9by.txt"},
        {"only dot", "."},
        {"only dots", ".."},
        {"directory only", "sub/"},
        {"only removed characters", "?*<>"},
        {"300 bytes", std::string(296, 'n') + ".txt"},
        {"case twin", "SAME.BIN"},
        {"triple a", "a.png"},
        {"triple a_1", "a_1.png"},
        {"triple a again", "a.png"},
        {"ill-formed UTF-8", "bad\xff\xfe.txt"},
        {"honest last", "last.txt"},
    };
}

// Different for each index, so a file's content alone tells which part was written there.
std::string partBytes(size_t i)
{
    return "part " + std::to_string(i) + " bytes";
}

// Keeps the script's files and the built message in a work directory of its own, apart from the
// Sandbox that receives the saved parts, so building a message can't disturb the check on the
// sandbox.
class SavedNamesEmail : public ::testing::Test {
protected:
    void SetUp() override { m_work = vorntest::makeTempDir("email-saved-work"); }
    void TearDown() override { vorntest::removeTree(m_work); }

    // The message a python script writes from the rows (argv[1] the .eml
    // path, argv[2] the rows), loaded into a new e-mail.
    ClsEmail* build(const char* script, const pyscript::Table& rows)
    {
        std::string table = m_work + "/rows.txt";
        // The rows travel in an encoded file because names may hold a NUL or a line feed, and a
        // command-line argument can't carry a NUL.
        saved_parts::writeFile(table, pyscript::encodeTable(rows));
        bool ok = false;
        std::string eml = m_work + "/msg.eml";
        // The shared Python text goes in front of the script, which uses the variable "rows"
        // without defining it.
        std::string out =
            pyscript::run(m_work, "build", std::string(saved_parts::kPythonRows) + script, {eml, table}, &ok);
        EXPECT_TRUE(ok) << out;
        // The caller owns the returned message and must call deleteSelf on it.
        ClsEmail* e = ClsEmail::createNewCls();
        X path(eml);
        EXPECT_TRUE(e->LoadEml(path));
        return e;
    }

    // Each row has three columns: how the name is sent, the name and the bytes. The script for
    // related items takes only the last two.
    ClsEmail* load(const std::vector<NameCase>& cases)
    {
        pyscript::Table rows;
        for (size_t i = 0; i < cases.size(); ++i)
            rows.push_back({saved_parts::kindOf(cases[i].sent), cases[i].name, partBytes(i)});
        return build(saved_parts::kBuildAttachments, rows);
    }

    std::string m_work;
};

TEST_F(SavedNamesEmail, SaveAllAttachmentsWritesEveryPartOnceInsideTheFolder)
{
    const std::vector<NameCase> cases = attachmentCases();
    std::vector<std::string> parts;
    for (size_t i = 0; i < cases.size(); ++i)
        parts.push_back(partBytes(i));
    // Both modes must keep every part. The flag decides about files from before the call, not
    // about parts of the same message, which never replace one another.
    for (bool overwrite : {true, false}) {
        SCOPED_TRACE(overwrite ? "OverwriteExisting" : "unique names beside old files");
        Sandbox box("email-saved");
        // Files from before the call: replaced only with OverwriteExisting.
        saved_parts::writeFile(box.folder() + "/same.bin", "old same");
        saved_parts::writeFile(box.folder() + "/first.txt", "old first");
        // A directory can't be replaced by a file, so the part called last.txt must move to
        // last_1.txt even when overwriting is on.
        mkdir((box.folder() + "/last.txt").c_str(), 0700);
        // Called once the test's own files are in place and just before the save, so that the
        // later check covers the save and nothing else.
        box.mark();
        // Loaded anew for each pass, because a save changes the names the message reports.
        ClsEmail* e = load(cases);
        ASSERT_EQ(e->get_NumAttachments(), (int)cases.size());
        e->put_OverwriteExisting(overwrite);
        X dir(box.folder());
        EXPECT_TRUE(e->SaveAllAttachments(dir));
        box.expectOutsideUnchanged("SaveAllAttachments");

        auto files = box.files();
        // The files that hold no part and that placeParts has to leave out. With overwriting on
        // the set is empty, since both old files have been replaced.
        std::set<std::string> old;
        if (!overwrite) {
            EXPECT_EQ(files["same.bin"], "old same");
            EXPECT_EQ(files["first.txt"], "old first");
            old = {"same.bin", "first.txt"};
        }
        // Gives the file name for each part, found by content. The loop then holds the name
        // reported by the message against it and checks that no part went into a sub-directory.
        std::vector<std::string> where = Sandbox::placeParts(files, parts, old, "SaveAllAttachments");
        for (size_t i = 0; i < cases.size(); ++i) {
            X reported;
            ASSERT_TRUE(e->GetAttachmentFilename((int)i, reported)) << cases[i].label;
            EXPECT_EQ(reported.str(), where[i]) << cases[i].label;
            EXPECT_EQ(where[i].find('/'), std::string::npos) << cases[i].label;
        }
        // These names hold only with overwriting, since old files would push the numbers up. Five
        // parts want same.bin and become same.bin, same_1 to same_3 and SAME_4.BIN, so clashes
        // ignore case. A bar turns into an underscore, a question mark is dropped. The second
        // a.png skips a_1.png, which is taken, and becomes a_2.png. The 300-byte name is cut to
        // 251 letters plus ".txt", 255 bytes, with its extension kept.
        if (overwrite) {
            // The name each case lands under, where the rule fixes it.
            const std::map<std::string, std::string> named = {
                {"same name", "same.bin"},          {"same name again", "same_1.bin"},
                {"same once the directory goes", "same_2.bin"},
                {"same once the backslash directory goes", "same_3.bin"},
                {"bar beside underscore", "a_b.bin"}, {"underscore beside bar", "a_b_1.bin"},
                {"question mark beside plain", "ab.bin"}, {"plain beside question mark", "ab_1.bin"},
                {"climb with slashes", "top.txt"},  {"absolute path", "passwd"},
                {"drive path", "win.ini"},          {"UNC name", "unc.txt"},
                {"file URL", "hosts"},              {"percent forms", "%2e%2e%2fpct.txt"},
                {"encoded word climbing", "word.txt"}, {"name parameter climbing", "sibling.txt"},
                {"line feed", "x_y.txt"},           {"NUL", "x_.txt"},
                {"terminal escape", "x_[31my.txt"}, {"C1 control", "x_y_1.txt"},
                {"case twin", "SAME_4.BIN"},        {"triple a", "a.png"},
                {"triple a_1", "a_1.png"},          {"triple a again", "a_2.png"},
                {"ill-formed UTF-8", "bad\xEF\xBF\xBD\xEF\xBF\xBD.txt"},
                {"honest last", "last_1.txt"},      {"300 bytes", std::string(251, 'n') + ".txt"},
            };
            for (size_t i = 0; i < cases.size(); ++i) {
                auto it = named.find(cases[i].label);
                // A label without an entry, such as the backslash climb, is passed over here; the
                // checks above have already covered it.
                if (it != named.end()) {
                    EXPECT_EQ(where[i], it->second) << cases[i].label;
                }
            }
            // Nothing usable is left of these names, so the part gets a made-up one. Only its
            // beginning is tested, and the number after it is left open.
            for (const char* generated : {"http URL", "only dot", "only dots", "directory only",
                                          "only removed characters"}) {
                for (size_t i = 0; i < cases.size(); ++i) {
                    if (std::string(cases[i].label) == generated) {
                        EXPECT_EQ(where[i].rfind("attachment_", 0), 0u) << generated << ": " << where[i];
                    }
                }
            }
        }
        e->deleteSelf();
    }
}

// One attachment a call: each lands in the folder under the name the e-mail
// then reports.
TEST_F(SavedNamesEmail, SaveAttachedFileKeepsEachCallInsideTheFolder)
{
    const std::vector<NameCase> cases = attachmentCases();
    // One message serves all the calls, so names changed by earlier saves stay in it while later
    // parts are saved.
    ClsEmail* e = load(cases);
    ASSERT_EQ(e->get_NumAttachments(), (int)cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].label);
        // A new folder for each part means no name can clash, which leaves only the cleaning of
        // the name to test.
        Sandbox box("email-saved-one");
        X dir(box.folder());
        EXPECT_TRUE(e->SaveAttachedFile((int)i, dir));
        box.expectOutsideUnchanged(cases[i].label);
        auto files = box.files();
        // Must stop the test on failure, because the next line reads the first entry.
        ASSERT_EQ(files.size(), 1u);
        EXPECT_EQ(files.begin()->second, partBytes(i));
        X reported;
        ASSERT_TRUE(e->GetAttachmentFilename((int)i, reported));
        EXPECT_EQ(reported.str(), files.begin()->first);
    }
    e->deleteSelf();
}

// Writes an HTML part that refers to the ids c0, c1 and so on, then one image part per row with
// the matching Content-ID. The name is percent-encoded with nothing exempt, so slashes,
// backslashes and control bytes reach the header intact and arrive as part of the name.
const char kBuildRelated[] =
    "m = MIMEMultipart('related')\n"
    "m.attach(MIMEText('<html><body>' + ''.join('<img src=\"cid:c%d\">' % i for i in range(len(rows))) +\n"
    "                  '</body></html>', 'html'))\n"
    "for i, (name, body) in enumerate(rows):\n"
    "    p = MIMEBase('image', 'png')\n"
    "    p.set_payload(body)\n"
    "    encoders.encode_base64(p)\n"
    "    p['Content-ID'] = '<c%d>' % i\n"
    "    p['Content-Disposition'] = \"inline; filename*=utf-8''\" + urllib.parse.quote(name, safe='')\n"
    "    m.attach(p)\n"
    "open(sys.argv[1], 'wb').write(m.as_bytes())\n";

// Related items keep their directories, inside the folder.
TEST_F(SavedNamesEmail, SaveRelatedItemStaysInsideTheFolder)
{
    // A ".." step is dropped, not resolved: img/../../side/sibling.txt keeps img and becomes
    // img/side/sibling.txt. A leading slash goes, backslashes separate like slashes and a control
    // byte turns into an underscore. With no file name left, the name is made from the row's
    // index, here 7, so moving that row changes it. The last row clashes with the directory img
    // and becomes img_1.
    struct Item {
        const char* label;
        std::string name;
        std::string onDisk;  // relative to the folder
    } items[] = {
        {"plain", "logo.png", "logo.png"},
        {"sub-directory", "img/pic.png", "img/pic.png"},
        {"climb", "../../top.txt", "top.txt"},
        {"climb inside", "img/../../side/sibling.txt", "img/side/sibling.txt"},
        {"absolute", "/etc/img/x.png", "etc/img/x.png"},
        {"backslashes", "img\\..\\..\\b.png", "img/b.png"},
        {"control in a directory", "im\x01g/c.png", "im_g/c.png"},
        {"directory only", "img/", "relatedItem7"},
        {"a directory's name", "img", "img_1"},
    };
    pyscript::Table rows;
    std::vector<std::string> parts;
    for (size_t i = 0; i < sizeof(items) / sizeof(items[0]); ++i) {
        rows.push_back({items[i].name, partBytes(i)});
        parts.push_back(partBytes(i));
    }
    ClsEmail* e = build(kBuildRelated, rows);
    ASSERT_EQ(e->get_NumRelatedItems(), (int)parts.size());

    // One folder for all items, so that they can clash with each other and with the directories.
    Sandbox box("email-saved-related");
    // The directories are made beforehand, parents first, because mkdir creates one level at a
    // time.
    for (const char* d : {"/img", "/etc", "/etc/img", "/img/side", "/im_g"})
        mkdir((box.folder() + d).c_str(), 0700);
    box.mark();
    X dir(box.folder());
    for (size_t i = 0; i < parts.size(); ++i) {
        SCOPED_TRACE(items[i].label);
        EXPECT_TRUE(e->SaveRelatedItem((int)i, dir));
        X reported;
        ASSERT_TRUE(e->GetRelatedFilename((int)i, reported));
        EXPECT_EQ(reported.str(), items[i].onDisk);
        // Looked up under the exact relative path, so the right bytes under another name would
        // fail.
        EXPECT_EQ(box.files()[items[i].onDisk], partBytes(i));
    }
    box.expectOutsideUnchanged("SaveRelatedItem");
    // After the last save, checks over the whole folder that each part is in one file. The set of
    // old files is empty because only directories were there before.
    Sandbox::placeParts(box.files(), parts, {}, "SaveRelatedItem");
    e->deleteSelf();
}

}  // namespace
