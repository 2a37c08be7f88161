// The key holder's model and its loaders.
#include "pubkey/vnPublicKey.h"

#include <cstring>
#include <new>

#include "cert/Asn1.h"
#include "cert/Der.h"
#include "core/DataBuffer.h"
#include "core/ExtPtrArraySb.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "frame/LogBase.h"
#include "pubkey/KeyDer.h"
#include "pkcs/ClsPem.h"
#include "pkcs/Pkcs8.h"
#include "pubkey/dsa_key.h"
#include "pubkey/rsa_key.h"
#include "pubkey/vnCurveKey.h"
#include "pubkey/vnEccKey.h"
#include "ssh/ClsSshKey.h"
#include "ssh/SshMessage.h"
#include "xml/ClsXml.h"

namespace {

// loadAnyAsn compares these as dotted text to pick a loader. Both RSA values lead to the same one,
// so a PSS key is also held as kRsa.
const char kRsaOid[] = "1.2.840.113549.1.1.1";
// id-RSASSA-PSS: an RSA key that signs with PSS only (RFC 4055).
const char kRsaPssOid[] = "1.2.840.113549.1.1.10";
const char kEcOid[] = "1.2.840.10045.2.1";
const char kDsaOid[] = "1.2.840.10040.4.1";

// Looks for the type names anywhere in the text, with case respected. The base64 alphabet has no
// hyphen, so a key body cannot match by chance. "ecdsa-sha2-" is only a prefix and covers each
// curve name that may follow it.
bool hasSshKeyType(const char* text)
{
    return std::strstr(text, "ssh-dss") || std::strstr(text, "ssh-rsa") || std::strstr(text, "ecdsa-sha2-") ||
           std::strstr(text, "ssh-ed25519");
}

}  // namespace

// At most one of the four pointers is set at a time, and none means an empty holder. getKeyType
// and the other queries test them in turn and rely on this; initNewKey keeps it by clearing before
// it creates.
_vnPublicKey::_vnPublicKey() : m_rsa(nullptr), m_dsa(nullptr), m_ecc(nullptr), m_curve(nullptr) {}

_vnPublicKey::~_vnPublicKey()
{
    clearPublicKey();
}

// Gives null, not an exception, when the memory for the holder cannot be had.
_vnPublicKey* _vnPublicKey::createNewObject()
{
    return new (std::nothrow) _vnPublicKey();
}

// The pointers are reset after the deletes, so the holder can be filled again and a second call,
// such as the one from the destructor, deletes nothing twice.
void _vnPublicKey::clearPublicKey()
{
    delete m_rsa;
    delete m_dsa;
    delete m_ecc;
    delete m_curve;
    m_rsa = nullptr;
    m_dsa = nullptr;
    m_ecc = nullptr;
    m_curve = nullptr;
}

// The old key goes first, whatever the type, so an unknown type returns false and leaves the
// holder empty. Both curve types share m_curve and differ only by the kind set here, which
// getKeyType reads back.
bool _vnPublicKey::initNewKey(int type)
{
    clearPublicKey();
    switch (type) {
    case kRsa: m_rsa = rsa_key::createNewObject(); return m_rsa != nullptr;
    case kDsa: m_dsa = dsa_key::createNewObject(); return m_dsa != nullptr;
    case kEcc: m_ecc = _vnEccKey::createNewObject(); return m_ecc != nullptr;
    case kEd25519:
    case kX25519:
        m_curve = _vnCurveKey::createNewObject();
        if (m_curve)
            m_curve->setKind(type == kEd25519 ? _vnCurveKey::kEd25519 : _vnCurveKey::kX25519);
        return m_curve != nullptr;
    default: return false;
    }
}

int _vnPublicKey::getKeyType() const
{
    if (m_rsa)
        return kRsa;
    if (m_dsa)
        return kDsa;
    if (m_ecc)
        return kEcc;
    if (m_curve)
        return isEd25519() ? kEd25519 : kX25519;
    return kEmpty;
}

bool _vnPublicKey::isEd25519() const { return m_curve && m_curve->kind() == _vnCurveKey::kEd25519; }

bool _vnPublicKey::isX25519() const { return m_curve && m_curve->kind() == _vnCurveKey::kX25519; }

