// One URL names one host: what the URL object reports is what GetDomain and
// RenderGet give and where every HTTP road connects, with the request line
// and Host field it sends; a URL the parser refuses sends nothing and its
// log names the part at fault. The forms are those that split readers
// (userinfo and authority ends, ports, escaped hosts, brackets), and every
// http/https input of the WHATWG URL Standard's test data.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ClientTestSupport.h"
#include "ServerProcess.h"
#include "VornTestSupport.h"
#include "core/StringBuffer.h"
#include "http/ClsUrl.h"
#include "http/VornUrl.h"

namespace {

using namespace vorn_test;

struct Parse {
    bool ok = false;
    std::string host, login, password, path, query, frag, err;
    int port = 0;
    bool ssl = false;
};

Parse viaUrlObject(const std::string& url)
{
    Parse p;
    ClsUrl* u = ClsUrl::createNewCls();
    X text(url);
    p.ok = u->ParseUrl(text);
    XString v;
    u->get_Host(v);
    p.host = str(v);
    u->get_Login(v);
    p.login = str(v);
    u->get_Password(v);
    p.password = str(v);
    u->get_Path(v);
    p.path = str(v);
    u->get_Query(v);
    p.query = str(v);
    u->get_Frag(v);
    p.frag = str(v);
    u->get_LastErrorText(v);
    p.err = str(v);
    p.port = u->get_Port();
    p.ssl = u->get_Ssl();
    u->decRefCount();
    return p;
}

std::string hostField(const Parse& p)
{
    StringBuffer f;
    VornUrl::hostForField(p.host.c_str(), p.port, p.ssl, f);
    return f.getString();
}

std::string firstLine(const std::string& text)
{
    return text.substr(0, text.find("\r\n"));
}

std::string fieldOf(const std::string& text, const std::string& name)
{
    size_t p = text.find("\r\n" + name + ": ");
    if (p == std::string::npos)
        return "";
    p += name.size() + 4;
    return text.substr(p, text.find("\r\n", p) - p);
}

bool isHttp(const std::string& url)
{
    size_t start = url.find_first_not_of(" \t\r\n");
    std::string s = url.substr(start == std::string::npos ? 0 : start, 8);
    for (char& c : s)
        c = (char)std::tolower((unsigned char)c);
    return s.rfind("http://", 0) == 0 || s.rfind("https://", 0) == 0;
}

// VnUrl, GetDomain and RenderGet of one URL agree: the same host, or all
// three refuse; RenderGet's request line carries the path and query (never
// the fragment) and its Host field the host and port.
void expectOneReading(const std::string& url, const Parse& p)
{
    SCOPED_TRACE(testing::PrintToString(url));
    Client h;
    X text(url);
    XString domain, rendered;
    bool gotDomain = h->GetDomain(text, domain);
    EXPECT_EQ(gotDomain, p.ok);
    EXPECT_EQ(str(domain), p.ok ? p.host : "");
    X text2(url);
    bool gotRender = h->RenderGet(text2, rendered);
    // Port 0 is no port a request can go to: the URL object reports it,
    // the HTTP roads refuse it.
    bool http = p.ok && isHttp(url) && p.port != 0;
    EXPECT_EQ(gotRender, http) << h.err();
    if (p.ok && isHttp(url) && p.port == 0) {
        EXPECT_NE(h.err().find("port 0"), std::string::npos) << h.err();
    }
    if (!gotRender) {
        EXPECT_EQ(str(rendered), "");
        return;
    }
    std::string r = str(rendered);
    std::string target = p.path + (p.query.empty() ? "" : "?" + p.query);
    StringBuffer t(target.c_str());
    VornUrl::encodeForRequestTarget(t);
    EXPECT_EQ(firstLine(r), "GET " + std::string(t.getString()) + " HTTP/1.1");
    EXPECT_EQ(fieldOf(r, "Host"), hostField(p));
}

struct Form {
    const char* name;
    const char* url;
    bool ok;
    const char* host;
    int port;
    const char* login;
    const char* password;
    const char* path;
    const char* query;
    const char* frag;
    const char* hostField;  // what RenderGet's Host field says
    const char* fault;      // a text the log of a refusal holds
};

TEST(UrlHosts, FormsThatSplitReaders)
{
    const Form forms[] = {
        {"fragment_ends_authority", "http://a.test#@b.test/", true, "a.test", 80, "", "", "/", "", "@b.test/",
         "a.test", ""},
        {"fragment_after_port", "http://a.test:8080#@b.test:8081/", true, "a.test", 8080, "", "", "/", "",
         "@b.test:8081/", "a.test:8080", ""},
        {"query_ends_authority", "http://a.test?x#y@b.test:8081", true, "a.test", 80, "", "", "/", "x",
         "y@b.test:8081", "a.test", ""},
        {"last_at_ends_userinfo", "http://u:p@a.test:8080@b.test/", true, "b.test", 80, "u", "p@a.test:8080", "/",
         "", "", "b.test", ""},
        {"at_in_login", "http://usr@x:s3cr@a.test/", true, "a.test", 80, "usr@x", "s3cr", "/", "", "", "a.test", ""},
        {"fragment_not_sent", "http://a.test/#?@b.test", true, "a.test", 80, "", "", "/", "", "?@b.test", "a.test",
         ""},
        {"backslash_is_userinfo", "http://a.test\\@b.test/", true, "b.test", 80, "", "", "/", "", "", "b.test", ""},
        {"https_port_443_default", "https://a.test:443/", true, "a.test", 443, "", "", "/", "", "", "a.test", ""},
        {"http_port_443_kept", "http://a.test:443/", true, "a.test", 443, "", "", "/", "", "", "a.test:443", ""},
        {"https_port_80_kept", "https://a.test:80/", true, "a.test", 80, "", "", "/", "", "", "a.test:80", ""},
        {"empty_port_default", "http://a.test:/x", true, "a.test", 80, "", "", "/x", "", "", "a.test", ""},
        {"port_65535", "http://a.test:65535/", true, "a.test", 65535, "", "", "/", "", "", "a.test:65535", ""},
        {"ipv6_bracketed_field", "http://[::1]:8080/", true, "::1", 8080, "", "", "/", "", "", "[::1]:8080", ""},
        {"ipv6_upper", "http://[2001:DB8::1]/", true, "2001:db8::1", 80, "", "", "/", "", "", "[2001:db8::1]", ""},
        {"escaped_dot_decoded", "http://a.test%2e/", true, "a.test.", 80, "", "", "/", "", "", "a.test.", ""},
        {"upper_case_host", "http://A.Test/", true, "a.test", 80, "", "", "/", "", "", "a.test", ""},
        {"short_ipv4_kept", "http://127.1/", true, "127.1", 80, "", "", "/", "", "", "127.1", ""},
        {"hex_ipv4_kept", "http://0x7f.1/", true, "0x7f.1", 80, "", "", "/", "", "", "0x7f.1", ""},
        {"port_65616", "http://a.test:65616/", false, "", 0, "", "", "", "", "", "", "port: 65616"},
        {"port_65536", "http://a.test:65536/", false, "", 0, "", "", "", "", "", "", "port: 65536"},
        {"port_73616", "http://a.test:73616/", false, "", 0, "", "", "", "", "", "", "port: 73616"},
        {"port_4294975376", "http://a.test:4294975376/", false, "", 0, "", "", "", "", "", "", "port: 4294975376"},
        {"port_plus", "http://a.test:+8080/", false, "", 0, "", "", "", "", "", "", "port: +8080"},
        {"port_hex", "http://a.test:0x1f90/", false, "", 0, "", "", "", "", "", "", "port: 0x1f90"},
        {"port_trailing_letter", "http://a.test:80a/", false, "", 0, "", "", "", "", "", "", "port: 80a"},
        {"port_twice", "http://a.test:8080:81/", false, "", 0, "", "", "", "", "", "", "port: 8080:81"},
        {"port_double_colon", "http://a.test::8080/", false, "", 0, "", "", "", "", "", "", "port: :8080"},
        {"port_escaped_slash", "http://a.test:8080%2f/", false, "", 0, "", "", "", "", "", "", "port: 8080%2f"},
        {"port_fullwidth", "http://a.test:\xef\xbc\x98\xef\xbc\x90/", false, "", 0, "", "", "", "", "", "",
         "port: "},
        {"host_escaped_slash", "http://a.test%2f.b.test/", false, "", 0, "", "", "", "", "", "", "host: a.test%2f"},
        {"host_escaped_hash", "http://a.test%23.b.test/", false, "", 0, "", "", "", "", "", "", "host: a.test%23"},
        {"host_escaped_colon", "http://a.test%3a8080/", false, "", 0, "", "", "", "", "", "", "host: a.test%3a"},
        {"host_escaped_at", "http://a.test%40b.test/", false, "", 0, "", "", "", "", "", "", "host: a.test%40"},
        {"host_escaped_blank", "http://a.test%20/", false, "", 0, "", "", "", "", "", "", "host: a.test%20"},
        {"host_escaped_tab", "http://a.test%09/", false, "", 0, "", "", "", "", "", "", "host: a.test%09"},
        {"host_escaped_lf", "http://a.test%0a/", false, "", 0, "", "", "", "", "", "", "host: a.test%0a"},
        {"host_escaped_percent", "http://a.test%25/", false, "", 0, "", "", "", "", "", "", "host: a.test%25"},
        {"host_bare_percent", "http://a.test%/", false, "", 0, "", "", "", "", "", "", "host: a.test%"},
        {"host_escaped_80", "http://a.test%80/", false, "", 0, "", "", "", "", "", "", "A-label"},
        {"host_escaped_a0", "http://a.test%A0/", false, "", 0, "", "", "", "", "", "", "A-label"},
        {"host_non_ascii", "http://a.t\xc3\xa9st/", false, "", 0, "", "", "", "", "", "", "xn--"},
        {"host_fullwidth", "http://\xef\xbd\x81.test/", false, "", 0, "", "", "", "", "", "", "xn--"},
        {"host_backslash", "http://a\\b.test/", false, "", 0, "", "", "", "", "", "", "host: a\\b.test"},
        {"host_caret", "http://a^b.test/", false, "", 0, "", "", "", "", "", "", "host: a^b.test"},
        {"bracket_ipv4", "http://[127.0.0.3]/", false, "", 0, "", "", "", "", "", "", "host: 127.0.0.3"},
        {"bracket_twice", "http://[::1]]/", false, "", 0, "", "", "", "", "", "", "host: [::1]]"},
        {"bracket_name", "http://[www.google.com]/", false, "", 0, "", "", "", "", "", "", "host: www.google.com"},
        {"bracket_unclosed", "http://[::1/", false, "", 0, "", "", "", "", "", "", "host: [::1"},
        {"controls_in_authority", "http://127.0.0.2 &@127.0.0.3# @127.0.0.4/", false, "", 0, "", "", "", "", "", "",
         "blank or a control"},
        {"tab_in_host", "http://a.\ttest/", false, "", 0, "", "", "", "", "", "", "blank or a control"},
        {"no_host", "http:///x", false, "", 0, "", "", "", "", "", "", "No domain in URL"},
        {"no_authority", "http:a.test/", false, "", 0, "", "", "", "", "", "", "scheme: http"},
        // A CR or LF anywhere but at the ends, which trimming takes off.
        {"crlf_in_path", "http://a.test/\r\nX-Inj: 1", false, "", 0, "", "", "", "", "", "", "CR or LF"},
        {"lf_in_path", "http://a.test/x\nX-Inj: 1", false, "", 0, "", "", "", "", "", "", "CR or LF"},
        {"cr_in_path", "http://a.test/x\rX-Inj: 1", false, "", 0, "", "", "", "", "", "", "CR or LF"},
        {"crlf_in_query", "http://a.test/?a\r\nX-Inj: 1", false, "", 0, "", "", "", "", "", "", "CR or LF"},
        {"cr_in_query", "http://a.test/?q=1\rX-Inj: 1", false, "", 0, "", "", "", "", "", "", "CR or LF"},
        {"lf_in_fragment", "http://a.test/#f\nX-Inj: 1", false, "", 0, "", "", "", "", "", "", "CR or LF"},
        {"crlf_at_the_ends", "\r\nhttp://a.test/x\r\n", true, "a.test", 80, "", "", "/x", "", "", "a.test", ""},
    };
    for (const Form& f : forms) {
        SCOPED_TRACE(f.name);
        Parse p = viaUrlObject(f.url);
        ASSERT_EQ(p.ok, f.ok) << p.err;
        if (f.ok) {
            EXPECT_EQ(p.host, f.host);
            EXPECT_EQ(p.port, f.port);
            EXPECT_EQ(p.login, f.login);
            EXPECT_EQ(p.password, f.password);
            EXPECT_EQ(p.path, f.path);
            EXPECT_EQ(p.query, f.query);
            EXPECT_EQ(p.frag, f.frag);
            EXPECT_EQ(hostField(p), f.hostField);
        } else {
            EXPECT_NE(p.err.find(f.fault), std::string::npos) << p.err;
        }
        expectOneReading(f.url, p);
    }
}

TEST(UrlHosts, PortsOfSchemesAndPortZero)
{
    // The URL object reports a scheme's own port (none for a scheme it does
    // not know); port 0 it reports as written, and no HTTP road takes it.
    struct Row {
        const char* url;
        int port;
        bool http;  // an HTTP road takes it
    } rows[] = {
        {"ftp://a.test/", 21, false},
        {"FTP://a.test:2121/", 2121, false},
        {"httpx://a.test/", 0, false},
        {"ws://a.test/", 80, false},
        {"wss://a.test/", 443, false},
        {"https://a.test/", 443, true},
        {"a.test/x", 80, true},
        {"http://127.0.0.1:0/", 0, false},
        {"http://127.0.0.1:00000000000000/c", 0, false},
        {"https://127.0.0.1:0/", 0, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.url);
        Parse p = viaUrlObject(r.url);
        ASSERT_TRUE(p.ok) << p.err;
        EXPECT_EQ(p.port, r.port);
        Client h;
        X u(r.url);
        XString domain, out;
        EXPECT_TRUE(h->GetDomain(u, domain));
        EXPECT_EQ(str(domain), p.host);
        EXPECT_EQ(h->RenderGet(u, out), r.http) << h.err();
        if (p.port != 0 || !isHttp(r.url))
            continue;
        EXPECT_NE(h.err().find("port 0"), std::string::npos) << h.err();
        EXPECT_FALSE(h->QuickGetStr(u, out, nullptr));
        EXPECT_NE(h.err().find("port 0"), std::string::npos) << h.err();
        Request req;
        Resp posted(h->PostUrlEncoded(u, *req, nullptr));
        EXPECT_FALSE(posted);
        EXPECT_NE(h.err().find("port 0"), std::string::npos) << h.err();
        // The port given apart from a URL.
        Request get;
        X host(p.host);
        Resp r2(h->SynchronousRequest(host, 0, p.ssl, *get, nullptr));
        EXPECT_FALSE(r2);
        EXPECT_NE(h.err().find("1 to 65535"), std::string::npos) << h.err();
    }
}

TEST(UrlHosts, OtherSchemesAreNoHttpRequest)
{
    Parse p = viaUrlObject("ftp://a.test/x");
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.host, "a.test");
    Client h;
    X url("ftp://a.test/x");
    XString out;
    EXPECT_FALSE(h->RenderGet(url, out));
    EXPECT_NE(h.err().find("scheme: ftp"), std::string::npos) << h.err();
}

