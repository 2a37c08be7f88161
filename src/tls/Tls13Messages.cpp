/*
 * Encodes and decodes the bodies of TLS 1.3 handshake messages and extensions, working only on the
 * caller's arguments and keeping no state between calls. Parsers step through nested
 * length-prefixed vectors with vec, which checks bounds before handing out a pointer into the
 * input. Builders assemble an inner list in its own buffer first, because its length must precede
 * it. Where a parser has an alert argument, it is preset to 50 (decode_error) and changed when
 * well-formed data breaks another rule; it has meaning only when the result is false. A failed
 * parse can leave outputs partly filled, so callers must not use them then.
 */
#include "tls/Tls13Messages.h"

#include <cstring>

namespace {

// Neither reader checks bounds; the caller must have made sure that two or three bytes are there.
unsigned u16(const unsigned char* p) { return ((unsigned)p[0] << 8) | p[1]; }
unsigned u24(const unsigned char* p) { return ((unsigned)p[0] << 16) | ((unsigned)p[1] << 8) | p[2]; }

// Reads a vector with an n-byte length at pos; false when it runs past len.
bool vec(const unsigned char* p, uint32_t len, uint32_t& pos, unsigned n, const unsigned char*& data, uint32_t& dlen)
{
    // Comparing what remains, rather than pos + n, cannot overflow, but it requires pos to be at
    // most len on entry. Callers keep this by checking the remaining bytes before they move pos
    // themselves.
    if (len - pos < n)
        return false;
    // Any n other than 1 or 2 is read as 3. For n = 2 and the bytes 00 03 followed by three more,
    // dlen is 3 and pos ends at 5.
    dlen = n == 1 ? p[pos] : n == 2 ? u16(p + pos) : u24(p + pos);
    pos += n;
    if (len - pos < dlen)
        return false;
    data = p + pos;
    pos += dlen;
    return true;
}

void appendU24(unsigned v, DataBuffer& out)
{
    out.appendChar((unsigned char)(v >> 16));
    out.appendChar((unsigned char)(v >> 8));
    out.appendChar((unsigned char)v);
}

}  // namespace

const unsigned char Tls13Messages::kHelloRetryRandom[32] = {
    0xCF, 0x21, 0xAD, 0x74, 0xE5, 0x9A, 0x61, 0x11, 0xBE, 0x1D, 0x8C, 0x02, 0x1E, 0x65, 0xB8, 0x91,
    0xC2, 0xA2, 0x11, 0x16, 0x7A, 0xBB, 0x8C, 0x5E, 0x07, 0x9E, 0x09, 0xE2, 0xC8, 0xA8, 0x33, 0x9C
};
const unsigned char Tls13Messages::kDowngradeTls12[8] = { 0x44, 0x4F, 0x57, 0x4E, 0x47, 0x52, 0x44, 0x01 };
const unsigned char Tls13Messages::kDowngradeTls11[8] = { 0x44, 0x4F, 0x57, 0x4E, 0x47, 0x52, 0x44, 0x00 };

// The length field has 16 bits and the size is cast to fit, so body must stay within 65535 bytes.
void Tls13Messages::appendExtension(uint16_t type, const DataBuffer& body, DataBuffer& out)
{
    out.appendUint16_be(type);
    out.appendUint16_be((uint16_t)body.getSize());
    out.append(body);
}

void Tls13Messages::clientSupportedVersions(uint32_t lowestMinor, DataBuffer& body)
{
    body.clear();
    DataBuffer v;
    // Versions go out newest first, as 0x0300 | minor. A lowestMinor of 3 gives the body 04 03 04
    // 03 03: a length of 4, then 1.3 and 1.2. The loop ends at minor 1, so 0 gives the same list
    // as 1.
    for (int minor = 4; minor >= (int)lowestMinor && minor >= 1; --minor)
        v.appendUint16_be((uint16_t)(0x0300 | minor));
    body.appendChar((unsigned char)v.getSize());
    body.append(v);
}

