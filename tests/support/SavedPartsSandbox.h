// The sandbox of the tests of the calls that save a document's parts to a
// folder: the folder sits two levels down, with sentinel files above it,
// beside it and in a sibling folder; the whole tree is recorded before the
// call and compared after it, and the files the call left in the folder are
// matched with the parts that went in. Also the message of attachments that
// python's email package builds for those tests.
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "VornTestSupport.h"
#include "core/XString.h"

namespace saved_parts {

// Text from bytes taken as UTF-8, and its bytes back.
struct X : XString {
    explicit X(const std::string& s = "") { setFromUtf8N(s.data(), (unsigned)s.size()); }
    std::string str() { return std::string(getUtf8Sb().getString(), getUtf8Sb().getSize()); }
};

// How an attachment's name reaches the message.
enum class Sent {
    Rfc2231,    // filename*=utf-8''..., every byte but the unreserved ones percent-encoded
    Word,       // filename="<the text as given>", an RFC 2047 word made by the test
    NameParam,  // Content-Type name=..., disposition attachment without a filename
    Nameless    // disposition attachment, no name anywhere
};

inline const char* kindOf(Sent s)
{
    return s == Sent::Rfc2231 ? "rfc2231" : s == Sent::Word ? "word" : s == Sent::NameParam ? "name" : "none";
}

// What the message scripts start with: the rows (argv[2]) of cells as bytes.
const char kPythonRows[] =
    "import sys, urllib.parse\n"
    "from email.mime.multipart import MIMEMultipart\n"
    "from email.mime.base import MIMEBase\n"
    "from email.mime.text import MIMEText\n"
    "from email import encoders\n"
    "rows = [[bytes.fromhex(c[1:]) for c in l.split(' ')] for l in open(sys.argv[2]).read().split('\\n')[:-1]]\n";

// After kPythonRows: a multipart/mixed message written to argv[1], a text
// body and then one base64 attachment a row (kindOf, name, bytes).
const char kBuildAttachments[] =
    "m = MIMEMultipart('mixed')\n"
    "m['Subject'] = 'names'\n"
    "m.attach(MIMEText('body', 'plain'))\n"
    "for kind, name, body in rows:\n"
    "    p = MIMEBase('application', 'octet-stream')\n"
    "    p.set_payload(body)\n"
    "    encoders.encode_base64(p)\n"
    "    if kind == b'rfc2231':\n"
    "        p['Content-Disposition'] = \"attachment; filename*=utf-8''\" + urllib.parse.quote(name, safe='')\n"
    "    elif kind == b'word':\n"
    "        p['Content-Disposition'] = 'attachment; filename=\"%s\"' % name.decode()\n"
    "    elif kind == b'name':\n"
    "        p.set_param('name', name.decode())\n"
    "        p['Content-Disposition'] = 'attachment'\n"
    "    else:\n"
    "        p['Content-Disposition'] = 'attachment'\n"
    "    m.attach(p)\n"
    "open(sys.argv[1], 'wb').write(m.as_bytes())\n";

// Every entry under a directory by its relative path: "f:" and the bytes
// of a file, "d" for a directory, "l:" and the target of a symlink.
using Tree = std::map<std::string, std::string>;

inline std::string fileBytes(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

inline void walk(const std::string& root, const std::string& rel, Tree& out)
{
    DIR* d = opendir((root + (rel.empty() ? "" : "/" + rel)).c_str());
    if (!d)
        return;
    while (dirent* e = readdir(d)) {
        std::string n = e->d_name;
        if (n == "." || n == "..")
            continue;
        std::string r = rel.empty() ? n : rel + "/" + n;
        std::string full = root + "/" + r;
        struct stat st;
        if (lstat(full.c_str(), &st) != 0)
            continue;
        if (S_ISLNK(st.st_mode)) {
            char target[4096] = {0};
            ssize_t k = readlink(full.c_str(), target, sizeof(target) - 1);
            out[r] = "l:" + std::string(target, k > 0 ? (size_t)k : 0);
        } else if (S_ISDIR(st.st_mode)) {
            out[r] = "d";
            walk(root, r, out);
        } else {
            out[r] = "f:" + fileBytes(full);
        }
    }
    closedir(d);
}

inline Tree snapshot(const std::string& root)
{
    Tree t;
    walk(root, "", t);
    return t;
}

inline void writeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream f(path, std::ios::binary);
    f << bytes;
}

class Sandbox {
public:
    // The folder is root/a/out; it exists only when made is set.
    explicit Sandbox(const std::string& prefix, bool made = true)
    {
        m_root = vorntest::makeTempDir(prefix);
        mkdir((m_root + "/a").c_str(), 0700);
        mkdir((m_root + "/a/side").c_str(), 0700);
        writeFile(m_root + "/top.txt", "sentinel above");
        writeFile(m_root + "/a/beside.txt", "sentinel beside");
        writeFile(m_root + "/a/side/sibling.txt", "sentinel in a sibling");
        if (made)
            mkdir(folder().c_str(), 0700);
        m_before = snapshot(m_root);
    }
    ~Sandbox() { vorntest::removeTree(m_root); }
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;

    const std::string& root() const { return m_root; }
    std::string folder() const { return m_root + "/a/out"; }
    // Records the tree again (after the test put files of its own in place).
    void mark() { m_before = snapshot(m_root); }

    // Nothing outside the folder was written, changed or removed.
    void expectOutsideUnchanged(const std::string& what) const
    {
        Tree now = snapshot(m_root);
        auto outside = [](const Tree& t) {
            Tree o;
            for (const auto& e : t) {
                if (e.first != "a/out" && e.first.rfind("a/out/", 0) != 0)
                    o.insert(e);
            }
            return o;
        };
        EXPECT_EQ(outside(now), outside(m_before)) << what;
    }

    // The regular files under the folder: relative path to bytes.
    std::map<std::string, std::string> files(const std::string& sub = "") const
    {
        std::map<std::string, std::string> out;
        std::string base = folder() + (sub.empty() ? "" : "/" + sub);
        for (const auto& e : snapshot(base)) {
            if (e.second.rfind("f:", 0) == 0)
                out[e.first] = e.second.substr(2);
        }
        return out;
    }

    // Each part's bytes are in exactly one file of files, and every file of
    // files but the ones named in extra holds a part's bytes. The path of
    // each part's file, "" when it has none.
    static std::vector<std::string> placeParts(const std::map<std::string, std::string>& files,
                                               const std::vector<std::string>& parts,
                                               const std::set<std::string>& extra, const std::string& what)
    {
        std::vector<std::string> where(parts.size());
        for (size_t i = 0; i < parts.size(); ++i) {
            int found = 0;
            for (const auto& f : files) {
                if (f.second == parts[i]) {
                    ++found;
                    where[i] = f.first;
                }
            }
            EXPECT_EQ(found, 1) << what << ": part " << i << " is in " << found << " files";
        }
        std::set<std::string> all(parts.begin(), parts.end());
        for (const auto& f : files) {
            if (!extra.count(f.first)) {
                EXPECT_TRUE(all.count(f.second)) << what << ": " << f.first << " holds no part";
            }
        }
        return where;
    }

private:
    std::string m_root;
    Tree m_before;
};

}  // namespace saved_parts
