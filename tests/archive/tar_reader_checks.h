// Pieces shared by the TAR reader tests: a fixture with a scratch directory
// and a TAR object, the compressed forms the object extracts (each with the
// tool that makes it), and a stream pushed in pieces of a given size.
#pragma once

#include <algorithm>
#include <map>
#include <string>

#include "archive/ClsTar.h"
#include "frame/LogBase.h"
#include "tar_test_util.h"

namespace tartest {

struct CompressedKind {
    const char* cmd;
    const char* ext;
    bool (*untar)(ClsTar&, XString&);
};

const CompressedKind kCompressedKinds[] = {
    {"gzip", ".gz", [](ClsTar& t, XString& p) { return t.UntarGz(p, nullptr); }},
    {"bzip2", ".bz2", [](ClsTar& t, XString& p) { return t.UntarBz2(p, nullptr); }},
    {"compress", ".Z", [](ClsTar& t, XString& p) { return t.UntarZ(p, nullptr); }},
};

inline std::string toStringOf(const Bytes& b)
{
    return std::string(b.begin(), b.end());
}

// The file compressed by the tool into path + ext, which is returned.
inline std::string compressWith(const std::string& path, const std::string& cmd, const std::string& ext)
{
    std::string out = path + ext;
    bool ok = false;
    vorntest::runCommand(cmd + " -c " + q(path) + " > " + q(out), &ok);
    EXPECT_TRUE(ok) << cmd;
    return out;
}

// The bytes through the streaming extractor in pieces of the given size;
// the result of FinishStreamingUntar.
inline bool streamInPieces(ClsTar& tar, const Bytes& bytes, size_t piece)
{
    LogNull log;
    tar.BeginStreamingUntar(log);
    for (size_t off = 0; off < bytes.size(); off += piece) {
        size_t n = std::min(piece, bytes.size() - off);
        if (!tar.writeUBytes(bytes.data() + off, static_cast<unsigned>(n), nullptr, log))
            return false;
    }
    return tar.FinishStreamingUntar(nullptr, log);
}

// A scratch directory and a TAR object, both gone after the test.
class TarDirTest {
protected:
    void makeScratch(const char* prefix)
    {
        dir = vorntest::makeTempDir(prefix);
        ASSERT_FALSE(dir.empty());
        tar = ClsTar::createNewCls();
        ASSERT_NE(tar, nullptr);
    }
    void dropScratch()
    {
        if (tar)
            tar->deleteSelf();
        tar = nullptr;
        vorntest::removeTree(dir);
    }
    // A new directory under the scratch one, made UntarFromDir.
    std::string freshDir(const std::string& name)
    {
        std::string d = dir + "/" + name;
        fs::create_directories(d);
        XS x(d);
        tar->put_UntarFromDir(x);
        return d;
    }

    // Each compressed form of the archive extracts to the expected tree.
    void expectCompressedFormsGive(const std::string& tarPath, const std::map<std::string, std::string>& expected)
    {
        for (const CompressedKind& k : kCompressedKinds) {
            SCOPED_TRACE(k.cmd);
            std::string archive = compressWith(tarPath, k.cmd, k.ext);
            std::string out = freshDir(std::string("c") + k.cmd);
            XS path(archive);
            EXPECT_TRUE(k.untar(*tar, path)) << lastError(*tar);
            EXPECT_EQ(treeDiff(snapshot(out), expected), "") << lastError(*tar);
        }
    }

    std::string dir;
    ClsTar* tar = nullptr;
};

}  // namespace tartest
