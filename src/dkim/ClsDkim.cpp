/*
 * Signs mail messages with DKIM and DomainKeys header fields and checks such fields in messages it
 * is given. For signing, the settings and a private key loaded beforehand go with the message to
 * VornDkim, and the finished field is put in front of the message. For verifying, a field is
 * picked by index and VornDkim checks it, with the cached public keys at hand. The two kinds have
 * separate settings and private keys but share that cache. Hashing works on CR LF line ends, while
 * the output keeps the line ends the message came with.
 */
#include "dkim/ClsDkim.h"

#include <cstring>
#include <ctime>
#include <new>
#include <string>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "core/VornCritSec.h"
#include "dkim/DkimHeaderBlock.h"
#include "dkim/DkimKeyRecord.h"
#include "dkim/DkimTagList.h"
#include "dkim/VornDkim.h"
#include "frame/LogBase.h"
#include "frame/ProgressMonitorPtr.h"

namespace {

// The starting header list for both kinds of signature. It includes from, without which
// AddDkimSignature refuses to sign.
const char* const kDefaultHeaders = "mime-version:date:message-id:subject:from:to:content-type";

bool namesSha1(XString& alg)
{
    // Both spellings count and case does not matter, so "RSA-SHA-1" gives true. AddDkimSignature
    // takes every other text, even an empty one, as rsa-sha256.
    return alg.getUtf8Sb().containsSubstringNoCase("sha1") || alg.getUtf8Sb().containsSubstringNoCase("sha-1");
}

// A setting written into a tag value: it must not end the tag (';'), nor
// the field (CR, LF), nor hold other control bytes.
bool tagValueOk(XString& value)
{
    const StringBuffer& sb = value.getUtf8Sb();
    for (unsigned i = 0; i < sb.getSize(); ++i) {
        // The cast matters for UTF-8: bytes from 0x80 up would be negative as signed char and fail
        // the test against 0x20. An empty value passes.
        unsigned char c = (unsigned char)sb.charAt(i);
        if (c == ';' || c < 0x20 || c == 0x7F)
            return false;
    }
    return true;
}

bool settingsOk(XString& domain, XString& selector, XString& headers, LogBase& log)
{
    if (tagValueOk(domain) && tagValueOk(selector) && tagValueOk(headers))
        return true;
    log.LogError("The domain, selector and header list may not hold ';', line breaks or control characters.");
    return false;
}

// Text in the form of a DNS key record (a tag list with p=), not a key in
// one of the key formats.
bool isKeyRecord(const std::string& text)
{
    DkimTagList tags;
    // The BEGIN test comes first and keeps PEM text from being read as a tag list. Text such as
    // "k=rsa; p=..." gives true, and cachePublicKey then loads it as a record.
    return text.find("BEGIN") == std::string::npos && tags.parse(text.data(), text.size()) && tags.has("p");
}

// The CR LF a message carries for the length of a call, as it is sent
// (signed output is the message and one CR LF), so that a header without
// the empty line after it reads as a message with an empty body. Cut off
// again on every path.
class TrailingCrlf {
public:
    // The size is taken before the append, so the destructor can return to it. For a message that
    // already ends in CR LF the extra pair does not change the DKIM body hash, because empty lines
    // at the end of a body are ignored there.
    explicit TrailingCrlf(DataBuffer& db) : m_db(db), m_size(db.getSize()) { m_added = db.append("\r\n", 2); }
    ~TrailingCrlf()
    {
        if (m_added && m_db.getSize() > m_size)
            m_db.shorten(m_db.getSize() - m_size);
    }
    TrailingCrlf(const TrailingCrlf&) = delete;
    TrailingCrlf& operator=(const TrailingCrlf&) = delete;

private:
    DataBuffer& m_db;
    unsigned m_size;
    bool m_added;
};

// The message as signed and verified: a message saved with LF line ends (a
// Unix mailbox, a file) reads as if every line ended in CR LF, as other DKIM
// implementations read it. A copy is made only when some LF has no CR
// before it; the caller's buffer is never changed.
class CrlfMessage {
public:
    explicit CrlfMessage(DataBuffer& db) : m_db(db)
    {
        const unsigned char* p = db.getData2();
        unsigned n = db.getSize();
        // The first pass counts the bytes to be added, so the copy gets its full size at once. The
        // text a, LF, b, CR, LF has 5 bytes and one bare LF; its copy has 6.
        unsigned bare = 0;
        for (unsigned i = 0; i < n; ++i)
            bare += p[i] == '\n' && (i == 0 || p[i - 1] != '\r') ? 1 : 0;
        if (bare == 0 || !m_copy.ensureBuffer(n + bare))
            return;
        for (unsigned i = 0; i < n; ++i) {
            if (p[i] == '\n' && (i == 0 || p[i - 1] != '\r'))
                m_copy.appendChar('\r');
            m_copy.appendChar(p[i]);
        }
        // Set only after the loop has run, so data() gives the original buffer both when no LF
        // needed a CR and when the room for the copy could not be had.
        m_useCopy = true;
    }
    CrlfMessage(const CrlfMessage&) = delete;
    CrlfMessage& operator=(const CrlfMessage&) = delete;
    // Refers to the caller's buffer or to the copy inside this object, so both have to outlive the
    // use of the result.
    DataBuffer& data() { return m_useCopy ? m_copy : m_db; }

private:
    DataBuffer& m_db;
    DataBuffer m_copy;
    bool m_useCopy = false;
};

}  // namespace

