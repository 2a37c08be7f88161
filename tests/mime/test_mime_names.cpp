// Header fields and part names read through the Mime class: each encoded
// word decoded once, whether the field is read by name or by index (python's
// email package, policy=default, is the reference), and ExtractPartsToFiles
// listing exactly the files it wrote, by their names on disk.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <set>
#include <string>
#include <vector>

#include "EncodedWords.h"
#include "FileFixtures.h"
#include "PythonScript.h"
#include "VnMime.h"
#include "VnStringArray.h"
#include "VornTestSupport.h"
#include "core/StringBuffer.h"

namespace {

// A null from a getter becomes the text "(null)", so a missing field fails its comparison with a
// readable message; building a std::string from a null pointer would be undefined behaviour.
std::string str(const char* s)
{
    return s ? s : "(null)";
}

// Each test gets its own temporary directory, holding the script's input in one test and the
// extracted files in the other, and removed with its contents afterwards.
class MimeNames : public ::testing::Test {
protected:
    void SetUp() override { dir = vorntest::makeTempDir("mime_names"); }
    void TearDown() override { vorntest::removeTree(dir); }
    std::string dir;
};

TEST_F(MimeNames, FieldsReadByNameAndByIndexDecodeOnce)
{
    // The text inside this encoded word looks like an encoded word itself. One decoding gives
    // "=?utf-8?q?Hello?=", while a second would give "Hello", so the result shows how many times
    // decoding ran.
    const std::string subject = bWord("=?utf-8?q?Hello?=");
    // The same trap with the encodings swapped: =3D is "=" and =3F is "?", so the outer Q word
    // decodes to a complete base64 word, which must then be left as it is.
    const std::string custom = "=?utf-8?q?" + std::string("=3D=3Futf-8=3Fb=3F") + base64Line("inner") + "=3F=3D?=";
    const std::string from = bWord("=?utf-8?q?Evil?=") + " <a@example.org>";
    const std::string plain = "=?utf-8?q?caf=C3=A9?= and more";
    std::string mime = "From: " + from + "\r\nSubject: " + subject + "\r\nX-Custom: " + custom +
                       "\r\nX-Plain: " + plain +
                       "\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
                       "--b\r\nContent-Type: application/octet-stream; name=\"" +
                       bWord("=?utf-8?q?n.exe?=") + "\"\r\nContent-Disposition: attachment; filename=\"" +
                       bWord("=?utf-8?q?f.exe?=") + "\"\r\n\r\nx\r\n--b--\r\n";
    std::string path = dir + "/m.eml";
    writeBytes(path, mime);
    // The script prints one line of six values: four header fields, then the part's filename and
    // name. Hex keeps spaces and non-ASCII text from breaking the columns, and the leading "x"
    // keeps an empty value visible as a column.
    const char* code =
        "import sys, email\n"
        "from email import policy\n"
        "msg = email.message_from_binary_file(open(sys.argv[1], 'rb'), policy=policy.default)\n"
        "part = next(msg.iter_parts())\n"
        "vals = [str(msg[h]) for h in ('From', 'Subject', 'X-Custom', 'X-Plain')]\n"
        "vals += [part.get_filename(), part.get_param('name')]\n"
        "print(' '.join('x' + v.encode('utf-8').hex() for v in vals))\n";
    bool ok = false;
    std::string out = pyscript::run(dir, "fields", code, {path}, &ok);
    ASSERT_TRUE(ok) << out;
    pyscript::Table py = pyscript::decodeTable(out);
    ASSERT_EQ(py.size(), 1u);
    ASSERT_EQ(py[0].size(), 6u);
    // Checks the reference itself: the inner word must survive in Python's answer, or agreeing
    // with it would prove nothing about decoding once.
    EXPECT_EQ(py[0][1], "=?utf-8?q?Hello?=");

    VnMime m;
    ASSERT_TRUE(m.LoadMime(mime.c_str()));
    const char* names[] = {"From", "Subject", "X-Custom", "X-Plain"};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(str(m.getHeaderField(names[k])), py[0][k]) << names[k];
        if (k == 0)
            continue;  // an address list is stored with its words
        // Without this flag, a field missing from the indexed list would skip every comparison in
        // the loop and still pass.
        bool seen = false;
        for (int i = 0; i < m.get_NumHeaderFields(); ++i) {
            if (str(m.getHeaderFieldName(i)) != names[k])
                continue;
            EXPECT_EQ(str(m.getHeaderFieldValue(i)), py[0][k]) << names[k];
            seen = true;
        }
        EXPECT_TRUE(seen) << names[k];
    }
    // The part object belongs to the caller, hence the delete below. Its two names come from
    // different headers, Content-Disposition and Content-Type, and both hold a nested encoded
    // word.
    VnMime* part = m.GetPart(0);
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(str(part->filename()), py[0][4]);
    EXPECT_EQ(str(part->name()), py[0][5]);
    delete part;
}

