// The CGI reader: run as a CGI program by a python harness that gives it
// the CGI environment and the body on standard input (the multipart bodies
// made by python's email package), and in-process over bodies in memory.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>

#include "VnByteData.h"
#include "VnCgi.h"
#include "VnCgiW.h"
#include "VnString.h"
#include "VnTask.h"
#include "VnUpload.h"
#include "SavedPartsSandbox.h"
#include "WebTestSupport.h"
#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "frame/LogBase.h"
#include "web/ClsCgi.h"
#include "web/FormData.h"

using namespace web_test;

namespace {

// Names and values cross the result file as hex, so a tab or line end inside one cannot break the
// line format.
std::string hexStr(const std::string& s)
{
    return hexOf(s);
}

std::string xs(XString& x)
{
    return x.getUtf8();
}

// ---- the CGI program: reads the request and writes what it got ----

const char* envOr(const char* name, const char* dflt)
{
    // The default stands in for an unset variable; one that is set but empty comes back as the
    // empty string.
    const char* v = std::getenv(name);
    return v ? v : dflt;
}

// The CGI program is this same test executable, started again by cgi_harness.py with the output
// path in the environment. In a normal test run that variable is unset and the test skips itself.
TEST(CgiChild, Run)
{
    const char* out = std::getenv("VORN_CGI_CHILD_OUT");
    if (!out)
        GTEST_SKIP() << "run by cgi_harness.py only";
    ClsCgi* cgi = ClsCgi::createNewCls();
    ASSERT_NE(cgi, nullptr);
    // Settings come from environment variables so that a request can choose them. The default
    // limit of 0 lets the bodies in these tests through.
    cgi->put_SizeLimitKB(std::strtoul(envOr("VORN_CGI_LIMIT_KB", "0"), nullptr, 10));
    cgi->put_ReadChunkSize(std::atoi(envOr("VORN_CGI_CHUNK", "2048")));
    XString dir;
    dir.setFromUtf8(envOr("VORN_CGI_UPLOAD_DIR", ""));
    cgi->put_UploadDir(dir);
    cgi->put_StreamToUploadDir(std::string(envOr("VORN_CGI_STREAM", "0")) == "1");
    bool ok;
    if (std::string(envOr("VORN_CGI_ASYNC", "0")) == "1") {
        ok = cgi->AsyncReadRequest();
        // Polls for at most 2000 times 5 ms, about 10 seconds. A read still running after that is
        // reported as failed by the check below.
        for (int i = 0; ok && i < 2000 && cgi->get_AsyncInProgress(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ok = ok && !cgi->get_AsyncInProgress() && cgi->get_AsyncSuccess();
    } else {
        ok = cgi->ReadRequest();
    }
    // One record per line, each with a leading word that CgiHarness::run looks for. The log is
    // written last because it may span several lines and the reader takes the whole rest of the
    // file as log text.
    std::ofstream f(out, std::ios::binary);
    f << "OK " << ok << "\n";
    f << "METHOD " << (cgi->IsGet() ? "get" : cgi->IsPost() ? "post" : cgi->IsHead() ? "head" : "none") << "\n";
    for (int i = 0; i < cgi->get_NumParams(); ++i) {
        XString n, v, byName;
        cgi->GetParamName(i, n);
        cgi->GetParamValue(i, v);
        // The parameter is looked up by name as well as by index. The two can differ: a repeated
        // name gives one value by name, and a name without an equals sign is not found, shown as a
        // dash.
        bool found = cgi->GetParam(n, byName);
        f << "P " << hexStr(xs(n)) << "\t" << hexStr(xs(v)) << "\t" << (found ? hexStr(xs(byName)) : "-") << "\n";
    }
    const bool save = std::string(envOr("VORN_CGI_SAVE", "0")) == "1";
    for (int i = 0; i < cgi->get_NumUploadFiles(); ++i) {
        XString name, form;
        // The name is taken before the save below, so the tests compare the name reported
        // beforehand with the file that then appears.
        cgi->GetUploadFilename(i, name);
        cgi->GetUploadName(i, form);
        DataBuffer data;
        cgi->GetUploadData(i, data);
        if (save)
            cgi->SaveNthToUploadDir(i);
        f << "F " << xs(form) << "\t" << xs(name) << "\t" << cgi->GetUploadSize(i) << "\t"
          << vorntest::hexOf(data) << "\n";
    }
    DataBuffer raw;
    cgi->GetRawPostData(raw);
    f << "RAW " << vorntest::hexOf(raw) << "\n";
    XString log;
    cgi->get_LastErrorText(log);
    f << "LOG " << xs(log) << "\n";
    // Has to be closed here: the _exit below runs no destructors, and buffered results would be
    // lost.
    f.close();
    cgi->decRefCount();
    std::fflush(stdout);
    // Leaves at once, without the test framework's closing work. The status is 0 even when the
    // request was refused, since the outcome is judged from the result file.
    _exit(0);
}

// ---- the harness side ----

// Fields between tabs, an empty last one included.
std::vector<std::string> splitTabs(const std::string& s)
{
    std::vector<std::string> f;
    size_t start = 0;
    for (;;) {
        size_t tab = s.find('\t', start);
        // When no tab is left the rest of the text becomes the last field. The hex name 65
        // followed by two tabs gives three fields, the last two empty, so a row keeps its column
        // count.
        f.push_back(s.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos)
            return f;
        start = tab + 1;
    }
}

// What the child wrote, parsed back. A params row holds the name, the value and the value found by
// name, all in hex; a files row holds the form name, the file name, the size and the data in hex.
struct CgiResult {
    bool ok = false;
    std::string method, raw, log;
    std::vector<std::vector<std::string>> params, files;
    // The multipart body as python's email parser reads it: name, filename, hex.
    std::vector<std::vector<std::string>> python;
};

// Runs real CGI requests. Each test has its own directory for the request, the result file and
// uploads, and it is removed with all its content afterwards.
class CgiHarness : public ::testing::Test {
protected:
    void SetUp() override { m_dir = vorntest::makeTempDir("cgi"); }
    void TearDown() override { vorntest::removeTree(m_dir); }

    // Writes the request, lets the python harness start this executable as the CGI program, and
    // reads two files back: the child's own results and python's view of the body. Failures of the
    // harness are recorded here, while the request's outcome is left to the calling test in r.ok.
    CgiResult run(const std::string& requestJson)
    {
        writeFile(m_dir + "/request.json", requestJson);
        const std::string out = m_dir + "/out.txt";
        // Some tests run several requests in one directory. Removing the old result keeps a child
        // that wrote nothing from passing with the answers of the run before.
        std::remove(out.c_str());
        // readlink adds no closing NUL. The zeroed array, with one byte held back, supplies it.
        char exe[4096] = {0};
        ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
        EXPECT_GT(n, 0);
        bool ok = false;
        std::string status = vorntest::runCommand("/usr/bin/python3 '" + webPeer("cgi_harness.py") + "' '" +
                                                      exe + "' '" + out + "' '" + m_dir + "/request.json'",
                                                  &ok);
        EXPECT_TRUE(ok);
        EXPECT_EQ(status, "EXIT 0\n");
        CgiResult r;
        std::istringstream in(readText(out));
        std::string line;
        bool inLog = false;
        while (std::getline(in, line)) {
            // Once the log has begun, later lines belong to it even if they start with a word such
            // as OK or RAW.
            if (inLog) {
                r.log += line + "\n";
                continue;
            }
            // The fields are what follows the first space, that is, the line without its leading
            // word.
            std::vector<std::string> f = splitTabs(line.substr(line.find(' ') + 1));
            if (line.rfind("OK ", 0) == 0)
                r.ok = line == "OK 1";
            else if (line.rfind("METHOD ", 0) == 0)
                r.method = line.substr(7);
            else if (line.rfind("P ", 0) == 0)
                r.params.push_back(f);
            else if (line.rfind("F ", 0) == 0)
                r.files.push_back(f);
            else if (line.rfind("RAW ", 0) == 0)
                r.raw = line.substr(4);
            else if (line.rfind("LOG ", 0) == 0) {
                r.log = line.substr(4) + "\n";
                inLog = true;
            }
        }
        std::istringstream py(readText(out + ".py"));
        // Each line of python's file has a two-character prefix, dropped before splitting.
        while (std::getline(py, line))
            r.python.push_back(splitTabs(line.substr(2)));
        return r;
    }

    std::string m_dir;
};

std::vector<std::string> param(const std::string& name, const std::string& value, const char* byName)
{
    // Builds the row the child writes for one parameter. A null byName stands for a name that
    // GetParam does not find.
    return {hexStr(name), hexStr(value), byName ? hexStr(byName) : "-"};
}

TEST_F(CgiHarness, GetQueryString)
{
    CgiResult r = run(R"({"method": "GET", "query": "a=1&b=two%20words&c=x+y&flag&a=2&%41=pct&e=%4"})");
    ASSERT_TRUE(r.ok) << r.log;
    EXPECT_EQ(r.method, "get");
    // Both entries for a are listed, but a lookup by name gives the last, 2. Values are decoded
    // and names are not, so %41 stays as it is. A bare flag is listed with an empty value yet not
    // found by name, and the cut-off escape in e gives an empty value.
    std::vector<std::vector<std::string>> want = {
        param("a", "1", "2"),     param("b", "two words", "two words"), param("c", "x y", "x y"),
        param("flag", "", nullptr), param("a", "2", "2"),                param("%41", "pct", "pct"),
        param("e", "", ""),
    };
    EXPECT_EQ(r.params, want);
}

TEST_F(CgiHarness, RequestKinds)
{
    struct Case {
        const char* name;
        const char* request;
        bool ok;
        const char* method;
        const char* logText;
    } cases[] = {
        {"head", R"({"method": "HEAD"})", true, "head", ""},
        {"get without query", R"({"method": "GET"})", false, "get", "No query string found in GET request."},
        {"put", R"({"method": "PUT"})", false, "none", "Unsupported HTTP method"},
        {"post without length", R"({"method": "POST"})", false, "post", "No content length."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CgiResult r = run(c.request);
        EXPECT_EQ(r.ok, c.ok);
        EXPECT_EQ(r.method, c.method);
        // An empty expected text is found in any log, so the HEAD row makes no demand on it.
        EXPECT_NE(r.log.find(c.logText), std::string::npos) << r.log;
    }
}

TEST_F(CgiHarness, UrlEncodedPost)
{
    CgiResult r = run(R"({"method": "POST", "env": {"LANG": "C.UTF-8"}, "urlencoded": [["name", "J\u00fcrgen & Co"], ["x", "1+1=2"]]})");
    ASSERT_TRUE(r.ok) << r.log;
    EXPECT_EQ(r.method, "post");
    // Plus signs become spaces and escapes become bytes, so 1%2B1%3D2 is read as 1+1=2 and %C3%BC
    // gives the two UTF-8 bytes of the umlaut.
    std::vector<std::vector<std::string>> want = {param("name", "J\xC3\xBCrgen & Co", "J\xC3\xBCrgen & Co"),
                                                  param("x", "1+1=2", "1+1=2")};
    EXPECT_EQ(r.params, want);
    // The raw data is still the encoded body as it was sent; parsing the parameters leaves it
    // unchanged.
    EXPECT_EQ(r.raw, hexStr("name=J%C3%BCrgen+%26+Co&x=1%2B1%3D2"));
}

// The python-made body read back with reads of every size, so that the
// separator falls across read boundaries in every position.
TEST_F(CgiHarness, PythonMultipartAnyReadSize)
{
    // The text holds line ends followed by two hyphens, the start of a separator without its
    // boundary. The reader has to see these as data and carry on.
    std::string tricky = "line1\r\n--\r\n-- not the boundary\r\n\r\n";
    // Since 31 is odd, i * 31 modulo 256 passes through all 256 byte values before repeating. With
    // 600 steps each value occurs at least twice, NUL, CR and LF included.
    for (int i = 0; i < 600; ++i)
        tricky.push_back((char)(i * 31));
    // With a read size of 1 a separator is split at each of its bytes, 7 and 64 cut it at shifting
    // places, and 2048 takes in several parts at once.
    for (const char* chunk : {"1", "7", "64", "2048"}) {
        SCOPED_TRACE(chunk);
        CgiResult r = run(std::string(R"({"method": "POST", "env": {"VORN_CGI_CHUNK": ")") + chunk +
                          R"("}, "multipart": [
            {"name": "title", "hex": ")" + hexStr("caf\xC3\xA9") + R"("},
            {"name": "doc", "filename": "..\\..\\x.txt", "type": "text/plain; charset=utf-8", "hex": ")" +
                          hexStr("hello\r\n") + R"("},
            {"name": "bin", "filename": "/etc/blob.bin", "type": "application/octet-stream", "hex": ")" +
                          hexStr(tricky) + R"("},
            {"name": "", "hex": "6e6f6e616d65"}]})");
        ASSERT_TRUE(r.ok) << r.log;
        std::vector<std::vector<std::string>> wantParams = {param("title", "caf\xC3\xA9", "caf\xC3\xA9")};
        // The last part has an empty name and is dropped, so title remains as the single
        // parameter.
        EXPECT_EQ(r.params, wantParams);
        ASSERT_EQ(r.files.size(), 2u);
        // The climbing path is cut to its last name, and the size of 7 counts the CR LF that
        // belongs to the content.
        EXPECT_EQ(r.files[0], (std::vector<std::string>{"doc", "x.txt", "7", hexStr("hello\r\n")}));
        // python's generator turns lone CRs and LFs into CR LF: compare with
        // what python's parser reads back from the very same body.
        ASSERT_EQ(r.python.size(), 4u);
        // Python lists all four parts in body order, so bin is at index 2 there, while the
        // reader's file list leaves out title and has it at index 1.
        EXPECT_EQ(r.python[2][0], "bin");
        EXPECT_EQ(r.python[2][1], "/etc/blob.bin");
        EXPECT_EQ(r.files[1][0], "bin");
        EXPECT_EQ(r.files[1][1], "blob.bin");
        // Two hex digits stand for one byte, hence the division by 2.
        EXPECT_EQ(r.files[1][2], std::to_string(r.python[2][2].size() / 2));
        EXPECT_EQ(r.files[1][3], r.python[2][2]);
        // python takes the backslashes as quoting; the reader takes them as
        // the Windows separators browsers send, and keeps the last name.
        EXPECT_EQ(r.python[1][1], "....x.txt");
    }
}

// SizeLimitKB holds for every POST body, multipart or not, blocking or in
// the background, checked against CONTENT_LENGTH before a byte is read.
TEST_F(CgiHarness, SizeLimitCoversEveryPostBody)
{
    // The large value is 3072 bytes, above the 2 KB limit in any encoding. The small one is 2031
    // bytes, which with the field name and equals sign stays well under the 4 KB set for its row.
    const std::string big(3 * 1024, 'a'), fits(2047 - 16, 'b');
    struct Case {
        const char* name;
        std::string request;
        bool ok;
    } cases[] = {
        {"multipart over", R"({"method": "POST", "env": {"VORN_CGI_LIMIT_KB": "2"}, "multipart": [{"name": "f",
            "filename": "a.bin", "hex": ")" + hexStr(big) + R"("}]})", false},
        {"urlencoded over", R"({"method": "POST", "env": {"VORN_CGI_LIMIT_KB": "2"}, "urlencoded": [["v", ")" + big +
            R"("]]})", false},
        {"raw over", R"({"method": "POST", "env": {"VORN_CGI_LIMIT_KB": "2"}, "raw": ")" + hexStr(big) + R"("})",
            false},
        {"background over", R"({"method": "POST", "env": {"VORN_CGI_LIMIT_KB": "2", "VORN_CGI_ASYNC": "1"},
            "urlencoded": [["v", ")" + big + R"("]]})", false},
        {"background multipart over", R"({"method": "POST", "env": {"VORN_CGI_LIMIT_KB": "2",
            "VORN_CGI_ASYNC": "1"}, "multipart": [{"name": "f", "filename": "a.bin", "hex": ")" + hexStr(big) +
            R"("}]})", false},
        {"raw 2047 bytes under 1 KiB rounding", R"({"method": "POST", "env": {"VORN_CGI_LIMIT_KB": "1"}, "raw": ")" +
            hexStr(std::string(2047, 'c')) + R"("})", true},
        {"background under", R"({"method": "POST", "env": {"VORN_CGI_LIMIT_KB": "4", "VORN_CGI_ASYNC": "1"},
            "urlencoded": [["v", ")" + fits + R"("]]})", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CgiResult r = run(c.request);
        EXPECT_EQ(r.ok, c.ok) << r.log;
        if (!c.ok) {
            // The refusal comes before reading, so neither raw data nor parsed parts may be left
            // behind.
            EXPECT_EQ(r.raw, "");
            EXPECT_TRUE(r.files.empty());
            EXPECT_TRUE(r.params.empty());
        }
    }
}