TEST(UrlHosts, ProxyGivenAsUrlIsReadByTheParser)
{
    struct Case {
        const char* given;
        const char* host;
        int port;
    } cases[] = {
        {"http://User@Proxy.Example:3128/", "proxy.example", 3128},
        {"http://proxy.example#@other.example:3129/", "proxy.example", 80},
        {"http://u:p@a.example:3130@proxy.example/", "proxy.example", 80},
        {"proxy.example", "proxy.example", 80},
        // Refused: kept as given, so that nothing goes out by another road.
        {"http://proxy.example:99999/", "http://proxy.example:99999/", 80},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        Client h;
        X given(c.given);
        h->put_ProxyDomain(given);
        XString v;
        h->get_ProxyDomain(v);
        EXPECT_EQ(str(v), c.host);
        EXPECT_EQ(h->get_HttpProxyPort(), c.port);
    }
}

TEST(UrlHosts, RequestSetFromARefusedUrlIsNotSent)
{
    Request req;
    X bad("http://a.test:80a/x?y=1");
    req->SetFromUrl(bad, true);
    XString e;
    req->get_LastErrorText(e);
    EXPECT_NE(str(e).find("port: 80a"), std::string::npos) << str(e);
    X other("ftp://a.test/x");
    req->SetFromUrl(other, true);
    req->get_LastErrorText(e);
    EXPECT_NE(str(e).find("scheme: ftp"), std::string::npos) << str(e);
    XString text;
    EXPECT_FALSE(req->GenerateRequestText(text));
    // A path set afterwards makes it a request again.
    X path("/fine");
    req->put_Path(path);
    EXPECT_TRUE(req->GenerateRequestText(text));
    EXPECT_EQ(firstLine(str(text)), "GET /fine HTTP/1.1");
}

