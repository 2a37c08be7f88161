// libFuzzer target for the PKCS#7 reader: any bytes as a ContentInfo (or a
// bare SignedData / EnvelopedData), verified as a detached and as an opaque
// signature, opened as an envelope with the rsa1024 test key, and through
// the Crypt2 object's opaque verification and "pki" decryption, which also
// take base64 text with the PKCS7 lines.
//
// The first byte picks the default content type (bit 0: enveloped),
// whether the rest goes through the Crypt2 object too (bit 1), and whether
// the certificates the message carries are trusted as roots (bit 2), so
// that a signer's path can reach an anchor and a verification its end.
// Nothing may crash or leak; a verification that succeeds names a signer.
#include <cstddef>
#include <cstdint>
#include <string>

#include "cert/Certificate.h"
#include "cert/SystemCerts.h"
#include "cert/TrustedRoots.h"
#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "crypt2/ClsCrypt2.h"
#include "frame/LogBase.h"
#include "io/MemoryDataSource.h"
#include "pkcs/Pkcs7.h"

namespace {

// tests/data/pubkey/keys/rsa1024.pem as PKCS#1 DER: the key of the seed
// corpus's envelopes (fuzz/corpus/make-pkcs7-seeds.sh).
const char kRsa1024Hex[] =
    "30820277020100300d06092a864886f70d0101010500048202613082025d0201000281810097372682a62e4a065ce6e8"
    "d4608cb8d080f2b8e20c2252bbf314d3d60aeb24cdf2662c9a2b464d45361b074f4efc2a5d0c90189239c09271df37b1"
    "8dfd229f21984a8c9317edd8437333e8830cf3a94613024762d45a9d2b45d361b61f59db69b8372e8dd4184ba36c0f2a"
    "80e60b39db4ddbd9aafd3f9e3b2e78ad968f6d57df02030100010281802e4edf66474a09b56521f9cf8039d827523602"
    "d486eec3f376ffbbd7e2c41c234dc66886561653778c983e66d543781dc2c9261d31be7d9a8dc75a82a730c1166a2d98"
    "594cd2bd5977f6f8b766418b098b3b2efe407c8e106114bf2e7f83ab65b2507ec07721f2e35717f49552cec7f8e2341d"
    "115a4e284266a8b9b986b37a21024100c7ada8a7b4d2d9a0c1add65091ba4acdc7c6f5985956c67b32f929c423576344"
    "c356c85f32ae340d5959000ae56422a8cfe359551854fd3dcdcce8dd3344c949024100c1de16c6c3a9b9934b31d3762c"
    "a39ac9f342f1c0142bc808608b2ed8f99c083ca8e0b111c0fdcc846b7f7312d9a53e6fde5cebb7881d6352c011110c84"
    "fcffe7024100b0ebf9c7bebc2400001bdb0cc05263fd38c9dcca043e92d68e2f9f061e9a4b669dfdc2c436cf8b675887"
    "37367051ed33ce1f0f040aef230323da2f69ef073fa102410083c9bcc3fba8ba1d76057611a480c72db7af6f75ba8094"
    "a79531a8741922c7baacb6a9c83ee089120f9d8115745ccf97ee9a4e26e261cfee25e0b42d458e534b0240189d8f0e79"
    "b6dc9581d2d57d6115d344cec5669bd0b377c535193a8ac66c883442d0ed95af3a4896e046292ce0b479d6296c8b00ff"
    "6bee56c397360be53a8fd1";

DataBuffer& testKey()
{
    static DataBuffer key;
    if (key.getSize() == 0) key.appendEncoded(kRsa1024Hex, "hex");
    return key;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    const uint8_t sel = data[0];
    DataBuffer der;
    der.append(data + 1, (unsigned)(size - 1));
    LogNull log;
    SystemCerts* store = SystemCerts::createWithRefcount1();
    if (!store) return 0;
    {
        Pkcs7 p7;
        bool gost = false;
        DataBuffer copy;
        copy.append(der);
        if (p7.loadPkcs7Der(copy, false, nullptr, (sel & 1) ? Pkcs7::kEnvelopedData : Pkcs7::kSignedData, gost,
                            *store, log)) {
            if (sel & 4) {
                for (int i = 0; i < store->getNumCerts(); ++i) {
                    Certificate* c = store->getCert(i);
                    if (c) {
                        TrustedRoots::addCertificate(c, log);
                        c->decRefCount();
                    }
                }
            }
            DataBuffer out, cert;
            MemoryDataSource content;
            content.initializeMemSource("fuzzed content", 14);
            if (p7.verifyDetachedSignature(content, *store, log) && p7.numSignerInfos() == 0) __builtin_trap();
            p7.verifyOpaqueSignature(out, *store, log);
            p7.getSignerEncryptedDigest(0, out, *store, log);
            StringBuffer serial, cn;
            p7.unEnvelope2(serial, cn, testKey(), out, log);
            bool unused = false, wasSigned = false;
            p7.unEnvelope3(false, *store, out, cert, unused, wasSigned, log);
        }
    }
    TrustedRoots::removeAll();
    if (sel & 2) {
        ClsCrypt2* c = ClsCrypt2::createNewCls();
        if (c) {
            DataBuffer out;
            c->OpaqueVerifyBytes(der, out);
            XString alg;
            alg.setFromUtf8("pki");
            c->put_CryptAlgorithm(alg);
            c->DecryptBytes(der, out);
            c->decRefCount();
        }
    }
    store->decRefCount();
    return 0;
}