TEST_F(CgiHarness, StreamingIntoTheUploadDir)
{
    const std::string up = m_dir + "/up";
    // The upload directory is made by the test before the request runs.
    ASSERT_EQ(mkdir(up.c_str(), 0700), 0);
    CgiResult r = run(R"({"method": "POST", "env": {"VORN_CGI_STREAM": "1", "VORN_CGI_UPLOAD_DIR": ")" + up +
                      R"("}, "multipart": [{"name": "f", "filename": "a.txt", "hex": ")" + hexStr("streamed") +
                      R"("}]})");
    ASSERT_TRUE(r.ok) << r.log;
    ASSERT_EQ(r.files.size(), 1u);
    // A streamed upload gives its name, size and data back through the same getters as one kept in
    // memory.
    EXPECT_EQ(r.files[0], (std::vector<std::string>{"f", "a.txt", "8", hexStr("streamed")}));
    EXPECT_EQ(readText(up + "/a.txt"), "streamed");

    // With this marker text as the upload directory the part is still listed, but with size 0, and
    // nothing is written to the working directory. An empty directory setting behaves differently,
    // as the next test shows.
    r = run(R"({"method": "POST", "env": {"VORN_CGI_STREAM": "1", "VORN_CGI_UPLOAD_DIR": "<NULL>"},
        "cwd": ")" + m_dir + R"(", "multipart": [{"name": "f", "filename": "b.txt", "hex": "6869"}]})");
    ASSERT_TRUE(r.ok) << r.log;
    ASSERT_EQ(r.files.size(), 1u);
    EXPECT_EQ(r.files[0][2], "0");
    EXPECT_NE(access((m_dir + "/b.txt").c_str(), F_OK), 0);
}