// The WHATWG URL Standard's test data, its http and https inputs: our three
// readings agree on each; where both parsers take a URL they give the same
// port, and for a plain one (no '\', no escape, tab or newline, an ASCII
// name that is no number) the same host and user; where WHATWG refuses a
// URL we take, our host is a plain name of letters, digits, '-', '_' and
// '.' that only the resolver can judge (a number inet_aton does not read,
// a label "xn--" that is no valid A-label: the library does no IDNA).
struct Whatwg {
    std::string input, hostname, port, username, password, pathname, search, hash;
    bool failure = false;
};

std::string unhex(const std::string& h)
{
    if (h == "-")
        return "";
    std::string out;
    for (size_t i = 0; i + 1 < h.size(); i += 2)
        out.push_back((char)std::stoi(h.substr(i, 2), nullptr, 16));
    return out;
}

std::vector<Whatwg> loadWhatwg()
{
    std::vector<Whatwg> v;
    std::ifstream in(vorntest::dataPath("http/whatwg-http-urls.txt"));
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        std::string f[9];
        for (std::string& x : f)
            fields >> x;
        Whatwg w;
        w.input = unhex(f[0]);
        w.failure = unhex(f[1]) == "1";
        w.hostname = unhex(f[2]);
        w.port = unhex(f[3]);
        w.username = unhex(f[4]);
        w.password = unhex(f[5]);
        w.pathname = unhex(f[6]);
        w.search = unhex(f[7]);
        w.hash = unhex(f[8]);
        v.push_back(w);
    }
    return v;
}

