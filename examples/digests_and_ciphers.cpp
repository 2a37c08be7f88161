// Digests of one message under several algorithms, and a password
// envelope round trip with AES.
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "crypto/EasyAes.h"
#include "crypto/vnHash.h"
#include "frame/LogBase.h"

// Runs two independent demonstrations on the same message. The loop turns each algorithm name into
// an id, hashes under that id, and prints the name looked up from the id beside the digest in hex.
// The second half encrypts the message into a buffer under a password, shows it as base64, and
// decrypts it with the same key size and password.
int main()
{
    const char* message = "The quick brown fox jumps over the lazy dog";
    const unsigned n = static_cast<unsigned>(std::strlen(message));

    for (const char* name : {"md2", "md5", "sha1", "sha256", "sha384", "sha512"}) {
        int id = _vnHash::hashId(name);
        DataBuffer digest;
        _vnHash::doHash(reinterpret_cast<const unsigned char*>(message), static_cast<int>(n), id, digest);
        StringBuffer label, hex;
        _vnHash::hashName(id, label);
        digest.encodeDB("hex", hex);
        std::printf("%-8s %s\n", label.getString(), hex.getString());
    }

    LogNull log;
    DataBuffer noKey, sealed, opened;
    if (!EasyAes::encryptData(256, "correct horse battery staple", noKey,
                              reinterpret_cast<const unsigned char*>(message), n, sealed, log)) {
        std::printf("encryption failed\n");
        return 1;
    }
    StringBuffer b64;
    sealed.encodeDB("base64", b64);
    std::printf("AES-256 envelope (base64): %s\n", b64.getString());
    EasyAes::decryptData(256, "correct horse battery staple", noKey, sealed.getData2(),
                         sealed.getSize(), opened, log);
    // The length n leaves out the terminating zero, so the decrypted bytes carry none; one is
    // added before printf reads them as a C string.
    opened.appendChar('\0');
    std::printf("decrypted: %s\n", reinterpret_cast<const char*>(opened.getData2()));
    return 0;
}
