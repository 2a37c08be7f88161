#include "SshdPeer.h"

#include "PeerRoot.h"
#include "VornTestSupport.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <pwd.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace vorn_test {

namespace {

std::string readText(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

bool run(const std::string& cmd)
{
    return std::system(cmd.c_str()) == 0;
}

struct KeyDirHolder {
    std::string dir;
    ~KeyDirHolder()
    {
        if (!dir.empty())
            run("rm -rf '" + dir + "'");
    }
};

}  // namespace

bool SshdPeer::available()
{
    return ::access("/usr/sbin/sshd", X_OK) == 0 && haveProgram("ssh-keygen");
}

std::vector<std::string> SshdPeer::legacyConfig()
{
    return {
        "HostKeyAlgorithms +ssh-rsa,ssh-dss",
        "PubkeyAcceptedAlgorithms +ssh-rsa,ssh-dss",
        "KexAlgorithms +diffie-hellman-group1-sha1,diffie-hellman-group14-sha1,diffie-hellman-group-exchange-sha1",
        "Ciphers +aes128-cbc,aes256-cbc,3des-cbc",
        "MACs +hmac-sha1,hmac-md5",
    };
}

std::string SshdPeer::user()
{
    struct passwd* pw = ::getpwuid(::getuid());
    return pw && pw->pw_name ? pw->pw_name : "root";
}

const std::string& SshdPeer::keyDir()
{
    static KeyDirHolder holder;
    static std::mutex lock;
    std::lock_guard<std::mutex> g(lock);
    if (holder.dir.empty()) {
        const char* tmp = std::getenv("TMPDIR");
        std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/vorn-sshkeys-XXXXXX";
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        buf.push_back(0);
        if (::mkdtemp(buf.data()))
            holder.dir = buf.data();
    }
    return holder.dir;
}

std::string SshdPeer::hostPublicKey(const std::string& type)
{
    std::string path = keyDir() + "/ssh_host_" + type + "_key";
    if (::access(path.c_str(), R_OK) != 0) {
        // "rsa3072", "ecdsa384" and the like: a key of that size.
        const bool sizedRsa = type.size() > 3 && type.compare(0, 3, "rsa") == 0;
        const bool sizedEcdsa = type.size() > 5 && type.compare(0, 5, "ecdsa") == 0;
        std::string bits = sizedRsa     ? " -b " + type.substr(3)
                           : sizedEcdsa ? " -b " + type.substr(5)
                           : type == "rsa" ? " -b 2048"
                           : type == "dsa" ? " -b 1024"
                                           : "";
        std::string base = sizedRsa ? std::string("rsa") : sizedEcdsa ? std::string("ecdsa") : type;
        run("ssh-keygen -q -t " + base + bits + " -N '' -f '" + path + "' >/dev/null 2>&1");
    }
    std::string line = readText(path + ".pub");
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    return line;
}

std::string SshdPeer::hostKeyFingerprint(const std::string& type, const char* hash)
{
    hostPublicKey(type);
    std::string path = keyDir() + "/ssh_host_" + type + "_key.pub";
    bool ok = false;
    return vorntest::runCommand(std::string("ssh-keygen -l -E ") + hash + " -f '" + path + "'", &ok);
}

std::string SshdPeer::userKey(const std::string& type, int bits, std::string* privText, std::string* pubLine,
                              const std::string& format)
{
    std::string path = keyDir() + "/user_" + type + "_" + std::to_string(bits) + "_" + format;
    if (::access(path.c_str(), R_OK) != 0) {
        std::string fmt = format.empty() ? "" : " -m " + format;
        run("ssh-keygen -q -t " + type + " -b " + std::to_string(bits) + fmt + " -N '' -C vorn-test -f '" + path +
            "' >/dev/null 2>&1");
    }
    if (privText)
        *privText = readText(path);
    if (pubLine) {
        *pubLine = readText(path + ".pub");
        while (!pubLine->empty() && (pubLine->back() == '\n' || pubLine->back() == '\r'))
            pubLine->pop_back();
    }
    return path;
}

bool SshdPeer::useRoot()
{
    if (peerRoot().empty() || !available())
        return false;
    m_inRoot = true;
    return true;
}

const std::string& SshdPeer::confDir()
{
    if (!m_inRoot)
        return m_server.dir();
    if (m_rootDir.empty()) {
        std::string tmpl = peerRoot() + "/tmp/vn-sshd-XXXXXX";
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        buf.push_back(0);
        if (::mkdtemp(buf.data()))
            m_rootDir = buf.data();
    }
    return m_rootDir;
}

std::string SshdPeer::seenPath(const std::string& name)
{
    std::string d = confDir();
    if (m_inRoot)
        d = d.substr(peerRoot().size());
    return d + "/" + name;
}

void SshdPeer::authorize(const std::string& publicKeyLine)
{
    std::ofstream f(confDir() + "/authorized_keys", std::ios::app);
    f << publicKeyLine << "\n";
}

bool SshdPeer::setPassword(const std::string& password)
{
    if (::getuid() != 0 || !haveProgram("unshare") || !haveProgram("openssl"))
        return false;
    bool ok = false;
    std::string hash = vorntest::runCommand("openssl passwd -6 -stdin <<'EOF'\n" + password + "\nEOF\n", &ok);
    while (!hash.empty() && (hash.back() == '\n' || hash.back() == '\r'))
        hash.pop_back();
    if (!ok || hash.empty())
        return false;
    // The user's line of the shadow file with the new hash in its second field.
    std::istringstream in(readText("/etc/shadow"));
    std::ostringstream out;
    std::string line, name = user() + ":";
    bool found = false;
    while (std::getline(in, line)) {
        if (line.compare(0, name.size(), name) == 0) {
            size_t end = line.find(':', name.size());
            line = name + hash + (end == std::string::npos ? "" : line.substr(end));
            found = true;
        }
        out << line << "\n";
    }
    if (!found)
        return false;
    m_shadowCopy = m_server.writeFile("shadow", out.str());
    ::chmod(m_shadowCopy.c_str(), 0600);
    return true;
}

bool SshdPeer::start(const std::vector<std::string>& extraConfig, const std::vector<std::string>& hostKeyTypes,
                     std::string* error)
{
    // The privilege-separation directory sshd insists on.
    ::mkdir("/run/sshd", 0755);
    std::string d = confDir();
    if (d.empty()) {
        if (error)
            *error = "no directory for the config";
        return false;
    }
    for (const std::string& t : hostKeyTypes) {
        hostPublicKey(t);
        // The root's sshd sees only the root: its host keys go beside the
        // config.
        if (m_inRoot)
            run("cp '" + keyDir() + "/ssh_host_" + t + "_key' '" + d + "/' && chmod 600 '" + d + "/ssh_host_" + t +
                "_key'");
    }
    {
        std::ofstream a(d + "/authorized_keys", std::ios::app);
    }
    for (int attempt = 0; attempt < 5; ++attempt) {
        int port = ServerProcess::freePort();
        std::ostringstream cfg;
        for (const std::string& line : extraConfig)
            cfg << line << "\n";
        cfg << "Port " << port << "\n";
        cfg << "ListenAddress 127.0.0.1\n";
        for (const std::string& t : hostKeyTypes)
            cfg << "HostKey " << (m_inRoot ? seenPath("ssh_host_" + t + "_key") : keyDir() + "/ssh_host_" + t + "_key")
                << "\n";
        cfg << "PidFile " << seenPath("sshd.pid") << "\n";
        cfg << "AuthorizedKeysFile " << seenPath("authorized_keys") << "\n";
        cfg << "UsePAM no\n";
        cfg << "StrictModes no\n";
        cfg << "PermitRootLogin prohibit-password\n";
        cfg << "KbdInteractiveAuthentication no\n";
        cfg << "PasswordAuthentication no\n";
        cfg << "X11Forwarding yes\n";
        cfg << "PrintMotd no\n";
        cfg << "AcceptEnv LANG LC_* VORN_*\n";
        // bash started by sshd as a top-level shell runs the account's
        // ~/.bashrc; a machine's own set-up there can print into a session
        // (or race with other sessions). A session's shell one level down
        // skips it, so a command's output is only the command's.
        cfg << "SetEnv SHLVL=1\n";
        // A test may name its own sftp server (sshd refuses a subsystem
        // given twice).
        bool ownSftp = false;
        for (const std::string& line : extraConfig)
            ownSftp = ownSftp || line.rfind("Subsystem sftp ", 0) == 0;
        if (!ownSftp)
            cfg << "Subsystem sftp /usr/lib/openssh/sftp-server\n";
        cfg << "LogLevel VERBOSE\n";
        std::string cfgPath;
        if (m_inRoot) {
            std::ofstream f(d + "/sshd_config", std::ios::binary | std::ios::trunc);
            f << cfg.str();
            cfgPath = seenPath("sshd_config");
        }
        else {
            cfgPath = m_server.writeFile("sshd_config", cfg.str());
        }
        std::string err;
        std::vector<std::string> argv = { "/usr/sbin/sshd", "-D", "-e", "-f", cfgPath };
        if (m_inRoot)
            argv.insert(argv.begin(), { "chroot", peerRoot() });
        if (!m_shadowCopy.empty())
            argv.insert(argv.begin(), { "unshare", "--mount", "sh", "-c",
                                        "mount --bind \"$0\" /etc/shadow && exec \"$@\"", m_shadowCopy });
        if (!m_server.start(argv, &err)) {
            if (error)
                *error = err;
            return false;
        }
        if (ServerProcess::waitForPort("127.0.0.1", port, 5000)) {
            m_port = port;
            return true;
        }
        std::string out = m_server.output();
        m_server.stop();
        if (out.find("Address already in use") == std::string::npos) {
            if (error)
                *error = out;
            return false;
        }
    }
    if (error)
        *error = "no free port";
    return false;
}

SshdPeer::~SshdPeer()
{
    stop();
    if (!m_rootDir.empty())
        run("rm -rf '" + m_rootDir + "'");
}

void SshdPeer::stop()
{
    m_server.stop();
    m_port = -1;
}

}  // namespace vorn_test