ClsDkim::ClsDkim() : m_dkimBodyLengthCount(0)
{
    m_dkimCanon.setFromUtf8("relaxed");
    m_domainKeyCanon.setFromUtf8("nofws");
    m_dkimAlg.setFromUtf8("rsa-sha256");
    m_domainKeyAlg.setFromUtf8("rsa-sha1");
    m_dkimHeaders.setFromUtf8(kDefaultHeaders);
    m_domainKeyHeaders.setFromUtf8(kDefaultHeaders);
}

ClsDkim::~ClsDkim()
{
    CritSecExitor lock(this);
    m_publicKeys.hashClear();
}

ClsDkim* ClsDkim::createNewCls()
{
    return new (std::nothrow) ClsDkim();
}

void ClsDkim::dotNetDispose()
{
    CritSecExitor lock(this);
    m_publicKeys.hashClear();
}

// ---- settings ----

#define VORN_DKIM_STR_PROP(Name, field)                                                                              \
    void ClsDkim::get_##Name(XString& out)                                                                           \
    {                                                                                                                \
        CritSecExitor lock(this);                                                                                    \
        out.copyFromX(field);                                                                                        \
    }

// The DKIM and DomainKeys groups do not stand in for each other: AddDkimSignature reads only the
// first group and AddDomainKeySignature only the second, so a domain set for one is not used by
// the other.
VORN_DKIM_STR_PROP(DkimCanon, m_dkimCanon)
VORN_DKIM_STR_PROP(DkimAlg, m_dkimAlg)
VORN_DKIM_STR_PROP(DkimHeaders, m_dkimHeaders)
VORN_DKIM_STR_PROP(DkimDomain, m_dkimDomain)
VORN_DKIM_STR_PROP(DkimSelector, m_dkimSelector)
VORN_DKIM_STR_PROP(DomainKeyCanon, m_domainKeyCanon)
VORN_DKIM_STR_PROP(DomainKeyAlg, m_domainKeyAlg)
VORN_DKIM_STR_PROP(DomainKeyHeaders, m_domainKeyHeaders)
VORN_DKIM_STR_PROP(DomainKeyDomain, m_domainKeyDomain)
VORN_DKIM_STR_PROP(DomainKeySelector, m_domainKeySelector)
#undef VORN_DKIM_STR_PROP

void ClsDkim::put_DkimCanon(XString& value)
{
    CritSecExitor lock(this);
    XString v;
    v.copyFromX(value);
    v.trim2();
    v.toLowerCase();
    // Only two values are ever stored: " Simple " becomes "simple", and anything else, such as
    // "relaxed/simple", becomes "relaxed". The trimming is done on a copy, so the caller's string
    // stays as it was.
    m_dkimCanon.setFromUtf8(v.equalsUtf8("simple") ? "simple" : "relaxed");
}

void ClsDkim::put_DkimAlg(XString& value)
{
    CritSecExitor lock(this);
    m_dkimAlg.copyFromX(value);
}

void ClsDkim::put_DkimHeaders(XString& value)
{
    CritSecExitor lock(this);
    m_dkimHeaders.copyFromX(value);
}

void ClsDkim::put_DkimDomain(XString& value)
{
    CritSecExitor lock(this);
    m_dkimDomain.copyFromX(value);
}

