// SshTransport: key exchange (RFC 4253 sections 7 and 8, RFC 4419 group
// exchange, RFC 8268 groups; the ECDH-style methods of the key-exchange
// table run through their SshKexEphemeral, one file each), strict key
// exchange, host-key verification (Ed25519, ECDSA, RSA with RFC 8332's
// SHA-2 signatures, DSA) and the known host key, key derivation and
// installation, the connect driver, the service request and re-keying
// during a session.
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <strings.h>

#include "core/ExtPtrArraySb.h"
#include "core/Psdk.h"
#include "crypto/Md5.h"
#include "crypto/Sha1.h"
#include "crypto/Sha2.h"
#include "crypto/VornRand.h"
#include "frame/LogBase.h"
#include "net/SocketParams.h"
#include "net/clsTcp.h"
#include "pubkey/Dsa.h"
#include "pubkey/Rsa2.h"
#include "pubkey/VornBignum.h"
#include "pubkey/VornMp.h"
#include "pubkey/dsa_key.h"
#include "pubkey/rsa_key.h"
#include "cert/AsnItem.h"
#include "cert/Der.h"
#include "pubkey/Ed25519.h"
#include "pubkey/vnEccKey.h"
#include "pubkey/vnPublicKey.h"
#include "ssh/SshAlgorithms.h"
#include "ssh/SshMessage.h"
#include "ssh/SshTransport.h"

namespace {

using namespace SshAlgorithms;

// The compression method that waits for user authentication. chooseCompression gives it id 2 and
// sets m_delayedCompression, and installNewKeys then keeps both directions uncompressed until
// m_authenticated is set.
const char* kDelayedZlib = "zlib@openssh.com";

// For log lines only: an id that kexById does not find gives a fixed word, so the result is never
// null.
const char* kexName(uint32_t id)
{
    const SshKexAlg* k = kexById(id);
    return k ? k->name : "unknown";
}

// Compares the key type and not the algorithm name, because several signature algorithms share the
// one "ssh-rsa" key blob and differ only in the hash they sign with.
bool isRsaHostKeyAlg(uint32_t alg)
{
    const SshHostKeyAlg* h = hostKeyById(alg);
    return h && !std::strcmp(h->keyType, "ssh-rsa");
}

// The SHA-2 branch appends to out and does not clear it. calculateKey relies on that to grow a
// key, so a caller that wants the bare digest passes a new or cleared buffer. When no hash object
// exists for the size, out stays as it was, and computeExchangeHash notices this by checking the
// digest's length.
void hashBytes(int bits, const unsigned char* data, unsigned n, DataBuffer& out)
{
    if (bits == 160) {
        Sha1::sha1_bytes(data, n, out);
        return;
    }
    std::unique_ptr<Sha2> h(Sha2::createNewObject(bits));
    if (!h)
        return;
    h->AddData((const char*)data, n);
    unsigned char d[64];
    h->FinalDigest((char*)d);
    // The length follows from the bits asked for: 256 gives 32 bytes and 512 gives 64, which is
    // exactly the size of d. A larger digest would need a larger d.
    out.append(d, (unsigned)h->digestLen() ? (unsigned)(bits / 8) : 0);
}

// Standard base64 with or without its padding; false for any other byte.
bool decodeBase64Strict(const char* text, DataBuffer& out)
{
    out.clear();
    StringBuffer b(text);
    // Padding is removed first, so that padded and unpadded text take the same path. The right
    // amount is put back just before decoding.
    while (b.lastChar() == '=')
        b.shorten(1);
    // Four base64 characters carry three bytes, so a remainder of two or three characters still
    // holds one or two bytes. A remainder of one holds only 6 bits, less than a byte, and cannot
    // be the end of valid text.
    if (b.getSize() == 0 || b.getSize() % 4 == 1)
        return false;
    for (unsigned i = 0; i < b.getSize(); ++i) {
        char c = b.charAt(i);
        if (!std::isalnum((unsigned char)c) && c != '+' && c != '/')
            return false;
    }
    // Example: a SHA-256 digest of 32 bytes is 43 characters without padding. 43 % 4 is 3, so one
    // '=' is added and the decoder sees 44.
    while (b.getSize() % 4)
        b.appendChar('=');
    return out.appendEncoded(b.getString(), "base64") && out.getSize() > 0;
}

// Exactly 16 hex pairs joined by ':' (an MD5 fingerprint), any case.
bool decodeHexPairs(const char* text, DataBuffer& out)
{
    out.clear();
    size_t n = std::strlen(text);
    // 16 pairs of two digits and 15 colons make 47 characters. Fixing the length first means the
    // loop's reads at i and i + 1 stay inside the text.
    if (n != 16 * 3 - 1)
        return false;
    // i visits 0, 3, 6 and so on up to 45. For the last pair i + 2 is 47, the end of the text, so
    // no colon is looked for there.
    for (size_t i = 0; i < n; i += 3) {
        if (!std::isxdigit((unsigned char)text[i]) || !std::isxdigit((unsigned char)text[i + 1]) ||
            (i + 2 < n && text[i + 2] != ':'))
            return false;
        char pair[3] = { text[i], text[i + 1], 0 };
        out.appendChar((unsigned char)std::strtoul(pair, nullptr, 16));
    }
    return true;
}

// One SSH string of the blob at the offset; null when it runs past the end.
const unsigned char* blobString(const DataBuffer& blob, unsigned& off, unsigned& len)
{
    // On success off stands just after the string, so repeated calls walk the blob field by field.
    // The returned pointer points into the blob and is valid only while the blob is neither
    // changed nor freed. An empty string is a success with len 0, so callers that need content
    // test len as well.
    len = 0;
    unsigned v = 0;
    if (!SshMessage::parseUint32(blob, off, v))
        return nullptr;
    // The length is compared with what is left and not added to off first: a length near 2^32
    // would wrap the sum and seem to fit.
    if (v > blob.getSize() - off)
        return nullptr;
    const unsigned char* p = blob.getData2() + off;
    off += v;
    len = v;
    return p;
}

}  // namespace

// ---------------------------------------------------------------- KEXINIT

// Whether the cipher is a candidate at all for this server (the forced
// cipher aside).
static bool cipherOffered(const SshCipherAlg& c, bool offerCtr, bool wod)
{
    // cipherList and chooseCipher both ask this function, so the list sent to the server and the
    // choice made from the server's list follow the same rules. A forcedOnly cipher is reached
    // only when the application names it in m_forceCipher.
    if (c.forcedOnly)
        return false;
    if (!offerCtr && (c.id == SshCipher::kAes256Ctr || c.id == SshCipher::kAes128Ctr))
        return false;
    // An old server that breaks on the 256-bit CBC ciphers.
    if (wod && (c.id == SshCipher::kAes256Cbc || c.id == SshCipher::kTwofish256Cbc || c.aead ||
                c.id == SshCipher::kAes256Ctr || c.id == SshCipher::kAes128Ctr))
        return false;
    return true;
}

// Builds the comma-separated cipher list for the KEXINIT in the order of kCipher, which is the
// client's order of preference. chooseCipher walks the same table, so a reordering of the table
// changes the offer and the choice together.
void SshTransport::cipherList(StringBuffer& out)
{
    out.clear();
    if (!m_forceCipher.isEmpty()) {
        // The forced cipher alone, under its own name; a name this client
        // does not speak ("none" among them) is never offered, and the
        // choice then fails.
        StringBuffer forced(m_forceCipher.getUtf8());
        for (unsigned i = 0; i < kCipherCount; ++i)
            if (forced.equalsIgnoreCase(kCipher[i].name))
                out.append(kCipher[i].name);
        // A forced name that matches no table entry leaves out empty. The ordinary list is then
        // sent so that the KEXINIT still has one, but chooseCipher finds no entry for the forced
        // name and the exchange ends there.
        if (out.getSize())
            return;
    }
    bool wod = m_serverVersion.containsSubstring("wodFTPD 2.1.4");
    for (unsigned i = 0; i < kCipherCount; ++i) {
        if (!cipherOffered(kCipher[i], m_offerCtrCiphers, wod))
            continue;
        if (out.getSize())
            out.appendChar(',');
        out.append(kCipher[i].name);
    }
}

// Finds which key type a known host key belongs to, or leaves type empty when the text does not
// say, as with a bare SHA256 digest. hostKeyOrder uses the answer to ask for that type first, and
// checkKnownHostKey uses an empty answer to allow a try with another type.
void SshTransport::knownHostKeyType(const StringBuffer& text, StringBuffer& type)
{
    type.clear();
    KnownHostKey k;
    if (readKnownHostKey(text, k) && k.form == KnownHostKey::kBlob) {
        // A public key blob begins with its own type name as an SSH string, so the type is read
        // from the key itself and not from the words around it.
        unsigned off = 0;
        SshMessage::parseString(k.value, off, type);
        return;
    }
    // "ssh-ed25519 256 aa:bb:..." or a line whose first word is the type.
    StringBuffer t(text);
    t.trim2();
    SshStrings words;
    t.split(words, ' ', false, false);
    const char* w = words.getSize() ? words.strAt(0) : nullptr;
    // The first word may be any algorithm name that hostKeyByName knows. The table's keyType is
    // stored and not the word, because the result is compared with keyType values elsewhere.
    if (w && hostKeyByName(w))
        type.setString(hostKeyByName(w)->keyType);
}

// Gives the one order of host key algorithms that build_kexInit sends, chooseHostKey chooses by
// and parseKexInit judges the server's guess by. These must agree, or client and server would
// settle on different algorithms. The order is: the pinned type's algorithms, the other types
// without the SHA-1 forms, then the SHA-1 forms.
void SshTransport::hostKeyOrder(std::vector<const SshHostKeyAlg*>& out)
{
    out.clear();
    StringBuffer pinned;
    if (m_knownHostKey.getSize())
        knownHostKeyType(m_knownHostKey, pinned);
    // OpenSSH asks first for the types its known_hosts holds for the host.
    if (pinned.getSize())
        for (unsigned i = 0; i < kHostKeyCount; ++i)
            if (pinned.equals(kHostKey[i].keyType))
                out.push_back(&kHostKey[i]);
    for (unsigned i = 0; i < kHostKeyCount; ++i) {
        const SshHostKeyAlg* h = &kHostKey[i];
        // The pinned type's algorithms were already added by the loop above; adding them again
        // would put the same names in the list twice.
        if (pinned.getSize() && pinned.equals(h->keyType))
            continue;
        // Types refused earlier in the same sshConnect call are left out, so a new connection
        // makes the server show a different key.
        if (m_refusedHostKeyTypes.containsString(h->keyType))
            continue;
        // The SHA-1 forms come last, in the order the RSA preference sets.
        if (h->id == kHostKeySshRsa || h->id == kHostKeySshDss)
            continue;
        out.push_back(h);
    }
    // Both ids must stay in kHostKey, because the loop below uses the two entries directly.
    const SshHostKeyAlg* rsa = hostKeyById(kHostKeySshRsa);
    const SshHostKeyAlg* dss = hostKeyById(kHostKeySshDss);
    for (const SshHostKeyAlg* h : m_preferRsaHostKey ? std::vector<const SshHostKeyAlg*>{ rsa, dss }
                                                     : std::vector<const SshHostKeyAlg*>{ dss, rsa }) {
        // have starts as true for a refused type and becomes true for an entry already listed, as
        // "ssh-rsa" is when an RSA key is pinned. Either way the entry is not added here.
        bool have = m_refusedHostKeyTypes.containsString(h->keyType);
        for (const SshHostKeyAlg* o : out)
            have = have || o == h;
        if (!have)
            out.push_back(h);
    }
}