// m_curve can be used untested below because getKeyType gives a curve type only when it is set.
const char* _vnPublicKey::keyTypeName() const
{
    switch (getKeyType()) {
    case kRsa: return "rsa";
    case kDsa: return "dsa";
    case kEcc: return "ecc";
    case kEd25519:
    case kX25519: return m_curve->name();
    default: return "empty";
    }
}

bool _vnPublicKey::isPrivateKey() const
{
    if (m_rsa)
        return m_rsa->m_private == 1;
    if (m_dsa)
        return m_dsa->type == 1;
    if (m_ecc)
        return m_ecc->m_private == 1;
    if (m_curve)
        return m_curve->isPrivate();
    return false;
}

// Both curve kinds report a fixed 256, and an empty holder reports 0; the other types ask the key
// for its modulus length.
int _vnPublicKey::getBitLength() const
{
    if (m_rsa)
        return m_rsa->get_ModulusBitLen();
    if (m_dsa)
        return m_dsa->get_ModulusBitLen();
    if (m_ecc)
        return m_ecc->get_ModulusBitLen();
    if (m_curve)
        return 256;
    return 0;
}

bool _vnPublicKey::copyFromPubKey(const _vnPublicKey& src, LogBase& /*log*/)
{
    // Needed before clearPublicKey, which would otherwise delete the very key that is to be
    // copied.
    if (&src == this)
        return true;
    // From here on the previous key is gone, also when the copy fails. Copying an empty holder
    // succeeds and leaves this one empty.
    clearPublicKey();
    if (src.m_rsa) {
        if (!initNewKey(kRsa))
            return false;
        return m_rsa->copyFromRsaKey(*src.m_rsa);
    }
    if (src.m_dsa) {
        if (!initNewKey(kDsa))
            return false;
        return m_dsa->copyFromDsaKey(*src.m_dsa);
    }
    if (src.m_ecc) {
        if (!initNewKey(kEcc))
            return false;
        return m_ecc->copyFromEccKey(*src.m_ecc);
    }
    if (src.m_curve) {
        // getKeyType passes the curve kind on, so the new object has the right kind before its
        // contents are copied.
        if (!initNewKey(src.getKeyType()))
            return false;
        m_curve->copyFrom(*src.m_curve);
    }
    return true;
}

// ---- DER ----

bool _vnPublicKey::loadAnyAsn(Asn1* root, LogBase& log)
{
    // Tells the key format from the shape of the outer sequence. An algorithm OID is looked for in
    // two places: in a leading sequence, as in SubjectPublicKeyInfo, or in a sequence that follows
    // a version integer, as in PKCS#8. If neither shape fits, the number of parts decides between
    // the bare DSA, RSA and EC layouts.
    LogContextExitor ctx(log, "loadAnyAsn");
    if (!root)
        return false;
    clearPublicKey();
    const char* X = "Invalid ASN.1 for public/private key";
    if (!root->isSequence() || root->numAsnParts() < 2) {
        log.LogError(X);
        return false;
    }
    Asn1* e1 = root->getAsnPart(0);
    Asn1* e2 = root->getAsnPart(1);
    Asn1* oidNode = nullptr;
    bool haveOidPosition = false;
    if (e1->isSequence()) {
        haveOidPosition = true;
        oidNode = e1->getAsnPart(0);
    }
    else if (e1->isInteger() && e2->isSequence()) {
        haveOidPosition = true;
        oidNode = e2->getAsnPart(0);
    }
    if (!haveOidPosition) {
        if (!e1->isInteger()) {
            log.LogError(X);
            return false;
        }
        int n = root->numAsnParts();
        // A bare DSA private key has six integers: version, p, q, g, y and x. This test comes
        // first, though the order is free, as the RSA counts below do not include 6.
        if (n == 6) {
            initNewKey(kDsa);
            return m_dsa && m_dsa->loadDsaPkcs1Asn(root, log);
        }
        // Two parts are an RSA public key, modulus and exponent. A PKCS#1 private key has nine,
        // from the version to the CRT coefficient, and a tenth when it lists further primes.
        if (n == 2 || n >= 9) {
            initNewKey(kRsa);
            return m_rsa && m_rsa->loadRsaPkcs1Asn(root, log);
        }
        // Reached with 3, 4, 5, 7 or 8 parts. An EC private key starts with version 1, and the
        // size test wants that 1 in a single content byte.
        if (e1->asnIntValue() == 1 && e1->contentPtr() && e1->contentPtr()->getSize() == 1) {
            initNewKey(kEcc);
            return m_ecc && m_ecc->loadAnyEccAsn(root, log);
        }
        log.LogError(X);
        clearPublicKey();
        return false;
    }
    // Covers both an algorithm sequence without a first part and one whose first part is something
    // other than an OID.
    if (!oidNode || !oidNode->isOid()) {
        log.LogError("No PKCS8\tAlgorithmIdentifier");
        log.LogError(X);
        clearPublicKey();
        return false;
    }
    StringBuffer oid;
    if (!oidNode->GetOid(oid)) {
        log.LogError("Failed to get OID.");
        log.LogError(X);
        return false;
    }
    bool ok = false;
    _vnCurveKey::Kind curveKind;
    // curveKind has no value until kindFromOid returns true, so it may be read only inside this
    // branch. In each branch initNewKey stands left of the &&, which guarantees the pointer is set
    // before the loader is called on it.
    if (_vnCurveKey::kindFromOid(oid, curveKind)) {
        ok = initNewKey(curveKind == _vnCurveKey::kEd25519 ? kEd25519 : kX25519) &&
             m_curve->loadAnyAsn(root, curveKind, log);
    }
    else if (oid.equals(kRsaOid) || oid.equals(kRsaPssOid)) {
        ok = initNewKey(kRsa) && m_rsa->loadRsaPkcs8Asn(root, log);
    }
    else if (oid.equals(kEcOid)) {
        ok = initNewKey(kEcc) && m_ecc->loadAnyEccAsn(root, log);
    }
    else if (oid.equals(kDsaOid)) {
        ok = initNewKey(kDsa) && m_dsa->loadDsaPkcs8Asn(root, log);
    }
    else {
        log.LogError("Unrecognized PKCS8 OID.");
        log.LogDataSb("oid", oid);
    }
    // A loader may fail after the key object was created; clearing here keeps a half-read key from
    // being reported by getKeyType.
    if (!ok) {
        clearPublicKey();
        log.LogError(X);
    }
    return ok;
}

