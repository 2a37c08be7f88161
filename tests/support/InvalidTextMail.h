// Messages whose bodies and subjects hold bytes that are invalid in the
// charset they declare, and what python's email package (policy=default)
// reads from them: the subject and get_content() of the text body, where
// every such byte shows as U+FFFD. The MIME and e-mail tests read the same
// files through the library's faces.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "PythonScript.h"
#include "VornTestSupport.h"

namespace invalidmail {

struct Message {
    const char* name;
    bool html;          // the body is text/html
    std::string bytes;  // the whole message
};

inline std::string msg(const std::string& subject, const std::string& contentType, const std::string& encoding,
                       const std::string& body)
{
    return "From: a@example.com\r\nSubject: " + subject + "\r\nMIME-Version: 1.0\r\nContent-Type: " + contentType +
           "\r\nContent-Transfer-Encoding: " + encoding + "\r\n\r\n" + body + "\r\n";
}

inline std::vector<Message> messages()
{
    return {
        // <scr FF ipt> in a UTF-8 body.
        {"utf8-html-8bit", true, msg("plain", "text/html; charset=utf-8", "8bit", "<scr\xFFipt>")},
        // <scr, a lone U+D800, ipt> in UTF-16LE.
        {"utf16le-html-base64", true,
         msg("plain", "text/html; charset=utf-16le", "base64", "PABzAGMAcgAA2GkAcAB0AD4A")},
        // An encoded surrogate pair (CESU-8) and an overlong slash.
        {"utf8-plain-qp-surrogates", false,
         msg("plain", "text/plain; charset=utf-8", "quoted-printable", "=ED=A0=80=ED=B0=80 and =C0=AF ok")},
        // A cut sequence at the end.
        {"utf8-plain-cut", false, msg("plain", "text/plain; charset=utf-8", "8bit", "caf\xC3\xA9 \xE2\x82")},
        // A windows-1252 hole.
        {"win1252-plain-8bit", false, msg("plain", "text/plain; charset=windows-1252", "8bit", "a\x81" "b \xE9")},
        // UTF-16BE of odd length: "AB" and a cut unit.
        {"utf16be-plain-base64-odd", false, msg("plain", "text/plain; charset=utf-16be", "base64", "AEEAQgA=")},
        // A Shift-JIS pair without a character.
        {"sjis-plain-8bit", false, msg("plain", "text/plain; charset=shift_jis", "8bit", "a\x85\x40" "b \x82\xA0")},
        // Lead bytes before ASCII that cannot be their second byte: the '<',
        // the quote, the backslash and the '@' are kept.
        {"sjis-plain-lead-before-markup", false,
         msg("plain", "text/plain; charset=shift_jis", "8bit", "x\x81<\x81\"A")},
        {"euckr-plain-lead-before-backslash", false,
         msg("plain", "text/plain; charset=euc-kr", "8bit", "\x81\\a")},
        {"big5-plain-lead-before-at", false, msg("plain", "text/plain; charset=big5", "8bit", "\x81\x40 ok")},
        // GB18030's four-byte codes.
        {"gb18030-plain-four-byte", false,
         msg("plain", "text/plain; charset=gb18030", "8bit", "\x81\x30\x81\x30 \x95\x32\x82\x36")},
        // Encoded words: bad UTF-8 in one, a character split over two.
        {"subject-encoded-words", false,
         msg("=?utf-8?q?caf=FF?= =?utf-8?B?8J+Y?= =?utf-8?B?gA==?=", "text/plain; charset=utf-8", "8bit", "ok")},
        // Well-formed text, for contrast.
        {"utf8-plain-valid", false, msg("caf=?utf-8?q?=C3=A9?=", "text/plain; charset=utf-8", "8bit", "caf\xC3\xA9")},
    };
}

// Writes each message to dir/<name>.eml.
inline std::string pathOf(const std::string& dir, const Message& m) { return dir + "/" + m.name + ".eml"; }

inline void writeAll(const std::string& dir)
{
    for (const Message& m : messages()) {
        if (FILE* f = std::fopen(pathOf(dir, m).c_str(), "wb")) {
            std::fwrite(m.bytes.data(), 1, m.bytes.size(), f);
            std::fclose(f);
        }
    }
}

struct PythonView {
    std::string subject, content;  // UTF-8, the content without its last line end
};

// python's reading of every message written by writeAll, in the order of
// messages().
inline std::vector<PythonView> pythonReads(const std::string& dir, std::string* error)
{
    std::string code =
        "import sys, email, email.policy\n"
        "for p in sys.argv[1:]:\n"
        "    m = email.message_from_bytes(open(p, 'rb').read(), policy=email.policy.default)\n"
        "    s = str(m['subject'] or '')\n"
        "    c = m.get_content().rstrip('\\r\\n')\n"
        "    print('x' + s.encode('utf-8').hex() + ' x' + c.encode('utf-8').hex())\n";
    std::vector<std::string> args;
    for (const Message& m : messages())
        args.push_back(pathOf(dir, m));
    bool ok = false;
    std::string out = pyscript::run(dir, "readmail", code, args, &ok);
    if (!ok) {
        *error = out;
        return {};
    }
    std::vector<PythonView> views;
    for (const auto& row : pyscript::decodeTable(out))
        views.push_back(row.size() == 2 ? PythonView{row[0], row[1]} : PythonView{});
    return views;
}

// Text without its trailing line ends, as python's side is compared.
inline std::string trimmed(std::string s)
{
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r'))
        s.pop_back();
    return s;
}

// The messages as files in a fresh directory, and python's reading of them.
class InvalidTextTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = vorntest::makeTempDir("invalid_text");
        writeAll(dir);
    }
    void TearDown() override { vorntest::removeTree(dir); }

    // In the order of messages(); empty (with a failure) without python.
    std::vector<PythonView> python()
    {
        std::string error;
        std::vector<PythonView> v = pythonReads(dir, &error);
        EXPECT_EQ(v.size(), messages().size()) << error;
        if (v.size() != messages().size())
            v.clear();
        return v;
    }

    std::string dir;
};

}  // namespace invalidmail