// Writes the KEXINIT in the order the protocol fixes: type, cookie, ten name lists, the flag for a
// guessed packet and a reserved number. Lists that exist per direction are written twice, client
// to server first. parseKexInit reads the server's message by the same positions.
void SshTransport::build_kexInit(DataBuffer& out)
{
    out.clear();
    out.appendChar(MSG_KEXINIT);
    // The random cookie makes each KEXINIT different and, through the exchange hash, each exchange
    // too. With the type byte it fills the first 17 bytes, which is the offset where parseKexInit
    // starts on the name lists.
    VornRand::randomBytes(16, out);
    StringBuffer kex;
    for (unsigned i = 0; i < kKexCount; ++i) {
        if (kex.getSize())
            kex.appendChar(',');
        kex.append(kKex[i].name);
    }
    // RFC 8308: the client asks for SSH_MSG_EXT_INFO in its first KEXINIT;
    // strict key exchange is offered in it too (and only there). ext-info-c
    // goes last: some servers look for it only there.
    if (m_sessionId.getSize() == 0) {
        // m_sessionId is empty only until the first exchange hash is made, so a re-key leaves
        // these markers out. They are signals and not methods: they are added beside the kKex
        // names and chooseKex never looks for them.
        kex.appendChar(',');
        kex.append(kStrictKexClient);
        kex.appendChar(',');
        kex.append(kExtInfoClient);
        m_sentExtInfoC = true;
    }
    SshMessage::pack_sb(kex, out);
    std::vector<const SshHostKeyAlg*> hostKeys;
    hostKeyOrder(hostKeys);
    StringBuffer hk;
    for (const SshHostKeyAlg* h : hostKeys) {
        if (hk.getSize())
            hk.appendChar(',');
        hk.append(h->name);
    }
    SshMessage::pack_sb(hk, out);
    StringBuffer ciphers;
    cipherList(ciphers);
    SshMessage::pack_sb(ciphers, out);
    SshMessage::pack_sb(ciphers, out);
    StringBuffer macs;
    for (unsigned i = 0; i < kMacCount; ++i) {
        if (macs.getSize())
            macs.appendChar(',');
        macs.append(kMac[i].name);
    }
    SshMessage::pack_sb(macs, out);
    SshMessage::pack_sb(macs, out);
    // The order must stay the one chooseCompression tests in, since the first name of the client's
    // list that the server also has is the one both sides use.
    const char* comp = m_offerCompression ? "zlib,zlib@openssh.com,none" : "none";
    SshMessage::pack_string(comp, out);
    SshMessage::pack_string(comp, out);
    // The two language lists are empty. They must still be written, as the fields after them are
    // found only by reading past them.
    SshMessage::pack_string("", out);
    SshMessage::pack_string("", out);
    // The client never sends a guessed key exchange packet after its KEXINIT, so this flag is
    // always false.
    SshMessage::pack_bool(false, out);
    SshMessage::pack_uint32(0, out);
}

// Starts an exchange from the client's side, both for a new connection and for a re-key.
// m_clientKexInit keeps the exact bytes, because computeExchangeHash needs them later, and only a
// copy is handed to sendMessage, which takes a buffer it may change.
bool SshTransport::sendKexInit(SocketParams& sp, LogBase& log)
{
    build_kexInit(m_clientKexInit);
    DataBuffer copy;
    copy.append(m_clientKexInit);
    // Set before the message goes out, so the exchange counts as running from its first packet.
    // installNewKeys clears it, and reKey waits for that.
    m_inKex = true;
    if (!sendMessage("KEXINIT", copy, sp, log)) {
        log.LogError("Error sending KEXINIT message to server");
        return false;
    }
    return true;
}

// Compares whole names without regard to case. An entry that is null is skipped.
bool SshTransport::isSupportedByServer(const char* name, ExtPtrArraySb& serverList)
{
    int n = serverList.getSize();
    for (int i = 0; i < n; ++i) {
        StringBuffer* s = serverList.sbAt(i);
        if (s && s->equalsIgnoreCase(name))
            return true;
    }
    return false;
}

// Takes the first cipher of the client's table that the server lists too, as the protocol's rule
// asks. With a forced cipher only that entry can be taken, and there is no fallback to another. On
// failure id is not written and keeps the 0 that parseKexInit put there.
bool SshTransport::chooseCipher(uint32_t& id, ExtPtrArraySb& serverList, StringBuffer& name, LogBase& log)
{
    name.clear();
    bool wod = m_serverVersion.containsSubstring("wodFTPD 2.1.4");
    StringBuffer forced;
    if (!m_forceCipher.isEmpty()) {
        // Lower-cases the stored setting itself, so the exact comparison below works against the
        // table's names. The change stays in m_forceCipher for later exchanges.
        m_forceCipher.toLowerCase();
        forced.append(m_forceCipher.getUtf8());
        log.LogDataSb("ForceCipher", forced);
    }
    for (unsigned i = 0; i < kCipherCount; ++i) {
        const SshCipherAlg& c = kCipher[i];
        if (forced.getSize()) {
            if (!forced.equals(c.name))
                continue;
            // Turning the CTR ciphers off holds against a forced CTR cipher as well. Leaving the
            // loop leads to the error message below it.
            if (!m_offerCtrCiphers && (c.id == SshCipher::kAes256Ctr || c.id == SshCipher::kAes128Ctr))
                break;
            if (!isSupportedByServer(c.name, serverList)) {
                log.LogData("ServerDoesNotSupport", c.name);
                return false;
            }
        }
        else if (!cipherOffered(c, m_offerCtrCiphers, wod) || !isSupportedByServer(c.name, serverList)) {
            continue;
        }
        id = c.id;
        name.setString(c.name);
        return true;
    }
    if (forced.getSize())
        log.LogError("The forced cipher is not one this client can use with this server.");
    return false;
}

bool SshTransport::chooseMac(uint32_t cipher, uint32_t& id, ExtPtrArraySb& serverList, StringBuffer& name)
{
    name.clear();
    // An AEAD cipher's tag stands in for the MAC, and the MAC lists then
    // need no name in common (OpenSSH's PROTOCOL file on AES-GCM; the same
    // for chacha20-poly1305).
    const SshCipherAlg* c = cipherById(cipher);
    // The MAC depends on the cipher already chosen for the same direction, so chooseCipher has to
    // run first. Id 0 is SshMac::kNone, and installNewKeys accepts a missing MAC without complaint
    // only for such a cipher.
    if (c && c->aead) {
        id = 0;
        name.setString("<implicit>");
        return true;
    }
    for (unsigned i = 0; i < kMacCount; ++i) {
        if (isSupportedByServer(kMac[i].name, serverList)) {
            id = kMac[i].id;
            name.setString(kMac[i].name);
            return true;
        }
    }
    return false;
}

// Ids are 0 for none, 1 for zlib and 2 for the delayed form. Without m_offerCompression only
// "none" was offered, so only "none" can be chosen, and a server that does not list it makes the
// choice fail.
bool SshTransport::chooseCompression(uint32_t& id, ExtPtrArraySb& serverList, StringBuffer& name)
{
    name.clear();
    if (m_offerCompression) {
        if (isSupportedByServer("zlib", serverList)) {
            id = 1;
            m_delayedCompression = false;
            name.setString("zlib");
            return true;
        }
        if (isSupportedByServer(kDelayedZlib, serverList)) {
            id = 2;
            m_delayedCompression = true;
            name.setString(kDelayedZlib);
            return true;
        }
    }
    if (isSupportedByServer("none", serverList)) {
        id = 0;
        name.setString("none");
        return true;
    }
    return false;
}

// The order of kKex decides, not the server's. m_kexAlgorithm set here selects the method, the
// group and the hash for everything up to the derived keys.
bool SshTransport::chooseKex(ExtPtrArraySb& serverList, StringBuffer& name)
{
    name.clear();
    for (unsigned i = 0; i < kKexCount; ++i) {
        if (isSupportedByServer(kKex[i].name, serverList)) {
            m_kexAlgorithm = kKex[i].id;
            name.setString(kKex[i].name);
            return true;
        }
    }
    return false;
}

// Walks the same order that was sent, including the pinned type in front and without the refused
// types. m_hostKeyAlgorithm later decides which signature check verifyHostKey runs.
bool SshTransport::chooseHostKey(ExtPtrArraySb& serverList, StringBuffer& name)
{
    name.clear();
    std::vector<const SshHostKeyAlg*> order;
    hostKeyOrder(order);
    for (const SshHostKeyAlg* h : order) {
        if (isSupportedByServer(h->name, serverList)) {
            m_hostKeyAlgorithm = h->id;
            name.setString(h->name);
            return true;
        }
    }
    return false;
}

