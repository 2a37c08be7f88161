// Helpers of the MHT tests: a small web site on disk, served by python's
// http.server on 127.0.0.1, and python's email parser reading what the
// archiver wrote (tests/mht/peers/mht_describe.py).
#pragma once

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ServerProcess.h"
#include "VornTestSupport.h"

namespace mht_test {

inline void writeFile(const std::string& path, const std::string& content)
{
    std::string dir = path.substr(0, path.rfind('/'));
    vorntest::runCommand("mkdir -p '" + dir + "'");
    std::ofstream f(path, std::ios::binary);
    f << content;
}

inline std::string readText(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

inline bool exists(const std::string& path)
{
    return std::ifstream(path).good();
}

// Small images: the magic bytes the archiver recognises, then filler.
inline std::string gifBytes(char fill) { return std::string("GIF89a\x01\x00\x01\x00", 10) + std::string(40, fill); }
inline std::string pngBytes(char fill) { return std::string("\x89PNG\r\n\x1a\n", 8) + std::string(40, fill); }
inline std::string jpegBytes(char fill) { return std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF", 10) + std::string(40, fill); }

inline std::string md5Of(const std::string& path)
{
    std::string out = vorntest::runCommand("md5sum '" + path + "'");
    return out.substr(0, 32);
}

inline std::string describeScript()
{
    return std::string(VORN_SOURCE_DIR) + "/tests/mht/peers/mht_describe.py";
}

// One leaf part of a message as python's email parser sees it.
struct Part {
    std::string type, charset, location, cid, md5;
    size_t length = 0;
};

struct Described {
    std::string topType, topTypeParam;
    std::vector<Part> parts;
    bool ok = false;
};

inline Described describe(const std::string& path)
{
    Described d;
    bool ok = false;
    std::string out = vorntest::runCommand("/usr/bin/python3 '" + describeScript() + "' '" + path + "'", &ok);
    d.ok = ok;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> f;
        size_t start = 0;
        for (size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
            f.push_back(line.substr(start, tab - start));
        f.push_back(line.substr(start));
        if (f[0] == "TOP" && f.size() >= 3) {
            d.topType = f[1];
            d.topTypeParam = f[2];
        } else if (f.size() >= 6) {
            Part p;
            p.type = f[0];
            p.charset = f[1];
            p.location = f[2];
            p.cid = f[3];
            p.md5 = f[4];
            p.length = (size_t)std::stoul(f[5]);
            d.parts.push_back(p);
        }
    }
    return d;
}

inline std::string partText(const std::string& path, int index)
{
    return vorntest::runCommand("/usr/bin/python3 '" + describeScript() + "' '" + path + "' text " +
                                std::to_string(index));
}

inline std::string topHeader(const std::string& path, const std::string& name)
{
    return vorntest::runCommand("/usr/bin/python3 '" + describeScript() + "' '" + path + "' header '" + name + "'");
}

inline int countLocation(const Described& d, const std::string& suffix)
{
    int n = 0;
    for (const Part& p : d.parts)
        if (p.location.size() >= suffix.size() &&
            p.location.compare(p.location.size() - suffix.size(), suffix.size(), suffix) == 0)
            ++n;
    return n;
}

inline const Part* findLocation(const Described& d, const std::string& suffix)
{
    for (const Part& p : d.parts)
        if (p.location.size() >= suffix.size() &&
            p.location.compare(p.location.size() - suffix.size(), suffix.size(), suffix) == 0)
            return &p;
    return nullptr;
}

// python's http.server serving a directory on 127.0.0.1.
class StaticSite {
public:
    bool start(const std::string& root)
    {
        for (int attempt = 0; attempt < 5; ++attempt) {
            m_port = vorn_test::ServerProcess::freePort();
            if (!m_server.start({"/usr/bin/python3", "-m", "http.server", "--bind", "127.0.0.1", "--directory",
                                 root, std::to_string(m_port)}))
                return false;
            if (vorn_test::ServerProcess::waitForPort("127.0.0.1", m_port, 10000))
                return true;
            m_server.stop();
        }
        return false;
    }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(m_port) + path; }
    int port() const { return m_port; }
    std::string log() { return m_server.output(); }

private:
    vorn_test::ServerProcess m_server;
    int m_port = -1;
};

}  // namespace mht_test
