// libFuzzer target for the TAR header reader and the streaming untar.
//
// The first byte picks the mode: bit 0 clear lists the archive (SuppressOutput
// with the XML listing) through the pull-mode reader and the streaming
// extractor in pieces whose size the rest of the byte chooses; bit 0 set
// extracts into a scratch directory made once with mkdtemp and emptied after
// every run. Nothing may crash, hang or read out of bounds, and extraction
// must never create anything beside the scratch directory. When extracting,
// the archive is also listed (ListXml) and untarred from a file: when both
// succeed, the files extraction wrote are the members the listing shows,
// with the same sizes.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>

#include "archive/ClsTar.h"
#include "core/DataBuffer.h"
#include "core/XString.h"
#include "frame/LogBase.h"
#include "fuzz_scratch.h"

namespace {

std::string g_parent;
std::string g_dest;

void setUp()
{
    static FuzzScratchDir scratch("vn-tarfuzz");
    if (scratch.path().empty())
        std::abort();
    g_parent = scratch.path();
    g_dest = g_parent + "/d";
}

// The parent holds the destination and nothing else.
void checkConfined()
{
    DIR* d = opendir(g_parent.c_str());
    if (!d)
        std::abort();
    while (struct dirent* e = readdir(d)) {
        if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..") && std::strcmp(e->d_name, "d") &&
            std::strcmp(e->d_name, "in.tar")) {
            std::fprintf(stderr, "extraction escaped: %s\n", e->d_name);
            std::abort();
        }
    }
    closedir(d);
}

// Regular files below root (links not followed): relative path to size.
void walk(const std::string& root, const std::string& rel, std::map<std::string, long long>& out)
{
    DIR* d = opendir((rel.empty() ? root : root + "/" + rel).c_str());
    if (!d)
        return;
    while (struct dirent* e = readdir(d)) {
        if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, ".."))
            continue;
        std::string r = rel.empty() ? e->d_name : rel + "/" + e->d_name;
        struct stat st;
        if (lstat((root + "/" + r).c_str(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode))
            walk(root, r, out);
        else
            out[r] = st.st_size;
    }
    closedir(d);
}

// A listed path as written below the destination: no leading "/", no
// empty or "." segments.
std::string normalized(const std::string& p)
{
    std::string out, seg;
    for (size_t i = 0; i <= p.size(); ++i) {
        if (i == p.size() || p[i] == '/') {
            if (!seg.empty() && seg != ".")
                out += (out.empty() ? "" : "/") + seg;
            seg.clear();
        } else {
            seg += p[i];
        }
    }
    return out;
}

std::string between(const std::string& s, size_t from, const char* open, const char* close)
{
    size_t a = s.find(open, from);
    if (a == std::string::npos)
        return std::string();
    a += std::strlen(open);
    size_t b = s.find(close, a);
    return b == std::string::npos ? std::string() : s.substr(a, b - a);
}

std::string unescaped(const std::string& s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s.compare(i, 5, "&amp;") == 0) {
            out += '&';
            i += 4;
        } else if (s.compare(i, 4, "&lt;") == 0) {
            out += '<';
            i += 3;
        } else if (s.compare(i, 4, "&gt;") == 0) {
            out += '>';
            i += 3;
        } else {
            out += s[i];
        }
    }
    return out;
}

// The listing's members and the files the pull-mode reader wrote agree.
void checkListingMatchesExtraction(ClsTar* tar, const uint8_t* data, size_t size)
{
    const std::string path = g_parent + "/in.tar";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        std::abort();
    if (size)
        std::fwrite(data, 1, size, f);
    std::fclose(f);
    XString p, xml;
    p.setFromUtf8(path.c_str());
    const bool listed = tar->ListXml(p, xml, nullptr);
    FuzzScratchDir::removeTree(g_dest);
    const int count = tar->Untar(p, nullptr);
    std::remove(path.c_str());
    if (!listed || count < 0)
        return;
    const std::string text = xml.getUtf8();
    std::map<std::string, long long> want;
    std::set<std::string> seen;
    for (size_t at = text.find("<entry>"); at != std::string::npos; at = text.find("<entry>", at + 1)) {
        const std::string type = between(text, at, "<typeFlag>", "</typeFlag>");
        if (type == "x" || type == "L" || type == "K" || type == "g" || type == "V" || type == "A")
            continue;
        const std::string name = unescaped(between(text, at, "<filename>", "</filename>"));
        const std::string n = normalized(name);
        // A path listed twice, or a file and a directory of one name, leaves
        // what is on disk to the order of writes; nothing to compare.
        if (n.empty() || !seen.insert(n).second)
            return;
        if (type == "5" || name.back() == '/')
            continue;
        want[n] = std::atoll(between(text, at, "<size>", "</size>").c_str());
    }
    std::map<std::string, long long> got;
    walk(g_dest, "", got);
    if (got != want) {
        std::fprintf(stderr, "listing and extraction differ\n");
        for (const auto& w : want)
            std::fprintf(stderr, "listed  %s %lld\n", w.first.c_str(), w.second);
        for (const auto& g : got)
            std::fprintf(stderr, "written %s %lld\n", g.first.c_str(), g.second);
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (1u << 20))
        return 0;
    const bool extract = data[0] & 1;
    const unsigned piece = 1u + (data[0] >> 1) * 37u;
    ++data;
    --size;
    setUp();

    ClsTar* tar = ClsTar::createNewCls();
    if (!tar)
        return 0;
    XString dest;
    dest.setFromUtf8(g_dest.c_str());
    tar->put_UntarFromDir(dest);
    tar->put_SuppressOutput(!extract);
    tar->put_CaptureXmlListing(true);

    DataBuffer in;
    in.append(data, static_cast<unsigned>(size));
    tar->UntarFromMemory(in, nullptr);

    LogNull log;
    tar->BeginStreamingUntar(log);
    bool ok = true;
    for (size_t off = 0; off < size && ok; off += piece) {
        size_t n = size - off < piece ? size - off : piece;
        ok = tar->writeUBytes(data + off, static_cast<unsigned>(n), nullptr, log);
    }
    tar->FinishStreamingUntar(nullptr, log);

    if (extract) {
        checkConfined();
        checkListingMatchesExtraction(tar, data, size);
        checkConfined();
        FuzzScratchDir::removeTree(g_dest);
    }
    tar->deleteSelf();
    return 0;
}