// Reads the server's KEXINIT, settles all the algorithms and stores them in the m_chosen members.
// The active m_cipher, m_mac and m_compression members stay untouched, because the old protection
// remains in use until installNewKeys.
bool SshTransport::parseKexInit(DataBuffer& payload, LogBase& log)
{
    m_peerKexInitSeen = true;
    // The payload is kept byte for byte, type byte included. Both sides hash the two KEXINIT
    // messages, so a rebuilt or trimmed copy would give another exchange hash and the host key's
    // signature would fail.
    m_serverKexInit.clear();
    m_serverKexInit.append(payload);
    if (msgType(payload) != MSG_KEXINIT) {
        StringBuffer scratch;
        log.LogError("Unexpected message received.  Expected KEXINIT.");
        log.LogData("msgType", msgTypeName((int)msgType(payload), scratch));
        log.LogDataHex("payload", payload.getData2(), payload.getSize() > 256 ? 256 : payload.getSize());
        return false;
    }
    static const char* const labels[8] = { "TRAN* Key Algorithms: ", "TRAN* Host Key Algorithms: ",
                                           "TRAN* Out Encryption: ", "TRAN* In Encryption: ",
                                           "TRAN* Out MAC: ",        "TRAN* In MAC: ",
                                           "TRAN* Out Compress: ",   "TRAN* In Compress: " };
    static const char* const contexts[10] = { "KeyExchangeAlgs", "HostKeyAlgs", "EncCS",  "EncSC",  "MacCS",
                                              "MacSC",           "CompCS",      "CompSC", "LangCS", "LangSC" };
    SshStrings lists[10];
    // The name lists start after the type byte and the 16-byte cookie. A shorter payload is
    // refused before anything is read from it.
    unsigned off = 17;
    bool ok = payload.getSize() >= 17;
    // The ten lists come in a fixed order: key exchange, host key, then encryption, MAC,
    // compression and language in pairs. In each pair the client-to-server list is first. The
    // index used below follows from this, for example lists[2] for outgoing and lists[3] for
    // incoming encryption.
    for (int i = 0; i < 10 && ok; ++i) {
        StringBuffer raw;
        ok = parseNameList3(payload, off, lists[i], raw);
        if (ok && i < 8)
            toSessionLog(labels[i], raw.getString(), "\r\n");
    }
    bool follows = false;
    m_skipGuessedKexPacket = false;
    if (ok)
        ok = SshMessage::parseBool(payload, off, follows);
    // Runs even after a parse error, so the log shows the lists that were read before the bad
    // field.
    for (int i = 0; i < 10; ++i) {
        LogContextExitor c(log, contexts[i]);
        for (int j = 0; j < lists[i].getSize(); ++j)
            log.LogData("algorithm", lists[i].strAt(j));
    }
    if (!ok) {
        log.LogError("Error in KEXINIT message from server");
        return false;
    }
    // A re-key reuses these members, so the values of the exchange before are removed. A choice
    // that fails then leaves 0 and not an old id.
    m_chosenCipherIn = m_chosenCipherOut = m_chosenMacIn = m_chosenMacOut = 0;
    m_chosenCompressionIn = m_chosenCompressionOut = 0;
    bool all = true;
    StringBuffer name;
    // name is shared by all the calls below: each choose function fills it as the argument is
    // evaluated, before this body logs it. A failure only clears all and the rest still run, so
    // one log shows every list on which the two sides do not agree.
    auto note = [&](bool chosen, const char* tag, const char* error) {
        if (chosen)
            log.LogDataSb(tag, name);
        else {
            log.LogError(error);
            all = false;
        }
    };
    note(chooseCipher(m_chosenCipherIn, lists[3], name, log), "ChosenIncomingEncryption",
         "Unable to agree upon server-to-client encryption algorithm.");
    note(chooseCipher(m_chosenCipherOut, lists[2], name, log), "ChosenOutgoingEncryptoin",
         "Unable to agree upon client-to-server encryption algorithm.");
    // Follows both cipher choices on purpose, since chooseMac looks at the chosen cipher to see
    // whether a MAC is needed at all.
    note(chooseMac(m_chosenCipherIn, m_chosenMacIn, lists[5], name), "ChosenIncomingMac",
         "Unable to agree upon server-to-client MAC algorithm.");
    note(chooseMac(m_chosenCipherOut, m_chosenMacOut, lists[4], name), "ChosenOutgoingMac",
         "Unable to agree upon client-to-server MAC algorithm.");
    note(chooseCompression(m_chosenCompressionIn, lists[7], name), "ChosenIncomingCompression",
         "Unable to agree upon server-to-client compression algorithm.");
    note(chooseCompression(m_chosenCompressionOut, lists[6], name), "ChosenOutgoingCompression",
         "Unable to agree upon client-to-server compression algorithm.");
    note(chooseKex(lists[0], name), "ChosenKexAlgorithm", "Unable to agree upon key exchange algorithm.");
    note(chooseHostKey(lists[1], name), "ChosenHostKeyAlgorithm", "Unable to agree upon host key algorithm.");
    XString serverHostKeys;
    lists[1].toDelimitedString(",", serverHostKeys);
    // Kept as text because the lists end with this call. sshConnect reads it after a failed
    // attempt to see whether the server has another host key type to ask for.
    m_serverHostKeyAlgs.setString(serverHostKeys.getUtf8());
    if (m_sessionId.getSize() == 0) {
        // Strict key exchange holds for the whole connection once both
        // sides offered it in their first KEXINIT; the server's KEXINIT must
        // then have been the first packet it sent.
        m_strictKex = isSupportedByServer(kStrictKexServer, lists[0]);
        if (m_strictKex) {
            log.LogInfo("Strict key exchange is in force.");
            toSessionLog("TRAN* ", "Strict key exchange.", "\r\n");
            // Strict mode is known only after this message is read, so an earlier packet is found
            // by its trace: with nothing before it, the KEXINIT has sequence number 0. Any other
            // number means that something was received first.
            if (m_lastInSeq != 0) {
                log.LogError("Strict key exchange: the server's KEXINIT was not its first packet.");
                log.LogDataUint32("kexinitSeqNum", m_lastInSeq);
                return false;
            }
        }
    }
    if (follows) {
        // RFC 4253 section 7.1: the guess is right only when both sides
        // prefer the same key exchange and host-key algorithms first; the
        // packet of a wrong guess is dropped.
        StringBuffer* kex = lists[0].getSize() ? lists[0].sbAt(0) : nullptr;
        StringBuffer* hostKey = lists[1].getSize() ? lists[1].sbAt(0) : nullptr;
        std::vector<const SshHostKeyAlg*> order;
        hostKeyOrder(order);
        // Only the first names count, even when a later name was chosen. If the server's first key
        // exchange name is the client's second choice, its packet is dropped although both sides
        // support the method.
        bool right = kex && hostKey && kex->equalsIgnoreCase(kKex[0].name) && !order.empty() &&
                     hostKey->equalsIgnoreCase(order[0]->name);
        m_skipGuessedKexPacket = !right;
        log.LogInfo(right ? "The server's KEXINIT guessed right; its key exchange packet follows."
                          : "The server's KEXINIT guessed wrong; the key exchange packet it sent is to be dropped.");
    }
    return all;
}

void SshTransport::calcKeyExchangeNumBits(unsigned& numBits, unsigned& pbits)
{
    // The outgoing cipher's strength by its key: 256 bits for a 32-byte key
    // (and for chacha20-poly1305's two of them), 192 for 3DES, else 128.
    const SshCipherAlg* c = cipherById(m_chosenCipherOut);
    const unsigned keyBytes = c ? c->keySize : 0;
    // Turns key bytes into strength: 32 bytes or more give 256, 24 give 192, and everything else
    // gives 128, a cipher without a table entry included.
    numBits = keyBytes >= 32 ? 256 : keyBytes == 24 ? 192 : 128;
    const SshKexAlg* kex = kexById(m_kexAlgorithm);
    bool sha2 = kex && kex->hashBits > 160;
    // An exchange that hashes with SHA-1 yields 160 bits, so a larger figure would promise more
    // than the hash can carry. With a 32-byte key and a SHA-1 method, 256 becomes 160.
    if (numBits > 128 && !sha2)
        numBits = 160;
    // A SHA-512 exchange deserves an exponent of at least 512 bits.
    if (m_kexAlgorithm == kKexGroup16Sha512 && numBits < 256)
        numBits = 256;
    // The size of the prime doubles for each 64 bits of strength. For 128, (128 - 1) / 64 is 1 and
    // gives 1024; 160 and 192 both give 2 and so 2048; 256 gives 3 and so 4096. Subtracting 1
    // keeps 128 and 192 in the lower step.
    pbits = 512u << ((numBits - 1) / 64);
}

int SshTransport::kexHashBits() const
{
    // The same figure serves the exchange hash of the Diffie-Hellman methods and the key
    // derivation, so both use one hash. An unknown method falls back to SHA-1.
    const SshKexAlg* kex = kexById(m_kexAlgorithm);
    return kex ? kex->hashBits : 160;
}

// Brings the per-exchange values back to their start, so that nothing of an earlier exchange or
// connection is reused. 30 and 31 are the message numbers for the fixed-group and ephemeral
// methods; startDhFromChoice changes them for the group exchange.
void SshTransport::clearKexState()
{
    delete m_kexEph;
    m_kexEph = nullptr;
    m_kexQc.clear();
    m_kexQs.clear();
    m_kexNumBits = m_kexPbits = 0;
    m_dhInitMsgType = 30;
    m_dhReplyMsgType = 31;
    m_gexRequestSent = false;
}

// ---------------------------------------------------------------- Diffie-Hellman

// After the algorithms are agreed: the fixed group, or the group-exchange
// request (RFC 4419 section 3, SSH_MSG_KEX_DH_GEX_REQUEST with min, n, max).
bool SshTransport::startDhFromChoice(bool rekey, SocketParams& sp, LogBase& log)
{
    // Comes first, because the lines after it fill members that this call resets.
    clearKexState();
    unsigned numBits = 0, pbits = 0;
    calcKeyExchangeNumBits(numBits, pbits);
    m_kexNumBits = numBits;
    m_kexPbits = pbits;
    log.LogDataUint32("numBits", numBits);
    log.LogDataUint32("pbits", pbits);
    if (rekey)
        log.LogData("m_keyAlg", kexName(m_kexAlgorithm));
    const SshKexAlg* kex = kexById(m_kexAlgorithm);
    if (!kex) {
        log.LogInfo("Unexpected key exchange algorithm!");
        return false;
    }
    // These methods carry their own key sizes, so the figures computed above go only into the log
    // for them.
    if (kex->kind == SshKexAlg::kEphemeral)
        return sendEphemeralInit(sp, log);
    if (kex->kind == SshKexAlg::kFixedGroup) {
        // Every fixed group other than 2 and 14 ends in the last branch. A new fixed group in the
        // table needs its own case before that.
        if (kex->group == 2) {
            log.LogInfo("Using Oakley Group 2.");
            m_dh.UseOakleyGroup(2);
        }
        else if (kex->group == 14) {
            log.LogInfo("Using Oakley Group 14.");
            m_dh.UseOakleyGroup(14);
        }
        else {
            log.LogInfo("Using the 4096-bit MODP group 16.");
            m_dh.UseKnownPrime(6);
        }
        return sendDhInit(sp, log);
    }
    log.LogInfo("Using GEX Group.");
    // The group exchange uses 32 and 33 for its e and f messages, because 30 and 31 are taken by
    // its own request and group messages. The value 33 also tells computeExchangeHash to include
    // the group's numbers.
    m_dhInitMsgType = 32;
    m_dhReplyMsgType = 33;
    log.LogInfo("Sending KEX_DH_GEX_REQUEST...");
    // RFC 8270: no group below 2048 bits, whatever the cipher's figure.
    if (m_kexPbits < kGexMinBits)
        m_kexPbits = kGexMinBits;
    log.LogDataUint32("gexMinBits", kGexMinBits);
    log.LogDataUint32("gexPreferredBits", m_kexPbits);
    log.LogDataUint32("gexMaxBits", kGexMaxBits);
    DataBuffer req;
    req.appendChar(MSG_KEX_DH_GEX_REQUEST);
    SshMessage::pack_uint32(kGexMinBits, req);
    // The member is sent and not the local pbits, which may be smaller. computeExchangeHash puts
    // m_kexPbits into the hash again, and the server hashes the numbers it received, so the value
    // must not change between here and there. For a strength of 128 bits, for example, 1024 is
    // raised to kGexMinBits.
    SshMessage::pack_uint32(m_kexPbits, req);
    SshMessage::pack_uint32(kGexMaxBits, req);
    if (!sendMessage("KEX_DH_GEX_REQUEST", req, sp, log)) {
        log.LogError("Error sending KEX_DH_GEX_REQUEST message to server");
        return false;
    }
    // From here the caller has to read the server's group before e can be sent. sshConnectInner
    // tests this flag for that extra step, and handleGexGroup clears it.
    m_gexRequestSent = true;
    return true;
}