void ClsDkim::put_DkimSelector(XString& value)
{
    CritSecExitor lock(this);
    m_dkimSelector.copyFromX(value);
}

unsigned long ClsDkim::get_DkimBodyLengthCount()
{
    CritSecExitor lock(this);
    return m_dkimBodyLengthCount;
}

void ClsDkim::put_DkimBodyLengthCount(unsigned long count)
{
    CritSecExitor lock(this);
    // The l= tag is an unsigned 32-bit count; larger values cover the whole body anyway.
    m_dkimBodyLengthCount = count > 0xFFFFFFFFul ? 0xFFFFFFFFu : static_cast<unsigned>(count);
}

void ClsDkim::put_DomainKeyCanon(XString& value)
{
    CritSecExitor lock(this);
    // Stored as given. AddDomainKeySignature takes the exact text "simple" as simple and every
    // other value as nofws.
    m_domainKeyCanon.copyFromX(value);
}

void ClsDkim::put_DomainKeyAlg(XString&)
{
    CritSecExitor lock(this);
    // The argument is ignored, since DomainKeys defines no signature algorithm but rsa-sha1.
    m_domainKeyAlg.setFromUtf8("rsa-sha1");
}

void ClsDkim::put_DomainKeyHeaders(XString& value)
{
    CritSecExitor lock(this);
    m_domainKeyHeaders.copyFromX(value);
}

void ClsDkim::put_DomainKeyDomain(XString& value)
{
    CritSecExitor lock(this);
    m_domainKeyDomain.copyFromX(value);
}

void ClsDkim::put_DomainKeySelector(XString& value)
{
    CritSecExitor lock(this);
    m_domainKeySelector.copyFromX(value);
}

// ---- signing ----

void ClsDkim::foldSignature(const StringBuffer& sig, StringBuffer& out)
{
    const char* s = sig.getString();
    unsigned n = sig.getSize();
    // The first piece is two characters shorter because it follows " b=" on its line, while later
    // pieces follow a single space; full lines thus all have 71 characters. A 344-character
    // signature, as a 2048-bit RSA key gives, is cut into 68, 70, 70, 70 and 66. The leading space
    // marks each new line as a continuation of the field.
    unsigned first = n < 68 ? n : 68;
    out.appendN(s, first);
    for (unsigned i = first; i < n; i += 70) {
        out.append("\r\n ");
        out.appendN(s + i, n - i < 70 ? n - i : 70);
    }
}

