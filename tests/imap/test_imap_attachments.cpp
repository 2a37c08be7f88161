// Messages fetched without their attachments, and the attachments fetched
// later by part number (to bytes, text and files), against Dovecot.
#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>
#include <sstream>
#include <string>

#include "ImapTestSupport.h"
#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "email/ClsEmail.h"
#include "email/ClsEmailBundle.h"
#include "encoding/ContentCoding.h"
#include "frame/LogBase.h"
#include "imap/ClsImap.h"
#include "imap/ClsMessageSet.h"

using vorn_test::ClsRef;
using vorn_test::header;
using vorn_test::lastError;

namespace {

// Gives 5000 bytes that run through all 256 byte values, since the step 37 is odd: 11, 48, 85 and
// so on, repeating after 256. NUL, CR, LF and high bytes are therefore in the payload, and a fetch
// that treated it as text would not compare equal.
std::string binaryPayload()
{
    std::string b;
    for (int i = 0; i < 5000; ++i)
        b += (char)((i * 37 + 11) & 0xFF);
    return b;
}

// Cuts the encoded text into lines of 76 characters, each ended by CRLF. The 5000 payload bytes
// become 6668 characters on 88 lines, 6844 bytes with the line ends.
std::string base64Lines(const std::string& bytes)
{
    StringBuffer enc;
    ContentCoding::encodeBase64_noCrLf(bytes.data(), (unsigned)bytes.size(), enc);
    std::string s = enc.getString(), out;
    for (size_t i = 0; i < s.size(); i += 76)
        out += s.substr(i, 76) + "\r\n";
    return out;
}

// The body text is part 1, so attachment index 0 is part 2 (the binary) and index 1 is part 3 (the
// note). The first file name climbs out of its directory on purpose, for the save test. The note
// has E9, an e-acute in windows-1252, and an escaped equals sign.
std::string messageWithFiles()
{
    return "From: a@example.com\r\nSubject: files\r\nMIME-Version: 1.0\r\n"
           "Content-Type: multipart/mixed; boundary=\"XX\"\r\n\r\n"
           "--XX\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nthe body text\r\n"
           "--XX\r\nContent-Type: application/octet-stream; name=\"../evil.bin\"\r\n"
           "Content-Transfer-Encoding: base64\r\nContent-Disposition: attachment; filename=\"../evil.bin\"\r\n\r\n" +
           base64Lines(binaryPayload()) +
           "--XX\r\nContent-Type: text/plain; charset=windows-1252; name=\"note.txt\"\r\n"
           "Content-Transfer-Encoding: quoted-printable\r\nContent-Disposition: attachment; filename=\"note.txt\"\r\n\r\n"
           "caf=E9 =3D ok\r\n--XX--\r\n";
}

// A file that cannot be opened reads as the empty string, which the test uses to show that nothing
// was written at a path.
std::string readFile(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

}  // namespace

TEST(ImapAttachmentDecode, Encodings)
{
    struct Case {
        const char* name;
        const char* encoding;
        std::string in;
        std::string out;
    };
    // The encoding name matches in any letter case. In the second row a header block stands before
    // the data, and it is dropped up to its blank line before the decoding.
    for (const Case& c : std::vector<Case>{{"base64", "BASE64", "aGVsbG8=", "hello"},
                                           {"base64 after a header", "base64", "X-A: b\r\n\r\naGVsbG8=", "hello"},
                                           {"qp", "Quoted-Printable", "a=3Db", "a=b"},
                                           {"7bit as is", "7bit", "as is", "as is"},
                                           {"empty qp", "quoted-printable", "", ""}}) {
        StringBuffer enc(c.encoding);
        DataBuffer d;
        d.append(c.in.data(), (unsigned)c.in.size());
        LogNull log;
        EXPECT_TRUE(ClsImap::decodeMessageBody(enc, d, log)) << c.name;
        // The result replaces the input in the same buffer, and is compared by size and not up to
        // a NUL.
        EXPECT_EQ(std::string((const char*)d.getData2(), d.getSize()), c.out) << c.name;
    }
}

class ImapAttachmentsDovecot : public vorn_test::DovecotTest {
};

TEST_F(ImapAttachmentsDovecot, FetchedLaterByPartNumber)
{
    ASSERT_TRUE(m_server->addMessage("Files", messageWithFiles()));
    ClsRef<ClsImap> imap;
    // With this off, FetchSingle leaves the attachments on the server and records their part
    // numbers in header fields, which the later calls depend on.
    imap->put_AutoDownloadAttachments(false);
    imap->put_PeekMode(true);
    ASSERT_TRUE(open(imap.p, "Files")) << lastError(imap.p);
    ClsRef<ClsEmail> e(imap->FetchSingle(1, false, nullptr));
    ASSERT_TRUE(e) << lastError(imap.p);
    XString cmd;
    imap->get_LastCommand(cmd);
    // The body part is asked for as its MIME header and its content, and PEEK keeps the server
    // from setting the Seen flag.
    EXPECT_NE(std::string(cmd.getUtf8()).find("BODY.PEEK[1.MIME] BODY.PEEK[1]"), std::string::npos) << cmd.getUtf8();
    XString text;
    e->GetPlainTextBody(text);
    EXPECT_NE(std::string(text.getUtf8()).find("the body text"), std::string::npos) << text.getUtf8();
    EXPECT_EQ(e->get_NumAttachments(), 0) << "the attachments stayed on the server";
    // The e-mail object holds no attachment, while the count read through the IMAP client still
    // tells of both.
    EXPECT_EQ(imap->GetMailNumAttach(*e.p), 2);
    // The header fields count from 1 and the method indexes from 0: field 1 is index 0, which is
    // part 2 of the message.
    EXPECT_EQ(header(e.p, "vnx-imap-attach-pt-1"), "2");
    EXPECT_EQ(header(e.p, "vnx-imap-attach-pt-2"), "3");
    XString name;
    EXPECT_TRUE(imap->GetMailAttachFilename(*e.p, 1, name));
    EXPECT_STREQ(name.getUtf8(), "note.txt");
    // The size is that of the encoded part as the server has it, so it is above the 5000 decoded
    // bytes.
    EXPECT_GT(imap->GetMailAttachSize(*e.p, 0), 5000);

    DataBuffer bytes;
    ASSERT_TRUE(imap->FetchAttachmentBytes(*e.p, 0, bytes, nullptr)) << lastError(imap.p);
    EXPECT_EQ(std::string((const char*)bytes.getData2(), bytes.getSize()), binaryPayload());
    XString cp1252("windows-1252"), note;
    ASSERT_TRUE(imap->FetchAttachmentString(*e.p, 1, cp1252, note, nullptr)) << lastError(imap.p);
    // Two decodings show here: quoted-printable gives the single byte E9, then windows-1252 turns
    // that into the UTF-8 pair C3 A9.
    EXPECT_STREQ(note.getUtf8(), "caf\xc3\xa9 = ok");
    XString bogus("no-such-charset"), none;
    EXPECT_FALSE(imap->FetchAttachmentString(*e.p, 1, bogus, none, nullptr));
    EXPECT_NE(lastError(imap.p).find("Unrecognized charset."), std::string::npos);

    // Saved by its name's last part only, inside the directory.
    std::string sub = m_server->dir() + "/saved";
    ::mkdir(sub.c_str(), 0700);
    // The directory has to exist before the fetch: an existing directory gets a file named after
    // the attachment, while a path such as named.txt below is taken as the file itself.
    XString saveDir(sub.c_str());
    ASSERT_TRUE(imap->FetchAttachment(*e.p, 0, saveDir, nullptr)) << lastError(imap.p);
    EXPECT_EQ(readFile(sub + "/evil.bin"), binaryPayload());
    EXPECT_EQ(readFile(m_server->dir() + "/evil.bin"), "");
    XString file((sub + "/named.txt").c_str());
    ASSERT_TRUE(imap->FetchAttachment(*e.p, 1, file, nullptr)) << lastError(imap.p);
    // Saving undoes the transfer encoding alone, so the file keeps the one-byte E9 of its own
    // charset.
    EXPECT_EQ(readFile(sub + "/named.txt"), "caf\xe9 = ok");
    DataBuffer beyond;
    // Index 2 would need a third part-number field, which this e-mail does not have, so the call
    // fails.
    EXPECT_FALSE(imap->FetchAttachmentBytes(*e.p, 2, beyond, nullptr));
    EXPECT_NE(lastError(imap.p).find("Header field not found."), std::string::npos);

    // Fetched whole, the attachment comes from the e-mail: no command.
    imap->put_AutoDownloadAttachments(true);
    ClsRef<ClsEmail> whole(imap->FetchSingle(1, false, nullptr));
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->get_NumAttachments(), 2);
    XString before;
    imap->get_LastCommand(before);
    DataBuffer local;
    ASSERT_TRUE(imap->FetchAttachmentBytes(*whole.p, 0, local, nullptr));
    XString after;
    imap->get_LastCommand(after);
    // An unchanged last command shows that the bytes came out of the e-mail already in memory.
    EXPECT_STREQ(before.getUtf8(), after.getUtf8());
    EXPECT_EQ(local.getSize(), binaryPayload().size());
    EXPECT_NE(lastError(imap.p).find("Attachment is already downloaded and available."), std::string::npos);
}