// An empty upload directory is the current directory, never the root.
TEST_F(CgiHarness, EmptyUploadDirIsTheCurrentDirectory)
{
    // The process id makes the name unlikely to exist already in the root directory, where the
    // test must find nothing.
    const std::string name = "vorn-cgi-" + std::to_string(getpid()) + ".txt";
    // The upload directory variable is left out, so the child sets an empty one. The harness
    // starts the child in m_dir, which is where the file has to appear.
    CgiResult r = run(R"({"method": "POST", "env": {"VORN_CGI_SAVE": "1"}, "cwd": ")" + m_dir +
                      R"(", "multipart": [{"name": "f", "filename": ")" + name + R"(", "hex": ")" + hexStr("saved") +
                      R"("}]})");
    ASSERT_TRUE(r.ok) << r.log;
    EXPECT_EQ(readText(m_dir + "/" + name), "saved");
    // Joining an empty directory and the name with a slash would give a path in the root, so that
    // place is checked as well.
    EXPECT_NE(access(("/" + name).c_str(), F_OK), 0);

    // The same rule for streaming, which opens its file while the body is still being read. The
    // prefix keeps this file apart from the one saved above.
    r = run(R"({"method": "POST", "env": {"VORN_CGI_STREAM": "1"}, "cwd": ")" + m_dir +
            R"(", "multipart": [{"name": "f", "filename": "s-)" + name + R"(", "hex": "6869"}]})");
    ASSERT_TRUE(r.ok) << r.log;
    EXPECT_EQ(readText(m_dir + "/s-" + name), "hi");
    EXPECT_NE(access(("/s-" + name).c_str(), F_OK), 0);
}