// SSH_MSG_KEX_ECDH_INIT (30) with the client's ephemeral value Q_C.
bool SshTransport::sendEphemeralInit(SocketParams& sp, LogBase& log)
{
    const SshKexAlg* kex = kexById(m_kexAlgorithm);
    // The object holds the client's secret half of the exchange until the reply comes. This class
    // owns it: handleDhReply deletes it after use, and clearKexState deletes one that was left by
    // an exchange that did not finish.
    m_kexEph = kex && kex->create ? kex->create() : nullptr;
    if (!m_kexEph || !m_kexEph->makeClientValue(m_kexQc, log)) {
        log.LogError("Failed to make the client's key exchange value.");
        return false;
    }
    log.LogData("kexMethod", kex->name);
    DataBuffer msg;
    msg.appendChar(MSG_KEXDH_INIT);
    // m_kexQc stays in the member after sending, because the exchange hash contains the same value
    // in the same encoding.
    SshMessage::pack_db(m_kexQc, msg);
    if (!sendMessage("KEX_ECDH_INIT", msg, sp, log)) {
        log.LogError("Error sending the key exchange value to the server");
        return false;
    }
    log.LogInfo("Sent the client's key exchange value.");
    return true;
}

bool SshTransport::isKexMessage(unsigned type) const
{
    // RFC 4250 section 4.1.2: 20 to 29 for the negotiation, 30 to 49 for the
    // key exchange method.
    return type == MSG_KEXINIT || type == MSG_NEWKEYS || (type >= 30 && type <= 49);
}

bool SshTransport::handleGexGroup(DataBuffer& payload, LogBase& log)
{
    unsigned off = 1;
    // The message holds p and then g, after the type byte. g is read only when p was, since off
    // has no meaning after a failed read.
    unsigned* p = parseBignum(payload, off, log);
    unsigned* g = p ? parseBignum(payload, off, log) : nullptr;
    if (!p || !g) {
        VornBignum::freeBignum(p);
        log.LogError("Failed to parse KEX_DH_GEX_GROUP.");
        return false;
    }
    // The group must be of the size asked for, p odd and 1 < g < p - 1.
    int bits = VornBignum::bitcount(p);
    unsigned* one = VornBignum::unsignedLongToBignum(1);
    bool sized = bits >= (int)kGexMinBits && bits <= (int)kGexMaxBits;
    bool ok = sized && (VornBignum::getByte(p, 0) & 1) && VornBignum::cmp(g, one) > 0 && VornBignum::cmp(g, p) < 0;
    VornBignum::freeBignum(one);
    if (!ok) {
        VornBignum::freeBignum(p);
        VornBignum::freeBignum(g);
        log.LogDataLong("gexGroupBits", bits);
        if (!sized) {
            log.LogError("The server's group-exchange group is outside the range asked for.");
            log.LogDataUint32("gexMinBits", kGexMinBits);
            log.LogDataUint32("gexMaxBits", kGexMaxBits);
        }
        log.LogError("The server's group-exchange group is not acceptable.");
        return false;
    }
    // From here m_dh holds the two numbers, so they are not freed in this function. The rejecting
    // path above frees both, as nothing else refers to them there.
    m_dh.replace_p(p);
    m_dh.replace_g(g);
    m_gexRequestSent = false;
    log.LogInfo("Received GEX Group.");
    return true;
}

// Makes the client's secret exponent and sends e. The group has to be in m_dh already, from
// startDhFromChoice for a fixed group or from handleGexGroup, and m_kexNumBits must be set.
bool SshTransport::sendDhInit(SocketParams& sp, LogBase& log)
{
    if (m_kexNumBits < 1 || m_kexNumBits > 10000) {
        log.LogError("Invalid number of bits for e.");
        log.LogDataUint32("kex_numBits", m_kexNumBits);
        return false;
    }
    // The exponent is twice as long as the strength wanted, because the known ways to find a short
    // exponent take about the square root of its range. 128 bits of strength take a 256-bit
    // exponent, and 256 take 512.
    if (!m_dh.create_E(m_kexNumBits * 2, log)) {
        log.LogError("Failed to create the Diffie-Hellman value e.");
        return false;
    }
    log.LogDataUint32("dhInitMsgType", m_dhInitMsgType);
    DataBuffer msg;
    msg.appendChar((unsigned char)m_dhInitMsgType);
    SshMessage::pack_bignum(m_dh.e, msg);
    if (!sendMessage("KEXDH_INIT", msg, sp, log)) {
        log.LogError("Error sending e to server");
        return false;
    }
    log.LogInfo("Sent e to server.");
    return true;
}

// Does the whole second half of an exchange: reads the reply, computes the shared secret and the
// exchange hash, checks the host key, derives the keys and sends NEWKEYS. The order is strict. The
// hash needs the secret, the signature covers the hash, and no key is derived for a host that has
// not passed both checks.
bool SshTransport::handleDhReply(DataBuffer& payload, SocketParams& sp, LogBase& log)
{
    unsigned off = 1;
    m_hostKeyBlob.clear();
    m_hostKeySig.clear();
    // The secret and the values read from an earlier reply are dropped first, so a reply that
    // fails halfway cannot leave old values to be used with new ones.
    m_sharedSecret.secureClear();
    VornBignum::freeBignum(m_dhF);
    m_dhF = nullptr;
    // A live m_kexEph marks an exchange of the ephemeral kind; clearKexState has made it null for
    // the Diffie-Hellman ones. The two replies differ in the middle field, a string here and an
    // mpint in the other branch.
    if (m_kexEph) {
        // RFC 5656 section 4: string K_S, string Q_S, string signature.
        m_kexQs.clear();
        bool ok = SshMessage::parseBinaryString(payload, off, m_hostKeyBlob, log) &&
                  SshMessage::parseBinaryString(payload, off, m_kexQs, log) &&
                  SshMessage::parseBinaryString(payload, off, m_hostKeySig, log);
        if (!ok) {
            log.LogError("Failed to parse server host key.");
            return false;
        }
        bool agreed = m_kexEph->sharedSecret(m_kexQs, m_sharedSecret, log);
        // Deleted whether or not the secret was agreed, so the client's private value serves for
        // one exchange only.
        delete m_kexEph;
        m_kexEph = nullptr;
        if (!agreed) {
            sendDisconnectReason(3, "Bad key exchange value.", log);  // SSH_DISCONNECT_KEY_EXCHANGE_FAILED
            failPacket("The server's key exchange value is not acceptable: ending the connection.", sp, log);
            return false;
        }
    }
    else {
        bool ok = SshMessage::parseBinaryString(payload, off, m_hostKeyBlob, log);
        if (ok)
            ok = (m_dhF = parseBignum(payload, off, log)) != nullptr;
        if (ok)
            ok = SshMessage::parseBinaryString(payload, off, m_hostKeySig, log);
        if (!ok) {
            log.LogError("Failed to parse server host key.");
            return false;
        }
        // RFC 4253 section 8: 1 < f < p - 1, or the shared secret is fixed.
        unsigned* one = VornBignum::unsignedLongToBignum(1);
        unsigned* pm1 = VornBignum::makeCopy(m_dh.p);
        if (pm1 && pm1[0] > 0)
            pm1[1] -= 1;  // p is odd: the low word loses its 1 bit only
        // The values left out give a secret that anyone can name: f = 1 makes K = 1, and f = p - 1
        // makes K either 1 or p - 1. With a toy prime of 23, f may be 2 to 21.
        bool fOk = one && pm1 && VornBignum::cmp(m_dhF, one) > 0 && VornBignum::cmp(m_dhF, pm1) < 0;
        VornBignum::freeBignum(one);
        VornBignum::freeBignum(pm1);
        if (!fOk) {
            log.LogError("The server's Diffie-Hellman value f is out of range.");
            return false;
        }
        m_dh.find_K(m_dhF);
        if (!m_dh.K) {
            log.LogError("Failed to compute the shared secret.");
            return false;
        }
        // The secret is stored in its mpint encoding, length included, because the exchange hash
        // and the key derivation append it as it stands. An ephemeral method has to deliver its
        // secret in the same form.
        SshMessage::pack_bignum(m_dh.K, m_sharedSecret);
    }
    if (!computeExchangeHash(m_dhReplyMsgType, log))
        return false;
    const bool first = m_sessionId.getSize() == 0;
    // The first exchange hash becomes the session id and stays for the whole connection. Later
    // exchanges have their own hash but still mix this id into their keys.
    if (first)
        m_sessionId.append(m_exchangeHash);
    else if (!m_firstHostKeyBlob.equals(m_hostKeyBlob)) {
        // A re-key proves the same host again; another key, even one that
        // signs correctly, is another server.
        log.LogDataSb("firstHostKeyFingerprint", m_hostKeyFingerprint);
        sendDisconnectReason(9, "Host key changed at re-key.", log);  // SSH_DISCONNECT_HOST_KEY_NOT_VERIFIABLE
        failPacket("The server's host key changed at re-key: refusing it.", sp, log);
        return false;
    }
    // The signature is checked before the pin. A public key blob can be copied by anyone, so
    // comparing it with the known key proves something only once the server has shown that it
    // holds the private half.
    if (!verifyHostKey(log))
        return false;
    if (!checkKnownHostKey(log))
        return false;
    if (first) {
        // Stored only after both checks, so the key that later re-keys are compared with is always
        // one that was accepted.
        m_firstHostKeyBlob.clear();
        m_firstHostKeyBlob.append(m_hostKeyBlob);
    }
    // The keys are only computed here. They replace the old ones in installNewKeys, once the
    // server's NEWKEYS has come, since its packets up to and including that one still use the old
    // protection.
    calculateKeys(log);
    log.LogInfo("Sending newkeys to server...");
    DataBuffer nk;
    nk.appendChar(MSG_NEWKEYS);
    if (!sendMessage("NEWKEYS", nk, sp, log)) {
        log.LogError("Error sending newkeys to server");
        return false;
    }
    // The reset follows the send, so NEWKEYS itself still has its number from the old count and
    // the next packet is number 0. The outgoing keys change only in installNewKeys, so a packet
    // sent in between would still go out under the old ones.
    if (m_strictKex)
        m_outSeqNum = 0;
    log.LogInfo("Expecting newkeys from server...");
    m_awaitingNewKeys = true;
    return true;
}

