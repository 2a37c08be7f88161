// Helpers of the web tools' tests: the form peer (tests/web/peers) started
// on 127.0.0.1, its line answers split into fields, files in a temp dir.
#pragma once

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ServerProcess.h"
#include "VnBaseProgressW.h"
#include "VornTestSupport.h"

namespace web_test {

inline std::string webPeer(const char* name)
{
    return std::string(VORN_SOURCE_DIR) + "/tests/web/peers/" + name;
}

inline void writeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream f(path, std::ios::binary);
    f << bytes;
}

inline std::string readText(const std::string& path)
{
    std::vector<unsigned char> v = vorntest::readFile(path);
    return std::string(v.begin(), v.end());
}

// Starts form_peer.py serving docroot; -1 when it does not come up.
inline int startFormPeer(vorn_test::ServerProcess& server, const std::string& docroot)
{
    if (!server.start({"/usr/bin/python3", webPeer("form_peer.py"), docroot}))
        return -1;
    return server.readPortLine(10000);
}

struct Part {
    std::string name, filename, type, hex;
};

// The peer's answer: request line, header fields (names lower-cased) and parts.
struct PeerAnswer {
    std::string requestLine;
    long length = -1;
    long defects = -1;
    std::map<std::string, std::string> headers;
    std::vector<Part> parts;
};

inline std::string lower(std::string s)
{
    for (char& c : s)
        c = (char)std::tolower((unsigned char)c);
    return s;
}

inline PeerAnswer parseAnswer(const std::string& text)
{
    PeerAnswer a;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("REQ ", 0) == 0) {
            a.requestLine = line.substr(4);
        } else if (line.rfind("LENGTH ", 0) == 0) {
            a.length = std::stol(line.substr(7));
        } else if (line.rfind("DEFECTS ", 0) == 0) {
            a.defects = std::stol(line.substr(8));
        } else if (line.rfind("H ", 0) == 0) {
            size_t colon = line.find(": ");
            if (colon != std::string::npos)
                a.headers[lower(line.substr(2, colon - 2))] = line.substr(colon + 2);
        } else if (line.rfind("PART ", 0) == 0) {
            std::vector<std::string> f;
            std::istringstream fields(line.substr(5));
            std::string x;
            while (std::getline(fields, x, '\t'))
                f.push_back(x);
            f.resize(4);
            a.parts.push_back({f[0], f[1], f[2], f[3]});
        }
    }
    return a;
}

inline std::string hexOf(const std::string& bytes)
{
    return vorntest::toHex(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

// A wide callback object that says when it is deleted.
struct MarkedCallbackW : VnBaseProgressW {
    explicit MarkedCallbackW(bool* gone) : m_gone(gone) {}
    ~MarkedCallbackW() override { *m_gone = true; }
    bool* m_gone;
};

// The wide face made with the owns-callback flag deletes the callback object
// its cell refers to when it goes, and only then: not when made without the
// flag, not one the application already deleted, not one replaced before.
template <class FaceW>
void expectOwnsCallbackFlag()
{
    bool gone = false;
    FaceW* owning = FaceW::createNew(true);
    ASSERT_NE(owning, nullptr);
    owning->put_EventCallbackObject(new MarkedCallbackW(&gone));
    delete owning;
    EXPECT_TRUE(gone) << "createNew(true)";

    for (bool flag : {false, true}) {
        bool kept = false;
        MarkedCallbackW* cb = new MarkedCallbackW(&kept);
        {
            FaceW plain(false);
            FaceW* other = flag ? FaceW::createNew() : FaceW::createNew(false);
            plain.put_EventCallbackObject(cb);
            other->put_EventCallbackObject(cb);
            EXPECT_EQ(other->get_EventCallbackObject(), cb);
            delete other;
        }
        EXPECT_FALSE(kept) << (flag ? "createNew()" : "createNew(false)");
        delete cb;
    }

    bool first = false, second = false, early = false;
    {
        FaceW owner(true);
        MarkedCallbackW* replaced = new MarkedCallbackW(&first);
        owner.put_EventCallbackObject(replaced);
        owner.put_EventCallbackObject(new MarkedCallbackW(&second));
        EXPECT_FALSE(first);
        delete replaced;
        FaceW late(true);
        late.put_EventCallbackObject(new MarkedCallbackW(&early));
        // The application deletes its object first: the cell goes empty and
        // the face finds nothing left to delete.
        delete late.get_EventCallbackObject();
        EXPECT_TRUE(early);
        EXPECT_EQ(late.get_EventCallbackObject(), nullptr);
    }
    EXPECT_TRUE(second) << "the object the cell held at the end";
}

}  // namespace web_test
