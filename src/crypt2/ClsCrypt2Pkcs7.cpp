// PKCS#7 signatures of the Crypt2 object: detached and opaque SignedData
// over bytes, text and files with the signing certificate, their
// verification with the certificates of the message and the object's
// store, and what the last verification found out about its signers.
#include <memory>

#include "cert/Certificate.h"
#include "cert/ClsCert.h"
#include "cert/ClsCertChain.h"
#include "crypt2/ClsCrypt2.h"
#include "frame/LogBase.h"
#include "io/FileDataSource.h"
#include "io/MemoryDataSource.h"
#include "io/VornSysTime.h"
#include "pkcs/Pkcs7.h"

namespace {

// The content to sign or verify: the file at path, or the bytes.
struct ContentSource {
    FileDataSource file;
    MemoryDataSource memory;
    // Points at one of the two members above, so a ContentSource must stay in place, uncopied, for
    // as long as src is read. It is null until open succeeds.
    DataSource* src = nullptr;

    // Picks the source by fromFile: path is ignored for bytes and data is ignored for a file, so
    // callers pass an empty object for the one that does not apply. Opening the file is the one
    // step that can fail here.
    bool open(bool fromFile, XString& path, DataBuffer& data, LogBase& log)
    {
        if (fromFile) {
            if (!file.openDataSourceFile(path, log)) return false;
            src = &file;
        } else {
            memory.initializeMemSource(reinterpret_cast<const char*>(data.getData2()), data.getSize());
            src = &memory;
        }
        return true;
    }
};

}  // namespace

// Short name for the object's certificate store. The result is tested for null before the workers
// turn it into a reference.
SystemCerts* ClsCrypt2::store() { return getSystemCertsPtr(); }

// Signature files and base64 text with or without the PKCS7 lines: the
// text up to its first zero byte, without its first BEGIN and END lines,
// decoded as base64.
void ClsCrypt2::decodeArmoredBase64(const DataBuffer& in, DataBuffer& out, LogBase& log)
{
    // The StringBuffer below is built from a C string, so the input is copied and given a
    // terminating zero byte. The four bytes "TUlJ", for example, become five.
    DataBuffer z;
    z.append(in);
    z.appendChar(0);
    StringBuffer text(reinterpret_cast<const char*>(z.getData2()));
    // Each line is removed on its own, so text without them passes through unchanged.
    text.replaceFirstOccurance("-----BEGIN PKCS7-----", "");
    text.replaceFirstOccurance("-----END PKCS7-----", "");
    XString x;
    x.setFromSbUtf8(text);
    // Cleared after the input has been copied, so that old content of out cannot mix with the
    // decoded bytes. The method returns nothing; its callers go by what out holds afterwards.
    out.clear();
    decodeNamed("base64", x, out, log);
}

// An ENC message text without its PKCS7 lines: the BEGIN line removed, the
// text cut at the END line.
void ClsCrypt2::stripPkcs7Lines(XString& text, XString& out)
{
    // The work is done on a copy, so the caller's text keeps its lines.
    out.copyFromX(text);
    // The END line is looked for only after a BEGIN line was found; text without BEGIN is passed
    // on as it is. "-----BEGIN PKCS7-----\nMIIB\n-----END PKCS7-----\n" comes out as "\nMIIB\n".
    if (out.containsSubstringUtf8("-----BEGIN PKCS7-----")) {
        out.replaceFirstOccuranceUtf8("-----BEGIN PKCS7-----", "");
        out.chopAtSubstrUtf8("-----END PKCS7-----", false);
    }
}

// ---- the workers ----

bool ClsCrypt2::createDetachedSignature2(bool fromFile, XString& path, DataBuffer& data, DataBuffer& out,
                                         LogBase& log)
{
    // Held until createSignature returns, because that method reads the signing certificate, the
    // hash algorithm and the chain setting from the object and takes no lock itself.
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "createDetachedSignature2");
    return createSignature(true, fromFile, path, data, out, log);
}