// Hashes what both sides saw of the exchange, in the order the protocol fixes. The server signs
// the result, so a change to any message on the way, such as a cipher removed from a list, gives a
// different hash and the signature check fails. Fields may be neither reordered nor re-encoded.
bool SshTransport::computeExchangeHash(unsigned replyMsgType, LogBase& log)
{
    LogContextExitor ctx(log, "computeExchangeHash", log.m_verbose);
    if (log.m_verbose) {
        log.LogDataUint32("dhReplyMsgType", replyMsgType);
        log.LogBracketed("serverVersion", m_serverVersion.getString());
    }
    DataBuffer h;
    // The buffer will contain the shared secret, hence the secure mode and the explicit wipe on
    // both ways out.
    h.setSecure();
    SshMessage::pack_sb(m_clientVersion, h);
    SshMessage::pack_sb(m_serverVersion, h);
    SshMessage::pack_db(m_clientKexInit, h);
    SshMessage::pack_db(m_serverKexInit, h);
    SshMessage::pack_db(m_hostKeyBlob, h);
    const SshKexAlg* kex = kexById(m_kexAlgorithm);
    if (kex && kex->kind == SshKexAlg::kEphemeral) {
        // RFC 5656 section 4, RFC 8731 section 3: Q_C, Q_S, K.
        SshMessage::pack_db(m_kexQc, h);
        SshMessage::pack_db(m_kexQs, h);
        h.append(m_sharedSecret);
        m_exchangeHash.clear();
        hashBytes(kex->hashBits, h.getData2(), h.getSize(), m_exchangeHash);
        h.secureClear();
        // Catches a hash that could not be made: m_exchangeHash was cleared first, so it is then
        // empty and not 32 bytes long, for example, for a 256-bit method.
        return m_exchangeHash.getSize() == (unsigned)kex->hashBits / 8;
    }
    if (replyMsgType == 33) {
        // RFC 4419 section 3: the three numbers of the request that was sent.
        SshMessage::pack_uint32(kGexMinBits, h);
        SshMessage::pack_uint32(m_kexPbits, h);
        SshMessage::pack_uint32(kGexMaxBits, h);
        SshMessage::pack_bignum(m_dh.p, h);
        SshMessage::pack_bignum(m_dh.g, h);
    }
    SshMessage::pack_bignum(m_dh.e, h);
    SshMessage::pack_bignum(m_dhF, h);
    h.append(m_sharedSecret);
    int bits = kexHashBits();
    log.LogInfo(bits == 160 ? "Using SHA-1 for Exchange Hash" : bits == 256 ? "Using SHA256 for Exchange Hash"
                                                                            : "Using SHA512 for Exchange Hash");
    m_exchangeHash.clear();
    hashBytes(bits, h.getData2(), h.getSize(), m_exchangeHash);
    h.secureClear();
    return m_exchangeHash.getSize() == (unsigned)bits / 8;
}

// ---------------------------------------------------------------- host key

bool SshTransport::parseRsaKey(const DataBuffer& blob, rsa_key& key, LogBase& log)
{
    if (blob.getSize() == 0)
        return false;
    // Skips the type name, which verifyHostKey has already compared with the agreed algorithm.
    // After it the RSA blob holds e and then n, so the order of the two reads matters.
    unsigned off = 0, len = 0;
    if (!blobString(blob, off, len))
        return false;
    key.m_private = 0;
    if (!SshMessage::parseMpInt(blob, off, key.e.m(), log))
        return false;
    if (!SshMessage::parseMpInt(blob, off, key.n.m(), log))
        return false;
    // The modulus's own bit length: the mpint's byte count includes the
    // leading zero of a modulus whose top bit is set (385 bytes for
    // ssh-keygen's default 3072 bits), and the signature block is as long as
    // the modulus.
    key.set_ModulusBitLen(mp_count_bits(&key.n.m()));
    return key.checkSize(log);
}

bool SshTransport::parseDssKey(const DataBuffer& blob, dsa_key& key, LogBase& log)
{
    if (blob.getSize() == 0) {
        log.LogError("DSS key is 0-length");
        return false;
    }
    unsigned off = 0, len = 0;
    if (!blobString(blob, off, len)) {
        log.LogError("Failed to decode DSS key from binary string.");
        return false;
    }
    key.type = 0;
    // The blob stores the four numbers in this order, each as an mpint. The loop fills them by
    // position, and names only supplies the labels for the log.
    _vnMpInt* parts[4] = { &key.p, &key.q, &key.g, &key.y };
    const char* names[4] = { "pNumBits", "qNumBits", "gNumBits", "yNumBits" };
    for (int i = 0; i < 4; ++i) {
        const unsigned char* s = blobString(blob, off, len);
        // A set top bit makes an mpint negative, which no DSA parameter may be. A positive number
        // with that bit set comes with a zero byte in front, so it passes.
        if (!s || (len > 0 && (s[0] & 0x80))) {
            log.LogError("Failed to get DSS key component values.");
            return false;
        }
        // This is the length of the encoding and not the exact bit count: a 1024-bit p is written
        // in 129 bytes because of its leading zero and is logged as 1032.
        if (log.m_verbose)
            log.LogDataLong(names[i], (long)len * 8);
        VornMp::from_bytes(parts[i]->m(), s, len);
    }
    // The length of q in bytes. It matches dssVerifySig, which takes r and s as 20 bytes each.
    key.qord = 20;
    return key.checkSize(log);
}

bool SshTransport::rsaVerifySig(rsa_key& key, int hostKeyAlg, const unsigned char* sig, unsigned sigLen,
                                const unsigned char* data, unsigned dataLen, LogBase& log)
{
    DataBuffer blob;
    // The buffer only borrows the signature bytes, so sig has to stay valid until this function
    // returns. s below points into the same bytes.
    blob.borrowData(sig, sigLen);
    unsigned off = 0, nameLen = 0;
    const unsigned char* name = blobString(blob, off, nameLen);
    if (!name) {
        log.LogDataLong("HostKeyFailCode", 10);
        log.LogDataLong("siglen", (long)sigLen);
        log.LogDataLong("datalen", (long)dataLen);
        log.LogDataHex("sigData", sig, sigLen > 512 ? 512 : sigLen);
        return false;
    }
    // The signature's name must be the algorithm agreed (RFC 8332 section 3).
    const SshHostKeyAlg* agreed = hostKeyById((uint32_t)hostKeyAlg);
    const char* expected = agreed ? agreed->name : "ssh-rsa";
    unsigned expLen = (unsigned)std::strlen(expected);
    // The lengths are compared first, so memcmp never reads beyond the name received, and a name
    // that merely begins like the expected one is refused.
    if (nameLen != expLen || std::memcmp(name, expected, expLen) != 0) {
        StringBuffer got;
        got.appendN((const char*)name, nameLen > 64 ? 64 : nameLen);
        // The number in the log tells the failures apart: 10 is a field that cannot be read, 11 a
        // name of the wrong length, 12 another name of the right length, 3 a verification that
        // could not be carried out, and 4 a signature that does not match.
        log.LogDataLong("HostKeyFailCode", nameLen != expLen ? 11 : 12);
        if (nameLen != expLen)
            log.LogDataLong("slen", (long)nameLen);
        log.LogDataSb("p", got);
        return false;
    }
    unsigned sLen = 0;
    const unsigned char* s = blobString(blob, off, sLen);
    if (!s || sLen == 0) {
        log.LogDataLong("HostKeyFailCode", 10);
        return false;
    }
    log.LogDataLong("HostKeyNumBits", key.get_ModulusBitLen());
    // The hash comes from the agreed algorithm and not from the key, as one RSA key can sign with
    // SHA-1 or SHA-2. data is the exchange hash, which is itself hashed again here because that is
    // what the signature covers.
    int bits = agreed ? agreed->hashBits : 160;
    DataBuffer hash;
    hashBytes(bits, data, dataLen, hash);
    bool verified = false;
    // Two results come back: the return value says whether the check could be carried out, and
    // verified says whether the signature matched. Both must be true.
    if (!Rsa2::verifyHashSsh(s, sLen, hash.getData2(), hash.getSize(), verified, key, log)) {
        log.LogDataLong("HostKeyFailCode", 3);
        return false;
    }
    if (!verified) {
        log.LogDataLong("HostKeyFailCode", 4);
        return false;
    }
    return true;
}

bool SshTransport::dssVerifySig(dsa_key& key, const unsigned char* sig, unsigned sigLen, const unsigned char* data,
                                unsigned dataLen, LogBase& log)
{
    LogContextExitor ctx(log, "dssVerifySig", log.m_verbose);
    if (log.m_verbose) {
        log.LogDataLong("siglen", (long)sigLen);
        log.LogDataLong("datalen", (long)dataLen);
    }
    const unsigned char* rs = sig;
    // Accepts the bare 40 bytes of r and s as well as the usual wrapped form. The wrapped form is
    // 4 + 7 + 4 + 40 = 55 bytes long, so the length alone tells the two apart.
    if (sigLen != 40) {
        DataBuffer blob;
        blob.borrowData(sig, sigLen);
        unsigned off = 0, nameLen = 0;
        const unsigned char* name = blobString(blob, off, nameLen);
        if (!name || nameLen != 7 || std::memcmp(name, "ssh-dss", 7) != 0) {
            log.LogError("Expected ssh-dss");
            return false;
        }
        unsigned len = 0;
        rs = blobString(blob, off, len);
        if (!rs || len != 40) {
            log.LogError("Expected a 40-byte DSS signature.");
            return false;
        }
    }
    _vnMpInt r, s;
    // r and s have no lengths of their own: each is exactly 20 bytes, big-endian, with r first.
    // The tests above have made sure that rs points to 40 bytes.
    VornMp::from_bytes(r.m(), rs, 20);
    VornMp::from_bytes(s.m(), rs + 20, 20);
    DataBuffer hash;
    Sha1::sha1_bytes(data, dataLen, hash);
    bool valid = false;
    // A check that could not be carried out counts as a signature that does not match.
    if (!Dsa::verify_hash_raw(r.m(), s.m(), hash.getData2(), hash.getSize(), key, valid, log))
        valid = false;
    log.LogDataLong("dsaSigValid", valid ? 1 : 0);
    return valid;
}

// An ecdsa-sha2-* host key (RFC 5656 sections 3.1 and 6.2): the blob names
// its curve twice, the point is uncompressed, and the signature is string
// name, string (mpint r, mpint s) over HASH(H) of the curve's hash.
static bool verifyEcdsaHostKey(const SshHostKeyAlg& alg, const DataBuffer& blob, const DataBuffer& sigBlob,
                               const DataBuffer& h, StringBuffer& fingerprint, LogBase& log)
{
    unsigned off = 0;
    StringBuffer type, ident;
    DataBuffer point;
    // "ecdsa-sha2-" is 11 characters, so the type must be exactly that much longer than the curve
    // name and end with it: "ecdsa-sha2-nistp256" has 19 and "nistp256" has 8. Bytes left over
    // after the point are refused too.
    if (!SshMessage::parseString(blob, off, type) || !SshMessage::parseString(blob, off, ident) ||
        !SshMessage::parseBinaryString(blob, off, point, log) || off != blob.getSize() ||
        !type.endsWith(ident.getString()) || type.getSize() != ident.getSize() + 11) {
        log.LogError("Failed to parse ECDSA host key");
        return false;
    }
    _vnPublicKey pub;
    DataBuffer none;
    if (!SshMessage::publicKeyBlobsToKey(const_cast<DataBuffer&>(blob), none, true, pub, log) || !pub.isEcc()) {
        log.LogError("Failed to parse ECDSA host key");
        return false;
    }
    _vnEccKey* ecc = pub.getEccKey_careful();
    const unsigned field = (unsigned)ecc->m_curve.m_fieldSize;
    // An uncompressed point is the byte 4 followed by x and y, each as long as the field. That
    // makes 65 bytes for P-256 with its 32-byte field, and 133 for P-521 with 66.
    if (point.getSize() != 1 + 2 * field || point.getData2()[0] != 4) {
        log.LogError("The ECDSA host key's point is not in uncompressed form.");
        return false;
    }
    // The 521-bit curve is the one whose size is not a multiple of 8. Its 66 bytes would give 528,
    // so the true figure is written out.
    Rsa2::sshFingerprintText(alg.name, field == 66 ? 521 : (int)field * 8, blob, fingerprint);
    unsigned soff = 0;
    StringBuffer sigName;
    DataBuffer rs;
    if (!SshMessage::parseString(sigBlob, soff, sigName) || !sigName.equals(alg.name) ||
        !SshMessage::parseBinaryString(sigBlob, soff, rs, log) || soff != sigBlob.getSize()) {
        log.LogError("The host key signature is not an ECDSA signature of the agreed algorithm.");
        return false;
    }
    _vnMpInt r, sv;
    unsigned roff = 0;
    if (!SshMessage::parseMpInt(rs, roff, r.m(), log) || !SshMessage::parseMpInt(rs, roff, sv.m(), log) ||
        roff != rs.getSize()) {
        log.LogError("Failed to parse the ECDSA signature.");
        return false;
    }
    // SSH sends r and s as two mpints, while verifyHash is given the signature in DER form. The
    // two numbers are therefore wrapped again as a SEQUENCE of two INTEGERs.
    AsnItem seq;
    seq.newSequence();
    seq.appendUnsignedInt(r, log);
    seq.appendUnsignedInt(sv, log);
    DataBuffer der;
    DataBuffer hash;
    hashBytes(alg.hashBits, h.getData2(), h.getSize(), hash);
    bool valid = false;
    if (!Der::EncodeAsn(seq, der) || !ecc->verifyHash(der.getData2(), der.getSize(), hash.getData2(),
                                                      hash.getSize(), valid, log) || !valid) {
        log.LogError("ECDSA signature verification failure.");
        return false;
    }
    log.LogInfo("ECDSA signature verification success.");
    return true;
}