bool _vnPublicKey::loadAnyDer(const DataBuffer& der, LogBase& log)
{
    LogContextExitor ctx(log, "loadAnyDer");
    clearPublicKey();
    unsigned used = 0;
    // The owner keeps the decoded tree alive while loadAnyAsn reads it and covers both ways out.
    // The old key was cleared before decoding, so bytes that are no DER leave the holder empty.
    Asn1Owner root(KeyDer::decode(der.getData2(), der.getSize(), used, log));
    if (!root)
        return false;
    if (!loadAnyAsn(root.get(), log)) {
        Der::logDerAsXml(der, log);
        return false;
    }
    return true;
}

bool _vnPublicKey::loadAnyDerPw(const DataBuffer& der, XString& password, LogBase& log)
{
    LogContextExitor ctx(log, "loadAnyDerPw");
    clearPublicKey();
    unsigned used = 0;
    Asn1Owner root(KeyDer::decode(der.getData2(), der.getSize(), used, log));
    if (!root)
        return false;
    // Has to be asked before loadAnyAsn: an encrypted PKCS#8 key also begins with a sequence
    // holding an OID, but that OID names the encryption, so loadAnyAsn would turn it down as
    // unrecognized. For a key that is not encrypted the password goes unused.
    if (Pkcs8::isEncrypted(root.get()))
        return Pkcs8::asnToKey(root.get(), password, *this, log);
    if (!loadAnyAsn(root.get(), log)) {
        Der::logDerAsXml(der, log);
        return false;
    }
    return true;
}

// ---- XML ----

