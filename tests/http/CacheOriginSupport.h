// The scripted origin of the disk-cache tests and the table that drives it:
// a case gives the responses the origin sends for each path (in turn, the
// last repeated) and the requests the application makes, each with the
// seconds the supplied clock moves before it, whether it must reach the
// origin, which validator it must carry, and what the application gets.
// The origin is the recording peer (every request it received is logged);
// its Date and Expires values follow the clock through the X-Test-Now field
// each request carries. No case sleeps.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "ClientTestSupport.h"
#include "RecordPeer.h"

namespace vorn_test {

using Fields = std::vector<std::pair<std::string, std::string>>;

// 2026-01-01 00:00:00 UTC: where every case's clock starts.
constexpr int64_t kCaseEpoch = 1767225600;

struct Origin {
    int status = 200;
    std::string reason = "OK";
    Fields headers;
    std::string body;
    bool length = true;
};

inline Origin answer(int status, Fields headers, std::string body, bool length = true)
{
    Origin o;
    o.status = status;
    o.reason = status == 304 ? "Not Modified" : "Status";
    o.headers = std::move(headers);
    o.body = std::move(body);
    o.length = length;
    return o;
}

// Stream: a full request whose body goes to StreamResponseBodyPath.
enum class Road { Quick, Full, Download, Stream };

struct Step {
    Road road = Road::Quick;
    std::string method = "GET";
    std::string path = "/r";
    Fields fields;             // request fields set for this request
    std::vector<std::string> without;  // default fields left out
    int64_t pause = 0;         // seconds the clock moves before it
    bool origin = true;        // the request reaches the origin
    int requests = 1;          // how many of its requests do (redirects followed)
    Fields validators;         // the conditional fields it must carry (none: it must carry none)
    int status = 200;          // what the application gets
    std::string body;
    bool checkBody = true;
    bool confirmed = false;    // the origin answers 304: the stored response is served
    int64_t age = -1;          // the Age served from the cache, when >= 0
    Fields served;             // fields the answer must show ("" value: must not have)

    Step& via(Road r) { road = r; return *this; }
    Step& verb(const char* m) { method = m; return *this; }
    Step& at(const char* p) { path = p; return *this; }
    Step& with(const char* n, const char* v) { fields.emplace_back(n, v); return *this; }
    Step& omit(const char* n) { without.emplace_back(n); return *this; }
    Step& after(int64_t s) { pause = s; return *this; }
    Step& cached() { origin = false; requests = 0; return *this; }
    Step& hits(int n) { requests = n; origin = n > 0; return *this; }
    Step& validates(const char* n, const char* v) { validators.emplace_back(n, v); return *this; }
    Step& confirm() { confirmed = true; return *this; }
    Step& gets(int s, const char* b) { status = s; body = b; return *this; }
    Step& gets(int s) { status = s; checkBody = false; return *this; }
    Step& aged(int64_t a) { age = a; return *this; }
    Step& shows(const char* n, const char* v) { served.emplace_back(n, v); return *this; }
};

inline Step get(const char* path = "/r") { return Step().at(path); }

struct Settings {
    bool ignoreNoCache = false;
    bool followRedirects = true;
};

struct Case {
    const char* name;
    std::map<std::string, std::vector<Origin>> script;
    std::vector<Step> steps;
    // The cache directory is walked afterwards: no file may hold these
    // bodies.
    std::vector<std::string> neverStored = {};
    Settings settings = {};
    // Where the clock starts.
    int64_t start = kCaseEpoch;
    // Runs before the first request, given the cache root and the URL of
    // the case's paths without the path ("http://127.0.0.1:N/script/cK").
    std::function<void(const std::string& root, const std::string& base)> prepare = nullptr;
};

inline std::string jsonText(const std::string& s)
{
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += (char)c;
        } else if (c < 0x20 || c >= 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += (char)c;
        }
    }
    return out + "\"";
}

inline std::string scriptJson(const std::map<std::string, std::vector<Origin>>& script)
{
    std::string j = "{";
    for (const auto& p : script) {
        if (j.size() > 1)
            j += ",";
        j += jsonText(p.first) + ":[";
        for (size_t i = 0; i < p.second.size(); ++i) {
            const Origin& o = p.second[i];
            j += i ? ",{" : "{";
            j += "\"status\":" + std::to_string(o.status) + ",\"reason\":" + jsonText(o.reason) +
                 ",\"body\":" + jsonText(o.body) + ",\"length\":" + (o.length ? "true" : "false") + ",\"headers\":[";
            for (size_t k = 0; k < o.headers.size(); ++k)
                j += (k ? ",[" : "[") + jsonText(o.headers[k].first) + "," + jsonText(o.headers[k].second) + "]";
            j += "]}";
        }
        j += "]";
    }
    return j + "}";
}

