// A local tree of every kind of entry and name a Unix file system holds,
// for the tests of the roads that send one (SFTP, SCP and FTP uploads, ZIP
// and TAR archives): regular files, an empty and a deep folder, symbolic
// links inside and out of it (to a secret file beside the tree), a link
// loop, a hard link, a FIFO, a socket, a character device (root only),
// entries that cannot be read, and names with CR, LF, tab, backslash, "*",
// "?", "|", a leading "-", blanks at either end, 255 bytes, the byte 0xff,
// NFC and NFD forms and case twins. Each file holds bytes of its own.
//
// Unreadable entries: the tree gives them mode 000. A process running as
// root reads them all the same (CAP_DAC_OVERRIDE), so a test makes the
// modes bind with ModesBindRoot, which takes CAP_DAC_OVERRIDE and
// CAP_DAC_READ_SEARCH out of the effective set of the calling thread only
// (the call under test runs on it; the servers are processes of their own)
// and puts them back when it goes.
#pragma once

#include <gtest/gtest.h>

#include <dirent.h>
#include <linux/capability.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "LeftOutLog.h"
#include "TreeSandbox.h"
#include "VornTestSupport.h"

namespace vorn_test {

// How the walks' logs show a path: between double quotes, with \" \\ \n
// \r \t, \xHH for other control bytes and for bytes that are not part of
// well-formed UTF-8, and well-formed UTF-8 as it is.
inline std::string shownSafely(const std::string& s)
{
    auto contLen = [&](size_t i) -> size_t {
        unsigned char c = (unsigned char)s[i];
        size_t len = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
        if (!len || i + len > s.size())
            return 0;
        for (size_t k = 1; k < len; ++k)
            if (((unsigned char)s[i + k] & 0xC0) != 0x80)
                return 0;
        unsigned char c1 = (unsigned char)s[i + 1];
        if ((c == 0xE0 && c1 < 0xA0) || (c == 0xED && c1 > 0x9F) || (c == 0xF0 && c1 < 0x90) ||
            (c == 0xF4 && c1 > 0x8F))
            return 0;
        return len;
    };
    std::string out = "\"";
    for (size_t i = 0; i < s.size();) {
        unsigned char c = (unsigned char)s[i];
        char hex[8];
        if (c == '"' || c == '\\') {
            out += '\\';
            out += (char)c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7F) {
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else if (c < 0x80) {
            out += (char)c;
        } else if (size_t len = contLen(i)) {
            out += s.substr(i, len);
            i += len;
            continue;
        } else {
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
        ++i;
    }
    return out + "\"";
}

// While alive, file modes bind this thread as they bind any user.
class ModesBindRoot {
public:
    ModesBindRoot()
    {
        if (::geteuid() != 0) {
            m_active = true;
            return;
        }
        m_hdr.version = _LINUX_CAPABILITY_VERSION_3;
        m_hdr.pid = 0;
        if (::syscall(SYS_capget, &m_hdr, m_saved) != 0)
            return;
        __user_cap_data_struct d[2];
        std::memcpy(d, m_saved, sizeof d);
        d[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        m_dropped = ::syscall(SYS_capset, &m_hdr, d) == 0;
        m_active = m_dropped;
    }
    ~ModesBindRoot()
    {
        if (m_dropped)
            ::syscall(SYS_capset, &m_hdr, m_saved);
    }
    ModesBindRoot(const ModesBindRoot&) = delete;
    ModesBindRoot& operator=(const ModesBindRoot&) = delete;
    bool active() const { return m_active; }

private:
    __user_cap_header_struct m_hdr{};
    __user_cap_data_struct m_saved[2]{};
    bool m_dropped = false;
    bool m_active = false;
};

class LocalTree {
public:
    // One entry below the root. kind: 'f' file, 'd' directory, 'l' link,
    // 'p' FIFO, 's' socket, 'c' character device, 'u' a file and 'U' a
    // directory that cannot be read. rule: the reason a walk logs when it
    // leaves the entry out for its kind.
    struct Entry {
        std::string rel;
        char kind;
        std::string rule;
    };

    static constexpr const char* kSecret = "SECRET BESIDE THE TREE";
    static constexpr const char* kLinkRule = "is a symbolic link, which a tree walk does not follow";
    static constexpr const char* kUnreadableRule = "cannot be read: Permission denied";

    LocalTree() : m_dir(vorntest::makeTempDir("vn-ltree"))
    {
        put("secret.txt", kSecret);
        mkdirAt("tree");
        for (const char* f : {"plain.txt", "sub/inner.txt", "deep/d2/d3/d4/d5/d6/deep.txt", "bs\\dir/in.txt",
                              "lf\ndir/in.txt", "-dash.txt", " lead.txt", "trail.txt ", "tab\tname.txt",
                              "back\\slash.txt", "star*.txt", "q?q.txt", "pipe|.txt", "cr\rname.txt",
                              "lf\nname.txt", "ff\xff.txt", "caf\xc3\xa9.txt", "cafe\xcc\x81.txt", "Twin.txt",
                              "twin.txt"})
            file(f);
        file(std::string(251, 'L') + ".txt");
        fileBytes("empty.txt", "");
        std::string big(70000, '\0');
        for (size_t i = 0; i < big.size(); ++i)
            big[i] = (char)((i * 131 + 7) & 0xFF);
        fileBytes("big.bin", big);
        dir("emptydir");
        // A second name of plain.txt: a regular file to every walk.
        if (::link(path("plain.txt").c_str(), path("hard.txt").c_str()) == 0)
            add("hard.txt", 'f', "", contentOf("plain.txt"));
        symlink("link-in.txt", "plain.txt");
        symlink("link-out.txt", "../secret.txt");
        symlink("link-dir-out", "..");
        symlink("loop-a", "loop-b");
        symlink("loop-b", "loop-a");
        symlink("sub/up", "..");
        if (::mkfifo(path("fifo").c_str(), 0644) == 0)
            add("fifo", 'p', "is a FIFO, which has no data to send");
        int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::string sp = path("sock");
        if (s >= 0 && sp.size() < sizeof a.sun_path) {
            std::memcpy(a.sun_path, sp.c_str(), sp.size() + 1);
            if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0)
                add("sock", 's', "is a socket, which has no data to send");
        }
        if (s >= 0)
            ::close(s);
        if (::geteuid() == 0 && ::mknod(path("chardev").c_str(), S_IFCHR | 0644, makedev(1, 3)) == 0)
            add("chardev", 'c', "is a character device, which is not sent");
        fileBytes("noread.txt", "not to be read");
        m_entries.back().kind = 'u';
        dir("noread-dir");
        fileBytes("noread-dir/hidden.txt", "inside an unreadable folder");
        ::chmod(path("noread.txt").c_str(), 0);
        ::chmod(path("noread-dir").c_str(), 0);
        for (Entry& e : m_entries)
            if (e.rel == "noread-dir")
                e.kind = 'U';
        // Loose modes no upload may leave on the server.
        ::chmod(path("sub/inner.txt").c_str(), 0666);
        ::chmod(path("-dash.txt").c_str(), 06777);
        ::chmod(path("emptydir").c_str(), 0777);
        ::chmod(path("deep").c_str(), 03777);
    }
    ~LocalTree()
    {
        ::chmod(path("noread-dir").c_str(), 0755);
        vorntest::removeTree(m_dir);
    }
    LocalTree(const LocalTree&) = delete;
    LocalTree& operator=(const LocalTree&) = delete;

    const std::string& dir() const { return m_dir; }
    std::string root() const { return m_dir + "/tree"; }
    std::string path(const std::string& rel) const { return root() + "/" + rel; }
    const std::vector<Entry>& entries() const { return m_entries; }
    bool hasCharDevice() const { return has('c'); }
    static std::string contentOf(const std::string& rel) { return "the bytes of " + rel + "\n"; }

    // What a road that carries the tree delivers, by path below the root:
    // "d" for a directory, the bytes for a file. Names holding a byte of
    // refused (and what lies below such a directory) are left out, and so
    // are the unreadable entries when unreadable is true (the modes bind).
    std::map<std::string, std::string> expected(const std::string& refused, bool unreadable) const
    {
        std::map<std::string, std::string> out;
        for (const Entry& e : m_entries) {
            if (e.kind != 'f' && e.kind != 'd' && !(!unreadable && (e.kind == 'u' || e.kind == 'U')))
                continue;
            if (unreadable && underUnreadable(e.rel))
                continue;
            if (!refused.empty() && e.rel.find_first_of(refused) != std::string::npos)
                continue;
            out[e.rel] = e.kind == 'd' || e.kind == 'U' ? "d" : m_bytes.at(e.rel);
        }
        return out;
    }

    // The entries a road leaves out, as (path below the root, reason): the
    // kinds it never sends, the unreadable ones when they bind, and each
    // name holding a byte of refused with nameRule (only the topmost of a
    // refused directory and what lies below it).
    std::vector<std::pair<std::string, std::string>> leftOut(
        const std::string& refused, const std::function<std::string(const std::string&)>& nameRule,
        bool unreadable) const
    {
        std::vector<std::pair<std::string, std::string>> out;
        for (const Entry& e : m_entries) {
            if (!e.rule.empty())
                out.push_back({e.rel, e.rule});
            else if (unreadable && (e.kind == 'u' || e.kind == 'U'))
                out.push_back({e.rel, kUnreadableRule});
            else if (!refused.empty() && e.rel.find_first_of(refused) != std::string::npos) {
                size_t cut = e.rel.find_first_of(refused);
                size_t slash = e.rel.find('/', cut);
                std::string top = slash == std::string::npos ? e.rel : e.rel.substr(0, slash);
                if (top == e.rel)
                    out.push_back({e.rel, nameRule(top)});
            }
        }
        return out;
    }

private:
    bool has(char kind) const
    {
        for (const Entry& e : m_entries)
            if (e.kind == kind)
                return true;
        return false;
    }
    bool underUnreadable(const std::string& rel) const
    {
        for (const Entry& e : m_entries)
            if (e.kind == 'U' && (rel == e.rel || rel.compare(0, e.rel.size() + 1, e.rel + "/") == 0))
                return true;
        return false;
    }
    void add(const std::string& rel, char kind, const std::string& rule, const std::string& bytes = "")
    {
        m_entries.push_back({rel, kind, rule});
        if (kind == 'f')
            m_bytes[rel] = bytes;
    }
    void put(const std::string& rel, const std::string& bytes) { writeBytes(m_dir + "/" + rel, bytes); }
    void mkdirAt(const std::string& rel) { ::mkdir((m_dir + "/" + rel).c_str(), 0755); }
    // The folders on the way to rel, each an entry once.
    void parents(const std::string& rel)
    {
        for (size_t p = rel.find('/'); p != std::string::npos; p = rel.find('/', p + 1)) {
            std::string d = rel.substr(0, p);
            if (!m_bytes.count(d) && !hasEntry(d))
                dir(d);
        }
    }
    bool hasEntry(const std::string& rel) const
    {
        for (const Entry& e : m_entries)
            if (e.rel == rel)
                return true;
        return false;
    }
    void dir(const std::string& rel)
    {
        parents(rel);
        ::mkdir(path(rel).c_str(), 0755);
        add(rel, 'd', "");
    }
    void fileBytes(const std::string& rel, const std::string& bytes)
    {
        parents(rel);
        put("tree/" + rel, bytes);
        add(rel, 'f', "", bytes);
    }
    void file(const std::string& rel) { fileBytes(rel, contentOf(rel)); }
    void symlink(const std::string& rel, const std::string& target)
    {
        if (::symlink(target.c_str(), path(rel).c_str()) == 0)
            add(rel, 'l', kLinkRule);
    }

    std::string m_dir;
    std::vector<Entry> m_entries;
    std::map<std::string, std::string> m_bytes;
};

// What a directory holds (links not followed), by path below it: "d" for
// a directory, the bytes for a file, "l" or "o" for anything else.
inline std::map<std::string, std::string> treeContents(const std::string& dir)
{
    std::map<std::string, std::string> out;
    for (const auto& p : treeState(dir))
        out[p.first] = p.second[0] == 'f' ? p.second.substr(7) : p.second.substr(0, 1);
    return out;
}

// Paths below dir whose mode has group or world write, set-user-id,
// set-group-id or sticky ("path 0777").
inline std::vector<std::string> looseModes(const std::string& dir)
{
    std::vector<std::string> out;
    for (const auto& p : treeState(dir)) {
        const std::string& s = p.second;
        if ((s[0] == 'f' || s[0] == 'd') && std::strtoul(s.substr(2, 4).c_str(), nullptr, 8) & 07022)
            out.push_back(p.first + " " + s.substr(2, 4));
    }
    return out;
}

// For each mode 0 to 5, first with the unreadable entries readable and then
// with their modes binding: upload(mode, remote) into a new directory of
// scratch, then check(mode, bind, remote, ok). False when the modes cannot
// be made to bind (the rest is not run).
template <class Upload, class Check>
bool eachModeBoundAndNot(const std::string& scratch, Upload upload, Check check)
{
    for (bool bind : {false, true}) {
        for (int mode = 0; mode <= 5; ++mode) {
            SCOPED_TRACE("mode " + std::to_string(mode) + (bind ? ", unreadable entries bind" : ""));
            const std::string remote = scratch + "/r" + std::to_string(mode) + (bind ? "b" : "");
            EXPECT_EQ(::mkdir(remote.c_str(), 0755), 0) << remote;
            bool unable = false;
            bool ok = withModes(bind, unable, [&] { return upload(mode, remote); });
            if (unable)
                return false;
            check(mode, bind, remote, ok);
        }
    }
    return true;
}

// Runs call, with the file modes binding this thread when bind; unable is
// set (and call not run) when they cannot be made to.
template <class Call>
bool withModes(bool bind, bool& unable, Call call)
{
    unable = false;
    if (!bind)
        return call();
    ModesBindRoot modes;
    if (!modes.active()) {
        unable = true;
        return false;
    }
    return call();
}

// The entries of want (path below root, reason) that a walk's log does not
// name as left out: what the log lacks, one line each.
inline std::vector<std::string> unnamedLeftOuts(const std::string& log, const LocalTree& tree,
                                               const std::vector<std::pair<std::string, std::string>>& want)
{
    std::vector<std::string> missing;
    for (const auto& w : want) {
        const std::string shown = shownSafely(tree.path(w.first));
        if (!loggedLeftOut(log, shown, w.second, "localPath"))
            missing.push_back(shown + " (" + w.second + ")");
    }
    return missing;
}

// Where the secret beside the tree shows in what a road delivered.
inline std::vector<std::string> holdersOfSecret(const std::map<std::string, std::string>& got)
{
    std::vector<std::string> out;
    for (const auto& g : got)
        if (g.second.find(LocalTree::kSecret) != std::string::npos)
            out.push_back(g.first);
    return out;
}

// What differs between two tree contents, one line a path: "missing",
// "unexpected" or "other bytes", the path shown safely.
inline std::vector<std::string> treeDiff(const std::map<std::string, std::string>& got,
                                         const std::map<std::string, std::string>& want)
{
    std::vector<std::string> out;
    for (const auto& w : want) {
        auto g = got.find(w.first);
        if (g == got.end())
            out.push_back("missing " + shownSafely(w.first));
        else if (g->second != w.second)
            out.push_back("other bytes " + shownSafely(w.first));
    }
    for (const auto& g : got)
        if (!want.count(g.first))
            out.push_back("unexpected " + shownSafely(g.first));
    return out;
}

// What every road's table checks of one walk that sent tree to remote (a
// directory on this machine): exactly the files and folders want arrived,
// the secret beside the tree in none of them, no loose mode, each left-out
// entry named with its reason, and the call's false. mode 3 sends only
// files the server has, so on an empty server none, and asks for no
// unreadable file.
inline void checkDelivery(const LocalTree& tree, const std::string& remote, bool ok, const std::string& log,
                          std::map<std::string, std::string> want,
                          std::vector<std::pair<std::string, std::string>> leftOut, int mode)
{
    EXPECT_FALSE(ok) << "the tree holds entries no upload sends";
    if (mode == 3) {
        for (auto it = want.begin(); it != want.end();)
            it = it->second == "d" ? std::next(it) : want.erase(it);
        for (auto it = leftOut.begin(); it != leftOut.end();)
            it = it->first == "noread.txt" ? leftOut.erase(it) : std::next(it);
    }
    std::map<std::string, std::string> got = treeContents(remote);
    EXPECT_EQ(treeDiff(got, want), std::vector<std::string>{});
    EXPECT_EQ(holdersOfSecret(got), std::vector<std::string>{});
    EXPECT_EQ(looseModes(remote), std::vector<std::string>{});
    EXPECT_EQ(unnamedLeftOuts(log, tree, leftOut), std::vector<std::string>{}) << log;
}

// A small tree two of whose folders the server already holds as files, so
// that it can make neither: a.txt, empty/ (nothing in it), full/x.txt and
// z.txt; on the server, files named empty and full.
inline void foldersTakenOnServer(const std::string& local, const std::string& remote)
{
    for (const std::string& d : {local, local + "/empty", local + "/full", remote})
        ::mkdir(d.c_str(), 0755);
    writeBytes(local + "/a.txt", "a");
    writeBytes(local + "/full/x.txt", "x");
    writeBytes(local + "/z.txt", "z");
    writeBytes(remote + "/empty", "the server's");
    writeBytes(remote + "/full", "the server's");
}

// What every road owes that tree: both folders named as not made by the
// server, the files beside them sent, nothing of full/ put in its parent,
// the server's files as they were, and the call's false.
inline void checkFoldersTakenOnServer(const std::string& local, const std::string& remote, bool ok,
                                      const std::string& log)
{
    EXPECT_FALSE(ok) << "two folders were not made";
    for (const char* d : {"/empty", "/full"}) {
        const std::string at = "localPath: " + shownSafely(local + d) + "\n";
        size_t p = log.find(at);
        std::string reason;
        if (p != std::string::npos) {
            size_t b = log.find_first_not_of(' ', p + at.size());
            reason = log.substr(b, log.find('\n', b) - b);
        }
        EXPECT_TRUE(reason.rfind("reason: was not made by the server", 0) == 0) << d << " (" << reason << ")\n" << log;
    }
    const std::map<std::string, std::string> want = {
        {"a.txt", "a"}, {"empty", "the server's"}, {"full", "the server's"}, {"z.txt", "z"}};
    EXPECT_EQ(treeDiff(treeContents(remote), want), std::vector<std::string>{}) << log;
}

}  // namespace vorn_test
