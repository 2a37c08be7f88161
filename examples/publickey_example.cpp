// Public keys with the PublicKey class: one key read from an OpenSSH line
// and written as SubjectPublicKeyInfo PEM, PKCS#1 hex and XML.
#include <cstdio>

#include "VnPublicKey.h"

int main()
{
    std::printf("Public key forms with the PublicKey class:\n");
    // An ECDSA P-256 key as OpenSSH writes it in authorized_keys.
    const char* line =
        "ecdsa-sha2-nistp256 AAAAE2VjZHNhLXNoYTItbmlzdHAyNTYAAAAIbmlzdHAyNTYAAABBBJ6G5AumeXsUruTl35TEzKIsgyfK"
        "uO9HZGDdTuLKyo+gqMTHUHRH4XsGqoe7NT9TGzd1p8CjwSH5iEzvl7+wNHY= example";
    VnPublicKey pub;
    if (!pub.LoadOpenSslPem(line)) {
        std::printf("Load failed:\n%s\n", pub.lastErrorText());
        return 1;
    }
    std::printf("Key type: %s\n", pub.keyType());
    std::printf("%s", pub.getOpenSslPem());
    std::printf("DER (hex): %.64s...\n", pub.getPkcs8ENC("hex"));
    std::printf("XML: %.72s...\n", pub.getXml());
    return 0;
}