// Entries keep the order of shares. One 32-byte share makes a list of 36 bytes and a body of 38;
// an empty vector gives just the length 00 00.
void Tls13Messages::clientKeyShares(const std::vector<KeyShareEntry>& shares, DataBuffer& body)
{
    body.clear();
    DataBuffer list;
    for (const KeyShareEntry& e : shares) {
        list.appendUint16_be(e.group);
        list.appendUint16_be((uint16_t)e.share.getSize());
        list.append(e.share);
    }
    body.appendUint16_be((uint16_t)list.getSize());
    body.append(list);
}

// Called once per extension, adding to the same out. Nothing resets the has flags here, so out
// must be fresh for each hello. Unknown types return true and change nothing, and a repeated type
// is not detected.
bool Tls13Messages::parseServerHelloExt(uint32_t type, const unsigned char* p, uint32_t len, bool helloRetry,
                                        ServerHelloExts& out)
{
    switch (type) {
    case 43:  // supported_versions: the one version chosen
        if (len != 2)
            return false;
        out.selectedVersion = (uint16_t)u16(p);
        return true;
    case 51:  // key_share: the server's entry, or a HelloRetryRequest's group
        // A retry request names only the group the client should use, so keyShare.share is not
        // touched.
        if (helloRetry) {
            if (len != 2)
                return false;
            out.hasKeyShare = true;
            out.keyShare.group = (uint16_t)u16(p);
            return true;
        }
        // The length test comes first, so that reading p + 2 stays in bounds and len - 4 cannot
        // wrap. A 32-byte share needs len 36 and an inner length of 32; an empty share is refused.
        if (len < 4 || u16(p + 2) != len - 4 || len == 4)
            return false;
        out.hasKeyShare = true;
        out.keyShare.group = (uint16_t)u16(p);
        out.keyShare.share.clear();
        out.keyShare.share.append(p + 4, len - 4);
        return true;
    case 41:  // pre_shared_key: the identity chosen
        if (len != 2 || helloRetry)
            return false;
        out.hasPsk = true;
        out.selectedIdentity = (uint16_t)u16(p);
        return true;
    case 44:  // cookie, in a HelloRetryRequest only
        // Two length bytes plus at least one cookie byte make the minimum of 3.
        if (!helloRetry || len < 3 || u16(p) != len - 2)
            return false;
        out.cookie.clear();
        out.cookie.append(p + 2, len - 2);
        return true;
    default:
        return true;
    }
}

bool Tls13Messages::parseClientKeyShares(const unsigned char* p, uint32_t len, std::vector<KeyShareEntry>& out)
{
    out.clear();
    uint32_t pos = 0;
    const unsigned char* list;
    uint32_t n;
    // The list must fill the extension exactly. An empty list passes and leaves out empty, which a
    // client may send to ask for a retry request.
    if (!vec(p, len, pos, 2, list, n) || pos != len)
        return false;
    for (uint32_t i = 0; i < n;) {
        if (n - i < 4)
            return false;
        KeyShareEntry e;
        e.group = (uint16_t)u16(list + i);
        const unsigned char* share;
        uint32_t sl;
        // Steps over the group so that vec starts at the share's length; at then ends on the next
        // entry.
        uint32_t at = i + 2;
        if (!vec(list, n, at, 2, share, sl) || sl == 0)
            return false;
        // RFC 8446 4.2.8: each group once.
        for (const KeyShareEntry& seen : out)
            if (seen.group == e.group)
                return false;
        e.share.append(share, sl);
        out.push_back(e);
        i = at;
    }
    return true;
}

bool Tls13Messages::parseClientVersions(const unsigned char* p, uint32_t len, std::vector<uint16_t>& out)
{
    out.clear();
    // The length byte must cover the rest exactly and be even, as each version takes two bytes.
    // The body 04 03 04 03 03 has len 5 and yields 0x0304 and 0x0303. Unknown versions are passed
    // on too.
    if (len < 3 || p[0] != len - 1 || (p[0] & 1))
        return false;
    for (uint32_t i = 1; i + 1 < len; i += 2)
        out.push_back((uint16_t)u16(p + i));
    return true;
}

bool Tls13Messages::parsePskModes(const unsigned char* p, uint32_t len, DataBuffer& modes)
{
    modes.clear();
    // At least one mode is required. The values are handed over unchecked, for the caller to
    // choose from.
    if (len < 2 || p[0] != len - 1)
        return false;
    modes.append(p + 1, len - 1);
    return true;
}