std::string percentDecoded(const std::string& s)
{
    StringBuffer b(s.c_str());
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() && std::isxdigit((unsigned char)s[i + 1]) &&
            std::isxdigit((unsigned char)s[i + 2])) {
            out.push_back((char)std::stoi(s.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out.push_back(s[i]);
        }
    }
    return out;
}

bool plainForBoth(const std::string& input, const std::string& host)
{
    if (input.find_first_of("\\%\t\n\r") != std::string::npos)
        return false;
    for (unsigned char c : input)
        if (c < 0x21 || c >= 0x7F)
            return false;
    if (host.empty() || host[0] == '[')
        return false;
    // A numeric host WHATWG writes in dotted-decimal form.
    struct in_addr a;
    if (inet_aton(host.c_str(), &a))
        return false;
    size_t dot = host.find_last_of('.');
    std::string last = host.substr(dot == std::string::npos ? 0 : dot + 1);
    return last.find_first_not_of("0123456789") != std::string::npos;
}

TEST(UrlHosts, WhatwgHttpInputs)
{
    std::vector<Whatwg> cases = loadWhatwg();
    ASSERT_GT(cases.size(), 300u);
    for (const Whatwg& w : cases) {
        SCOPED_TRACE(testing::PrintToString(w.input));
        // The NUL of an input ends the text of the C faces.
        std::string text = w.input.c_str();
        Parse p = viaUrlObject(text);
        expectOneReading(text, p);
        if (p.ok && w.failure) {
            EXPECT_EQ(p.host.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-_."), std::string::npos)
                << p.host;
            continue;
        }
        if (!p.ok || w.failure)
            continue;
        int wantPort = w.port.empty() ? (p.ssl ? 443 : 80) : std::stoi(w.port);
        EXPECT_EQ(p.port, wantPort);
        if (!plainForBoth(text, w.hostname))
            continue;
        EXPECT_EQ(p.host, w.hostname);
        // WHATWG writes the user information escaped.
        if (!w.password.empty()) {
            EXPECT_EQ(p.login, percentDecoded(w.username));
        }
        EXPECT_EQ(p.password, percentDecoded(w.password));
    }
}

// ---- where every road connects ----

class HostsPeer {
public:
    bool start()
    {
        std::string script = std::string(VORN_SOURCE_DIR) + "/tests/http/peers/hosts_peer.py";
        if (!m_server.start({"/usr/bin/python3", script}))
            return false;
        m_port = m_server.readPortLine(10000);
        return m_port > 0;
    }
    int port() const { return m_port; }
    struct Seen {
        std::string address, line, host;
    };
    std::vector<Seen> seen()
    {
        std::vector<Seen> out;
        std::string text = m_server.output();
        for (size_t p = text.find("REQ "); p != std::string::npos; p = text.find("REQ ", p + 1)) {
            size_t sp = text.find(' ', p + 4);
            size_t end = text.find('\n', sp);
            if (sp == std::string::npos || end == std::string::npos)
                break;
            Seen s;
            s.address = text.substr(p + 4, sp - p - 4);
            std::string raw = unhex(text.substr(sp + 1, end - sp - 1));
            s.line = firstLine(raw);
            s.host = fieldOf(raw, "Host");
            out.push_back(s);
        }
        return out;
    }
    // Sends a request of its own and waits until the peer has printed it:
    // everything an earlier call sent is in the output by then.
    std::vector<Seen> settle(const std::string& mark)
    {
        Client h;
        X url("http://127.0.0.1:" + std::to_string(m_port) + "/" + mark);
        XString out;
        h->QuickGetStr(url, out, nullptr);
        for (int i = 0; i < 1000; ++i) {
            std::vector<Seen> s = seen();
            if (!s.empty() && s.back().line.find("/" + mark + " ") != std::string::npos) {
                s.pop_back();
                return s;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ADD_FAILURE() << "the peer never printed " << mark;
        return seen();
    }

private:
    ServerProcess m_server;
    int m_port = -1;
};

class UrlRoads : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_peer = new HostsPeer();
        if (!s_peer->start()) {
            delete s_peer;
            s_peer = nullptr;
        }
    }
    static void TearDownTestSuite()
    {
        delete s_peer;
        s_peer = nullptr;
    }
    void SetUp() override
    {
        if (!s_peer)
            GTEST_SKIP() << "the python3 peer on 127.0.0.1-127.0.0.9 did not start";
    }
    static inline HostsPeer* s_peer = nullptr;
};

std::string withPort(std::string url, int port)
{
    const std::string p = std::to_string(port);
    for (size_t at = url.find("{P}"); at != std::string::npos; at = url.find("{P}"))
        url.replace(at, 3, p);
    for (size_t at = url.find("{Q}"); at != std::string::npos; at = url.find("{Q}"))
        url.replace(at, 3, std::to_string(port + 65536));
    return url;
}

TEST_F(UrlRoads, EveryRoadConnectsWhereTheUrlObjectSays)
{
    const int port = s_peer->port();
    const char* templates[] = {
        "http://127.0.0.2:{P}/plain?q=1",
        "http://127.0.0.2:{P}#@127.0.0.3:{P}/",
        "http://127.0.0.2:{P}?x#y@127.0.0.3:{P}/",
        "http://u:p@127.0.0.2:{P}@127.0.0.3:{P}/last-at",
        "http://usr@x:s3cr@127.0.0.4:{P}/at-in-login",
        "http://127.0.0.2\\@127.0.0.5:{P}/backslash",
        "http://127.0.0.6:{P}/#?@127.0.0.7/",
        "http://127.1:{P}/short",
        "http://0x7f.0.0.8:{P}/hex",
        "http://127.0.0.9:{Q}/wraps",
        "http://127.0.0.2:+{P}/",
        "http://127.0.0.2::{P}/",
        "http://127.0.0.2:{P}:81/",
        "http://127.0.0.2%2f.127.0.0.3:{P}/",
        "http://127.0.0.2%40127.0.0.3:{P}/",
        "http://127.0.0.2%3a{P}/",
        "http://127.0.0.2%/",
        "http://[127.0.0.3]:{P}/",
        "http://127.0.0.2 &@127.0.0.3# @127.0.0.4:{P}/",
        "ftp://127.0.0.2:{P}/",
    };
    int mark = 0;
    for (const char* t : templates) {
        const std::string url = withPort(t, port);
        SCOPED_TRACE(testing::PrintToString(url));
        Parse p = viaUrlObject(url);
        bool sends = p.ok && isHttp(url);
        std::string target = p.path + (p.query.empty() ? "" : "?" + p.query);
        struct in_addr a;
        std::string address = p.ok && inet_aton(p.host.c_str(), &a) ? inet_ntoa(a) : p.host;

        enum Road { kQuick, kRequestObject, kPostUrlEncoded, kRedirect };
        for (Road road : {kQuick, kRequestObject, kPostUrlEncoded, kRedirect}) {
            SCOPED_TRACE(road);
            // The requests before this call, the mark that ends them included.
            size_t before = s_peer->settle("mark" + std::to_string(mark++)).size() + 1;
            Client h;
            bool ok = false;
            std::string err;
            if (road == kQuick) {
                X u(url);
                XString out;
                ok = h->QuickGetStr(u, out, nullptr);
            } else if (road == kRequestObject) {
                Request req;
                X u(url);
                req->SetFromUrl(u, true);
                X domain(p.ok ? p.host : "127.0.0.1");
                Resp r(h->SynchronousRequest(domain, p.ok ? p.port : port, p.ssl, *req, nullptr));
                ok = (bool)r;
                XString e;
                req->get_LastErrorText(e);
                err = str(e);
            } else if (road == kPostUrlEncoded) {
                Request req;
                X u(url);
                Resp r(h->PostUrlEncoded(u, *req, nullptr));
                ok = (bool)r;
            } else {
                h->put_FollowRedirects(true);
                X u("http://127.0.0.1:" + std::to_string(port) + "/to?loc=" + percentEncoded(url));
                XString out;
                ok = h->QuickGetStr(u, out, nullptr);
            }
            err += h.err();
            std::vector<HostsPeer::Seen> all = s_peer->settle("mark" + std::to_string(mark++));
            std::vector<HostsPeer::Seen> got(all.begin() + (long)before, all.end());
            if (road == kRedirect) {
                ASSERT_FALSE(got.empty());
                EXPECT_EQ(got.front().line.rfind("GET /to?loc=", 0), 0u) << got.front().line;
                got.erase(got.begin());
            }
            if (!sends) {
                EXPECT_FALSE(ok);
                EXPECT_TRUE(got.empty()) << got.front().address << " " << got.front().line;
                EXPECT_TRUE(err.find("host") != std::string::npos || err.find("port") != std::string::npos ||
                            err.find("scheme") != std::string::npos)
                    << err;
                continue;
            }
            EXPECT_TRUE(ok) << err;
            ASSERT_EQ(got.size(), 1u) << err;
            EXPECT_EQ(got[0].address, address);
            EXPECT_EQ(got[0].host, hostField(p));
            if (road == kQuick || road == kRedirect) {
                EXPECT_EQ(got[0].line, "GET " + target + " HTTP/1.1");
            } else {
                // The request object takes the query as its parameters and
                // writes them back (a GET) or into the body (a POST).
                std::string start = (road == kPostUrlEncoded ? "POST " : "GET ") + p.path;
                EXPECT_EQ(got[0].line.rfind(start, 0), 0u) << got[0].line;
                EXPECT_TRUE(got[0].line.compare(start.size(), 1, " ") == 0 ||
                            got[0].line.compare(start.size(), 1, "?") == 0)
                    << got[0].line;
            }
        }
    }
}

}  // namespace