bool ClsCrypt2::createOpaqueSignature(bool fromFile, XString& path, DataBuffer& data, DataBuffer& out, LogBase& log)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "createOpaqueSignature");
    return createSignature(false, fromFile, path, data, out, log);
}

// Shared body of both kinds of signature; detached tells Pkcs7 which one to build. The hash
// algorithm and the chain setting come from the object's fields, so a change to them shows in the
// next signature and not in earlier ones.
bool ClsCrypt2::createSignature(bool detached, bool fromFile, XString& path, DataBuffer& data, DataBuffer& out,
                                LogBase& log)
{
    // Emptied before the checks, so each early failure leaves out empty. It also means that data
    // must not be the same buffer as out when it gets here.
    out.clear();
    if (!m_signingCert) {
        log.LogError("No signing certificate has been set.");
        return false;
    }
    {
        // A trial fetch of the private key, made before the content is opened, so that a
        // certificate without a key fails early with a clear message. The key bytes serve no other
        // purpose and are wiped at once; the signing reaches the key through the certificate in
        // signers.
        DataBuffer scratch;
        scratch.setSecure(true);
        bool elsewhere = false;
        // Swallows what the trial fetch would log, leaving the single error line below as the
        // report of a missing key.
        LogNull quiet;
        if (!m_signingCert->getPrivateKeyAsDER(scratch, elsewhere, quiet)) {
            log.LogError("No private key available for signing");
            return false;
        }
        scratch.secureClear();
    }
    // Lives until the method returns, since content.src points into it while the signature is
    // being made.
    ContentSource content;
    if (!content.open(fromFile, path, data, log)) return false;
    ExtPtrArray signers;
    // The array owns the holder appended below, so the holder goes away with the array on each
    // return. The object keeps its own reference to m_signingCert.
    signers.m_ownsObjects = true;
    CertificateHolder::appendNewCertHolder(m_signingCert, signers, log);
    if (!store()) return false;
    return Pkcs7::createPkcs7Signature(*content.src, detached, m_hashAlgorithmId, m_includeCertChain, true, *this,
                                       signers, *store(), out, log);
}

// Common end of the detached Verify methods: it parses the signature, checks it against the
// content and records the signers. The result tells whether the signature verified; the recorded
// signers do not.
bool ClsCrypt2::verifySignature2(bool fromFile, XString& path, DataBuffer& data, DataBuffer& sig, LogBase& log)
{
    // Done before anything can fail, so that an empty or unreadable signature does not leave the
    // signers of an earlier verification to be taken for those of this one.
    clearLastSigningCertInfo(log);
    // Also catches ENC signature text that decoded to no bytes, because the ENC callers do not
    // test the result of decodeIn.
    if (sig.getSize() == 0) {
        log.LogError("Signature is empty");
        return false;
    }
    if (!store()) return false;
    Pkcs7 p7;
    bool gost = false;
    // The signature is parsed before the content is opened, so a malformed one is reported without
    // touching the content file. gost is an output the call requires and is not used afterwards.
    if (!p7.loadPkcs7Der(sig, false, nullptr, Pkcs7::kSignedData, gost, *store(), log)) {
        log.LogError("Failed to create PKCS7 from DER.");
        return false;
    }
    ContentSource content;
    if (!content.open(fromFile, path, data, log)) return false;
    // The verdict is kept in ok while the two calls below run in either case. After a failed check
    // GetSignerCert can therefore still name a signer, and a caller must go by the return value.
    bool ok = p7.verifyDetachedSignature(*content.src, *store(), log);
    p7.findSignerCerts(*store(), log);
    setLastSigningCertInfo(p7, log);
    return ok;
}