TEST_F(MimeNames, ExtractPartsToFilesListsTheFilesOnDisk)
{
    struct Part {
        std::string disposition;
        std::string onDisk;  // empty: nothing is written
    };
    std::string longName(10000, 'L');
    // The order matters. A part's index is written into its body, and of two parts that want one
    // name the earlier gets it and the later gets "_1". Control characters and "|" each become
    // "_", so %0D%0A gives two. The long name is cut to 251 + 4 = 255 bytes with its extension
    // kept. ".." leaves no usable name, so the part, fifteenth in the list, becomes part_15.dat.
    std::vector<Part> parts = {
        {"attachment; filename=\"plain.txt\"", "plain.txt"},
        {"attachment; filename*=utf-8''x10%0D%0Anewline", "x10__newline"},
        {"attachment; filename*=utf-8''evil.exe%00.txt", "evil.exe_.txt"},
        {"attachment; filename=\"=?utf-8?q?evilq.exe=00.txt?=\"", "evilq.exe_.txt"},
        {"attachment; filename=\"" + bWord(std::string("evilb.exe\0.txt", 14)) + "\"", "evilb.exe_.txt"},
        {"attachment; filename=\"" + longName + ".bin\"", std::string(251, 'L') + ".bin"},
        {"attachment; filename=\"sub/inner.bin\"", "inner.bin"},
        // A leading byte-order mark is part of the name, in either encoding.
        {"attachment; filename*=utf-8''%EF%BB%BFmarked.bin", "\xEF\xBB\xBFmarked.bin"},
        {"attachment; filename=\"" + bWord("\xEF\xBB\xBF" "word.bin") + "\"", "\xEF\xBB\xBFword.bin"},
        // A directory stands where this file would go: the part gets a name beside it.
        {"attachment; filename=\"blocked.bin\"", "blocked_1.bin"},
        // Two parts of one name, and names that become one once cleaned.
        {"attachment; filename=\"same.bin\"", "same.bin"},
        {"attachment; filename=\"d/same.bin\"", "same_1.bin"},
        {"attachment; filename=\"a|b.bin\"", "a_b.bin"},
        {"attachment; filename=\"a_b.bin\"", "a_b_1.bin"},
        {"attachment; filename=\"..\"", "part_15.dat"},
    };
    std::string mime = "From: a@example.org\r\nMIME-Version: 1.0\r\n"
                       "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n";
    // The line break before a delimiter belongs to the delimiter, so each body is exactly "part "
    // and its index, with no line end.
    for (size_t i = 0; i < parts.size(); ++i)
        mime += "--b\r\nContent-Type: application/octet-stream\r\nContent-Disposition: " + parts[i].disposition +
                "\r\n\r\npart " + std::to_string(i) + "\r\n";
    mime += "--b--\r\n";
    std::string out = dir + "/out";
    ASSERT_EQ(mkdir(out.c_str(), 0700), 0);
    // This must exist before the extraction, so that the name blocked.bin is already taken by a
    // directory.
    ASSERT_EQ(mkdir((out + "/blocked.bin").c_str(), 0700), 0);

    VnMime m;
    ASSERT_TRUE(m.LoadMime(mime.c_str()));
    VnStringArray* listed = m.ExtractPartsToFiles(out.c_str());
    ASSERT_NE(listed, nullptr);
    // Sets are used because the order of a directory listing need not match the order of the
    // parts.
    std::set<std::string> got;
    for (int i = 0; i < listed->get_Count(); ++i)
        got.insert(str(listed->getString(i)));
    delete listed;

    std::set<std::string> onDisk;
    // The directory made above is left out, as it was not written by the extraction.
    for (const std::string& f : namesInDir(out)) {
        if (f != "blocked.bin")
            onDisk.insert(out + "/" + f);
    }
    EXPECT_EQ(got, onDisk);
    std::set<std::string> expected;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (parts[i].onDisk.empty())
            continue;
        expected.insert(out + "/" + parts[i].onDisk);
        // Reading the content back ties each name to its part: same_1.bin, for example, must hold
        // "part 11", not the text of the part that took same.bin first.
        std::vector<unsigned char> b = vorntest::readFile(out + "/" + parts[i].onDisk);
        EXPECT_EQ(std::string(b.begin(), b.end()), "part " + std::to_string(i)) << parts[i].onDisk.substr(0, 40);
    }
    EXPECT_EQ(got, expected);
}

}  // namespace
