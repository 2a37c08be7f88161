/*
 * Converts between C++ values and the SSH wire format, and on top of that between key objects and
 * their blobs. The pack functions append to the output, and the length-prefixed ones end in
 * pack_binString, which writes the prefix. The parse functions share a running offset that a
 * successful read moves past its field, so calls must follow the wire order. Length-prefixed reads
 * go through readString, which checks the length against a limit and the bytes left. The key
 * functions chain these calls, with one table tying SSH curve names to the library's, and nothing
 * is remembered between calls.
 */
#include "ssh/SshMessage.h"

#include <initializer_list>
#include <cstring>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "encoding/Utf.h"
#include "encoding/vnCharset.h"
#include "frame/LogBase.h"
#include "pubkey/Rsa2.h"
#include "pubkey/VornBignum.h"
#include "pubkey/VornMp.h"
#include "pubkey/dsa_key.h"
#include "pubkey/rsa_key.h"
#include "pubkey/vnEccKey.h"
#include "pubkey/vnCurveKey.h"
#include "pubkey/vnPublicKey.h"

namespace {

// The SSH names of the NIST curves (RFC 5656).
struct SshCurve {
    // The first string of a public blob, and the exact text by which publicKeyBlobsToKey picks the
    // row.
    const char* keyType;
    // The second string of a public blob.
    const char* ident;
    // The name the library's curve loader takes and a loaded key's curve carries.
    const char* curve;
};
const SshCurve kSshCurves[] = {
    { "ecdsa-sha2-nistp256", "nistp256", "secp256r1" },
    { "ecdsa-sha2-nistp384", "nistp384", "secp384r1" },
    { "ecdsa-sha2-nistp521", "nistp521", "secp521r1" },
};

}  // namespace

void SshMessage::pack_bool(bool b, DataBuffer& out)
{
    out.appendChar(b ? 1 : 0);
}

void SshMessage::pack_uint32(unsigned v, DataBuffer& out)
{
    out.appendUint32_be(v);
}

void SshMessage::pack_int64(long long v, DataBuffer& out)
{
    out.appendInt64_be(v);
}

void SshMessage::pack_bignum(const unsigned* bignum, DataBuffer& out)
{
    DataBuffer body;
    body.setSecure();
    // This fills in only the number's bytes; pack_db below adds the length.
    VornBignum::ssh2_mpint_fmt(bignum, body);
    pack_db(body, out);
}

void SshMessage::pack_mpint(const mp_int& v, DataBuffer& out)
{
    DataBuffer body;
    // Private numbers such as RSA d and DSA x pass through here as well as public ones.
    body.setSecure();
    // Zero skips the block, which reads the first byte of the body and so needs at least one.
    if (!mp_iszero(&v)) {
        VornMp::append_to_db(v, body);
        const unsigned char zero = 0;
        // An mpint is signed, so a set top bit would read as negative. 0x80 therefore goes out as
        // 00 00 00 02 00 80, while 0x7F stays 00 00 00 01 7F.
        if (body.getData2()[0] & 0x80)
            body.prepend(&zero, 1);
    }
    pack_db(body, out);
}

void SshMessage::pack_string(const char* s, DataBuffer& out)
{
    // A null pointer is packed as an empty string.
    unsigned n = s ? (unsigned)std::strlen(s) : 0;
    pack_binString((const unsigned char*)s, n, out);
}

void SshMessage::pack_sb(const StringBuffer& s, DataBuffer& out)
{
    pack_binString((const unsigned char*)s.getString(), s.getSize(), out);
}

void SshMessage::pack_db(const DataBuffer& d, DataBuffer& out)
{
    pack_binString(d.getData2(), d.getSize(), out);
}

void SshMessage::pack_binString(const unsigned char* p, unsigned n, DataBuffer& out)
{
    out.appendUint32_be(n);
    if (n && p)
        out.append(p, n);
}