bool ClsDkim::AddDkimSignature(const DataBuffer& mimeIn, DataBuffer& mimeOut)
{
    return runMethod("AddDkimSignature", [&](LogBase& log) {
        // Cleared before the message is read, so mimeIn and mimeOut must be different buffers.
        // When one of the checks below refuses the settings, mimeOut stays empty.
        mimeOut.clear();
        log.LogDataX("hashAlgorithm", m_dkimAlg);
        log.LogDataX("canonicalization", m_dkimCanon);
        log.LogDataX("domain", m_dkimDomain);
        log.LogDataX("headers", m_dkimHeaders);
        log.LogDataX("selector", m_dkimSelector);
        log.LogDataUint32("maxBodyLen", m_dkimBodyLengthCount);
        if (m_dkimDomain.isEmpty())
            log.LogInfo("Warning: The DkimDomain is empty.  Make sure to set the DkimDomain property (not the "
                        "DomainKeyDomain property)");
        if (!settingsOk(m_dkimDomain, m_dkimSelector, m_dkimHeaders, log))
            return false;
        // RFC 6376 section 5.4: From is always signed; a signature without it
        // is ignored by every verifier.
        bool fromListed = false;
        for (const std::string& n : VornDkim::headerNames(m_dkimHeaders))
            fromListed = fromListed || DkimHeaderBlock::namesEqual(n, "from");
        if (!fromListed) {
            log.LogError("DkimHeaders must name the From header field.");
            return false;
        }
        // One choice serves both header and body, which is why c= names the same form twice, as in
        // relaxed/relaxed.
        bool relaxed = !m_dkimCanon.equalsUtf8("simple");
        const char* canon = relaxed ? "relaxed" : "simple";
        // One hash for a=, bh=, the header digest and the signature.
        const char* alg = namesSha1(m_dkimAlg) ? "rsa-sha1" : "rsa-sha256";
        XString algX;
        algX.setFromUtf8(alg);

        // The CR LF goes onto a view: the caller's message is not changed.
        DataBufferView viewOfIn(mimeIn);
        DataBuffer& message = viewOfIn;
        // The order of these two lines matters: the CR LF has to be in message before CrlfMessage
        // scans or copies it. Both objects live until mimeOut has been filled, so the output
        // carries the added CR LF as well.
        TrailingCrlf crlf(message);
        CrlfMessage msg(message);
        StringBuffer bodyHash;
        unsigned hashed = 0;
        bool ok = VornDkim::computeBodyHash(msg.data(), relaxed, StringBuffer(alg), m_dkimBodyLengthCount, bodyHash,
                                            hashed, log);
        if (!ok)
            log.LogError("Failed to compute body hash.");

        StringBuffer field;
        field.append3("DKIM-Signature: v=1; a=", alg, "; c=");
        field.append3(canon, "/", canon);
        field.append("; q=dns/txt;\r\n d=");
        field.append(m_dkimDomain.getUtf8());
        field.append("; s=");
        field.append(m_dkimSelector.getUtf8());
        field.append(";\r\n h=");
        field.append(m_dkimHeaders.getUtf8());
        field.append(";\r\n bh=");
        field.append(bodyHash);
        // A count of 0 writes no l= tag, which tells a verifier that the whole body is covered.
        // With a count of 1000 and a body of 300 bytes after canonicalization, hashed is 300 and
        // the tag reads l=300.
        if (m_dkimBodyLengthCount > 0) {
            // l= counts the bytes actually hashed: a larger count would let
            // anyone append text that still verifies.
            field.append("; l=");
            field.append(hashed);
        }
        // DKIM hashes the signature field itself with an empty b= value, so the field is complete
        // up to this point before the message hash is computed. Nothing written so far may change
        // afterwards, neither a tag nor a line break; only the signature and the closing CR LF are
        // still added.
        field.append(";\r\n b=");
        log.LogDataSb("dkimHeader", field);

        DataBuffer digest;
        if (ok)
            ok = VornDkim::computeDkimMessageHash(msg.data(), relaxed, algX, m_dkimHeaders, field, digest, log);
        StringBuffer sig;
        if (ok)
            ok = VornDkim::signCanonicalized(digest, m_dkimKey, alg, sig, log);
        // Folding can wait until after the hash because a verifier removes the b= value, line
        // breaks included, before it hashes the field.
        foldSignature(sig, field);
        field.append("\r\n");
        log.LogDataSb("signature", sig);
        mimeOut.append(field);
        // The output takes message and not msg.data(), so a message with LF line ends keeps them,
        // although the hash was computed as if they were CR LF.
        mimeOut.append(message);
        return ok;
    });
}

bool ClsDkim::AddDomainKeySignature(const DataBuffer& mimeIn, DataBuffer& mimeOut)
{
    return runMethod("AddDomainKeySignature", [&](LogBase& log) {
        mimeOut.clear();
        log.LogDataX("hashAlgorithm", m_domainKeyAlg);
        log.LogDataX("canonicalization", m_domainKeyCanon);
        log.LogDataX("domain", m_domainKeyDomain);
        log.LogDataX("headers", m_domainKeyHeaders);
        log.LogDataX("selector", m_domainKeySelector);
        if (m_domainKeyDomain.isEmpty())
            log.LogInfo("Warning: The DomainKeyDomain is empty.  Make sure to set the DomainKeyDomain property (not "
                        "the DkimDomain property)");
        if (!settingsOk(m_domainKeyDomain, m_domainKeySelector, m_domainKeyHeaders, log))
            return false;
        bool nofws = !m_domainKeyCanon.equalsUtf8("simple");
        // The CR LF goes onto a view: the caller's message is not changed.
        DataBufferView viewOfIn(mimeIn);
        DataBuffer& message = viewOfIn;
        TrailingCrlf crlf(message);
        CrlfMessage msg(message);
        StringBuffer ordered;
        // DomainKeys hashes the header fields in the order in which they stand in the message, so
        // the configured names are rearranged first. The same ordered list is written to h= and,
        // as orderedX, given to the hash; if the two differed, a verifier following h= would get
        // another digest.
        VornDkim::getDomainKeysHdrFieldOrder(msg.data(), m_domainKeyHeaders, ordered, log);
        log.LogDataX("UnorderedHeaders", m_domainKeyHeaders);
        log.LogDataSb("OrderedHeaders", ordered);

        StringBuffer field("DomainKey-Signature: q=dns; a=rsa-sha");
        field.append(m_domainKeyAlg.getUtf8Sb().containsSubstring("256") ? "256" : "1");
        // c= names the form actually hashed.
        field.append(nofws ? "; c=nofws" : "; c=simple");
        field.append(";\r\n d=");
        field.append(m_domainKeyDomain.getUtf8());
        field.append("; s=");
        field.append(m_domainKeySelector.getUtf8());
        field.append(";\r\n h=");
        field.append(ordered);
        field.append(";\r\n b=");
        log.LogDataSb("domainKeyHeader", field);

        XString orderedX;
        orderedX.setFromUtf8(ordered.getString());
        DataBuffer digest;
        // The signature field is not passed in, unlike in the DKIM case: a DomainKeys signature
        // covers the message below the field and not the field's own tags.
        bool ok = VornDkim::computeDomainKeyMessageHash(msg.data(), nofws, m_domainKeyAlg, orderedX, digest, log);
        if (ok)
            log.LogDataHex("messageHash", digest.getData2(), digest.getSize());
        StringBuffer sig;
        if (ok)
            ok = VornDkim::signCanonicalized(digest, m_domainKeyKey, m_domainKeyAlg.getUtf8(), sig, log);
        foldSignature(sig, field);
        field.append("\r\n");
        log.LogDataSb("signature", sig);
        mimeOut.append(field);
        mimeOut.append(message);
        return ok;
    });
}

