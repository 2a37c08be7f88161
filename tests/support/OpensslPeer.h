// The openssl command-line tool as a reference peer for the cipher and MAC
// tests: input written to a temporary file, output read back. Header-only.
#pragma once

#include <fstream>
#include <string>
#include <vector>

#include "CryptoVectors.h"
#include "VornTestSupport.h"

namespace vorntest {

inline bool haveOpensslTool()
{
    static int state = -1;
    if (state < 0) {
        bool ok = false;
        runCommand("openssl version", &ok);
        state = ok ? 1 : 0;
    }
    return state == 1;
}

// True when openssl's legacy provider (DES, Blowfish, RC2, RC4) loads.
inline bool haveOpensslLegacy()
{
    static int state = -1;
    if (state < 0) {
        bool ok = false;
        runCommand("openssl enc -provider legacy -provider default -bf-ecb -K 00112233445566778899aabbccddeeff "
                   "-nopad -in /dev/null -out /dev/null 2>/dev/null",
                   &ok);
        state = ok ? 1 : 0;
    }
    return state == 1;
}

// Runs `openssl <args> -in <file> -out <file>` over the bytes; when args
// hold "{in}" and "{out}" the file names go there instead.
inline std::vector<unsigned char> runOpenssl(std::string args, const std::vector<unsigned char>& in, bool* ok)
{
    std::string dir = makeTempDir("sslpeer");
    std::string inPath = dir + "/in.bin", outPath = dir + "/out.bin";
    {
        std::ofstream f(inPath, std::ios::binary);
        f.write(reinterpret_cast<const char*>(in.data()), static_cast<std::streamsize>(in.size()));
    }
    size_t pi = args.find("{in}");
    if (pi != std::string::npos) {
        args.replace(pi, 4, inPath);
        size_t po = args.find("{out}");
        if (po != std::string::npos)
            args.replace(po, 5, outPath);
    } else {
        args += " -in " + inPath + " -out " + outPath;
    }
    runCommand("openssl " + args + " 2>/dev/null", ok);
    std::vector<unsigned char> out = readFile(outPath);
    removeTree(dir);
    return out;
}

// openssl enc with the legacy provider loaded as well.
inline std::vector<unsigned char> opensslLegacyEnc(const std::string& args, const std::vector<unsigned char>& in,
                                                   bool* ok)
{
    return runOpenssl("enc -provider legacy -provider default " + args, in, ok);
}

}  // namespace vorntest