bool _vnPublicKey::loadAnyXml(const StringBuffer& xml, LogBase& log)
{
    LogContextExitor ctx(log, "loadAnyXml");
    clearPublicKey();
    ClsXml* x = ClsXml::createNewCls();
    if (!x)
        return false;
    // Calls deleteSelf on each return below. It does not test the pointer, so it may only be set
    // up after the null check above.
    struct Release {
        ClsXml* p;
        ~Release() { p->deleteSelf(); }
    } rel{ x };
    if (!x->loadXml(xml, true, log))
        return false;
    // The root tag alone picks the key type, with two accepted names for each of RSA, DSA and ECC.
    // The curve types have no XML form here.
    if (x->tagEquals("RSAKeyValue") || x->tagEquals("RSAPublicKey")) {
        initNewKey(kRsa);
        return m_rsa && m_rsa->loadAnyXml(*x, log);
    }
    if (x->tagEquals("DSAKeyValue") || x->tagEquals("DSAPublicKey")) {
        initNewKey(kDsa);
        return m_dsa && m_dsa->loadAnyXml(*x, log);
    }
    if (x->tagEquals("ECCKeyValue") || x->tagEquals("ECCPublicKey")) {
        initNewKey(kEcc);
        return m_ecc && m_ecc->loadAnyXml(*x, log);
    }
    log.LogError("Unrecognized key XML.");
    // The text may hold a private key under an unknown root: only its size.
    log.LogDataLong("xmlSize", (long)xml.getSize());
    return false;
}

// ---- PEM and SSH text ----

bool _vnPublicKey::loadPem(bool preferPrivate, XString& text, LogBase& log)
{
    // The RFC 4716 header reads "BEGIN SSH2 PUBLIC KEY" and must be caught before the general PEM
    // loader. "BEGIN OPENSSH PRIVATE KEY" does not contain "BEGIN SSH", so it passes this test and
    // goes on to loadPem2, unless a key type name appears in the text.
    if (text.containsSubstringUtf8("BEGIN SSH")) {
        XString comment;
        return loadRfc4716PublicKey(text, comment, log);
    }
    if (hasSshKeyType(text.getUtf8())) {
        XString comment;
        return loadOpenSshPublicKey(text, comment, log);
    }
    XString empty;
    return loadPem2(preferPrivate, empty, text, log);
}

bool _vnPublicKey::loadPem2(bool preferPrivate, XString& password, XString& text, LogBase& log)
{
    LogContextExitor ctx(log, "loadPem2");
    ClsPem* pem = ClsPem::createNewCls();
    if (!pem)
        return false;
    bool ok = pem->loadPem(text, password, nullptr, log);
    if (ok) {
        // The key is read into a temporary holder, so the present key is replaced only once a
        // valid one was found. preferPrivate chooses which kind is asked for; there is no second
        // attempt with the other kind.
        _vnPublicKey got;
        ok = preferPrivate ? pem->getFirstValidPrivateKey(got, log) : pem->getFirstValidPublicKey(got, log);
        if (ok)
            ok = copyFromPubKey(got, log);
    }
    // Reached on success and failure alike; a return placed between the creation of pem and this
    // line would leak it.
    pem->deleteSelf();
    return ok;
}

bool _vnPublicKey::loadOpenSshPublicKey(XString& text, XString& comment, LogBase& log)
{
    LogContextExitor ctx(log, "loadOpenSshPublicKey");
    comment.clear();
    if (text.containsSubstringUtf8("BEGIN SSH")) {
        log.LogInfo("This is really an Rfc4716 PEM public key.");
        return loadRfc4716PublicKey(text, comment, log);
    }
    // Short text without a key type name is taken for a path. The caller's text is then replaced
    // by the content of the file. When the file cannot be read, the key held so far is still
    // there, as clearing comes later.
    if (!text.containsSubstringUtf8("ssh-") && !text.containsSubstringUtf8("ecdsa-sha2-") &&
        text.getSizeUtf8() < 200) {
        log.LogInfo("This must be a filename and not the actual key content.");
        StringBuffer content;
        XString path;
        path.copyFromX(text);
        if (!content.loadFromFile(path, &log))
            return false;
        text.setFromAnsi(content.getString());
    }
    clearPublicKey();
    // The line has the form "ssh-rsa AAAA... comment", with the blob as the second word. Runs of
    // spaces are collapsed first so that the word positions hold. The first word is not compared
    // with anything: the blob carries its own type name.
    StringBuffer line(text.getUtf8());
    line.trimInsideSpaces();
    line.trim2();
    ExtPtrArraySb words;
    words.m_ownsObjects = true;
    line.split(words, ' ', false, false);
    if (words.getSize() < 2)
        return false;
    DataBuffer blob;
    StringBuffer* b64 = words.sbAt(1);
    blob.appendEncoded(b64->getString(), "base64");
    // Only the third word is taken, so for "ssh-rsa AAAA my laptop" the comment is "my".
    if (words.getSize() >= 3)
        comment.appendUtf8(words.strAt(2));
    DataBuffer none;
    return SshMessage::publicKeyBlobsToKey(blob, none, true, *this, log);
}