// ---- keys ----

bool ClsDkim::loadPrivateText(_vnPublicKey& key, XString& text, XString& password, LogBase& log)
{
    password.secure = true;
    // The key is loaded into a local first, so a wrong password or unreadable text leaves the key
    // loaded earlier in place.
    _vnPublicKey loaded;
    if (!loaded.loadAnyStringPw(true, text, password, log))
        return false;
    return key.copyFromPubKey(loaded, log);
}

bool ClsDkim::loadPrivateBytes(_vnPublicKey& key, DataBuffer& der, XString& password, LogBase& log)
{
    password.secure = true;
    _vnPublicKey loaded;
    // DER is tried first. The second attempt is made for 7-bit data alone, so binary input holding
    // bytes of 0x80 or more fails here without being treated as text.
    if (!loaded.loadAnyDerPw(der, password, log)) {
        // A PEM key given as bytes (or read from a PEM file) loads as text.
        if (!der.is7bit(0))
            return false;
        XString text;
        text.secure = true;
        text.appendUtf8N(reinterpret_cast<const char*>(der.getData2()), der.getSize());
        if (!loaded.loadAnyStringPw(true, text, password, log))
            return false;
    }
    return key.copyFromPubKey(loaded, log);
}

bool ClsDkim::loadPrivateFile(_vnPublicKey& key, const char* pathName, XString& path, XString& password,
                              LogBase& log)
{
    log.LogDataX(pathName, path);
    DataBuffer bytes;
    // Marked before the file is read, so the setting is in force when the private key bytes
    // arrive.
    bytes.setSecure();
    if (!bytes.loadFileX(path, &log))
        return false;
    return loadPrivateBytes(key, bytes, password, log);
}

bool ClsDkim::LoadDkimPk(XString& privateKey, XString& optionalPassword)
{
    return runMethod("LoadDkimPk",
                     [&](LogBase& log) { return loadPrivateText(m_dkimKey, privateKey, optionalPassword, log); });
}

bool ClsDkim::LoadDkimPkBytes(const DataBuffer& privateKeyDer, XString& optionalPassword)
{
    return runMethod("LoadDkimPkBytes",
                     [&](LogBase& log) { return loadPrivateBytes(m_dkimKey, DataBufferView(privateKeyDer), optionalPassword, log); });
}

bool ClsDkim::LoadDkimPkFile(XString& path, XString& optionalPassword)
{
    return runMethod("LoadDkimPkFile", [&](LogBase& log) {
        return loadPrivateFile(m_dkimKey, "filePath", path, optionalPassword, log);
    });
}

bool ClsDkim::LoadDomainKeyPk(XString& privateKey, XString& optionalPassword)
{
    return runMethod("LoadDomainKeyPk", [&](LogBase& log) {
        return loadPrivateText(m_domainKeyKey, privateKey, optionalPassword, log);
    });
}