// A JSON string literal of UTF-8 text.
std::string json(const std::string& s)
{
    std::string out = "\"";
    // Going through unsigned char keeps bytes from 0x80 up above the control range, so UTF-8
    // passes through unchanged. With plain char they could be negative and be escaped as control
    // characters.
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += (char)c;
        } else if (c < 0x20) {
            // An escape is six characters and a closing NUL, which fits in 8 bytes: byte 1 becomes
            // a backslash followed by u0001.
            char buf[8];
            std::snprintf(buf, sizeof(buf), "\\u%04x", c);
            out += buf;
        } else {
            out += (char)c;
        }
    }
    return out + "\"";
}

// Files of one request with hostile and colliding names, streamed or kept
// in memory and saved: each file's bytes are in exactly one file of the
// upload directory, under the name GetUploadFilename reports, and nothing
// outside that directory changes.
TEST_F(CgiHarness, EveryUploadLandsOnceInsideTheUploadDir)
{
    struct Upload {
        const char* label;
        std::string filename;
        std::string saved;  // empty: a generated upload_XXXX.dat
    };
    // The order matters, as later files give way to earlier ones: the second same.txt becomes
    // same_1.txt, and two more that reduce to that name get 2 and 3. Case is ignored in the
    // comparison, so SAME.TXT gets 4. A control byte or a bar turns into an underscore, and names
    // with nothing usable left get a generated one.
    const std::vector<Upload> uploads = {
        {"honest first", "first.txt", "first.txt"},
        {"same name", "same.txt", "same.txt"},
        {"same name again", "same.txt", "same_1.txt"},
        {"same after a climb", "../same.txt", "same_2.txt"},
        {"same after a backslash", "x\\same.txt", "same_3.txt"},
        {"dot", ".", ""},
        {"dot dot", "..", ""},
        {"control byte", "x\x01y.txt", "x_y.txt"},
        {"terminal escape", "e\x1b[31m.txt", "e_[31m.txt"},
        {"bar", "a|b.txt", "a_b.txt"},
        {"climb", "../../top.txt", "top.txt"},
        {"absolute", "/etc/passwd", "passwd"},
        {"drive", "C:\\dir\\y.txt", "y.txt"},
        {"only a question mark", "?", ""},
        {"case twin", "SAME.TXT", "SAME_4.TXT"},
        {"honest last", "last.txt", "last.txt"},
    };
    // The first part is a plain parameter without a file name. It does not count among the files,
    // so file i of the result matches row i of the table.
    std::string multipart = "[{\"name\": \"title\", \"hex\": \"" + hexStr("t") + "\"}";
    // The content carries the row number and is therefore different for each upload. This lets the
    // test tell from the bytes alone which file a part ended up in.
    for (size_t i = 0; i < uploads.size(); ++i)
        multipart += ", {\"name\": \"f" + std::to_string(i) + "\", \"filename\": " + json(uploads[i].filename) +
                     ", \"type\": \"application/octet-stream\", \"hex\": \"" + hexStr("upload " + std::to_string(i)) +
                     "\"}";
    multipart += "]";
    // The two ways have to give the same names: streaming picks them while reading, and the other
    // run saves the parts one by one after the body has been read.
    for (bool stream : {true, false}) {
        SCOPED_TRACE(stream ? "streamed" : "in memory, then saved");
        saved_parts::Sandbox box("cgi-saved");
        // The child works in the sandbox root with the upload directory below it, so a name that
        // climbed out would change something the sandbox watches. Reads of 7 bytes split headers
        // and separators as well.
        CgiResult r = run("{\"method\": \"POST\", \"cwd\": " + json(box.root()) + ", \"env\": {\"VORN_CGI_UPLOAD_DIR\": " +
                          json(box.folder()) + ", " + (stream ? "\"VORN_CGI_STREAM\": \"1\"" : "\"VORN_CGI_SAVE\": \"1\"") +
                          ", \"VORN_CGI_CHUNK\": \"7\"}, \"multipart\": " + multipart + "}");
        ASSERT_TRUE(r.ok) << r.log;
        // Checked before the names, so a file written outside is reported even if the list of
        // uploads looks right.
        box.expectOutsideUnchanged("upload");
        ASSERT_EQ(r.files.size(), uploads.size());
        std::vector<std::string> parts;
        for (size_t i = 0; i < uploads.size(); ++i)
            parts.push_back("upload " + std::to_string(i));
        // Finds for each content the file that holds it, going by what is on disk and not by what
        // the reader reported.
        std::vector<std::string> where = saved_parts::Sandbox::placeParts(box.files(), parts, {}, "upload");
        for (size_t i = 0; i < uploads.size(); ++i) {
            SCOPED_TRACE(uploads[i].label);
            EXPECT_EQ(r.files[i][1], where[i]);
            EXPECT_EQ(r.files[i][3], hexStr(parts[i]));
            // A generated name varies from run to run, so just its beginning is compared.
            if (uploads[i].saved.empty()) {
                EXPECT_EQ(where[i].rfind("upload_", 0), 0u) << where[i];
            } else {
                EXPECT_EQ(where[i], uploads[i].saved);
            }
        }
    }
}