void SshMessage::pack_filename(XString& name, StringBuffer& charset, DataBuffer& out)
{
    if (charset.getSize() == 0 || charset.equalsIgnoreCase("utf-8")) {
        pack_string(name.getUtf8(), out);
        return;
    }
    if (charset.equalsIgnoreCase("ansi")) {
        pack_string(name.getAnsi(), out);
        return;
    }
    _vnCharset cs;
    cs.setByName(charset.getString());
    DataBuffer bytes;
    name.getConverted(cs, bytes);
    // Packed by size and not as C text, because a charset such as UTF-16 puts zero bytes inside
    // the name.
    pack_db(bytes, out);
}

bool SshMessage::parseByte(const DataBuffer& d, unsigned& off, unsigned char& out)
{
    if (off >= d.getSize())
        return false;
    out = d.getData2()[off++];
    return true;
}

bool SshMessage::parseBool(const DataBuffer& d, unsigned& off, bool& out)
{
    unsigned char b = 0;
    if (!parseByte(d, off, b))
        return false;
    // Any non-zero byte counts as true, as RFC 4251 asks of a reader.
    out = b != 0;
    return true;
}

bool SshMessage::parseUint32(const DataBuffer& d, unsigned& off, unsigned& out)
{
    out = 0;
    // The offset is compared first because the subtraction is unsigned: with 3 bytes and an offset
    // of 5 it would wrap to a huge count and pass. On failure the offset stays and out is 0.
    if (off > d.getSize() || d.getSize() - off < 4)
        return false;
    const unsigned char* p = d.getData2() + off;
    out = ((unsigned)p[0] << 24) | ((unsigned)p[1] << 16) | ((unsigned)p[2] << 8) | p[3];
    off += 4;
    return true;
}

bool SshMessage::parseInt64(const DataBuffer& d, unsigned& off, long long& out)
{
    out = 0;
    if (off > d.getSize() || d.getSize() - off < 8)
        return false;
    // Gathered unsigned so that shifting into the top bit is well defined; eight FF bytes then
    // come out as -1.
    unsigned long long v = 0;
    for (int i = 0; i < 8; ++i)
        v = (v << 8) | d.getData2()[off + i];
    out = (long long)v;
    off += 8;
    return true;
}

bool SshMessage::parseBytes(const DataBuffer& d, unsigned& off, int n, DataBuffer& out)
{
    out.clear();
    // A negative n must go before the cast, which would turn -1 into 4294967295.
    if (n < 0 || off > d.getSize() || d.getSize() - off < (unsigned)n)
        return false;
    out.append(d.getData2() + off, (unsigned)n);
    off += (unsigned)n;
    return true;
}

// Reads one length-prefixed string and appends it to out, which is not cleared here. A null out
// skips the string, and a null log keeps failures silent. On failure the offset stays at the
// prefix, except when the body is cut short: then it is already past the four length bytes.
bool SshMessage::readString(const DataBuffer& d, unsigned& off, unsigned limit, DataBuffer* out, LogBase* log)
{
    unsigned size = d.getSize();
    if (off >= size) {
        if (log)
            log->LogError("Error 1 parsing binary string");
        return false;
    }
    if (size - off < 4) {
        if (log) {
            log->LogError("Error 2 parsing binary string");
            log->LogDataLong("sz", (long)size);
        }
        return false;
    }
    // A second offset reads the length, so a string over the limit leaves the caller's offset
    // alone.
    unsigned at = off;
    unsigned len = 0;
    parseUint32(d, at, len);
    if (len > limit) {
        if (log)
            log->LogError("Error 3 parsing binary string");
        return false;
    }
    off = at;
    // An empty string is valid even as the last thing in the buffer.
    if (len == 0)
        return true;
    // Compared with the bytes left, since off + len could overflow; off is at most size here, so
    // the subtraction cannot wrap.
    if (len > size - off) {
        if (log) {
            log->LogError("Error 4 parsing binary string");
            log->LogDataLong("sz", (long)size);
            log->LogDataLong("sLen", (long)len);
            log->LogDataLong("idx", (long)off);
        }
        return false;
    }
    if (out)
        out->append(d.getData2() + off, len);
    off += len;
    return true;
}