// Reads two parallel lists, identities and then binders, where the binder at an index belongs to
// the identity at the same index.
bool Tls13Messages::parsePreSharedKey(const unsigned char* p, uint32_t len, std::vector<PskIdentity>& identities,
                                      std::vector<std::string>& binders, unsigned& bindersLen)
{
    identities.clear();
    binders.clear();
    bindersLen = 0;
    uint32_t pos = 0;
    const unsigned char* ids;
    uint32_t idsLen;
    if (!vec(p, len, pos, 2, ids, idsLen) || idsLen == 0)
        return false;
    for (uint32_t i = 0; i < idsLen;) {
        const unsigned char* id;
        uint32_t il;
        // After vec, i stands on the four-byte age, so the remaining length is checked before
        // those bytes are read.
        if (!vec(ids, idsLen, i, 2, id, il) || il == 0 || idsLen - i < 4)
            return false;
        PskIdentity e;
        e.identity.assign((const char*)id, il);
        e.obfuscatedAge = ((uint32_t)ids[i] << 24) | ((uint32_t)ids[i + 1] << 16) | ((uint32_t)ids[i + 2] << 8) |
                          ids[i + 3];
        i += 4;
        identities.push_back(e);
    }
    // Taken before the binder list is read, so it includes that list's own two length bytes: one
    // 32-byte binder gives 2 + 1 + 32 = 35. Binders are computed over the ClientHello without this
    // tail, so the caller can cut this many bytes off the end.
    bindersLen = len - pos;
    const unsigned char* bs;
    uint32_t bsLen;
    if (!vec(p, len, pos, 2, bs, bsLen) || pos != len || bsLen == 0)
        return false;
    for (uint32_t i = 0; i < bsLen;) {
        const unsigned char* b;
        uint32_t bl;
        // RFC 8446 4.2.11: PskBinderEntry<32..255>.
        if (!vec(bs, bsLen, i, 1, b, bl) || bl < 32)
            return false;
        binders.emplace_back((const char*)b, bl);
    }
    // An identity without its binder, or the reverse, makes the whole extension invalid.
    return binders.size() == identities.size();
}

// Collects only the extension types, in wire order; the contents are bounds-checked but not
// interpreted. An empty extension list is valid.
bool Tls13Messages::parseEncryptedExtensions(const unsigned char* body, uint32_t len, std::vector<uint32_t>& types,
                                             uint32_t& alert)
{
    types.clear();
    alert = 50;
    uint32_t pos = 0;
    const unsigned char* exts;
    uint32_t n;
    if (!vec(body, len, pos, 2, exts, n) || pos != len)
        return false;
    for (uint32_t i = 0; i < n;) {
        if (n - i < 4)
            return false;
        uint32_t type = u16(exts + i);
        const unsigned char* d;
        uint32_t dl;
        uint32_t at = i + 2;
        if (!vec(exts, n, at, 2, d, dl))
            return false;
        for (uint32_t t : types)
            if (t == type) {
                // The encoding is sound but a type appears twice, hence illegal_parameter instead
                // of decode_error.
                alert = 47;
                return false;
            }
        types.push_back(type);
        i = at;
    }
    return true;
}

bool Tls13Messages::parseCertificate(const unsigned char* body, uint32_t len, DataBuffer& context,
                                     std::vector<std::string>& certs, uint32_t& alert)
{
    alert = 50;
    context.clear();
    certs.clear();
    uint32_t pos = 0;
    const unsigned char* ctx;
    uint32_t cl;
    const unsigned char* list;
    uint32_t n;
    // The order of the calls matters, since each vec moves pos to where the next begins. The final
    // test refuses trailing bytes.
    if (!vec(body, len, pos, 1, ctx, cl) || !vec(body, len, pos, 3, list, n) || pos != len)
        return false;
    context.append(ctx, cl);
    // Certificates are stored in message order, and each entry's extensions are stepped over
    // without being kept. An empty list succeeds with certs empty, so the caller must decide
    // whether that is acceptable.
    for (uint32_t i = 0; i < n;) {
        const unsigned char* der;
        uint32_t dl;
        const unsigned char* ext;
        uint32_t el;
        if (!vec(list, n, i, 3, der, dl) || dl == 0 || !vec(list, n, i, 2, ext, el))
            return false;
        certs.emplace_back((const char*)der, dl);
    }
    return true;
}