bool _vnPublicKey::loadRfc4716PublicKey(XString& text, XString& comment, LogBase& log)
{
    LogContextExitor ctx(log, "loadRfc4716PublicKey");
    comment.clear();
    // Text without a BEGIN line and of at most 99 bytes is tried as a path, with a silent log for
    // the file access. As in loadOpenSshPublicKey, the caller's text is replaced by the file's
    // content.
    if (!text.containsSubstringUtf8("BEGIN") && text.getSizeUtf8() <= 99) {
        StringBuffer content;
        XString path;
        path.copyFromX(text);
        LogNull quiet;
        if (!content.loadFromFile(path, &quiet))
            return false;
        text.setFromUtf8(content.getString());
    }
    clearPublicKey();
    StringBuffer all(text.getUtf8());
    all.replaceAllOccurances("\r\n", "\n");
    ExtPtrArraySb lines;
    lines.m_ownsObjects = true;
    all.split(lines, '\n', false, false);
    // The states are 0 before the BEGIN line, 1 among the headers, 2 in the base64 body and 3
    // inside a header continued by a backslash. Once a body line was seen, no later line is taken
    // for a header.
    int state = 0;
    StringBuffer header, body;
    auto processHeader = [&](StringBuffer& h) {
        StringBuffer upper(h.getString());
        upper.toUpperCase();
        if (!upper.beginsWith("COMMENT:"))
            return;
        // The colon is certain to be found, since the upper-case copy began with "COMMENT:". The
        // value is cut from h itself and so keeps its case.
        const char* v = std::strchr(h.getString(), ':') + 1;
        while (*v == ' ' || *v == '\t')
            ++v;
        StringBuffer value(v);
        bool quoted = false;
        if (value.charAt(0) == '"' || value.charAt(0) == '\'') {
            quoted = true;
            value.removeChunk(0, 1);
        }
        // Trimming comes before shortening, so that the character dropped at the end is the
        // closing quote and not a trailing space. The second trim removes spaces that stood inside
        // the quotes: "my key " gives my key.
        value.trim2();
        if (quoted && value.getSize())
            value.shorten(1);
        value.trim2();
        comment.appendUtf8(value.getString());
    };
    for (int i = 0; i < lines.getSize(); ++i) {
        StringBuffer* line = lines.sbAt(i);
        if (!line)
            continue;
        if (state == 0) {
            if (line->containsSubstringNoCase("---- BEGIN"))
                state = 1;
            continue;
        }
        // Joins the pieces of a continued header. Each trailing backslash is cut and the next line
        // appended, until a line without one completes the header; the state then returns to 1 for
        // further headers.
        if (state == 3) {
            header.append(*line);
            header.trim2();
            if (header.endsWith("\\")) {
                header.shorten(1);
                continue;
            }
            processHeader(header);
            header.clear();
            state = 1;
            continue;
        }
        if (line->containsSubstringNoCase("---- END"))
            break;
        if (state == 1 && line->containsChar(':')) {
            StringBuffer t(line->getString());
            t.trim2();
            if (t.endsWith("\\")) {
                t.shorten(1);
                header.setString(t);
                state = 3;
            }
            else {
                processHeader(t);
            }
            continue;
        }
        // Body lines are joined without separators into one base64 string.
        body.append(*line);
        state = 2;
    }
    body.trim2();
    // Also the way out for text with no BEGIN line, where the state stays 0 and each line is
    // skipped. A missing END line does no harm, as the loop then stops at the last line.
    if (body.getSize() == 0) {
        log.LogError("No Base64 key content found.");
        return false;
    }
    DataBuffer blob;
    blob.appendEncoded(body.getString(), "base64");
    DataBuffer none;
    return SshMessage::publicKeyBlobsToKey(blob, none, true, *this, log);
}

// ---- detecting ----

bool _vnPublicKey::loadXmlText(XString& text, LogBase& log)
{
    // The copy may hold a private key, so it is wiped whether or not the load succeeds.
    StringBuffer xml(text.getUtf8());
    bool ok = loadAnyXml(xml, log);
    xml.secureClear();
    return ok;
}

