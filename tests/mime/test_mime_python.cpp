// Round trips with python's email package (email.policy.default) over the
// corpus of tests/data/mime: each message loads here as python reads it;
// what the library writes parses in python to the same structure, header
// fields and decoded bodies; and what python writes (the corpus written
// again, and messages made with EmailMessage, with LF and CRLF line ends)
// loads here as python reads it. tests/mime/pymime.py writes python's side
// of the comparison in the form dumpTree writes here.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "FileFixtures.h"
#include "VornTestSupport.h"
#include "core/DataBuffer.h"
#include "core/ExtPtrArray.h"
#include "core/StringBuffer.h"
#include "crypto/Sha2.h"
#include "email/vnEmailAddress.h"
#include "encoding/ContentCoding.h"
#include "encoding/EncodingConvert.h"
#include "encoding/vnCharset.h"
#include "frame/LogBase.h"
#include "mime/MimeMessage2.h"

namespace {

const char* kPython = "/usr/bin/python3";

// Corpus messages python reads differently on purpose, with the reason.
const std::map<std::string, std::string> kReadDifferently = {
    // python gives the undecodable text back as it stands; the library
    // decodes what is base64 and skips the rest.
    {"malformed-base64-garbage.eml", "base64 with garbage"},
    // python keeps an empty part between adjacent delimiters; parts of
    // fewer than 5 bytes are dropped here.
    {"malformed-adjacent-delimiters.eml", "empty parts"},
    // Without a close delimiter the last part keeps its final line end
    // here; python drops it.
    {"malformed-missing-close-delimiter.eml", "last line end"},
    // python keeps comments in the media type and the transfer encoding
    // ("base64 (encoded)" is no base64 to it); RFC 2045 drops them, as the
    // library does (MimeComments below).
    {"content-type-comments.eml", "comments in MIME fields"},
};

std::string sha256Prefix(const std::string& data)
{
    DataBuffer db;
    db.append(data.data(), (unsigned)data.size());
    DataBuffer digest;
    Sha2::calcSha256(db, digest);
    return vorntest::hexOf(digest).substr(0, 16);
}

std::string describe(const std::string& data)
{
    std::string out = std::to_string(data.size()) + " " + sha256Prefix(data);
    if (data.size() <= 200) {
        out += " [";
        for (unsigned char c : data) {
            if (c >= 0x20 && c < 0x7F && c != 0x5C) {
                out += (char)c;
            } else {
                char hex[8];
                std::snprintf(hex, sizeof hex, "\\x%02x", c);
                out += hex;
            }
        }
        out += "]";
    }
    return out;
}

std::string collapse(const std::string& s)
{
    std::string out;
    bool blank = false;
    for (char c : s) {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            blank = true;
            continue;
        }
        if (blank && !out.empty())
            out += ' ';
        blank = false;
        out += c;
    }
    return out;
}

std::string lfOnly(std::string s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n')
            continue;
        out += s[i];
    }
    return out;
}

std::string lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return (char)std::tolower(c); });
    return s;
}

std::string decoded(StringBuffer value)
{
    LogNull log;
    if (value.containsChar('?'))
        ContentCoding::QB_DecodeToUtf8(value, log);
    return value.getString();
}

void dumpTree(MimeMessage2& m, const std::string& path, std::vector<std::string>& out);