bool SshMessage::parseString(const DataBuffer& d, unsigned& off, StringBuffer& out)
{
    out.clear();
    DataBuffer bytes;
    // The null log means a failure is reported only by the caller, if at all.
    if (!readString(d, off, 65000, &bytes, nullptr))
        return false;
    out.appendN((const char*)bytes.getData2(), bytes.getSize());
    return true;
}

bool SshMessage::parseUtf8(const DataBuffer& d, unsigned& off, XString& out)
{
    out.clear();
    StringBuffer sb;
    if (!parseString(d, off, sb))
        return false;
    out.setFromUtf8(sb.getString());
    return true;
}

bool SshMessage::parseText(const DataBuffer& d, unsigned& off, StringBuffer& out)
{
    out.clear();
    DataBuffer bytes, utf8;
    if (!readString(d, off, 65000, &bytes, nullptr))
        return false;
    // Empty text skips the conversion and succeeds with an empty result.
    if (bytes.getSize() && !Utf::appendUtf8Replacing(bytes.getData2(), bytes.getSize(), utf8))
        return false;
    static const char kReplacement[] = "\xEF\xBF\xBD";
    const unsigned char* p = utf8.getData2();
    unsigned n = utf8.getSize();
    for (unsigned i = 0; i < n; ++i) {
        unsigned char c = p[i];
        // Bytes of 0x80 and above are no match here, so the parts of a multi-byte character are
        // copied one by one below.
        bool c0 = (c < 0x20 && c != '\t' && c != '\r' && c != '\n') || c == 0x7F;
        // C1 controls, U+0080 to U+009F, are C2 80 to C2 9F in UTF-8; the
        // noncharacters U+FFFE and U+FFFF (EF BF BE, EF BF BF) are no XML
        // characters either.
        bool c1 = c == 0xC2 && i + 1 < n && p[i + 1] >= 0x80 && p[i + 1] <= 0x9F;
        bool nonChar = c == 0xEF && i + 2 < n && p[i + 1] == 0xBF && (p[i + 2] == 0xBE || p[i + 2] == 0xBF);
        if (c0 || c1 || nonChar) {
            out.append(kReplacement);
            // Skips the rest of the replaced sequence, the loop itself stepping over its first
            // byte. C2 9B thus becomes one U+FFFD, not a U+FFFD and a stray 9B.
            i += c1 ? 1 : nonChar ? 2 : 0;
            continue;
        }
        out.appendChar((char)c);
    }
    return true;
}

bool SshMessage::parseBinaryString(const DataBuffer& d, unsigned& off, DataBuffer& out, LogBase& log)
{
    return readString(d, off, 99000000, &out, &log);
}

bool SshMessage::skipBinaryString(const DataBuffer& d, unsigned& off, LogBase& log)
{
    return readString(d, off, 99000000, nullptr, &log);
}

bool SshMessage::parseMpInt(const DataBuffer& d, unsigned& off, mp_int& out, LogBase& log)
{
    DataBuffer bytes;
    // The number may be a private part of a key.
    bytes.setSecure();
    if (!parseBinaryString(d, off, bytes, log))
        return false;
    return VornMp::from_bytes(out, bytes.getData2(), bytes.getSize());
}

// ---- key blobs ----

bool SshMessage::keyToPublicKeyBlob(_vnPublicKey& key, DataBuffer& out, LogBase& log)
{
    LogContextExitor ctx(log, "keyToPublicKeyBlob");
    if (rsa_key* r = key.getRsaKey_careful()) {
        pack_string("ssh-rsa", out);
        pack_mpint(r->e, out);
        pack_mpint(r->n, out);
        return true;
    }
    if (dsa_key* d = key.getDsaKey_careful()) {
        pack_string("ssh-dss", out);
        for (_vnMpInt* v : { &d->p, &d->q, &d->g, &d->y })
            pack_mpint(*v, out);
        return true;
    }
    if (_vnEccKey* e = key.getEccKey_careful()) {
        // An ECC key on a curve outside the table leaves the loop and ends at the error at the
        // bottom.
        for (const SshCurve& c : kSshCurves) {
            if (e->m_curve.m_name.equals(c.curve)) {
                DataBuffer point;
                // Exported before anything is packed, so a failure here adds nothing to out.
                if (!e->m_pub.exportEccPoint(e->m_curve.m_fieldSize, point, log))
                    return false;
                pack_string(c.keyType, out);
                pack_string(c.ident, out);
                pack_db(point, out);
                return true;
            }
        }
    }
    if (key.isEd25519()) {
        pack_string("ssh-ed25519", out);
        DataBuffer pub;
        pub.append(key.getCurveKey_careful()->publicKey(), 32);
        pack_db(pub, out);
        return true;
    }
    log.LogError("Must be a DSA or RSA key.");
    return false;
}