bool ClsDkim::LoadDomainKeyPkBytes(const DataBuffer& privateKeyDer, XString& optionalPassword)
{
    return runMethod("LoadDomainKeyPkBytes", [&](LogBase& log) {
        return loadPrivateBytes(m_domainKeyKey, DataBufferView(privateKeyDer), optionalPassword, log);
    });
}

bool ClsDkim::LoadDomainKeyPkFile(XString& path, XString& optionalPassword)
{
    return runMethod("LoadDomainKeyPkFile", [&](LogBase& log) {
        return loadPrivateFile(m_domainKeyKey, "path", path, optionalPassword, log);
    });
}

// Takes over key whatever happens: the map keeps it or it is deleted here, so the caller must not
// touch it afterwards. Selector and domain are trimmed in copies, so " sel " and "sel" lead to the
// same entry while the caller's strings stay as they were.
bool ClsDkim::cache(XString& selector, XString& domain, DkimKeyRecord* key)
{
    XString s, d;
    s.copyFromX(selector);
    d.copyFromX(domain);
    s.trim2();
    d.trim2();
    StringBuffer name(VornDkim::keyCacheName(s.getUtf8(), d.getUtf8()).c_str());
    // The map takes the record only when the insert succeeds.
    if (!m_publicKeys.hashInsertSb(name, key)) {
        delete key;
        return false;
    }
    return true;
}

bool ClsDkim::cachePublicKey(XString& selector, XString& domain, DataBuffer& keyBytes, bool recordOnly,
                             LogBase& log)
{
    DkimKeyRecord* key = DkimKeyRecord::createNewObject();
    if (!key)
        return false;
    // A key record (a tag list with p=) keeps the record's rules, given in
    // advance as from DNS; a key in a key format has none.
    std::string text(reinterpret_cast<const char*>(keyBytes.getData2()), keyBytes.getSize());
    // recordOnly leaves no choice: text fetched from DNS has to load as a key record and is not
    // tried as a plain key. LoadPublicKey and LoadPublicKeyFile pass false and let isKeyRecord
    // decide by the content.
    bool record = recordOnly || isKeyRecord(text);
    bool loaded = record ? key->loadRecord(text, log) : key->loadKey(keyBytes, log);
    if (!loaded) {
        if (record)
            log.LogError("Invalid public key");
        // cache has not been given the record yet, so it still belongs to this method. After the
        // call to cache below, it no longer does.
        delete key;
        return false;
    }
    return cache(selector, domain, key);
}

bool ClsDkim::LoadPublicKey(XString& selector, XString& domain, XString& publicKey)
{
    return runMethod("LoadPublicKey", [&](LogBase& log) {
        DataBuffer bytes;
        const StringBuffer& text = publicKey.getUtf8Sb();
        // The text is passed on as bytes, so a key given as a string and one read from a file go
        // through the same detection.
        bytes.append(text.getString(), text.getSize());
        return cachePublicKey(selector, domain, bytes, false, log);
    });
}

bool ClsDkim::LoadPublicKeyFile(XString& selector, XString& domain, XString& publicKeyFilepath)
{
    return runMethod("LoadPublicKeyFile", [&](LogBase& log) {
        DataBuffer bytes;
        if (!bytes.loadFileX(publicKeyFilepath, &log))
            return false;
        return cachePublicKey(selector, domain, bytes, false, log);
    });
}

bool ClsDkim::PrefetchPublicKey(XString& selector, XString& domain, ProgressEvent* progress)
{
    return runMethod("PrefetchPublicKey", [&](LogBase& log) {
        ProgressMonitorPtr pmp(progress, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, 0);
        XString s, d;
        s.copyFromX(selector);
        d.copyFromX(domain);
        s.trim2();
        d.trim2();
        log.LogDataX("selector", s);
        log.LogDataX("domain", d);
        std::string record;
        // The lookup uses the trimmed names, which are also the names the record is cached under.
        // When it fails, the cache stays as it was.
        if (!VornDkim::lookupKeyRecord(s.getUtf8(), d.getUtf8(), record, log))
            return false;
        log.LogData("dnsText", record.c_str());
        DataBuffer bytes;
        bytes.append(record.data(), (unsigned)record.size());
        return cachePublicKey(s, d, bytes, true, log);
    });
}