// Writes the layout parseCertificate reads, with an empty extension list after each certificate.
// With no context and one 500-byte certificate, the list is 3 + 500 + 2 = 505 bytes and the body 1
// + 3 + 505 = 509. The context must fit a one-byte length.
void Tls13Messages::buildCertificate(const DataBuffer& context, const std::vector<std::string>& certs,
                                     DataBuffer& body)
{
    body.clear();
    body.appendChar((unsigned char)context.getSize());
    body.append(context);
    DataBuffer list;
    for (const std::string& der : certs) {
        appendU24((unsigned)der.size(), list);
        list.append(der.data(), (unsigned)der.size());
        list.appendUint16_be(0);
    }
    appendU24(list.getSize(), body);
    body.append(list);
}

// Only signature_algorithms (13) and certificate_authorities (47) are interpreted; other
// extensions are bounds-checked and skipped.
bool Tls13Messages::parseCertificateRequest(const unsigned char* body, uint32_t len, DataBuffer& context,
                                            DataBuffer& sigSchemes, std::vector<std::string>& caNames,
                                            uint32_t& alert)
{
    alert = 50;
    context.clear();
    sigSchemes.clear();
    caNames.clear();
    uint32_t pos = 0;
    const unsigned char* ctx;
    uint32_t cl;
    const unsigned char* exts;
    uint32_t n;
    if (!vec(body, len, pos, 1, ctx, cl) || !vec(body, len, pos, 2, exts, n) || pos != len)
        return false;
    context.append(ctx, cl);
    bool haveSigAlgs = false;
    for (uint32_t i = 0; i < n;) {
        if (n - i < 4)
            return false;
        uint32_t type = u16(exts + i);
        const unsigned char* d;
        uint32_t dl;
        uint32_t at = i + 2;
        if (!vec(exts, n, at, 2, d, dl))
            return false;
        if (type == 13) {
            uint32_t p2 = 0;
            const unsigned char* l;
            uint32_t ll;
            // The schemes are two bytes each, so the list must be even and not empty. They are
            // kept in wire form, the same form buildCertificateRequest takes.
            if (!vec(d, dl, p2, 2, l, ll) || p2 != dl || ll == 0 || (ll & 1))
                return false;
            sigSchemes.append(l, ll);
            haveSigAlgs = true;
        }
        else if (type == 47) {
            uint32_t p2 = 0;
            const unsigned char* l;
            uint32_t ll;
            if (!vec(d, dl, p2, 2, l, ll) || p2 != dl)
                return false;
            for (uint32_t k = 0; k < ll;) {
                const unsigned char* name;
                uint32_t nl;
                if (!vec(l, ll, k, 2, name, nl))
                    return false;
                caNames.emplace_back((const char*)name, nl);
            }
        }
        i = at;
    }
    // RFC 8446 4.3.2: signature_algorithms MUST be there.
    if (!haveSigAlgs) {
        // The message decoded correctly but lacks a required part, so the alert becomes
        // missing_extension.
        alert = 109;
        return false;
    }
    return true;
}

void Tls13Messages::buildCertificateRequest(const DataBuffer& sigSchemes, const std::vector<std::string>& caNames,
                                            DataBuffer& body)
{
    body.clear();
    // A zero length byte: the request context is empty.
    body.appendChar(0);
    DataBuffer exts, sa;
    sa.appendUint16_be((uint16_t)sigSchemes.getSize());
    sa.append(sigSchemes);
    appendExtension(13, sa, exts);
    // The extension is left out when there are no names, because its list may not be empty on the
    // wire.
    if (!caNames.empty()) {
        DataBuffer names, ca;
        for (const std::string& n : caNames) {
            names.appendUint16_be((uint16_t)n.size());
            names.append(n.data(), (unsigned)n.size());
        }
        ca.appendUint16_be((uint16_t)names.getSize());
        ca.append(names);
        appendExtension(47, ca, exts);
    }
    body.appendUint16_be((uint16_t)exts.getSize());
    body.append(exts);
}

