// Fixture of the Compression class tests: one object, a temp directory,
// python3 zlib/bz2/base64 as the reference, and the object's log as text.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compress/ClsCompression.h"
#include "core/DataBuffer.h"
#include "core/XString.h"
#include "frame/ProgressEvent.h"
#include "test_compress_util.h"

namespace cctest {

using ctest::Bytes;

// XString is not copyable: a text built in place from UTF-8.
struct XS : XString {
    XS() {}
    explicit XS(const std::string& utf8) { setFromUtf8(utf8.c_str()); }
};

inline std::string str(XString& x) { return std::string(x.getUtf8()); }

struct DB : DataBuffer {
    DB() {}
    explicit DB(const Bytes& b) { ctest::setDb(*this, b); }
};

// Records the highest PercentDone; optionally asks to abort at every chance.
class RecordingProgress : public ProgressEvent {
public:
    void pevPercentDone(int pct, bool& abort) override
    {
        if (pct > maxPercent)
            maxPercent = pct;
        if (abortAlways)
            abort = true;
    }
    void pevAbortCheck(bool& abort) override
    {
        ++abortChecks;
        if (abortAlways)
            abort = true;
    }
    int maxPercent = -1;
    int abortChecks = 0;
    bool abortAlways = false;
};

class CompressionClassTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        obj = ClsCompression::createNewCls();
        ASSERT_NE(obj, nullptr);
        dir = vorntest::makeTempDir("vn-compcls");
        ASSERT_FALSE(dir.empty());
    }
    void TearDown() override
    {
        if (obj)
            obj->deleteSelf();
        vorntest::removeTree(dir);
    }

    void setAlgorithm(const std::string& name)
    {
        XS n(name);
        obj->put_Algorithm(n);
    }
    void setCharset(const std::string& name)
    {
        XS n(name);
        obj->put_Charset(n);
    }
    void setEncoding(const std::string& name)
    {
        XS n(name);
        obj->put_EncodingMode(n);
    }
    std::string algorithm()
    {
        XString out;
        obj->get_Algorithm(out);
        return str(out);
    }
    std::string charset()
    {
        XString out;
        obj->get_Charset(out);
        return str(out);
    }
    std::string lastLog()
    {
        XString out;
        obj->get_LastErrorText(out);
        return str(out);
    }
    bool logHas(const std::string& s) { return lastLog().find(s) != std::string::npos; }

    std::string path(const std::string& name) { return dir + "/" + name; }

    // Runs python3 with `prelude` (imports) and `body`; the input bytes are
    // in the file "py_in", the script writes its result bytes to "py_out".
    Bytes py(const std::string& body, const Bytes& in, bool* ok)
    {
        ctest::writeFile(path("py_in"), in);
        std::string script = "import zlib, bz2, base64, sys\n"
                             "d = open(r'" + path("py_in") + "', 'rb').read()\n" + body + "\n"
                             "open(r'" + path("py_out") + "', 'wb').write(r)\n";
        ctest::python(dir, script, ok);
        return *ok ? vorntest::readFile(path("py_out")) : Bytes();
    }
    // Python's decoder for one of our algorithm names.
    static std::string pyDecompress(const std::string& alg)
    {
        if (alg == "deflate")
            return "r = zlib.decompress(d, -15)";
        if (alg == "zlib")
            return "r = zlib.decompress(d)";
        if (alg == "bz2")
            return "r = bz2.decompress(d)";
        return "r = d";
    }
    static std::string pyCompress(const std::string& alg)
    {
        if (alg == "deflate")
            return "c = zlib.compressobj(9, zlib.DEFLATED, -15); r = c.compress(d) + c.flush()";
        if (alg == "zlib")
            return "r = zlib.compress(d, 9)";
        if (alg == "bz2")
            return "r = bz2.compress(d, 9)";
        return "r = d";
    }

    ClsCompression* obj = nullptr;
    std::string dir;
};

}  // namespace cctest