bool ClsCrypt2::verifyOpaqueSignature(DataBuffer& in, DataBuffer& outContent, LogBase& log)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "verifyOpaqueSignature");
    clearLastSigningCertInfo(log);
    // The output is emptied before the input is looked at, so in and outContent must be different
    // buffers. OpaqueVerifyBytes hands in a view that knows about out; the other callers use
    // separate local buffers.
    outContent.clear();
    if (in.getSize() == 0) {
        log.LogError("No input data to verify");
        return false;
    }
    // Declared outside the block below because der may point at it until the message has been
    // loaded.
    DataBuffer decoded;
    DataBuffer* der = &in;
    // DER with more than 127 content bytes has a length byte with the high bit set: 1500 bytes of
    // content start 30 82 05 DC, and 82 is not 7-bit. Input made up of 7-bit bytes is therefore
    // taken for text and decoded first.
    if (in.is7bit(20000)) {
        log.LogInfo("Input file contains only 7bit bytes, perhaps this is Base64 encoded data?");
        decodeArmoredBase64(in, decoded, log);
        log.LogDataLong("NumBytesAfterBase64Decoding", (long)decoded.getSize());
        der = &decoded;
    }
    if (!store()) return false;
    Pkcs7 p7;
    bool gost = false;
    if (!p7.loadPkcs7Der(*der, false, nullptr, Pkcs7::kSignedData, gost, *store(), log)) {
        log.LogError("Failed to create PKCS7 from DER.");
        return false;
    }
    // The content goes straight into the caller's buffer and is not cleared here when the check
    // fails, so callers must test the result before they use it.
    bool ok = p7.verifyOpaqueSignature(outContent, *store(), log);
    p7.findSignerCerts(*store(), log);
    setLastSigningCertInfo(p7, log);
    return ok;
}

// ---- signing ----

bool ClsCrypt2::SignBytes(const DataBuffer& data, DataBuffer& out)
{
    // The view is told about out because createSignature clears out before it reads the data, and
    // a caller may pass one buffer for both. The ENC form signs into a local buffer and needs just
    // the plain view.
    return runMethod("SignBytes", [&](LogBase& log) {
        XString none;
        return createDetachedSignature2(false, none, DataBufferView(data, out), out, log);
    });
}

bool ClsCrypt2::SignBytesENC(const DataBuffer& data, XString& out)
{
    return runMethod("SignBytesENC", [&](LogBase& log) {
        XString none;
        DataBuffer sig;
        bool ok = createDetachedSignature2(false, none, DataBufferView(data), sig, log);
        // Runs whether or not the signing worked; after an early failure sig is empty. The
        // method's result is that of the signing.
        encodeOut(sig, out, log);
        return ok;
    });
}

bool ClsCrypt2::SignString(XString& text, DataBuffer& out)
{
    return runMethod("SignString", [&](LogBase& log) {
        // Cleared here as well as in createSignature, because a failed text conversion returns
        // before createSignature is reached.
        out.clear();
        DataBuffer bytes;
        // The signature covers the bytes of the text in Charset, not its characters. "é" is C3 A9
        // in utf-8 but E9 in windows-1252, so VerifyString has to run with the same Charset as the
        // signing.
        if (!textToBytes(text, bytes, log)) return false;
        XString none;
        return createDetachedSignature2(false, none, bytes, out, log);
    });
}

bool ClsCrypt2::SignStringENC(XString& text, XString& out)
{
    return runMethod("SignStringENC", [&](LogBase& log) {
        out.clear();
        DataBuffer bytes;
        if (!textToBytes(text, bytes, log)) return false;
        XString none;
        DataBuffer sig;
        bool ok = createDetachedSignature2(false, none, bytes, sig, log);
        encodeOut(sig, out, log);
        return ok;
    });
}

bool ClsCrypt2::OpaqueSignBytes(const DataBuffer& data, DataBuffer& out)
{
    return runMethod("OpaqueSignBytes", [&](LogBase& log) {
        XString none;
        return createOpaqueSignature(false, none, DataBufferView(data, out), out, log);
    });
}