bool SshMessage::keyToPrivateKeyBlob(_vnPublicKey& key, DataBuffer& out, LogBase& log)
{
    LogContextExitor ctx(log, "keyToPrivateKeyBlob");
    out.setSecure();
    if (rsa_key* r = key.getRsaKey_careful()) {
        // publicKeyBlobsToKey reads the four back in this same order; change both together.
        for (_vnMpInt* v : { &r->d, &r->p, &r->q, &r->qInv })
            pack_mpint(*v, out);
        return true;
    }
    if (dsa_key* d = key.getDsaKey_careful()) {
        pack_mpint(d->x, out);
        return true;
    }
    if (_vnEccKey* e = key.getEccKey_careful()) {
        pack_mpint(e->m_d, out);
        return true;
    }
    // An Ed25519 key without its private half falls through to the error.
    if (key.isEd25519() && key.isPrivateKey()) {
        const _vnCurveKey* c = key.getCurveKey_careful();
        DataBuffer both;
        both.setSecure();
        both.append(c->privateKey(), 32);
        both.append(c->publicKey(), 32);
        pack_db(both, out);
        both.secureClear();
        return true;
    }
    log.LogError("Must be a DSA or RSA key...");
    return false;
}

// Reads the type name from the public blob and fills the key by it, each blob having its own
// running offset. With publicOnly the private blob is never read. The key is reset and filled
// along the way, so its contents count only when the result is true.
bool SshMessage::publicKeyBlobsToKey(DataBuffer& pubBlob, DataBuffer& privBlob, bool publicOnly, _vnPublicKey& key,
                                     LogBase& log)
{
    LogContextExitor ctx(log, "publicKeyBlobsToKey");
    unsigned off = 0;
    StringBuffer type;
    if (!parseString(pubBlob, off, type)) {
        log.LogError("Parse failure.");
        return false;
    }
    unsigned poff = 0;
    if (type.containsSubstringNoCase("rsa")) {
        key.initNewKey(_vnPublicKey::kRsa);
        rsa_key* r = key.getRsaKey_careful();
        if (!r || !parseMpInt(pubBlob, off, r->e, log) || !parseMpInt(pubBlob, off, r->n, log)) {
            log.LogError("Parse failure.");
            return false;
        }
        // Marked public until the private parts have been read and combined.
        r->m_private = 0;
        if (!r->checkSize(log))
            return false;
        if (publicOnly)
            return true;
        _vnMpInt e, d, p, q, qInv;
        // The exponent is copied because the calculation below writes its results into the same
        // key.
        if (mp_copy(r->e, e) != MP_OKAY || !parseMpInt(privBlob, poff, d, log) ||
            !parseMpInt(privBlob, poff, p, log) || !parseMpInt(privBlob, poff, q, log) ||
            !parseMpInt(privBlob, poff, qInv, log)) {
            log.LogError("Parse failure.");
            return false;
        }
        // The exponent is handed on as a machine integer, and unsigned long has only 32 bits on
        // some platforms.
        if (mp_count_bits(e) > 32) {
            log.LogError("RSA public exponent is too large.");
            return false;
        }
        // The modulus comes again from p q: it must be the public blob's.
        _vnMpInt n;
        // The public blob's modulus is saved first, as this call overwrites the key's.
        if (mp_copy(r->n, n) != MP_OKAY || !Rsa2::calc_dq_dq(p, q, (long)mp_get_mag_ul(e), d, qInv, *r))
            return false;
        r->m_private = 1;
        if (mp_cmp(n, r->n) != MP_EQ) {
            log.LogError("The parts of the RSA private key do not agree.");
            return false;
        }
        return r->checkPrivateParts(log);
    }
    if (type.beginsWith("ecdsa-sha2-")) {
        // Stays null for an ecdsa-sha2 name outside the table, which the test below refuses.
        const SshCurve* curve = nullptr;
        for (const SshCurve& c : kSshCurves)
            if (type.equals(c.keyType))
                curve = &c;
        StringBuffer ident;
        DataBuffer point;
        if (!curve || !parseString(pubBlob, off, ident) || !parseBinaryString(pubBlob, off, point, log)) {
            log.LogError("Parse failure.");
            return false;
        }
        key.initNewKey(_vnPublicKey::kEcc);
        _vnEccKey* e = key.getEccKey_careful();
        // The curve is loaded first because the point can only be checked against it; a point that
        // is not on the curve is refused.
        if (!e || !e->m_curve.loadCurveByName(curve->curve, log) || !e->m_pub.loadEccPoint(point, log) ||
            !e->pointOnCurve(e->m_pub)) {
            log.LogError("Parse failure.");
            return false;
        }
        e->m_private = 0;
        if (publicOnly)
            return true;
        if (!parseMpInt(privBlob, poff, e->m_d, log)) {
            log.LogError("Parse failure.");
            return false;
        }
        e->m_private = 1;
        // A private scalar that does not belong to the public point fails the whole load.
        return e->privateMatchesPublic(log);
    }
    if (type.equals("ssh-ed25519")) {
        DataBuffer pub;
        if (!parseBinaryString(pubBlob, off, pub, log) || pub.getSize() != 32) {
            log.LogError("An ssh-ed25519 key is 32 bytes.");
            return false;
        }
        if (!key.initNewKey(_vnPublicKey::kEd25519) ||
            !key.getCurveKey_careful()->setPublic(_vnCurveKey::kEd25519, pub.getData2(), log))
            return false;
        if (publicOnly)
            return true;
        // openssh-key-v1 holds seed || public key.
        DataBuffer both;
        both.setSecure();
        if (!parseBinaryString(privBlob, poff, both, log) || both.getSize() != 64) {
            log.LogError("An ssh-ed25519 private key is 64 bytes.");
            return false;
        }
        _vnCurveKey* c = key.getCurveKey_careful();
        c->setPrivate(_vnCurveKey::kEd25519, both.getData2());
        // Two comparisons with the public blob: the key's public half after the seed is set, and
        // the copy stored behind the seed in bytes 32 to 63.
        const bool match = std::memcmp(c->publicKey(), pub.getData2(), 32) == 0 &&
                           std::memcmp(both.getData2() + 32, pub.getData2(), 32) == 0;
        both.secureClear();
        if (!match) {
            log.LogError("The parts of the Ed25519 private key do not agree.");
            // The mismatched private half is already in the key, so it is emptied before failing.
            key.clearPublicKey();
            return false;
        }
        return true;
    }
    if (!type.equals("ssh-dss")) {
        log.LogError("Unsupported SSH key type.");
        log.LogDataSb("keyType", type);
        return false;
    }
    key.initNewKey(_vnPublicKey::kDsa);
    dsa_key* d = key.getDsaKey_careful();
    if (!d)
        return false;
    // The order p, q, g, y is the one keyToPublicKeyBlob writes.
    for (_vnMpInt* v : { &d->p, &d->q, &d->g, &d->y }) {
        if (!parseMpInt(pubBlob, off, *v, log)) {
            log.LogError("Parse failure.");
            return false;
        }
    }
    // 0 marks a public key and 1 a private one; either way it is set before checkKeyValues looks
    // at the key.
    d->type = 0;
    d->qord = 20;
    if (!d->checkSize(log))
        return false;
    if (publicOnly)
        return d->checkKeyValues(log);
    if (!parseMpInt(privBlob, poff, d->x, log)) {
        log.LogError("Parse failure.");
        return false;
    }
    d->type = 1;
    return d->checkKeyValues(log);
}