// Every file below dir whose bytes hold the text.
inline std::vector<std::string> filesHolding(const std::string& dir, const std::string& text)
{
    std::vector<std::string> out;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (!it->is_regular_file())
            continue;
        std::vector<unsigned char> bytes = readFile(it->path().string());
        if (std::string(bytes.begin(), bytes.end()).find(text) != std::string::npos)
            out.push_back(it->path().string());
    }
    return out;
}

inline int filesBelow(const std::string& dir)
{
    int n = 0;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        n += it->is_regular_file() ? 1 : 0;
    return n;
}

// The value of a field in a header block ("" when absent).
inline std::string fieldOf(const std::string& header, const std::string& name)
{
    std::string lower = "\n" + header;
    for (char& c : lower)
        c = (char)std::tolower((unsigned char)c);
    std::string key = "\n" + name + ":";
    for (char& c : key)
        c = (char)std::tolower((unsigned char)c);
    size_t p = lower.find(key);
    if (p == std::string::npos)
        return "";
    p = p - 1 + key.size();
    size_t e = header.find_first_of("\r\n", p);
    std::string v = header.substr(p, e == std::string::npos ? std::string::npos : e - p);
    size_t a = v.find_first_not_of(" \t");
    return a == std::string::npos ? "" : v.substr(a);
}

inline bool hasField(const std::string& header, const std::string& name)
{
    std::string lower = "\n" + header, key = "\n" + name + ":";
    for (char& c : lower)
        c = (char)std::tolower((unsigned char)c);
    for (char& c : key)
        c = (char)std::tolower((unsigned char)c);
    return lower.find(key) != std::string::npos;
}

// What one request of a case gave the application.
struct Got {
    bool ok = false;
    int status = 0;
    std::string header;
    std::string body;
    bool fromCache = false;
};

// Runs the cases against one recording peer started with --script-dir.
class CacheCaseRunner {
public:
    CacheCaseRunner(RecordPeer& peer, const std::string& scriptDir, const std::string& workDir)
        : m_peer(peer), m_scriptDir(scriptDir), m_workDir(workDir)
    {
    }

    // The cache root of the last case run, and its client.
    std::string root;

    void run(const Case& c, int index, Client& h, int64_t& now)
    {
        std::string id = "c" + std::to_string(index);
        writeFile(m_scriptDir + "/" + id + ".json", scriptJson(c.script));
        if (c.prepare)
            c.prepare(root, m_peer.url("/script/" + id));
        h->put_FollowRedirects(c.settings.followRedirects);
        h->put_IgnoreNoCache(c.settings.ignoreNoCache);
        for (size_t i = 0; i < c.steps.size(); ++i) {
            const Step& s = c.steps[i];
            SCOPED_TRACE("step " + std::to_string(i + 1) + ": " + s.method + " " + s.path);
            now += s.pause;
            std::string prefix = "/script/" + id + "/";
            size_t before = m_peer.requestsFor(prefix).size();
            Got g = send(h, s, "/script/" + id + s.path, now);
            std::vector<RecordPeer::Request> seen =
                s.origin ? m_peer.waitFor(prefix, before + s.requests) : m_peer.requestsFor(prefix);
            ASSERT_EQ(seen.size(), before + s.requests)
                << (s.origin ? "must reach the origin" : "must be answered by the cache") << "\n" << h.err();
            if (s.origin) {
                const RecordPeer::Request& r = seen[before];
                for (const char* v : {"If-None-Match", "If-Modified-Since"}) {
                    std::string want;
                    for (const auto& f : s.validators)
                        if (f.first == v)
                            want = f.second;
                    EXPECT_EQ(fieldOf(r.raw, v), want) << v << " in\n" << r.raw;
                }
            }
            EXPECT_TRUE(g.ok) << h.err();
            EXPECT_EQ(g.status, s.status) << g.header << "\n" << h.err();
            if (s.checkBody) {
                EXPECT_EQ(g.body, s.body);
            }
            // (A 504 of only-if-cached is the cache's own answer, no stored
            // response.)
            if (s.method == "GET" && s.status != 504) {
                bool fromCache = !s.origin || s.confirmed;
                EXPECT_EQ(g.fromCache, fromCache);
                // RFC 9111 4: an answer from the cache carries Age.
                if (fromCache) {
                    EXPECT_TRUE(hasField(g.header, "Age")) << g.header;
                }
            }
            if (s.age >= 0) {
                EXPECT_EQ(fieldOf(g.header, "Age"), std::to_string(s.age)) << g.header;
            }
            for (const auto& f : s.served) {
                if (f.second.empty()) {
                    EXPECT_FALSE(hasField(g.header, f.first)) << f.first << " in\n" << g.header;
                } else {
                    EXPECT_EQ(fieldOf(g.header, f.first), f.second) << g.header;
                }
            }
        }
        for (const std::string& body : c.neverStored)
            EXPECT_TRUE(filesHolding(root, body).empty()) << "stored on disk: " << body;
    }