bool ClsCrypt2::OpaqueSignBytesENC(const DataBuffer& data, XString& out)
{
    return runMethod("OpaqueSignBytesENC", [&](LogBase& log) {
        // Cleared first, so a failure to sign returns with out empty; the message is encoded only
        // once it exists.
        out.clear();
        XString none;
        DataBuffer p7m;
        if (!createOpaqueSignature(false, none, DataBufferView(data), p7m, log)) return false;
        return encodeOut(p7m, out, log);
    });
}

bool ClsCrypt2::OpaqueSignString(XString& text, DataBuffer& out)
{
    return runMethod("OpaqueSignString", [&](LogBase& log) {
        out.clear();
        DataBuffer bytes;
        // The bytes made here are also the content carried inside the message. Whoever opens it
        // gets text in this Charset and must read it as such.
        if (!textToBytes(text, bytes, log)) return false;
        XString none;
        return createOpaqueSignature(false, none, bytes, out, log);
    });
}

bool ClsCrypt2::OpaqueSignStringENC(XString& text, XString& out)
{
    return runMethod("OpaqueSignStringENC", [&](LogBase& log) {
        out.clear();
        DataBuffer bytes;
        if (!textToBytes(text, bytes, log)) return false;
        XString none;
        DataBuffer p7m;
        if (!createOpaqueSignature(false, none, bytes, p7m, log)) return false;
        return encodeOut(p7m, out, log);
    });
}

bool ClsCrypt2::CreateDetachedSignature(XString& inPath, XString& sigPath)
{
    return runMethod("CreateDetachedSignature", [&](LogBase& log) {
        DataBuffer none, sig;
        // The && keeps the order: nothing is written unless signing succeeded, so a failed call
        // leaves an existing file at sigPath as it was.
        return createDetachedSignature2(true, inPath, none, sig, log) && sig.saveToFileUtf8(sigPath.getUtf8(), &log);
    });
}

bool ClsCrypt2::CreateP7S(XString& inPath, XString& p7sPath)
{
    return runMethod("CreateP7S", [&](LogBase& log) {
        log.LogDataX("inFilename", inPath);
        log.LogDataX("outFilename", p7sPath);
        DataBuffer none, sig;
        // Makes the same signature as CreateDetachedSignature and adds the paths and the size to
        // the log. The message bytes are saved as created, without base64 or PKCS7 lines.
        if (!createDetachedSignature2(true, inPath, none, sig, log)) return false;
        log.LogDataLong("sigSize", (long)sig.getSize());
        return sig.saveToFileUtf8(p7sPath.getUtf8(), &log);
    });
}

bool ClsCrypt2::CreateP7M(XString& inPath, XString& p7mPath)
{
    return runMethod("CreateP7M", [&](LogBase& log) {
        log.LogDataX("inPath", inPath);
        log.LogDataX("outPath", p7mPath);
        DataBuffer none, p7m;
        // An opaque message carries the content, and all of it is built in p7m before the file is
        // written. Memory use therefore grows with the size of the input file.
        return createOpaqueSignature(true, inPath, none, p7m, log) && p7m.saveToFileUtf8(p7mPath.getUtf8(), &log);
    });
}

// ---- verifying ----

bool ClsCrypt2::VerifyBytes(const DataBuffer& data, const DataBuffer& sig)
{
    return runMethod("VerifyBytes", [&](LogBase& log) {
        XString none;
        return verifySignature2(false, none, DataBufferView(data), DataBufferView(sig), log);
    });
}

bool ClsCrypt2::VerifyBytesENC(const DataBuffer& data, XString& sigText)
{
    return runMethod("VerifyBytesENC", [&](LogBase& log) {
        DataBuffer sig;
        // The result is not tested here: text that decodes to nothing reaches verifySignature2 as
        // an empty signature and is reported there.
        decodeIn(sigText, sig, log);
        XString none;
        return verifySignature2(false, none, DataBufferView(data), DataBufferView(sig), log);
    });
}

bool ClsCrypt2::VerifyString(XString& text, const DataBuffer& sig)
{
    return runMethod("VerifyString", [&](LogBase& log) {
        DataBuffer bytes;
        // Has to give the same bytes as SignString did, so Charset must have the value it had at
        // signing.
        if (!textToBytes(text, bytes, log)) return false;
        XString none;
        return verifySignature2(false, none, bytes, DataBufferView(sig), log);
    });
}