namespace {
// The traversal calls a plain function that gets no place to keep a count, so the count goes
// through this variable. It exists once per thread because each object has its own lock, and two
// objects may be counted at the same time on different threads.
thread_local int t_keysCounted = 0;
void countKey(const char*, NonRefCountedObj*)
{
    ++t_keysCounted;
}
}  // namespace

int ClsDkim::numCachedKeys()
{
    CritSecExitor lock(this);
    // An earlier count on this thread, perhaps for another object, has left its result here.
    t_keysCounted = 0;
    m_publicKeys.hashTraverse(countKey);
    return t_keysCounted;
}

// ---- counting and verifying ----

int ClsDkim::countSignatureFields(const DataBuffer& mime, const char* name)
{
    DkimHeaderBlock hb;
    // When the header block loads, its count is final. The line scan below serves only headers
    // that load refuses.
    if (hb.load(mime.getData2(), mime.getSize()))
        return hb.count(name);
    // A header that ends with LF LF: fields begin where a line begins with
    // the name and a colon.
    const char* s = reinterpret_cast<const char*>(mime.getData2());
    size_t n = mime.getSize();
    size_t nameLen = std::strlen(name);
    int count = 0;
    for (size_t i = 0; i < n;) {
        // An empty line, ended by LF or CR LF, closes the header, so a matching line in the body
        // is not counted.
        if (s[i] == '\n' || (s[i] == '\r' && i + 1 < n && s[i + 1] == '\n'))
            break;
        size_t e = i;
        while (e < n && s[e] != '\n')
            ++e;
        // The length test comes first and keeps the colon test inside the line. For
        // DKIM-Signature, 14 characters long, the colon has to stand at offset 14 of the line.
        // Continuation lines begin with a blank and so do not match.
        if (e - i > nameLen && s[i + nameLen] == ':' &&
            DkimHeaderBlock::namesEqual(std::string(s + i, nameLen), name))
            ++count;
        i = e + 1;
    }
    return count;
}

int ClsDkim::NumDkimSignatures(const DataBuffer& mime)
{
    CritSecExitor lock(this);
    return countSignatureFields(mime, "DKIM-Signature");
}

int ClsDkim::NumDomainKeySignatures(const DataBuffer& mime)
{
    CritSecExitor lock(this);
    return countSignatureFields(mime, "DomainKey-Signature");
}

bool ClsDkim::verify(bool dkim, int index, DataBuffer& mime, ProgressEvent* progress, LogBase& log)
{
    ProgressMonitorPtr pmp(progress, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, 0);
    TrailingCrlf crlf(mime);
    CrlfMessage msg(mime);
    const char* name = dkim ? "DKIM-Signature" : "DomainKey-Signature";
    // The fields are counted in the same converted bytes that the check reads below, so index
    // means the same field in both.
    int count = countSignatureFields(msg.data(), name);
    if (count == 0) {
        log.LogError(dkim ? "No DKIM-Signature header fields are present."
                          : "No DomainKey-Signature header fields are present.");
        return false;
    }
    // Indexes start at 0: with two fields, 0 and 1 pass and 2 is refused. A message without any
    // such field has been answered above with its own error.
    if (index < 0 || index >= count) {
        log.LogDataLong(dkim ? "NumDkimSignatures" : "NumDomainKeySignatures", count);
        log.LogDataLong("index", index);
        log.LogError("Index out of range.");
        return false;
    }
    if (!dkim)
        return VornDkim::verifyDomainKeySignedMime(index, msg.data(), m_publicKeys, log);
    // Only this check is given the current time, since a DKIM signature can carry an expiry time
    // and a DomainKeys one has no tag for it.
    return VornDkim::verifyDkimSignedMime(index, msg.data(), m_publicKeys, (long long)std::time(nullptr), log);
}

bool ClsDkim::VerifyDkimSignature(int index, const DataBuffer& mime, ProgressEvent* progress)
{
    // The check runs on a view, so the CR LF that verify appends for its duration does not reach
    // the caller's constant buffer.
    return runMethod("VerifyDkimSignature", [&](LogBase& log) { return verify(true, index, DataBufferView(mime), progress, log); });
}

bool ClsDkim::VerifyDomainKeySignature(int index, const DataBuffer& mime, ProgressEvent* progress)
{
    return runMethod("VerifyDomainKeySignature",
                     [&](LogBase& log) { return verify(false, index, DataBufferView(mime), progress, log); });
}
