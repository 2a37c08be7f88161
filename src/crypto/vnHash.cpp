/*
 * Maps a hash id chosen at run time to an engine, and converts ids to and from names, digest
 * lengths and OIDs. Text from a caller goes through hashId or oidToHashAlg to an id, and the id
 * then selects the case in doHash, doHashBs or hashDataSource. The lookups and the in-memory calls
 * answer an unknown value with SHA-1 or a default instead of an error, while getPkcs1Oid and
 * hashDataSource refuse it. Nothing is kept between calls: the tables are constant and the engine
 * objects are locals.
 */
#include "crypto/vnHash.h"

#include <cstring>
#include <new>

#include "cert/Oid.h"
#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "core/vnBufferSet.h"
#include "crypto/HashSourceLoop.h"
#include "crypto/Md2.h"
#include "crypto/Md4.h"
#include "crypto/Md5.h"
#include "crypto/Ripemd128.h"
#include "crypto/Ripemd160.h"
#include "crypto/Ripemd256.h"
#include "crypto/Ripemd320.h"
#include "crypto/Sha1.h"
#include "crypto/Sha2.h"

namespace {

// Handles ASCII letters alone and ignores the locale, so a name matches the same way on every
// system.
inline char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? (char)(c + 32) : c; }

bool isTrimChar(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Names are matched by substring in this order, so "sha1" wins over anything
// else a longer name contains.
struct NameRule {
    const char* needle;
    int id;
};
// The first row whose needle occurs decides, not the leftmost match in the name: "md5 and sha1"
// becomes "md5andsha1" and gives 1, because the sha1 row stands before md5. A new row has to go
// above any row whose needle its names could also contain.
const NameRule kNameRules[] = {
    { "sha1", 1 }, { "md2", 4 }, { "md5", 5 }, { "sha256", 7 },
    { "sha384", 2 }, { "sha512", 3 }, { "gost", 13 },
};

// Dotted DigestInfo algorithm OIDs, in the order they are compared.
struct OidRule {
    const char* oid;
    int id;
};
// These are the dotted forms of the arrays in getPkcs1Oid, so an OID built there from an id maps
// back to the same id here. A hash added to one table needs its row in the other.
const OidRule kOidRules[] = {
    { "1.3.14.3.2.26", 1 },
    { "1.2.840.113549.2.5", 5 },
    { "1.2.840.113549.2.2", 4 },
    { "2.16.840.1.101.3.4.2.1", 7 },
    { "2.16.840.1.101.3.4.2.2", 2 },
    { "2.16.840.1.101.3.4.2.3", 3 },
};

// A RIPEMD engine on the stack for one data-source digest.
template <class Engine>
bool ripemdSource(DataSource& source, ProgressMonitor* monitor, LogBase& log, DataBuffer& out, DataBuffer* copy)
{
    Engine engine;
    return engine.digestDataSource(source, monitor, log, out, copy);
}

}  // namespace

int _vnHash::hashId(const char* name)
{
    if (!name)
        return 1;
    size_t len = strlen(name);
    // Trim spaces, tabs, CR and LF at both ends.
    size_t begin = 0;
    while (begin < len && isTrimChar(name[begin]))
        ++begin;
    while (len > begin && isTrimChar(name[len - 1]))
        --len;
    if (begin == len)
        return 1;

    // A trimmed name of up to 127 characters fits here with its terminator; 128 or more go to the
    // heap. The trimmed length is enough, since the steps below only drop characters. A failed
    // allocation gives 1, as an unknown name does.
    char local[128];
    char* text = local;
    if (len - begin >= sizeof(local)) {
        text = new (std::nothrow) char[len - begin + 1];
        if (!text)
            return 1;
    }

    // Drop blanks, tabs and hyphens anywhere, lower-casing the rest.
    size_t n = 0;
    for (size_t i = begin; i < len; ++i) {
        char c = name[i];
        if (c == ' ' || c == '\t' || c == '-')
            continue;
        text[n++] = asciiLower(c);
    }
    text[n] = '\0';

    // One left-to-right pass removing "digest" (as a replace-all would).
    size_t r = 0, wpos = 0;
    // The write position never passes the read position, so the text is compacted in place.
    // Removing the word can bring a needle together: "SHA digest 256" becomes "shadigest256", then
    // "sha256", id 7. Text joined by a removal is not looked at again, so "didigestgest" ends as
    // "digest".
    while (r < n) {
        if (n - r >= 6 && memcmp(text + r, "digest", 6) == 0) {
            r += 6;
            continue;
        }
        text[wpos++] = text[r++];
    }
    text[wpos] = '\0';

    int id = 1;
    for (const NameRule& rule : kNameRules) {
        if (strstr(text, rule.needle)) {
            id = rule.id;
            break;
        }
    }
    if (text != local)
        delete[] text;
    return id;
}

bool _vnHash::hashName(int id, StringBuffer& out)
{
    const char* name;
    switch (id) {
    case 1: name = "SHA-1"; break;
    case 2: name = "SHA-384"; break;
    case 3: name = "SHA-512"; break;
    case 4: name = "MD2"; break;
    case 5: name = "MD5"; break;
    case 7: name = "SHA-256"; break;
    default: name = "Unknown"; break;
    }
    return out.setString(name);
}