// The same form as pymime.py's dump.
void dumpTree(MimeMessage2& m, const std::string& path, std::vector<std::string>& out)
{
    LogNull log;
    std::string type = m.getContentType();
    if (type.find('/') == std::string::npos)
        type = "text/plain";
    out.push_back("part " + path);
    out.push_back(" type " + type);
    std::string disp = m.getDisposition();
    out.push_back(" disp " + (disp.empty() ? std::string("-") : disp));
    StringBuffer fn;
    m.getMimeFilename(fn);
    if (fn.getSize() == 0)
        m.getName(fn);
    out.push_back(std::string(" filename ") + (fn.getSize() ? fn.getString() : "-"));

    static const std::set<std::string> address = {"from", "to", "cc", "bcc", "reply-to", "sender"};
    static const std::set<std::string> content = {"content-type", "content-disposition",
                                                  "content-transfer-encoding"};
    for (int i = 0; i < m.getNumHeaderFields(); ++i) {
        StringBuffer name, value;
        m.getHeaderFieldName(i, name, log);
        m.getHeaderFieldValue(i, value, log);
        std::string key = lower(name.getString());
        if (content.count(key))
            continue;
        if (address.count(key)) {
            ExtPtrArray list;
            list.m_ownsObjects = true;
            _vnEmailAddress::parseAndLoadList(value.getString(), list, log);
            for (int k = 0; k < list.getSize(); ++k) {
                _vnEmailAddress* a = static_cast<_vnEmailAddress*>(list.elementAt(k));
                // The parser decodes a display name's words, and only those.
                out.push_back(" addr " + key + ": " + collapse(a->m_name.getString()) + " <" + a->m_address.getString() +
                              ">");
            }
            continue;
        }
        out.push_back(" header " + key + ": " + collapse(decoded(value)));
    }

    const DataBuffer& b = m.getMimeBodyDb();
    std::string bytes(reinterpret_cast<const char*>(b.getData2()), b.getSize());
    if (m.getNumParts() > 0) {
        for (int i = 0; i < m.getNumParts(); ++i)
            dumpTree(*m.getPart(i), path + "." + std::to_string(i), out);
    } else if (type == "message/rfc822") {
        out.push_back(" embedded");
        MimeMessage2 inner;
        DataBuffer copy;
        copy.append(b);
        inner.loadMimeCompleteDb(copy, log);
        dumpTree(inner, path + ".m", out);
    } else if (type.compare(0, 5, "text/") == 0) {
        // A text attachment keeps the bytes of the file, in the charset its
        // Content-Type names.
        StringBuffer charset;
        if (m.isAttachment(log) && m.getSubFieldUtf8("Content-Type", "charset", charset, log)) {
            _vnCharset cs;
            if (cs.setByName(charset.getString()) && cs.getCodePage() != 65001) {
                EncodingConvert ec;
                DataBuffer utf8;
                ec.EncConvert(cs.getCodePage(), 65001, b.getData2(), b.getSize(), utf8, log);
                bytes.assign(reinterpret_cast<const char*>(utf8.getData2()), utf8.getSize());
            }
        }
        out.push_back(" text " + describe(lfOnly(bytes)));
    } else {
        out.push_back(" data " + describe(type.compare(0, 10, "multipart/") == 0 ? lfOnly(bytes) : bytes));
    }
}

std::string readAll(const std::string& path)
{
    std::vector<unsigned char> v = vorntest::readFile(path);
    return std::string(v.begin(), v.end());
}

// The tree as loaded from bytes, or (asText) from text, whose line ends
// the parser may repair.
std::string ourDump(const std::string& mimeBytes, bool asText = false)
{
    LogNull log;
    MimeMessage2 m;
    if (asText) {
        StringBuffer sb;
        sb.appendN(mimeBytes.data(), (unsigned)mimeBytes.size());
        EXPECT_TRUE(m.loadMimeComplete(sb, log, false));
    } else {
        DataBuffer db;
        db.append(mimeBytes.data(), (unsigned)mimeBytes.size());
        EXPECT_TRUE(m.loadMimeCompleteDb(db, log));
    }
    std::vector<std::string> lines;
    dumpTree(m, "0", lines);
    std::string s;
    for (auto& l : lines)
        s += l + "\n";
    return s;
}

std::string ourWritten(const std::string& mimeBytes)
{
    LogNull log;
    MimeMessage2 m;
    DataBuffer db;
    db.append(mimeBytes.data(), (unsigned)mimeBytes.size());
    m.loadMimeCompleteDb(db, log);
    DataBuffer out;
    m.getMimeTextDb(out, log);
    return std::string(reinterpret_cast<const char*>(out.getData2()), out.getSize());
}