// What the upload client writes, the CGI reader reads.
TEST_F(CgiHarness, ReadsTheUploadClientsBody)
{
    // Eight bytes with a line end, a NUL and a control byte, so the body is binary and has to be
    // handled by length.
    writeFile(m_dir + "/doc.pdf", std::string("%PDF\r\n\0\x01", 8));
    VnUpload up;
    up.put_Hostname("h");
    up.put_Expect100Continue(false);
    up.AddParam("who", "me");
    up.AddFileReference("attachment", (m_dir + "/doc.pdf").c_str());
    VnByteData req;
    // The request is built in memory, so the test needs no server behind the host name.
    ASSERT_TRUE(up.UploadToMemory(req));
    std::string all(reinterpret_cast<const char*>(req.getData()), req.getSize());
    // The first blank line ends the HTTP header. Later ones belong to the parts, so the search
    // must start from the front.
    size_t at = all.find("\r\n\r\n");
    std::string head = all.substr(0, at), body = all.substr(at + 4);
    size_t ct = head.find("Content-Type: ");
    // The header name with its colon and space is 14 characters. The value is passed on whole
    // because it carries the boundary, without which the reader could not split the body.
    std::string type = head.substr(ct + 14, head.find("\r\n", ct) - ct - 14);
    CgiResult r = run(R"({"method": "POST", "content_type": ")" + type + R"(", "raw": ")" + hexStr(body) + R"("})");
    ASSERT_TRUE(r.ok) << r.log;
    EXPECT_EQ(r.params, (std::vector<std::vector<std::string>>{param("who", "me", "me")}));
    ASSERT_EQ(r.files.size(), 1u);
    EXPECT_EQ(r.files[0], (std::vector<std::string>{"attachment", "doc.pdf", "8", hexStr(std::string("%PDF\r\n\0\x01", 8))}));
}

