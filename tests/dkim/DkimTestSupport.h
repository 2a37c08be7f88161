// Shared pieces of the DKIM tests: RSA keys made by openssl at test time,
// dkimpy (Debian's python3-dkim, run by /usr/bin/python3) as the peer, and
// messages to sign. Header-only.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "ServerProcess.h"
#include "VornTestSupport.h"
#include "core/DataBuffer.h"

namespace dkimtest {

inline bool haveDkimpy()
{
    static int state = -1;
    if (state < 0) {
        bool ok = false;
        vorntest::runCommand("/usr/bin/python3 -c 'import dkim' 2>/dev/null", &ok);
        state = ok ? 1 : 0;
    }
    return state == 1;
}

inline std::string readText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline void writeText(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

inline std::string trimEnd(std::string s)
{
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' '))
        s.pop_back();
    return s;
}

// An RSA key pair made by openssl: the private key as PKCS#8 PEM, the public
// key as base64 of its SubjectPublicKeyInfo DER (what p= carries). One key
// per size for the whole test program; the files stay in a temp directory
// removed at exit.
struct TestKey {
    std::string privatePem;
    std::string publicB64;
    std::string privatePath;
    bool ok = false;
};

class KeyStore {
public:
    ~KeyStore() { vorntest::removeTree(m_dir); }
    const TestKey& get(int bits)
    {
        auto it = m_keys.find(bits);
        if (it != m_keys.end())
            return it->second;
        if (m_dir.empty())
            m_dir = vorntest::makeTempDir("dkimkeys");
        TestKey k;
        std::string path = m_dir + "/rsa" + std::to_string(bits) + ".pem";
        bool ok1 = false, ok2 = false;
        vorntest::runCommand("openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:" + std::to_string(bits) +
                                 " -out " + path + " 2>/dev/null",
                             &ok1);
        std::string pub = vorntest::runCommand(
            "openssl pkey -in " + path + " -pubout -outform DER 2>/dev/null | base64 -w0", &ok2);
        k.privatePem = readText(path);
        k.publicB64 = trimEnd(pub);
        k.privatePath = path;
        k.ok = ok1 && ok2 && !k.privatePem.empty() && !k.publicB64.empty();
        return m_keys[bits] = k;
    }
    const std::string& dir() { return m_dir; }

private:
    std::map<int, TestKey> m_keys;
    std::string m_dir;
};

inline KeyStore& keys()
{
    static KeyStore store;
    return store;
}

inline DataBuffer& fill(DataBuffer& db, const std::string& s)
{
    db.clear();
    db.append(s.data(), (unsigned)s.size());
    return db;
}

inline std::string str(const DataBuffer& db)
{
    return db.getSize() ? std::string(reinterpret_cast<const char*>(db.getData2()), db.getSize()) : std::string();
}

// A plain message with the default signed fields and the body given.
inline std::string message(const std::string& body, const std::string& extraHeaders = "")
{
    return "From: Alice Example <alice@vorn.test>\r\n"
           "To: bob@example.net\r\n"
           "Subject: A message to sign\r\n"
           "Date: Mon, 01 Jan 2024 10:00:00 +0000\r\n"
           "Message-ID: <m1@vorn.test>\r\n"
           "MIME-Version: 1.0\r\n"
           "Content-Type: text/plain; charset=us-ascii\r\n" +
           extraHeaders + "\r\n" + body;
}

inline std::string peerPath()
{
    return std::string(VORN_SOURCE_DIR) + "/tests/dkim/peers/dkimpy_peer.py";
}

// A dnsmasq txt-record line: the record cut into strings of at most 255
// bytes (RFC 1035 section 3.3.14), which the readers join again.
inline std::string txtRecord(const std::string& name, const std::string& record)
{
    std::string line = "txt-record=" + name;
    for (size_t i = 0; i < record.size(); i += 200)
        line += ",\"" + record.substr(i, 200) + "\"";
    return line + "\n";
}

// dnsmasq on 127.0.0.1 port 53 answering for vorn.test alone, with the
// txt-record lines given.
inline std::string dnsmasqConf(const std::string& records)
{
    return "no-resolv\nno-hosts\nlisten-address=127.0.0.1\nbind-interfaces\nport=53\nlocal=/vorn.test/\n" + records;
}

enum class NamespaceRun { Passed, Failed, NotPermitted };

// Runs this test program again, with the gtest filter, inside a private
// network and mount namespace where dnsmasq with the settings conf is the
// only resolver; env (NAME=value words) marks the run. dir holds the
// settings and the output, which goes to *out.
inline NamespaceRun runInDnsNamespace(const std::string& dir, const std::string& conf, const std::string& filter,
                                      const std::string& env, std::string* out)
{
    writeText(dir + "/dnsmasq.conf", conf);
    std::string cmd = env + " " + vorn_test::peerScript("dns_namespace.sh") + " '" + dir + "/dnsmasq.conf' /proc/" +
                      std::to_string(::getpid()) + "/exe --gtest_filter='" + filter + "' > '" + dir +
                      "/ns-out' 2>&1";
    int rc = std::system(cmd.c_str());
    *out = readText(dir + "/ns-out");
    if (WIFEXITED(rc) && WEXITSTATUS(rc) == 77)
        return NamespaceRun::NotPermitted;
    bool passed = WIFEXITED(rc) && WEXITSTATUS(rc) == 0 && out->find("[  SKIPPED ]") == std::string::npos &&
                  out->find("[  PASSED  ] 0 tests") == std::string::npos;
    return passed ? NamespaceRun::Passed : NamespaceRun::Failed;
}

}  // namespace dkimtest