// An ssh-ed25519 host key (RFC 8709): string name, string of the 32-byte
// key; the signature is string name, string of 64 bytes over H itself.
static bool verifyEd25519HostKey(const DataBuffer& blob, const DataBuffer& sigBlob, const DataBuffer& h,
                                 StringBuffer& fingerprint, LogBase& log)
{
    unsigned off = 0;
    StringBuffer type;
    DataBuffer key;
    // The blob must hold the name and the key and nothing more. The exact key length is also what
    // permits the plain pointer handed to ed25519Verify, which takes no length for the key or for
    // the signature.
    if (!SshMessage::parseString(blob, off, type) || !SshMessage::parseBinaryString(blob, off, key, log) ||
        off != blob.getSize() || key.getSize() != ED25519_PUBLIC_LEN) {
        log.LogError("Failed to parse Ed25519 host key");
        return false;
    }
    // Set before the signature is checked, so the fingerprint already belongs to this key when a
    // later step logs it.
    Rsa2::sshFingerprintText("ssh-ed25519", 256, blob, fingerprint);
    unsigned soff = 0;
    StringBuffer sigName;
    DataBuffer sig;
    if (!SshMessage::parseString(sigBlob, soff, sigName) || !sigName.equals("ssh-ed25519") ||
        !SshMessage::parseBinaryString(sigBlob, soff, sig, log) || soff != sigBlob.getSize() ||
        sig.getSize() != ED25519_SIG_LEN) {
        log.LogError("The host key signature is not an Ed25519 signature.");
        return false;
    }
    // Ed25519 hashes its message internally, so the exchange hash is passed as it is, without the
    // extra hashing that the RSA, DSA and ECDSA paths do.
    if (!ed25519Verify(sig.getData2(), h.getData2(), h.getSize(), key.getData2())) {
        log.LogError("Ed25519 signature verification failure.");
        return false;
    }
    log.LogInfo("Ed25519 signature verification success.");
    return true;
}

// Proves that the server holds the private half of the key it sent, by checking its signature over
// m_exchangeHash. computeExchangeHash must have run for this exchange. Whether the key is the
// expected one is left to checkKnownHostKey. The agreed algorithm selects the check, never the
// blob alone.
bool SshTransport::verifyHostKey(LogBase& log)
{
    // The blob's own type must be the key type of the agreed algorithm.
    const SshHostKeyAlg* alg = hostKeyById(m_hostKeyAlgorithm);
    unsigned off = 0;
    StringBuffer type;
    if (!alg || !SshMessage::parseString(m_hostKeyBlob, off, type) || !type.equals(alg->keyType)) {
        log.LogError("The server's host key is not of the agreed host key algorithm.");
        if (alg)
            log.LogData("agreedHostKeyAlgorithm", alg->name);
        return false;
    }
    if (alg->id == kHostKeyEd25519) {
        if (!verifyEd25519HostKey(m_hostKeyBlob, m_hostKeySig, m_exchangeHash, m_hostKeyFingerprint, log))
            return false;
        toSessionLog("TRAN* ", "Ed25519 signature verified", "\r\n");
        return true;
    }
    // The prefix covers every curve in the table; verifyEcdsaHostKey takes the hash from the table
    // entry and the curve from the blob.
    if (!std::strncmp(alg->keyType, "ecdsa-sha2-", 11)) {
        if (!verifyEcdsaHostKey(*alg, m_hostKeyBlob, m_hostKeySig, m_exchangeHash, m_hostKeyFingerprint, log))
            return false;
        toSessionLog("TRAN* ", "ECDSA signature verified", "\r\n");
        return true;
    }
    bool rsa = isRsaHostKeyAlg(m_hostKeyAlgorithm);
    if (rsa) {
        rsa_key key;
        if (!parseRsaKey(m_hostKeyBlob, key, log)) {
            log.LogError("Failed to parse RSA host key");
            return false;
        }
        log.LogInfo("RSA host key parsed successfully.");
        Rsa2::calc_fingerprint(key, m_hostKeyFingerprint);
        if (!rsaVerifySig(key, (int)m_hostKeyAlgorithm, m_hostKeySig.getData2(), m_hostKeySig.getSize(),
                          m_exchangeHash.getData2(), m_exchangeHash.getSize(), log)) {
            log.LogError("RSA signature verification failure.");
            return false;
        }
        log.LogInfo("RSA signature verification success.");
        toSessionLog("TRAN* ", "RSA signature verified", "\r\n");
        return true;
    }
    // Everything that is not Ed25519, ECDSA or RSA arrives here and is read as DSA. A new key type
    // in the table needs its own branch before this point.
    dsa_key key;
    if (!parseDssKey(m_hostKeyBlob, key, log)) {
        log.LogError("Failed to parse DSS host key");
        return false;
    }
    log.LogInfo("DSS host key parsed successfully.");
    Dsa::calc_fingerprint(key, m_hostKeyFingerprint);
    bool ok = dssVerifySig(key, m_hostKeySig.getData2(), m_hostKeySig.getSize(), m_exchangeHash.getData2(),
                           m_exchangeHash.getSize(), log);
    // A failure logs the three inputs of the check in full even without verbose logging, so that
    // it can be repeated outside the program. All three are public values.
    if (!ok || log.m_verbose) {
        log.LogBinary("dss_key", m_hostKeyBlob.getData2(), (int)m_hostKeyBlob.getSize());
        log.LogBinary("sigH", m_hostKeySig.getData2(), (int)m_hostKeySig.getSize());
        log.LogBinary("exchangeHash", m_exchangeHash.getData2(), (int)m_exchangeHash.getSize());
    }
    if (!ok) {
        log.LogError(m_rekeyInProgress ? "DSS signature verification failure. (2)"
                                       : "DSS signature verification failure. (1)");
        return false;
    }
    if (log.m_verbose)
        log.LogInfo("DSS signature verification success");
    toSessionLog("TRAN* ", "DSS signature verified", "\r\n");
    return true;
}

// The application's known host key, when it gave one, must be the key just
// verified: credentials are never sent to a host that is not the expected one.
bool SshTransport::checkKnownHostKey(LogBase& log)
{
    // Without a known host key every key with a valid signature is accepted.
    if (m_knownHostKey.getSize() == 0)
        return true;
    KnownHostKey want;
    if (!readKnownHostKey(m_knownHostKey, want)) {
        // Fails closed: a pin that cannot be read pins nothing.
        log.LogError("The known host key given could not be read: refusing the connection.");
        log.LogDataSb("knownHostKey", m_knownHostKey);
        toSessionLog("TRAN* ", "Known host key unreadable.", "\r\n");
        return false;
    }
    DataBuffer have;
    // The server's key is brought into the form the application gave: a SHA-256 or MD5 digest of
    // the whole blob, or the blob itself. One comparison then serves all three.
    if (want.form == KnownHostKey::kSha256)
        hashBytes(256, m_hostKeyBlob.getData2(), m_hostKeyBlob.getSize(), have);
    else if (want.form == KnownHostKey::kMd5) {
        unsigned char d[16];
        Md5 md5;
        md5.digestData(m_hostKeyBlob, d);
        have.append(d, 16);
    }
    else
        have.append(m_hostKeyBlob);
    if (!have.equals(want.value)) {
        log.LogError("The server's host key is not the known host key given: refusing the connection.");
        log.LogDataSb("serverHostKeyFingerprint", m_hostKeyFingerprint);
        toSessionLog("TRAN* ", "Host key mismatch.", "\r\n");
        // A bare digest names no key type: the pinned key may be another
        // of the server's host keys, which a new connection asks for.
        StringBuffer pinnedType;
        knownHostKeyType(m_knownHostKey, pinnedType);
        unsigned off = 0;
        StringBuffer type;
        // Only a first exchange records the type, since m_keyed is true from the first
        // installNewKeys on, and only when the pin names no type. sshConnect sees the new entry
        // and connects again without it. With a typed pin there is nothing else to try, because
        // that type was asked for first.
        if (pinnedType.getSize() == 0 && !m_keyed && SshMessage::parseString(m_hostKeyBlob, off, type))
            m_refusedHostKeyTypes.appendString(type.getString());
        return false;
    }
    log.LogInfo("The server's host key matches the known host key.");
    return true;
}

// Accepts the forms in which OpenSSH's tools and the SSH fingerprint style write a host key. The
// first word that looks like a key or digest decides, so host names, types and bit counts before
// it are passed over and a comment after it is ignored. If that word is malformed the whole text
// is refused.
bool SshTransport::readKnownHostKey(const StringBuffer& text, KnownHostKey& out)
{
    out.value.clear();
    SshStrings words;
    StringBuffer t(text);
    t.trim2();
    t.trimInsideSpaces();
    t.split(words, ' ', false, false);
    for (int i = 0; i < words.getSize(); ++i) {
        const char* w = words.strAt(i);
        if (!w)
            continue;
        // ssh-keygen -l: "SHA256:" and unpadded base64 (padding allowed).
        if (!strncasecmp(w, "SHA256:", 7)) {
            out.form = KnownHostKey::kSha256;
            // Well-formed base64 is not enough: a shortened digest would decode, so the result
            // must have the 32 bytes of SHA-256.
            return decodeBase64Strict(w + 7, out.value) && out.value.getSize() == 32;
        }
        // ssh-keygen -l -E md5: "MD5:" and 16 colon-separated hex pairs.
        if (!strncasecmp(w, "MD5:", 4)) {
            out.form = KnownHostKey::kMd5;
            return decodeHexPairs(w + 4, out.value);
        }
        // A public-key line (authorized_keys, known_hosts): its base64 blob.
        if (!std::strncmp(w, "AAAA", 4)) {
            // A key blob starts with the four-byte length of its type name. That length is small,
            // its first three bytes are zero, and base64 writes three zero bytes as "AAAA".
            out.form = KnownHostKey::kBlob;
            return decodeBase64Strict(w, out.value);
        }
    }
    // The SSH fingerprint "<type> <bits> <md5 hex pairs>", or the pairs alone.
    out.form = KnownHostKey::kMd5;
    // The pairs are the last word of this form. Any other text fails in decodeHexPairs, so input
    // that is not recognised gives false.
    const char* last = words.getSize() ? words.strAt(words.getSize() - 1) : nullptr;
    return last && decodeHexPairs(last, out.value);
}