// ---- in process: bodies in memory ----

struct Consumed {
    bool ok;
    std::string log;
};

// Runs one body through the multipart reader, with its full size given as the content length. The
// object's own log is cleared first and read afterwards, so the returned text belongs to this call
// alone.
Consumed consume(ClsCgi& cgi, const std::string& contentType, const std::string& body)
{
    CgiMemoryInput in(reinterpret_cast<const unsigned char*>(body.data()), body.size());
    LogBase& log = cgi.mlog();
    log.ClearLog();
    bool ok = cgi.consumeMultipart(in, contentType.c_str(), (unsigned)body.size(), log);
    XString text;
    cgi.get_LastErrorText(text);
    return {ok, text.getUtf8()};
}

TEST(CgiMultipart, MalformedBodies)
{
    const std::string ct = "multipart/form-data; boundary=XyZ";
    // A complete body with one parameter. Two of the rows put something in front of it, and the
    // end of the test reads it unchanged, which shows that the addition caused the failure.
    const std::string good = "--XyZ\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n--XyZ--\r\n";
    // The rows stop the reader at successive stages: the first delimiter, the line end after it,
    // the part header, the part's data, and what follows the next delimiter. There the reader
    // wants a line end or two closing hyphens, so xx is refused.
    struct Case {
        const char* name;
        std::string body;
        const char* error;
    } cases[] = {
        {"blank line before the delimiter", "\r\n" + good, "Boundary string does not match"},
        {"preamble", "junk\r\n" + good, "Boundary string does not match"},
        {"no CRLF after the delimiter", "--XyZ  Content-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n--XyZ--",
         "Failed to read CRLF after boundary."},
        {"header never ends", "--XyZ\r\nContent-Disposition: form-data; name=\"a\"\r\n", "Failed to read HTTP request header."},
        {"value without separator", "--XyZ\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1234567",
         "Failed to read query parameter data."},
        {"file without separator", "--XyZ\r\nContent-Disposition: form-data; name=\"f\"; filename=\"a\"\r\n\r\n12",
         "Failed to read file data."},
        {"no CRLF after a part", "--XyZ\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n--XyZxx",
         "Failed to read final CRLF."},
        {"only a delimiter", "--XyZ", "Failed to read CRLF after boundary"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new object for each row keeps parameters or messages of one body from showing up in
        // the next.
        ClsCgi* cgi = ClsCgi::createNewCls();
        Consumed r = consume(*cgi, ct, c.body);
        EXPECT_FALSE(r.ok);
        EXPECT_NE(r.log.find(c.error), std::string::npos) << r.log;
        cgi->decRefCount();
    }
    ClsCgi* cgi = ClsCgi::createNewCls();
    EXPECT_TRUE(consume(*cgi, ct, good).ok);
    EXPECT_EQ(cgi->get_NumParams(), 1);
    cgi->decRefCount();
}

TEST(CgiMultipart, HeadlessBodiesAndDirectReaders)
{
    // The boundary is taken from the first line that is not blank, without its two hyphens, and
    // may contain a space. A line that does not end is refused, since the boundary could go on.
    const struct {
        const char* name;
        std::string body;
        bool ok;
        const char* boundary;
    } cases[] = {
        {"delimiter first", "--XyZ\r\nrest", true, "XyZ"},
        {"blank space before it", " \t\r\n\n--a b\nrest", true, "a b"},
        {"no hyphens", "XyZ\r\n", false, ""},
        {"one hyphen", "-XyZ\r\n", false, ""},
        {"no line end", "--XyZ", false, ""},
        {"empty", "", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StringBuffer b;
        DataBuffer body;
        body.append(c.body.data(), (unsigned)c.body.size());
        EXPECT_EQ(ClsCgi::isHeadlessBinary(body, b), c.ok);
        // The boundary is compared for accepted bodies only; nothing is required of the buffer
        // after a refusal.
        if (c.ok) {
            EXPECT_STREQ(b.getString(), c.boundary);
        }
    }
    ClsCgi* cgi = ClsCgi::createNewCls();
    DataBuffer body;
    body.appendStr("--Q1\r\n");
    StringBuffer b;
    // The same rule through the method on the object: the first line --Q1 gives Q1.
    EXPECT_TRUE(cgi->getBoundaryFromDbRequest(body, b));
    EXPECT_STREQ(b.getString(), "Q1");
    // The direct readers keep SizeLimitKB: refused before a thread starts.
    cgi->put_SizeLimitKB(1);
    // 4096 bytes are 4 KiB against a limit of 1, so both calls return false.
    EXPECT_FALSE(cgi->beginAsyncConsumePost(4096));
    EXPECT_FALSE(cgi->beginAsyncConsumeUpload(4096, "multipart/form-data; boundary=Q1"));
    cgi->decRefCount();
}

TEST(CgiMultipart, PartsWithoutNamesAreDropped)
{
    ClsCgi* cgi = ClsCgi::createNewCls();
    // The first part has no disposition header, hence no name, and is dropped. The second has its
    // header and attribute names in mixed case and its value unquoted, and is still read. Text
    // after the closing delimiter is ignored.
    std::string body =
        "--b\r\nContent-Type: text/plain\r\n\r\nanonymous\r\n"
        "--b\r\nCONTENT-DISPOSITION: form-data; NAME=kept; FileName=\"C:\\dir\\a.JPG\"\r\n"
        "Content-Type: image/jpeg\r\n\r\nJ\r\n--b--\r\nepilogue";
    ASSERT_TRUE(consume(*cgi, "multipart/form-data; boundary=\"b\"", body).ok);
    // The nameless part must not turn up as a parameter with an empty name.
    EXPECT_EQ(cgi->get_NumParams(), 0);
    ASSERT_EQ(cgi->get_NumUploadFiles(), 1);
    XString name;
    EXPECT_TRUE(cgi->GetUploadFilename(0, name));
    // The drive and directories are cut off at the last backslash, and the case of the extension
    // is kept.
    EXPECT_EQ(xs(name), "a.JPG");
    EXPECT_TRUE(cgi->GetUploadName(0, name));
    EXPECT_EQ(xs(name), "kept");
    cgi->decRefCount();
}

// Names forged byte by byte: a NUL or a control byte in the header's file
// name shows as '_' in the name the file gets, and the parts after it are read.
TEST(CgiMultipart, ForgedFileNamesKeepTheirLength)
{
    std::string dir = vorntest::makeTempDir("cgi-forged");
    ClsCgi* cgi = ClsCgi::createNewCls();
    XString up;
    up.setFromUtf8(dir.c_str());
    cgi->put_UploadDir(up);
    // With streaming on, the files are written during consume, so they can be read from the
    // directory right after it.
    cgi->put_StreamToUploadDir(true);
    // The length of 74 covers the first part up to its last line end. It has to be given because
    // the file name contains a NUL, where a plain C string would end; a change to this text needs
    // a new count.
    std::string body = std::string("--b\r\nContent-Disposition: form-data; name=\"f\"; filename=\"x\0y.txt\"\r\n\r\n"
                                   "nul\r\n", 74) +
                       "--b\r\nContent-Disposition: form-data; name=\"g\"; filename=\"..\"\r\n\r\ndots\r\n"
                       "--b\r\nContent-Disposition: form-data; name=\"h\"; filename=\"z.txt\"\r\n\r\nlast\r\n--b--\r\n";
    ASSERT_TRUE(consume(*cgi, "multipart/form-data; boundary=b", body).ok);
    ASSERT_EQ(cgi->get_NumUploadFiles(), 3);
    XString name;
    EXPECT_TRUE(cgi->GetUploadFilename(0, name));
    EXPECT_EQ(xs(name), "x_y.txt");
    EXPECT_EQ(readText(dir + "/x_y.txt"), "nul");
    // The name made of two dots is replaced by a generated one, so the file is opened under
    // whatever name the reader reports.
    EXPECT_TRUE(cgi->GetUploadFilename(1, name));
    EXPECT_EQ(readText(dir + "/" + xs(name)), "dots");
    EXPECT_EQ(readText(dir + "/z.txt"), "last");
    cgi->decRefCount();
    vorntest::removeTree(dir);
}

TEST(CgiMultipart, DelimiterFromContentType)
{
    // The delimiter is two hyphens followed by the boundary value. The attribute name is matched
    // in any case, spaces around the equals sign are skipped, and single or double quotes are
    // removed. With an equals sign and no value the two hyphens remain; without the sign the call
    // fails.
    struct Case {
        const char* contentType;
        bool ok;
        const char* delimiter;
    } cases[] = {
        {"multipart/form-data; boundary=abc", true, "--abc"},
        {"multipart/form-data; boundary=\"abc\"", true, "--abc"},
        {"multipart/form-data; boundary=abc; charset=x", true, "--abc;"},
        {"multipart/form-data; BOUNDARY = 'q'", true, "--q"},
        {"multipart/form-data; boundary=", true, "--"},
        {"multipart/form-data", false, ""},
        {"multipart/form-data; boundary", false, ""},
    };
    for (const Case& c : cases) {
        StringBuffer d;
        EXPECT_EQ(FormData::delimiterFromContentType(c.contentType, d), c.ok) << c.contentType;
        // After a failure the buffer is expected to be empty, as it was before the call.
        EXPECT_STREQ(d.getString(), c.delimiter) << c.contentType;
    }
}

TEST(CgiFaces, QueryStringThroughTheFace)
{
    // The request is read from the environment of this process, so no child is needed. Both
    // variables are removed again at the end so that they do not reach later tests.
    setenv("REQUEST_METHOD", "GET", 1);
    setenv("QUERY_STRING", "k=v&bare", 1);
    VnCgi cgi;
    EXPECT_TRUE(cgi.ReadRequest());
    // The outcome of ReadRequest is in its return value. The flag is still false here and turns
    // true with the successful getParam below.
    EXPECT_FALSE(cgi.get_LastMethodSuccess());
    EXPECT_TRUE(cgi.IsGet());
    EXPECT_STREQ(cgi.getParam("k"), "v");
    EXPECT_TRUE(cgi.get_LastMethodSuccess());
    VnString s;
    // A name without an equals sign is counted and can be read by index with an empty value, but
    // looking it up by name fails.
    EXPECT_FALSE(cgi.GetParam("bare", s));
    EXPECT_EQ(cgi.get_NumParams(), 2);
    EXPECT_STREQ(cgi.getParamName(1), "bare");
    EXPECT_STREQ(cgi.getParamValue(1), "");
    EXPECT_STREQ(cgi.getEnv("QUERY_STRING"), "k=v&bare");

    // A second object that has read nothing yet, so the value found in it later must come from the
    // task.
    VnCgi viaTask;
    VnTask* task = viaTask.ReadRequestAsync();
    ASSERT_NE(task, nullptr);
    // Runs the task to its end before returning, so its result can be read without waiting.
    ASSERT_TRUE(task->RunSynchronously());
    EXPECT_TRUE(task->GetResultBool());
    // The caller owns the task. The parameters live in viaTask and remain readable after the task
    // is gone.
    delete task;
    EXPECT_STREQ(viaTask.getParam("k"), "v");
    unsetenv("REQUEST_METHOD");
    unsetenv("QUERY_STRING");
}

TEST(CgiFaces, StoredBodyAndWideFace)
{
    std::string dir = vorntest::makeTempDir("cgibody");
    // A body handed over whole may start with line ends before its delimiter line.
    writeFile(dir + "/body", "\r\n--zz\r\nContent-Disposition: form-data; name=\"n\"\r\n\r\nv\r\n"
                             "--zz\r\nContent-Disposition: form-data; name=\"f\"; filename=\"d/e.txt\"\r\n\r\n"
                             "data\r\n--zz--\r\n");
    VnCgi cgi;
    // No content type goes with the stored file, so the boundary zz has to come from the body's
    // own first delimiter line.
    EXPECT_TRUE(cgi.TestConsumeAspUpload((dir + "/body").c_str())) << cgi.lastErrorText();
    EXPECT_FALSE(cgi.get_LastMethodSuccess());
    EXPECT_TRUE(cgi.IsUpload());
    EXPECT_STREQ(cgi.getUploadFilename(0), "e.txt");
    // The size covers the four bytes of the content, without the line end that belongs to the next
    // delimiter.
    EXPECT_EQ(cgi.GetUploadSize(0), 4ul);
    EXPECT_STREQ(cgi.getParam("n"), "v");
    // A record held in memory written into the upload directory.
    cgi.put_UploadDir(dir.c_str());
    // Index 0 counts files alone, so the parameter that comes first in the body does not shift it.
    // The file goes under its bare name e.txt, without the directory d from the request.
    EXPECT_TRUE(cgi.SaveNthToUploadDir(0));
    EXPECT_EQ(readText(dir + "/e.txt"), "data");

    VnCgiW wide;
    // The path is widened one char at a time, which is right as long as the temporary directory's
    // name is plain ASCII.
    EXPECT_TRUE(wide.TestConsumeAspUpload(std::wstring(dir.begin(), dir.end()).append(L"/body").c_str()));
    EXPECT_STREQ(wide.getParam(L"n"), L"v");
    EXPECT_STREQ(wide.getUploadFilename(0), L"e.txt");
    vorntest::removeTree(dir);
}

}  // namespace