bool _vnPublicKey::loadBase64Der(XString& text, LogBase& log)
{
    DataBuffer der;
    // Set before decoding, so the buffer is already marked when the key bytes arrive. If the
    // decoding fails, the present key is kept, because clearing happens in loadAnyDer.
    der.setSecure();
    if (!der.appendEncoded(text.getUtf8(), "base64"))
        return false;
    return loadAnyDer(der, log);
}

bool _vnPublicKey::loadAnyString(bool preferPrivate, XString& text, LogBase& log)
{
    // The tests run from the most to the least marked format, and text that shows no mark is taken
    // for base64 DER.
    LogContextExitor ctx(log, "loadAnyString");
    if (text.containsSubstringNoCaseUtf8("BEGIN"))
        return loadPem(preferPrivate, text, log);
    if (text.containsSubstringNoCaseUtf8("KeyValue") || text.containsSubstringNoCaseUtf8("PublicKey"))
        return loadXmlText(text, log);
    if (hasSshKeyType(text.getUtf8())) {
        XString comment;
        return loadOpenSshPublicKey(text, comment, log);
    }
    return loadBase64Der(text, log);
}

bool _vnPublicKey::loadAnyStringPw(bool preferPrivate, XString& text, XString& password, LogBase& log)
{
    LogContextExitor ctx(log, "loadAnyStringPw");
    // Goes straight to loadPem2, without the SSH tests of loadPem, so that the password is passed
    // on. Of the formats below only the PuTTY one uses it too.
    if (text.containsSubstringNoCaseUtf8("BEGIN"))
        return loadPem2(preferPrivate, password, text, log);
    if (text.containsSubstringNoCaseUtf8("KeyValue") || text.containsSubstringNoCaseUtf8("PublicKey"))
        return loadXmlText(text, log);
    // Must stand before the SSH test: the first line of a PuTTY file also names the key type, as
    // in "PuTTY-User-Key-File-2: ssh-rsa", and would be taken for an OpenSSH public key.
    if (text.containsSubstringUtf8("PuTTY-User-Key-File")) {
        XString comment;
        return ClsSshKey::fromPuttyPrivateKey(text, password, *this, comment, log);
    }
    if (hasSshKeyType(text.getUtf8())) {
        XString comment;
        return loadOpenSshPublicKey(text, comment, log);
    }
    return loadBase64Der(text, log);
}

bool _vnPublicKey::loadAnyFormat(bool preferPrivate, DataBuffer& bytes, LogBase& log)
{
    LogContextExitor ctx(log, "loadAnyFormat");
    bytes.setSecure();
    XString text;
    text.secure = true;
    // Binary DER holds NUL bytes: the text the format tests look at has
    // them as spaces.
    StringBuffer sb;
    // Only this text copy is changed by the replacement; the original bytes stay as they are for
    // the DER attempt at the end.
    sb.appendN((const char*)bytes.getData2(), bytes.getSize());
    sb.replaceNullsWithSpaces();
    text.setFromUtf8(sb.getString());
    sb.secureClear();
    if (text.containsSubstringNoCaseUtf8("BEGIN"))
        return loadPem(preferPrivate, text, log);
    if (text.containsSubstringNoCaseUtf8("KeyValue") || text.containsSubstringNoCaseUtf8("PublicKey"))
        return loadXmlText(text, log);
    if (text.containsSubstringUtf8("PuTTY-User-Key-File")) {
        // There is no password parameter here, so an empty one is passed.
        XString password, comment;
        return ClsSshKey::fromPuttyPrivateKey(text, password, *this, comment, log);
    }
    if (hasSshKeyType(text.getUtf8())) {
        XString comment;
        return loadOpenSshPublicKey(text, comment, log);
    }
    // Base64 is plain ASCII, so bytes with the high bit set go straight to the DER attempt. Most
    // binary keys do: a DER sequence of 256 to 65535 bytes starts with 30 82, and 82 has that bit.
    if (bytes.is7bit(0)) {
        DataBuffer der;
        der.setSecure();
        if (!der.appendEncoded(text.getUtf8(), "base64"))
            return false;
        // A failure here is not final, as the raw bytes are still tried as DER below, so it is
        // kept out of the caller's log.
        LogNull quiet;
        if (der.getSize() && loadAnyDer(der, quiet))
            return true;
    }
    return loadAnyDer(bytes, log);
}