bool ClsCrypt2::VerifyStringENC(XString& text, XString& sigText)
{
    return runMethod("VerifyStringENC", [&](LogBase& log) {
        DataBuffer bytes;
        if (!textToBytes(text, bytes, log)) return false;
        DataBuffer sig;
        decodeIn(sigText, sig, log);
        XString none;
        return verifySignature2(false, none, bytes, sig, log);
    });
}

bool ClsCrypt2::VerifyDetachedSignature(XString& inPath, XString& sigPath)
{
    return runMethod("VerifyDetachedSignature", [&](LogBase& log) {
        DataBuffer sig, none;
        // The file is handed on as it was read, so it has to hold DER; VerifyP7S is the method
        // that also accepts base64. A file that cannot be read returns before verifySignature2
        // clears the earlier signer results.
        if (!sig.loadFileX(sigPath, &log)) return false;
        return verifySignature2(true, inPath, none, sig, log);
    });
}

bool ClsCrypt2::VerifyP7S(XString& inPath, XString& p7sPath)
{
    return runMethod("VerifyP7S", [&](LogBase& log) {
        DataBuffer sig, none;
        if (!sig.loadFileX(p7sPath, &log)) return false;
        // The size is tested first so that an empty file skips the decoding and is reported by
        // verifySignature2 as an empty signature.
        if (sig.getSize() && sig.is7bit(0)) {
            log.LogInfo("Signature file contains only 7bit bytes, perhaps this is Base64 encoded data?");
            // sig is to receive the decoded DER, so the text moves to a buffer of its own and
            // input and output stay apart.
            DataBuffer text;
            text.append(sig);
            decodeArmoredBase64(text, sig, log);
            log.LogDataLong("NumBytesAfterBase64Decoding", (long)sig.getSize());
        }
        return verifySignature2(true, inPath, none, sig, log);
    });
}

bool ClsCrypt2::OpaqueVerifyBytes(const DataBuffer& p7m, DataBuffer& out)
{
    // The view is told about out because verifyOpaqueSignature empties out before it reads the
    // message.
    return runMethod("OpaqueVerifyBytes", [&](LogBase& log) { return verifyOpaqueSignature(DataBufferView(p7m, out), out, log); });
}

bool ClsCrypt2::OpaqueVerifyBytesENC(XString& p7mText, DataBuffer& out)
{
    return runMethod("OpaqueVerifyBytesENC", [&](LogBase& log) {
        XString text;
        // The PKCS7 lines must go before the text is decoded by EncodingMode, as they are not part
        // of the encoded data. If the decoded bytes are 7-bit again, verifyOpaqueSignature decodes
        // them once more as base64.
        stripPkcs7Lines(p7mText, text);
        DataBuffer p7m;
        decodeIn(text, p7m, log);
        return verifyOpaqueSignature(p7m, out, log);
    });
}

bool ClsCrypt2::OpaqueVerifyString(const DataBuffer& p7m, XString& out)
{
    return runMethod("OpaqueVerifyString", [&](LogBase& log) {
        out.clear();
        // The content lands in a local buffer first, so text from a message that failed to verify
        // does not reach out.
        DataBuffer content;
        if (!verifyOpaqueSignature(DataBufferView(p7m), content, log)) return false;
        db_to_str(content, out, log);
        return true;
    });
}

bool ClsCrypt2::OpaqueVerifyStringENC(XString& p7mText, XString& out)
{
    return runMethodFrame("OpaqueVerifyStringENC", false, [&](LogBase& log) {
        out.clear();
        XString text;
        stripPkcs7Lines(p7mText, text);
        DataBuffer p7m, content;
        decodeIn(text, p7m, log);
        if (!verifyOpaqueSignature(p7m, content, log)) {
            log.LogError("Failed to verify opaque signature.");
            return false;
        }
        // Reads the content by the code page of Charset through UTF-16, where OpaqueVerifyString
        // converts by the charset's name straight to UTF-8.
        inflatedText(content, out);
        log.LogInfo("Success.");
        return true;
    });
}