// ---------------------------------------------------------------- keys

void SshTransport::getKeySizes(unsigned& ivOut, unsigned& ivIn, unsigned& keyOut, unsigned& keyIn, unsigned& macOut,
                               unsigned& macIn)
{
    // "Out" is client to server and "in" is server to client. A cipher that the table does not
    // hold gets sizes of 0, for which calculateKey makes an empty buffer.
    const SshCipherAlg* out = cipherById(m_chosenCipherOut);
    const SshCipherAlg* in = cipherById(m_chosenCipherIn);
    ivOut = out ? out->ivSize : 0;
    ivIn = in ? in->ivSize : 0;
    keyOut = out ? out->keySize : 0;
    keyIn = in ? in->keySize : 0;
    macOut = SshMac::sizeOf((int)m_chosenMacOut);
    macIn = SshMac::sizeOf((int)m_chosenMacIn);
}

// Derives one key by the protocol's scheme: the first block is HASH(K, H, letter, session id), and
// each later block is HASH(K, H, all blocks so far). The letter alone separates the six keys, so
// no two uses may share one.
void SshTransport::calculateKey(unsigned size, unsigned char letter, DataBuffer& out)
{
    out.secureClear();
    if (size == 0)
        return;
    int bits = kexHashBits();
    DataBuffer kh;
    kh.setSecure();
    kh.append(m_sharedSecret);
    kh.append(m_exchangeHash);
    DataBuffer first;
    first.setSecure();
    first.append(kh);
    first.appendChar(letter);
    first.append(m_sessionId);
    hashBytes(bits, first.getData2(), first.getSize(), out);
    // The loop ends because each round adds a digest; computeExchangeHash has already shown that
    // this hash size yields one. A 32-byte key with SHA-1 grows from 20 to 40 bytes, while 64
    // bytes with SHA-256 take exactly two blocks.
    while (out.getSize() < size) {
        DataBuffer more;
        more.setSecure();
        // The input is built in a buffer of its own, because out is both part of what is hashed
        // and the place where the new block is appended.
        more.append(kh);
        more.append(out);
        hashBytes(bits, more.getData2(), more.getSize(), out);
        more.secureClear();
    }
    // shorten takes the number of bytes to remove and not the new length: 40 bytes made for a
    // 32-byte key lose the last 8.
    out.shorten(out.getSize() - size);
    first.secureClear();
    kh.secureClear();
}

void SshTransport::calculateKeys(LogBase&)
{
    unsigned a, b, c, d, e, f;
    // The order of the six sizes is the order of the letters: IVs, cipher keys, MAC keys, each
    // with client to server first. Swapping two of them gives keys that the server does not share.
    getKeySizes(a, b, c, d, e, f);
    calculateKey(a, 'A', m_ivC2S);
    calculateKey(b, 'B', m_ivS2C);
    calculateKey(c, 'C', m_keyC2S);
    calculateKey(d, 'D', m_keyS2C);
    calculateKey(e, 'E', m_macKeyC2S);
    calculateKey(f, 'F', m_macKeyS2C);
}

// Puts the chosen algorithms and derived keys into use for both directions at once, after the
// server's NEWKEYS has been read. It must not run earlier: that message still arrives under the
// old protection. The first exchange and every re-key end here.
bool SshTransport::installNewKeys(LogBase& log)
{
    m_cipherIn = m_chosenCipherIn;
    m_cipherOut = m_chosenCipherOut;
    m_macIn = m_chosenMacIn;
    m_macOut = m_chosenMacOut;
    m_compressionIn = m_chosenCompressionIn;
    m_compressionOut = m_chosenCompressionOut;
    // The m_chosen values keep the agreed method while the active ones go to 0. At a re-key after
    // login m_authenticated is already true, so compression then starts at once.
    if (m_delayedCompression && !m_authenticated) {
        log.LogInfo("Delay compression until after USERAUTH_SUCCESS");
        m_compressionIn = m_compressionOut = 0;
        log.LogInfo("No outgoing compression.");
    }
    else if (m_compressionOut != 0) {
        log.LogInfo("Outgoing compression is now zlib.");
    }
    else {
        log.LogInfo("No outgoing compression.");
    }
    if (m_compressionIn != 0)
        log.LogInfo("Incoming compression is now zlib.");
    else
        log.LogInfo("No incoming compression.");

    // Indexed by the cipher id, so the lines must stay in the order of SshCipher's ids 0 to 10.
    // Higher ids are logged by their table name instead.
    static const char* const outLines[] = { "Outgoing encryption is now NONE",
                                            "Outgoing encryption is now AES 256 CBC",
                                            "Outgoing encryption is now AES 128 CBC",
                                            "Outgoing encryption is now Twofish 256",
                                            "Outgoing encryption is now Twofish 128",
                                            "Outgoing encryption is now Blowfish 128",
                                            "Outgoing encryption is now 3DES",
                                            "Outgoing encryption is now arcfour128",
                                            "Outgoing encryption is now arcfour256",
                                            "Outgoing encryption is now AES 256 CTR",
                                            "Outgoing encryption is now AES 128 CTR" };
    const SshCipherAlg* cipherOut = cipherById(m_cipherOut);
    const SshCipherAlg* cipherIn = cipherById(m_cipherIn);
    const bool aeadOut = cipherOut && cipherOut->aead;
    const bool aeadIn = cipherIn && cipherIn->aead;
    if (m_cipherOut <= 10) {
        log.LogInfo(outLines[m_cipherOut]);
    }
    else if (cipherOut) {
        StringBuffer line("Outgoing encryption is now ");
        line.append(cipherOut->name);
        log.LogInfo(line.getString());
    }
    m_aeadOut.clear();
    m_aeadIn.clear();
    // Each direction is served by one of two objects, and the one not used is cleared so that it
    // keeps no key from before. The comma expression does this just ahead of the setup whose
    // result counts.
    bool ciphersOk = aeadOut ? (m_encryptor.clear(), m_aeadOut.setup((int)m_cipherOut, m_keyC2S, m_ivC2S, log))
                             : m_encryptor.setup((int)m_cipherOut, m_keyC2S, m_ivC2S, true, log);
    if (ciphersOk)
        ciphersOk = aeadIn ? (m_decryptor.clear(), m_aeadIn.setup((int)m_cipherIn, m_keyS2C, m_ivS2C, log))
                           : m_decryptor.setup((int)m_cipherIn, m_keyS2C, m_ivS2C, false, log);
    if (!ciphersOk) {
        log.LogError("Failed to set up the ciphers.");
        return false;
    }
    // Some servers use only 16 of the 20 key bytes for HMAC-SHA1, and shortening the key by 4
    // matches them. It has to happen before the MAC states are set up below, because those are
    // computed from the key.
    if (m_hmacBugServer && m_macOut == SshMac::kSha1) {
        m_macKeyC2S.shorten(4);
        m_macKeyS2C.shorten(4);
        log.LogInfo("Shortened HMAC key by 4 bytes for buggy server.");
        log.LogDataUint32("HMAC_keylen", m_macKeyC2S.getSize());
    }
    // An AEAD cipher's tag is the packet's MAC: none was chosen beside it.
    if (const SshMacAlg* mac = macById(m_macOut))
        log.LogData("outgoingMac", mac->name);
    else if (!aeadOut)
        log.LogError("No outgoing MAC???");
    if (!macById(m_macIn) && !aeadIn)
        log.LogError("No incoming MAC???");
    if (!m_macOutState.setup((int)m_macOut, m_macKeyC2S, log) || !m_macInState.setup((int)m_macIn, m_macKeyS2C, log))
        return false;
    // The reader needs the incoming block size to know how much to read before a packet's length
    // can be known. It comes from whichever object now serves this direction.
    m_inBlockSize = aeadIn ? m_aeadIn.blockSize() : m_decryptor.blockSize();
    if (m_inBlockSize == 0) {
        log.LogInfo("Encryption algorithm block size was 0?");
        m_inBlockSize = 4;
    }
    // RFC 4253 section 6.2: each key exchange starts the zlib streams anew.
    if (m_compressionOut != 0)
        m_compressStarting = true;
    if (m_compressionIn != 0)
        m_decompressStarting = true;
    m_firstOutAfterNewKeys = true;
    m_firstInAfterNewKeys = true;
    // Strict key exchange: the incoming count starts again after the
    // server's NEWKEYS (the outgoing one after the client's).
    if (m_strictKex)
        m_inSeqNum = 0;
    // Ends the exchange for everyone who watches it: reKey's loop stops on this flag.
    m_inKex = false;
    m_peerKexInitSeen = false;
    m_awaitingNewKeys = false;
    // Stays true for the rest of the connection, so a host key that fails in a later exchange no
    // longer counts as a reason to try another key type.
    m_keyed = true;
    return true;
}

// ---------------------------------------------------------------- connect driver

bool SshTransport::readKexPacket(DataBuffer& payload, const char* sockTag, const char* failMsg, SocketParams& sp,
                                 LogBase& log)
{
    StringBuffer scratch;
    for (;;) {
        if (!readRawPacket(payload, m_idleTimeoutMs, sp, log)) {
            sp.logSocketResults(sockTag, log);
            log.LogError(failMsg);
            return false;
        }
        unsigned t = msgType(payload);
        toSessionLog("TRAN< ", msgTypeName((int)t, scratch), "\r\n");
        if (m_strictKex && !isKexMessage(t) && t != MSG_DISCONNECT) {
            // Strict key exchange: nothing but the exchange before the first
            // NEWKEYS (a message slipped in there is how a prefix of the
            // conversation is cut unnoticed); a DISCONNECT still says why.
            log.LogError("Strict key exchange: a message other than the key exchange's came before NEWKEYS.");
            log.LogData("msgType", msgTypeName((int)t, scratch));
            sendDisconnectReason(2, "Unexpected message during strict key exchange.", log);  // PROTOCOL_ERROR
            failPacket("Ending the connection: unexpected message during strict key exchange.", sp, log);
            log.LogError(failMsg);
            return false;
        }
        // Messages that may come at any time are dealt with here, and the loop reads on until one
        // is left for the caller. The strict check stands before this on purpose: otherwise a
        // harmless-looking message would be consumed here without being noticed.
        switch (anyTimeMessage(t, payload, nullptr, sp, log)) {
        case kAnyPass:
            return true;
        case kAnyFailed:
            log.LogError(failMsg);
            return false;
        default:
            continue;
        }
    }
}

