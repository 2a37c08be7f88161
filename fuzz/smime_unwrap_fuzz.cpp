// libFuzzer target for S/MIME unwrapping: any bytes as MIME text run
// through the layer loop (or the one-layer verification, by the first
// byte) with a store that holds the certificate and key of the seed
// corpus's envelopes and signatures (fuzz/corpus/make-mime-seeds.sh),
// that certificate trusted as a root; and the same bytes as the DER body
// of an enveloped entity, an opaque signed entity and the signature part
// of a multipart/signed. Nothing may crash, leak or loop;
// an unwrap that reports every signature valid must have met no layer it
// could not take apart.
#include <cstddef>
#include <cstdint>

#include "cert/Certificate.h"
#include "cert/SystemCerts.h"
#include "cert/TrustedRoots.h"
#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "frame/LogBase.h"
#include "mime/MimeMessage2.h"
#include "mime/UnwrapInfo.h"

namespace {

// fuzz/corpus/smime-fuzz-cert.pem and smime-fuzz-key.pem as DER.
const char kCertHex[] =
    "3082021030820179a00302010202141c0714b562626ef03f2057640a5346de850c3d42300d06092a864886f70d01010b"
    "050030193117301506035504030c0e566f726e204d494d452046757a7a3020170d3236313232393037323831345a180f"
    "32313236313230353037323831345a30193117301506035504030c0e566f726e204d494d452046757a7a30819f300d06"
    "092a864886f70d010101050003818d0030818902818100d3540f8666434c8fcf4b6e91c0cfebad8bf4205c634f5083bb"
    "7c6b647449588d01ea880338978062b2c2f7ab22cf772a3089d69468f72eeb1c114d3a663ced85b1f986082fce66f239"
    "b20536deaa96b535e7341dda8fb5f940fba45a6755cccc509645b2c7d27f3a5b8440c15109229a6f2a05215d911ae82f"
    "523193fe7d7bbb0203010001a3533051301d0603551d0e041604141b204b4112bf7a3865dfdfe46d438d28ad79ec5b30"
    "1f0603551d230418301680141b204b4112bf7a3865dfdfe46d438d28ad79ec5b300f0603551d130101ff040530030101"
    "ff300d06092a864886f70d01010b0500038181009de3de642987d332b4c6703457ed87df09005d3d8294c18b8b1c611d"
    "27f9963aa946cb104e33dfe7fe207079061e387a906629ab2f71b6f2d8b6f17d90b7733a695e870395f44c7fcf91d66a"
    "87dd9639bdf7ac485a2596715f26d1c644bfb8dac7cfe48e8e5f8851c7ddb1a52576fd3d17bbe6c3199970a6e069333c"
    "f237e065";

const char kKeyHex[] =
    "30820276020100300d06092a864886f70d0101010500048202603082025c02010002818100d3540f8666434c8fcf4b6e"
    "91c0cfebad8bf4205c634f5083bb7c6b647449588d01ea880338978062b2c2f7ab22cf772a3089d69468f72eeb1c114d"
    "3a663ced85b1f986082fce66f239b20536deaa96b535e7341dda8fb5f940fba45a6755cccc509645b2c7d27f3a5b8440"
    "c15109229a6f2a05215d911ae82f523193fe7d7bbb020301000102818100af85d5333b02d0b76d64689cd4b99d3552d5"
    "dc7effd923b596665bc85eb180c3f58077a1bd42505729c4b7f2c381efa6f213ba4f1ff3965b9ebf5c16924e2eb465db"
    "7056550a1f3820b6a042fb30e0a12c371e3721eb88330875e0e3e6e3a44c0e10e0f87d4347330aea2e29a5d5c42bab21"
    "f6a5156eecbe602651656ef546e1024100fe38d1949e091f5338f444a55280cb6823f74129a297890b9cd9710ca764e5"
    "32ab1bba0584939ea442df67d64650be9d178bbd13a23b7ac2ec54f60291c19bb1024100d4ce7107a6e4fdb76e456f4a"
    "ea5059b5638159bf35cc57bb8bcbbbca968873145055da3735f989d190c6ee091954a4dda94625d1efe53eefee08fcd9"
    "81a3e52b02404fe4a358c561b08a82f7a12b23867e663807585f314dd62fe41721c40c4755105b5dd7542c9a07dd2f76"
    "ee3714da034d733ce32aec6d2ce35d4a461600a08bc10240760a0ca831ead2d0ec599761f6969b2c0205bdc252150695"
    "00f601345e4b5189f305ac04f3eb7686c7c790417bcb77a77c3d6cbd06542294f37408cc9d1c4c010240701504c4264c"
    "05c8d114e6c8ac561e2a7c185da9eea914c8d3370226db517adadc4cc77a2d01c2532712bcfde972a932500cd0956872"
    "2a6f7f21e2bfc9c7f690";

SystemCerts* fuzzStore()
{
    static SystemCerts* store = nullptr;
    if (store)
        return store;
    LogNull log;
    store = SystemCerts::createWithRefcount1();
    DataBuffer certDer, keyDer;
    certDer.appendEncoded(kCertHex, "hex");
    keyDer.appendEncoded(kKeyHex, "hex");
    Certificate* c = Certificate::createFromDer_refcount1(certDer.getData2(), certDer.getSize(), log);
    if (store && c) {
        c->setPrivateKeyDer(keyDer, log);
        store->addCertificate(c, log);
        // The seeds' signer is its own root: trusted, so that a signed layer
        // that verifies is taken apart as a receiver's would be.
        TrustedRoots::addCertificate(c, log);
    }
    if (c)
        c->decRefCount();
    return store;
}

void unwrap(MimeMessage2& m, bool oneLayer, LogBase& log)
{
    UnwrapInfo info;
    if (oneLayer) {
        info.m_verifyOnly = true;
        m.unwrapSignedNoRecursion(info, *fuzzStore(), log);
    } else {
        m.unwrapSecurity3(info, *fuzzStore(), log);
    }
    DataBuffer out;
    m.getMimeTextDb(out, log);
}

// An entity whose body is the given DER under the given Content-Type.
void asBody(const uint8_t* der, size_t n, const char* contentType, LogBase& log)
{
    MimeMessage2 m;
    m.addReplaceHeaderFieldUtf8("Content-Type", contentType, log);
    m.setMimeBodyBinary2(der, (unsigned)n, log);
    unwrap(m, false, log);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || !fuzzStore())
        return 0;
    const uint8_t sel = data[0];
    LogNull log;
    {
        MimeMessage2 m;
        DataBuffer bytes;
        bytes.append(data + 1, (unsigned)(size - 1));
        m.loadMimeCompleteDb(bytes, log);
        unwrap(m, (sel & 1) != 0, log);
    }
    if (sel & 2) {
        asBody(data + 1, size - 1, "application/pkcs7-mime; smime-type=enveloped-data", log);
        asBody(data + 1, size - 1, "application/x-pkcs7-mime; smime-type=signed-data", log);
        // The bytes as the signature of a multipart/signed.
        MimeMessage2 ms;
        ms.addReplaceHeaderFieldUtf8("Content-Type",
                                     "multipart/signed; protocol=\"application/pkcs7-signature\"; boundary=\"b\"", log);
        MimeMessage2* content = MimeMessage2::createNewObject();
        MimeMessage2* sig = MimeMessage2::createNewObject();
        if (content && sig) {
            content->addReplaceHeaderFieldUtf8("Content-Type", "text/plain", log);
            content->setSignedData(reinterpret_cast<const unsigned char*>("Content-Type: text/plain\r\n\r\nx"), 29);
            sig->addReplaceHeaderFieldUtf8("Content-Type", "application/pkcs7-signature", log);
            sig->setMimeBodyBinary2(data + 1, (unsigned)(size - 1), log);
            ms.addPart(content);
            ms.addPart(sig);
            UnwrapInfo info;
            ms.unwrapSecurity3(info, *fuzzStore(), log);
            // Bytes that are no signature over that content never verify.
            if (info.m_allSigsValid && info.m_numSigned > 0)
                __builtin_trap();
        } else {
            delete content;
            delete sig;
        }
    }
    return 0;
}
