// OMA DRM content: plain data is encrypted with an application's AES key
// into a DCF file, which is loaded again and decrypted.
#include <cstdio>
#include <string>

#include "VnByteData.h"
#include "VnOmaDrm.h"

int main(int argc, char** argv)
{
    std::printf("VnOmaDrm: OMA DRM content files (DCF) built, read and decrypted\n");
    const char* path = argc > 1 ? argv[1] : "example.dcf";
    // The key comes from the application (a rights object, a key store);
    // this one is for the example only.
    const char* key = "AAECAwQFBgcICQoLDA0ODw==";

    VnOmaDrm drm;
    drm.put_Base64Key(key);
    drm.SetEncodedIV("f0e0d0c0b0a090807060504030201000", "hex");
    drm.put_ContentType("text/plain");
    drm.put_ContentUri("cid:note@example.test");
    drm.put_Headers("Encryption-Method: AES128CBC;padding=RFC2630\r\nContent-Name: Note\r\n");
    VnByteData plain;
    plain.appendStr("A short protected note.");
    drm.LoadUnencryptedData(plain);
    if (!drm.CreateDcfFile(path)) {
        std::printf("%s\n", drm.lastErrorText());
        return 1;
    }

    VnOmaDrm back;
    back.put_Base64Key(key);
    if (!back.LoadDcfFile(path)) {
        std::printf("%s\n", back.lastErrorText());
        return 1;
    }
    VnByteData enc, dec;
    back.get_EncryptedData(enc);
    back.get_DecryptedData(dec);
    std::printf("%s (%s), version %d, name %s: %lu bytes of ciphertext\n", back.contentUri(), back.contentType(),
                back.get_DrmContentVersion(), back.headerField("Content-Name"), enc.getSize());
    std::printf("decrypted: %s\n", std::string(reinterpret_cast<const char*>(dec.getData()), dec.getSize()).c_str());
    std::remove(path);
    return 0;
}
