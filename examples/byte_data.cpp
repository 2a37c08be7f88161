// Bytes through the public byte array: encodings, digests and a file
// round trip.
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>

#include "VnByteData.h"

// Fixed text is printed in several encodings and under several digests, random bytes are written
// to a temporary file and compared with what is read back, and base64 text is decoded into bytes.
// The three steps use separate objects, so none depends on another's content.
int main()
{
    std::printf("VnByteData: bytes, their encodings and digests\n");
    VnByteData data;
    data.appendStr("The quick brown fox jumps over the lazy dog");
    std::printf("bytes: %lu\n", data.getSize());

    for (const char* enc : {"hex", "base64", "modbase64", "base32", "base58", "qp", "url"})
        std::printf("%-10s %s\n", enc, data.getEncoded(enc));

    for (const char* alg : {"md5", "sha1", "sha256", "sha512"})
        std::printf("%-10s %s\n", alg, data.computeHash(alg, "hex"));

    const char* tmp = std::getenv("TMPDIR");
    // An unset or empty TMPDIR gives /tmp; the null test comes first so that *tmp is never read
    // through a null pointer.
    std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/vorn-byte-data-example.bin";
    VnByteData random;
    random.appendRandom(1000);
    if (!random.saveFile(path.c_str())) {
        std::printf("could not write %s\n", path.c_str());
        return 1;
    }
    VnByteData loaded;
    loaded.loadFile(path.c_str());
    std::printf("file round trip of %lu random bytes: %s\n", random.getSize(),
                loaded.equals(random) ? "identical" : "DIFFERENT");
    // Runs after loaded has read the file.
    std::remove(path.c_str());

    VnByteData decoded;
    decoded.appendEncoded("SGVsbG8sIFZvcm4h", "base64");
    std::printf("decoded base64: %s\n", decoded.to_s());
    return 0;
}