std::vector<std::string> emlFiles(const std::string& dir)
{
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string n = e->d_name;
            if (n.size() > 4 && n.compare(n.size() - 4, 4, ".eml") == 0)
                names.push_back(n);
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// python's dumps of every .eml file of dir, by file name.
std::map<std::string, std::string> pythonDumps(const std::string& dir)
{
    std::string cmd = std::string(kPython) + " " + VORN_SOURCE_DIR "/tests/mime/pymime.py dump";
    for (auto& n : emlFiles(dir))
        cmd += " '" + dir + "/" + n + "'";
    bool ok = false;
    std::string out = vorntest::runCommand(cmd, &ok);
    EXPECT_TRUE(ok) << cmd;
    std::map<std::string, std::string> dumps;
    std::istringstream in(out);
    std::string line, current;
    while (std::getline(in, line)) {
        if (line.compare(0, 4, "=== ") == 0) {
            current = line.substr(4);
            dumps[current];
            continue;
        }
        dumps[current] += line + "\n";
    }
    return dumps;
}

class MimePython : public ::testing::Test {
protected:
    void SetUp() override
    {
        corpus_ = vorntest::dataPath("mime");
        tmp_ = vorntest::makeTempDir("vn-mime-python");
    }
    void TearDown() override { vorntest::removeTree(tmp_); }

    std::string corpus_;
    std::string tmp_;
};

TEST_F(MimePython, CorpusLoadsAsPythonReadsIt)
{
    auto py = pythonDumps(corpus_);
    auto names = emlFiles(corpus_);
    ASSERT_GE(names.size(), 15u);
    for (auto& n : names) {
        if (kReadDifferently.count(n))
            continue;
        std::string text = readAll(corpus_ + "/" + n);
        EXPECT_EQ(ourDump(text), py[n]) << n;
        EXPECT_EQ(ourDump(text, true), py[n]) << n << " as text";
    }
}

TEST_F(MimePython, WhatWeWritePythonReadsAsWeDo)
{
    auto names = emlFiles(corpus_);
    std::map<std::string, std::string> ours;
    for (auto& n : names) {
        std::string original = readAll(corpus_ + "/" + n);
        ours[n] = ourDump(original);
        writeBytes(tmp_ + "/" + n, ourWritten(original));
    }
    auto py = pythonDumps(tmp_);
    for (auto& n : names) {
        // The fields are written as they came, comments and all.
        if (n == "content-type-comments.eml")
            continue;
        EXPECT_EQ(py[n], ours[n]) << n;
    }
}

// Comments in Content-Type, Content-Disposition and Content-Transfer-Encoding
// are white space: the multipart has its two parts (python finds them too,
// the text and data.bin), the attachment its name and its decoded bytes.
TEST_F(MimePython, MimeComments)
{
    std::string text = readAll(corpus_ + "/content-type-comments.eml");
    std::string dump = ourDump(text);
    EXPECT_NE(dump.find("part 0.0\n type text/plain\n disp -\n filename -\n text 9 e999b1a6b0f904c3 [The text.]\n"),
              std::string::npos)
        << dump;
    EXPECT_NE(dump.find("part 0.1\n type application/octet-stream\n disp attachment\n filename data.bin\n data 8 "
                        "8a851ff82ee7048a [\\x00\\x01\\x02\\x03\\x04\\x05\\x06\\x07]"),
              std::string::npos)
        << dump;
    auto py = pythonDumps(corpus_);
    const std::string& p = py["content-type-comments.eml"];
    EXPECT_NE(p.find("text 9 e999b1a6b0f904c3 [The text.]"), std::string::npos) << p;
    EXPECT_NE(p.find("filename data.bin"), std::string::npos) << p;
}

TEST_F(MimePython, WhatPythonWritesLoadsAsPythonReadsIt)
{
    bool ok = false;
    std::string script = VORN_SOURCE_DIR "/tests/mime/pymime.py";
    vorntest::runCommand(std::string(kPython) + " " + script + " regen '" + corpus_ + "' '" + tmp_ + "'", &ok);
    ASSERT_TRUE(ok);
    vorntest::runCommand(std::string(kPython) + " " + script + " build '" + tmp_ + "'", &ok);
    ASSERT_TRUE(ok);
    auto py = pythonDumps(tmp_);
    auto names = emlFiles(tmp_);
    ASSERT_GE(names.size(), 25u);
    for (auto& n : names) {
        if (kReadDifferently.count(n))
            continue;
        EXPECT_EQ(ourDump(readAll(tmp_ + "/" + n)), py[n]) << n;
    }
}

}  // namespace