bool ClsCrypt2::VerifyP7M(XString& p7mPath, XString& outPath)
{
    return runMethod("VerifyP7M", [&](LogBase& log) {
        DataBuffer p7m, content;
        if (!p7m.loadFileX(p7mPath, &log)) return false;
        // The output file is written after the check has passed, so a message that fails leaves
        // outPath untouched.
        if (!verifyOpaqueSignature(p7m, content, log)) return false;
        return content.saveToFileUtf8(outPath.getUtf8(), &log);
    });
}

// ---- signer results ----

ClsCert* ClsCrypt2::GetSignerCert(int index)
{
    // index counts from 0 over the signers recorded by the last verification. The store goes along
    // as a pointer, so it is not tested here, unlike in GetSignerCertChain, which needs a
    // reference.
    return runMethodFrame("GetSignerCert", false,
                          [&](LogBase& log) { return getSignerCert(index, store(), log); });
}

ClsCert* ClsCrypt2::GetLastCert()
{
    // The "last" certificate is that of signer 0 of the last verification, even when the message
    // had several signers.
    return runMethodFrame("GetLastCert", false, [&](LogBase& log) { return getSignerCert(0, store(), log); });
}

ClsCertChain* ClsCrypt2::GetSignerCertChain(int index)
{
    return runMethod("GetSignerCertChain", [&](LogBase& log) -> ClsCertChain* {
        if (!store()) return nullptr;
        return getSignerCertChain(index, *store(), log);
    });
}

bool ClsCrypt2::HasSignatureSigningTime(int index)
{
    return runMethodFrame("HasSignatureSigningTime", false,
                          [&](LogBase& log) { return hasSignatureSigningTime(index, log); });
}

bool ClsCrypt2::GetSignatureSigningTime(int index, VornSysTime& out)
{
    return runMethodFrame("GetSignatureSigningTime", false,
                          [&](LogBase& log) { return getSignatureSigningTime(index, out, log); });
}

bool ClsCrypt2::GetSignatureSigningTimeStr(int index, XString& out)
{
    return runMethod("GetSignatureSigningTimeStr", [&](LogBase& log) {
        out.clear();
        // The time is read into a local value, so out stays empty when the signer has no signing
        // time; otherwise it is written in RFC 822 form.
        VornSysTime t;
        if (!getSignatureSigningTime(index, t, log)) return false;
        t.getRfc822StringX(out);
        return true;
    });
}

void ClsCrypt2::get_LastCertSubject(XString& out)
{
    // A property getter that does not go through runMethod: it takes the lock itself, which keeps
    // the recorded signer in place while its name is read, and it logs to LogNull.
    CritSecExitor lock(this);
    out.clear();
    LogNull quiet;
    if (Certificate* cert = signerCertPtr(0, quiet)) cert->getSubjectDN_noTags(out, quiet);
}

// Reads the message into a local Pkcs7 and verifies nothing, so the signers recorded by the last
// verification stay as they are.
bool ClsCrypt2::Pkcs7ExtractDigest(int signerIndex, XString& pkcs7, XString& out)
{
    return runMethod("Pkcs7ExtractDigest", [&](LogBase& log) {
        out.clear();
        DataBuffer der, digest;
        decodeIn(pkcs7, der, log);
        if (!store()) return false;
        Pkcs7 p7;
        bool gost = false;
        if (!p7.loadPkcs7Der(der, false, nullptr, Pkcs7::kSignedData, gost, *store(), log)) return false;
        // An empty digest counts as a failure, so a true result means there was something to
        // encode.
        if (!p7.getSignerEncryptedDigest(signerIndex, digest, *store(), log) || digest.getSize() == 0) return false;
        return encodeOut(digest, out, log);
    });
}