// Builds the bytes that are signed, not a message body. The server flag tells whose signature it
// is, so signer and verifier must pass the same value; the differing strings keep one side's
// signature from passing as the other's. With a 32-byte hash the result is 64 + 33 + 1 + 32 = 130
// bytes.
void Tls13Messages::certificateVerifyInput(bool server, const unsigned char* transcriptHash, unsigned hashLen,
                                           DataBuffer& out)
{
    out.clear();
    out.appendCharN(0x20, 64);
    const char* context = server ? "TLS 1.3, server CertificateVerify" : "TLS 1.3, client CertificateVerify";
    out.append(context, (unsigned)std::strlen(context));
    out.appendChar(0);
    out.append(transcriptHash, hashLen);
}

// The closing zero is an empty extension list, so no early data is offered and
// parseNewSessionTicket reports maxEarlyData 0. An 8-byte nonce and a 100-byte ticket make 4 + 4 +
// 1 + 8 + 2 + 100 + 2 = 121 bytes.
void Tls13Messages::buildNewSessionTicket(uint32_t lifetime, uint32_t ageAdd, const DataBuffer& nonce,
                                          const DataBuffer& ticket, DataBuffer& body)
{
    body.clear();
    body.appendUint32_be(lifetime);
    body.appendUint32_be(ageAdd);
    body.appendChar((unsigned char)nonce.getSize());
    body.append(nonce);
    body.appendUint16_be((uint16_t)ticket.getSize());
    body.append(ticket);
    body.appendUint16_be(0);
}

bool Tls13Messages::parseNewSessionTicket(const unsigned char* body, uint32_t len, Ticket& out, uint32_t& alert)
{
    alert = 50;
    // Lifetime and ageAdd take eight fixed bytes, and this check also lets pos start at 8 without
    // passing len.
    if (len < 8)
        return false;
    out.lifetime = ((uint32_t)body[0] << 24) | ((uint32_t)body[1] << 16) | ((uint32_t)body[2] << 8) | body[3];
    out.ageAdd = ((uint32_t)body[4] << 24) | ((uint32_t)body[5] << 16) | ((uint32_t)body[6] << 8) | body[7];
    uint32_t pos = 8;
    const unsigned char* nonce;
    uint32_t nl;
    const unsigned char* ticket;
    uint32_t tl;
    const unsigned char* exts;
    uint32_t el;
    // The nonce may be empty, but the ticket may not.
    if (!vec(body, len, pos, 1, nonce, nl) || !vec(body, len, pos, 2, ticket, tl) || tl == 0 ||
        !vec(body, len, pos, 2, exts, el) || pos != len)
        return false;
    out.nonce.clear();
    out.nonce.append(nonce, nl);
    out.ticket.clear();
    out.ticket.append(ticket, tl);
    // Reset first so that a reused Ticket does not keep an older limit; it stays 0 unless a
    // four-byte early_data extension (42) follows.
    out.maxEarlyData = 0;
    for (uint32_t i = 0; i < el;) {
        if (el - i < 4)
            return false;
        uint32_t type = u16(exts + i);
        const unsigned char* d;
        uint32_t dl;
        uint32_t at = i + 2;
        if (!vec(exts, el, at, 2, d, dl))
            return false;
        if (type == 42 && dl == 4)
            out.maxEarlyData = ((uint32_t)d[0] << 24) | ((uint32_t)d[1] << 16) | ((uint32_t)d[2] << 8) | d[3];
        i = at;
    }
    // RFC 8446 4.6.1: a lifetime over seven days is refused.
    if (out.lifetime > 604800) {
        // Seven days is 7 * 86400 = 604800 seconds, and exactly that value still passes. By now
        // out is already filled in, so the return value must be checked before it is used.
        alert = 47;
        return false;
    }
    return true;
}

bool Tls13Messages::parseKeyUpdate(const unsigned char* body, uint32_t len, bool& requested, uint32_t& alert)
{
    alert = 50;
    if (len != 1)
        return false;
    // A wrong length is a decoding error, while a single byte other than 0 or 1 is an illegal
    // value. requested is written only on success.
    if (body[0] > 1) {
        alert = 47;
        return false;
    }
    requested = body[0] == 1;
    return true;
}