    Got send(Client& h, const Step& s, const std::string& path, int64_t now)
    {
        std::string url = m_peer.url(path);
        std::string nowText = std::to_string(now);
        Fields fields = s.fields;
        fields.emplace_back("X-Test-Now", nowText);
        for (const std::string& n : s.without) {
            X name(n);
            h->RemoveRequestHeader(name);
        }
        Got g;
        bool stream = s.road == Road::Stream;
        std::string streamFile = m_workDir + "/stream.bin";
        if (stream) {
            std::remove(streamFile.c_str());
            X p(streamFile);
            h->put_StreamResponseBodyPath(p);
        }
        if (s.road == Road::Full || stream) {
            Request req;
            X u(url);
            req->SetFromUrl(u);
            X verb(s.method);
            req->put_HttpVerb(verb);
            for (const auto& f : fields) {
                X n(f.first), v(f.second);
                req->AddHeader(n, v);
            }
            X host("127.0.0.1");
            if (s.method == "GET") {
                Resp r(h->SynchronousRequest(host, m_peer.port(), false, *req, nullptr));
                take(r, g);
            } else {
                X text("payload"), charset("utf-8"), ct("text/plain");
                for (const auto& f : fields) {
                    X n(f.first), v(f.second);
                    h->SetRequestHeader(n, v);
                }
                Resp r(h->PText(verb, u, text, charset, ct, false, false, nullptr));
                take(r, g);
                clearFields(h, fields);
            }
            if (stream) {
                g.body = readText(streamFile);
                X none("");
                h->put_StreamResponseBodyPath(none);
            }
        } else {
            for (const auto& f : fields) {
                X n(f.first), v(f.second);
                h->SetRequestHeader(n, v);
            }
            X u(url);
            if (s.road == Road::Download) {
                std::string file = m_workDir + "/download.bin";
                std::remove(file.c_str());
                X p(file);
                g.ok = h->Download(u, p, nullptr) || h->get_LastStatus() >= 400;
                g.body = readText(file);
                fillFromClient(h, g);
            } else if (s.method == "GET") {
                Resp r(h->QuickGetObj(u, nullptr));
                take(r, g);
            } else {
                XString out;
                bool ok = s.method == "PUT" ? h->QuickPutStr(u, out, nullptr) : h->QuickDeleteStr(u, out, nullptr);
                g.ok = ok || h->get_LastStatus() >= 400;
                g.body = str(out);
                fillFromClient(h, g);
            }
            clearFields(h, fields);
        }
        restoreDefaults(h, s);
        return g;
    }

private:
    static void take(Resp& r, Got& g)
    {
        if (!r)
            return;
        g.ok = true;
        g.status = r->get_StatusCode();
        XString hdr;
        r->get_Header(hdr);
        g.header = str(hdr);
        g.body = r.body();
        g.fromCache = r->GetResult().m_pageFromCache;
    }
    static void fillFromClient(Client& h, Got& g)
    {
        g.status = h->get_LastStatus();
        XString hdr;
        h->get_LastResponseHeader(hdr);
        g.header = str(hdr);
        g.fromCache = h->get_LastWasCacheHit();
    }
    static void clearFields(Client& h, const Fields& fields)
    {
        for (const auto& f : fields) {
            X n(f.first);
            h->RemoveRequestHeader(n);
        }
    }
    // The Accept-Language a new client sends of itself, back after a step
    // that set or left out its own.
    static void restoreDefaults(Client& h, const Step& s)
    {
        bool touched = std::find(s.without.begin(), s.without.end(), "Accept-Language") != s.without.end();
        for (const auto& f : s.fields)
            touched = touched || f.first == "Accept-Language";
        if (touched) {
            X name("Accept-Language"), v("en-us,en;q=0.5");
            h->SetRequestHeader(name, v);
        }
    }

    RecordPeer& m_peer;
    std::string m_scriptDir;
    std::string m_workDir;
};

}  // namespace vorn_test