int _vnHash::hashLen(int id)
{
    // Indexed by id - 1, so id 7 reads the last entry, 32 bytes. The range check below keeps 0 and
    // negative ids away from the array.
    static const int kLens[7] = { 20, 48, 64, 16, 16, 16, 32 };
    if (id >= 1 && id <= 7)
        return kLens[id - 1];
    return 16;
}

int _vnHash::oidToHashAlg(StringBuffer& dottedOid)
{
    for (const OidRule& rule : kOidRules) {
        if (dottedOid.equals(rule.oid))
            return rule.id;
    }
    return 1;
}

bool _vnHash::getPkcs1Oid(int id, Oid& oid)
{
    static const unsigned kSha1[] = { 1, 3, 14, 3, 2, 26 };
    static const unsigned kMd2[] = { 1, 2, 840, 113549, 2, 2 };
    static const unsigned kMd5[] = { 1, 2, 840, 113549, 2, 5 };
    // id-sha256, id-sha384, id-sha512: 2.16.840.1.101.3.4.2.{1,2,3}
    unsigned sha2[] = { 2, 16, 840, 1, 101, 3, 4, 2, 0 };
    // The three SHA-2 OIDs differ only in their last number, so their cases fill in sha2[8] and
    // share the call after the switch. The array is an automatic local because each call changes
    // it; the static ones are only read.
    switch (id) {
    case 1: oid.setByLongs(kSha1, 6); return true;
    case 4: oid.setByLongs(kMd2, 6); return true;
    case 5: oid.setByLongs(kMd5, 6); return true;
    case 7: sha2[8] = 1; break;
    case 2: sha2[8] = 2; break;
    case 3: sha2[8] = 3; break;
    default: return false;
    }
    oid.setByLongs(sha2, 9);
    return true;
}

void _vnHash::doHash(const unsigned char* data, int len, int id, DataBuffer& out)
{
    out.clear();
    // A null pointer or a length of 0 or less is hashed as the empty message, so out still
    // receives a full digest. As out has already been cleared, data must not point into it.
    unsigned int n = (data && len > 0) ? (unsigned int)len : 0;
    switch (id) {
    case 2:
        Sha2::calcSha384_bytes(data, n, out);
        break;
    case 3:
        Sha2::calcSha512_bytes(data, n, out);
        break;
    case 7:
        Sha2::calcSha256_bytes(data, n, out);
        break;
    case 4: {
        Md2 md2;
        md2.md2_bytes(data, n, out);
        break;
    }
    case 5: {
        Md5 md5;
        unsigned char digest[16];
        md5.digestBytes(data, n, digest);
        out.append(digest, 16);
        break;
    }
    default:
        // Ids without an in-memory engine here (HAVAL, MD4, RIPEMD, GOST,
        // unknown values) fall back to SHA-1.
        Sha1::sha1_bytes(data, n, out);
        break;
    }
}

void _vnHash::doHashBs(_vnBufferSet& set, int id, DataBuffer& out)
{
    out.clear();
    // The ids choose the same hashes as in doHash, so a message split over ranges gets the digest
    // it would have in one piece. Keep the two switches in step.
    switch (id) {
    case 2:
        Sha2::calcSha384_bufferSet(set, out);
        break;
    case 3:
        Sha2::calcSha512_bufferSet(set, out);
        break;
    case 7:
        Sha2::calcSha256_bufferSet(set, out);
        break;
    case 4: {
        Md2 md2;
        md2.md2_bufferSet(set, out);
        break;
    }
    case 5: {
        Md5 md5;
        unsigned char digest[16];
        md5.digestBufferSet(set, digest);
        out.append(digest, 16);
        break;
    }
    default:
        Sha1::sha1_bufferSet(set, out);
        break;
    }
}

bool _vnHash::hashDataSource(DataSource& source, int id, DataBuffer* copy, DataBuffer& out, ProgressMonitor* monitor,
                             LogBase& log)
{
    out.clear();
    // SHA-1 has its own case here, which leaves the default free to refuse an id. Id 13, for
    // example, is hashed as SHA-1 from memory but gives false here.
    switch (id) {
    case 1:
        return Sha1::digestDataSource(source, monitor, log, out, copy);
    case 2:
        return Sha2::calcSha384DataSource(source, out, monitor, log, copy);
    case 3:
        return Sha2::calcSha512DataSource(source, out, monitor, log, copy);
    case 7:
        return Sha2::calcSha256DataSource(source, out, monitor, log, copy);
    case 4: {
        Md2 md2;
        return md2.digestDataSource(source, monitor, log, out, copy);
    }
    case 5: {
        Md5 md5;
        unsigned char digest[16];
        // The digest goes to a local array first, so a failed read leaves out empty and appends no
        // unfinished bytes.
        if (!md5.digestDataSource(source, monitor, log, digest, copy))
            return false;
        out.append(digest, 16);
        return true;
    }
    case 8: {
        Md4 md4;
        unsigned char digest[16];
        if (!md4.digestDataSource(source, monitor, log, digest, copy))
            return false;
        out.append(digest, 16);
        return true;
    }
    case 9:
        return ripemdSource<Ripemd128>(source, monitor, log, out, copy);
    case 10:
        return ripemdSource<Ripemd160>(source, monitor, log, out, copy);
    case 11:
        return ripemdSource<Ripemd256>(source, monitor, log, out, copy);
    case 12:
        return ripemdSource<Ripemd320>(source, monitor, log, out, copy);
    default:
        log.LogError("Invalid hash algorithm ID");
        log.LogDataLong("hashAlg", id);
        return false;
    }
}