// Runs the connection attempt and repeats it on a new connection in two cases: a pinned digest
// that may belong to another host key type, and a server that hangs up after e was sent. Other
// failures are returned after the first attempt.
bool SshTransport::sshConnect(_clsTcp& tcp, SocketParams& sp, LogBase& log)
{
    CritSecExitor lock(this);
    // Cleared once per call and not per attempt, because the list is what carries the refused
    // types from one attempt to the next.
    m_refusedHostKeyTypes.removeAllSbs();
    bool ok = sshConnectInner(tcp, sp, log);
    // A known host key given as a bare digest: each host key type the
    // server offers is tried in turn, on a new connection, until one is the
    // pinned key (nothing is sent to a server whose key is not).
    for (int tries = 0; !ok && tries < (int)kHostKeyCount; ++tries) {
        int refused = m_refusedHostKeyTypes.getSize();
        // Each attempt that failed over the pin has added exactly one type. After the first, tries
        // is 0 and the count is 1. If the second fails for another reason, the count is still 1
        // while tries is 1, and the loop stops.
        if (refused == 0 || refused != tries + 1)
            break;
        SshStrings offered;
        offered.splitAndAppend(m_serverHostKeyAlgs.getString(), ",");
        std::vector<const SshHostKeyAlg*> order;
        hostKeyOrder(order);
        bool another = false;
        // hostKeyOrder already leaves out the refused types, so this asks whether the server has
        // any type that was not yet tried. Without one, a new connection could only fail in the
        // negotiation.
        for (const SshHostKeyAlg* h : order)
            another = another || isSupportedByServer(h->name, offered);
        if (!another)
            break;
        log.LogInfo("The known host key names no key type: asking for the server's next host key type.");
        ok = sshConnectInner(tcp, sp, log);
    }
    if (!ok && m_failedAfterE && !m_preferRsaHostKey) {
        log.LogError("Failed after E.  Retry with RSA hostkey algorithm..");
        // The setting stays on, so this retry happens once and later connections of the object ask
        // in the RSA-first order from the start.
        m_preferRsaHostKey = true;
        ok = sshConnectInner(tcp, sp, log);
    }
    return ok;
}

// Makes one connection attempt from nothing: reset, TCP, identification, KEXINIT, the exchange and
// the new keys. It may be called again on the same object, so every value of an earlier connection
// is reset here. m_refusedHostKeyTypes and m_preferRsaHostKey are left alone, as they are what
// makes a retry differ.
bool SshTransport::sshConnectInner(_clsTcp& tcp, SocketParams& sp, LogBase& log)
{
    LogContextExitor ctx(log, "sshConnect");
    sp.initFlags();
    m_failedAfterE = false;
    m_rekeyInProgress = false;
    m_tcpSocket.ensureSocketClosed();
    m_queuedPayloads.removeAllObjects();
    m_queuedBytes = 0;
    m_inBuf.clear();
    m_inPos = 0;
    // A fresh connection starts with fresh packet state.
    m_inSeqNum = m_outSeqNum = 0;
    m_cipherIn = m_cipherOut = m_macIn = m_macOut = m_compressionIn = m_compressionOut = 0;
    m_encryptor.clear();
    m_decryptor.clear();
    m_aeadOut.clear();
    m_aeadIn.clear();
    m_macInState.clear();
    m_macOutState.clear();
    // The block size used for reading while no cipher is active, the same figure SshCipher gives
    // for none.
    m_inBlockSize = 8;
    m_compressStarting = m_decompressStarting = true;
    // An empty session id is what marks the first exchange. build_kexInit, parseKexInit and
    // handleDhReply all test it, so leaving an old one here would make the new connection look
    // like a re-key.
    m_sessionId.clear();
    m_firstHostKeyBlob.clear();
    m_serverSigAlgs.clear();
    m_authenticated = false;
    m_answerServerKexInit = true;
    m_inKex = m_peerKexInitSeen = m_awaitingNewKeys = false;
    m_keyed = m_skipGuessedKexPacket = false;
    m_strictKex = false;
    m_disconnectCode = 0;
    m_disconnectReason.clear();
    m_channels.clear();

    // A proxy's reply and the server's identification each get one budget
    // however they trickle in: the connect time-out, else the idle time-out.
    uint32_t phaseMs = SocketParams::phaseBudgetMs((uint32_t)tcp.get_ConnectTimeoutMs(), m_idleTimeoutMs);
    {
        // The scope ends with these braces, and the identification below gets a scope of its own.
        // Time spent on connecting is therefore not taken from the server's time to identify
        // itself.
        DeadlineScope phase(sp, phaseMs);
        if (!connectTcp(tcp, sp, log))
            return false;
    }
    log.LogInfo("Established TCP/IP connection with SSH server");
    m_sessionLog.clear();
    m_tcpSocket.setNoDelay(true, log);
    toSessionLog("TRAN* ", "Established TCP/IP connection with SSH server", "\r\n");
    {
        DeadlineScope phase(sp, phaseMs);
        if (!exchangeIdentification(sp, log))
            return false;
    }

    // The client sends its KEXINIT without waiting for the server's, since either side may be
    // first.
    if (!sendKexInit(sp, log))
        return false;
    DataBuffer payload;
    if (!readKexPacket(payload, "sshConnect1", "Failed to read 1st key exchange packet", sp, log))
        return false;
    if (!parseKexInit(payload, log))
        return false;
    if (!startDhFromChoice(false, sp, log))
        return false;
    StringBuffer scratch;
    if (m_gexRequestSent) {
        if (!readKexPacket(payload, "sshDhGex", "Failed to read KEX_DH_GEX_REQUEST response", sp, log))
            return false;
        // The group message of the group exchange has the number 31, the same as the reply of the
        // fixed-group methods, so that constant is the right one here.
        if (msgType(payload) != MSG_KEXDH_REPLY) {
            log.LogError("Unexpected message received.  Expected KEX_DH_GEX_GROUP/KEXDH_REPLY.");
            log.LogData("msgType", msgTypeName((int)msgType(payload), scratch));
            return false;
        }
        if (!handleGexGroup(payload, log) || !sendDhInit(sp, log))
            return false;
    }
    if (!readKexPacket(payload, "sshKexDh", "Failed to read e response", sp, log)) {
        // A server that says why it ends the connection is not one that
        // drops it over the host-key algorithm.
        if (sp.m_connectionClosed && msgType(payload) != MSG_DISCONNECT)
            m_failedAfterE = true;
        return false;
    }
    // 33 after a group exchange and 31 for the other methods. This comparison keeps a reply of one
    // kind from being parsed as another.
    if (msgType(payload) != m_dhReplyMsgType) {
        log.LogError("Unexpected message received.");
        log.LogData("expected", msgTypeName((int)m_dhReplyMsgType, scratch));
        StringBuffer scratch2;
        log.LogData("msgType", msgTypeName((int)msgType(payload), scratch2));
        return false;
    }
    if (!handleDhReply(payload, sp, log))
        return false;
    if (!readKexPacket(payload, "sshNewKeys", "Failed to read newkeys response", sp, log))
        return false;
    if (msgType(payload) != MSG_NEWKEYS) {
        log.LogError("Expected newkeys message");
        log.LogDataUint32("received", msgType(payload));
        return false;
    }
    toSessionLog("TRAN* ", "SSH Key Exchange Success.", "\r\n");
    log.LogInfo("SSH Key Exchange Success.");
    return installNewKeys(log);
}

// Returns as soon as the request is sent; the server's acceptance is not waited for here.
bool SshTransport::sendServiceRequest(const char* serviceName, SocketParams& sp, LogBase& log)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "sendServiceRequest");
    log.LogData("svcName", serviceName);
    DataBuffer p;
    p.appendChar(MSG_SERVICE_REQUEST);
    SshMessage::pack_string(serviceName, p);
    if (!sendMessage("SERVICE_REQUEST", p, sp, log)) {
        log.LogError("Error requesting service");
        log.LogData("ServiceName", serviceName);
        return false;
    }
    log.LogData("SentServiceReq", serviceName);
    return true;
}

// ---------------------------------------------------------------- re-key

bool SshTransport::rekeyStart(DataBuffer& payload, SocketParams& sp, LogBase& log)
{
    LogContextExitor ctx(log, "rekeyStart");
    m_rekeyInProgress = true;
    m_gexRequestSent = false;
    // When the server started the re-key, the client's own KEXINIT is sent now. When reKey started
    // it, that message has already gone out, and a second one would also replace m_clientKexInit,
    // which the exchange hash must match.
    if (m_answerServerKexInit && !sendKexInit(sp, log))
        return false;
    m_inKex = true;
    if (!parseKexInit(payload, log)) {
        log.LogError("Failed to parse KEX_INIT");
        return false;
    }
    const SshKexAlg* kex = kexById(m_kexAlgorithm);
    log.LogDataUint32("kex_dhInitMsgType", kex && kex->kind == SshKexAlg::kGroupExchange ? 32 : 30);
    if (!startDhFromChoice(true, sp, log))
        return false;
    log.LogInfo("rekey procedure successfully started...");
    return true;
}

// The same two steps as in sshConnectInner, but run when the message arrives within the session
// instead of being waited for in a row.
bool SshTransport::rekeyKexDhGexGroup(DataBuffer& payload, SocketParams& sp, LogBase& log)
{
    LogContextExitor ctx(log, "rekeyKexDhGexGroup");
    if (!handleGexGroup(payload, log))
        return false;
    log.LogInfo("calculating e from GEX group...");
    return sendDhInit(sp, log);
}

bool SshTransport::rekeyKexDhReply(DataBuffer& payload, SocketParams& sp, LogBase& log)
{
    LogContextExitor ctx(log, "rekeyKexDhReply");
    return handleDhReply(payload, sp, log);
}

bool SshTransport::rekeyNewKeys(LogBase& log)
{
    LogContextExitor ctx(log, "rekeyNewKeys");
    toSessionLog("TRAN* ", "SSH Key Exchange Success.", "\r\n");
    log.LogInfo("SSH Key Exchange Success.");
    return installNewKeys(log);
}

bool SshTransport::reKey(SocketParams& sp, LogBase& log)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "reKey");
    sp.initFlags();
    // Tells rekeyStart that the client's KEXINIT is already sent. It has to be true again on every
    // way out, or a later re-key started by the server would go unanswered.
    m_answerServerKexInit = false;
    if (!sendKexInit(sp, log)) {
        m_answerServerKexInit = true;
        return false;
    }
    SshReadParams rp;
    setDefaultSshReadParamsTimeouts(rp);
    bool ok = true;
    // Until the server's NEWKEYS; anything else handed over ends the wait.
    while (m_inKex) {
        if (!readExpectedMessage(rp, true, sp, log)) {
            log.LogError("Error reading channel response.");
            ok = false;
            break;
        }
        // A message handed over while the exchange still runs is only logged, and the loop reads
        // on. The second test leaves out the case where the exchange has just finished.
        if (rp.m_msgType != 0 && m_inKex) {
            StringBuffer scratch;
            log.LogData("unexpectedDuringRekey", msgTypeName((int)rp.m_msgType, scratch));
        }
    }
    m_answerServerKexInit = true;
    return ok;
}
