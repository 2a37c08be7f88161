// libFuzzer target for the certificate path builder: a pool of DER
// certificates, each marked as sent by the peer, held by the object's
// store or trusted, shuffled and searched.
//
// Input: one byte that seeds the shuffle of everything after the first
// certificate, then records of one mark byte (bit 0 trusted, bit 1 in the
// store rather than sent; the first record is the leaf, always sent), a
// two-byte big-endian length and that many bytes of DER. Validity is
// judged an hour after the leaf's notBefore, so the seeds keep their
// meaning. The search runs as a server check, as a client check, as an
// S/MIME signer's check and as a listing. Nothing may crash, hang or read
// out of bounds; the work stays within the bounds; a path found starts at
// the leaf, ends at a trusted certificate (only trusted roots are anchors
// here), repeats none, chains by name and holds no certificate with a
// fault of form.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "cert/CertPathBuilder.h"
#include "cert/Certificate.h"
#include "cert/SystemCerts.h"
#include "cert/TrustedRoots.h"
#include "cert/VornX509.h"
#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "frame/LogBase.h"

namespace {

const size_t kMaxRecords = 64;

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "cert_path_fuzz: %s\n", what);
    std::abort();
}

std::string dnOf(const VornX509& x, bool subject, bool reversed = false)
{
    StringBuffer sb;
    LogNull log;
    x.getDN(subject, reversed, sb, log);
    return sb.getString();
}

void checkBounds(const CertPathBuilder& b)
{
    if (b.signatureChecks() > CertPathBuilder::kMaxSignatureChecks || b.pathSteps() > CertPathBuilder::kMaxPathSteps ||
        b.nameComparisons() > CertPathBuilder::kMaxNameComparisons)
        fail("the search went past a bound");
}

void checkPath(const CertPathBuilder& b, const VornX509& leaf, const std::vector<const VornX509*>& trusted,
               bool mustEndTrusted)
{
    int n = b.pathLength();
    if (n < 1 || n > CertPathBuilder::kMaxPathLength)
        fail("a path of no certificate or too many");
    if (!b.pathCert(0)->getDer().equals(leaf.getDer()))
        fail("a path that does not start at the leaf");
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < i; ++j)
            if (b.pathCert(i)->getDer().equals(b.pathCert(j)->getDer()))
                fail("a certificate twice on a path");
        // A store also answers to a name in reversed order.
        if (i + 1 < n && dnOf(*b.pathCert(i), false) != dnOf(*b.pathCert(i + 1), true) &&
            dnOf(*b.pathCert(i), false, true) != dnOf(*b.pathCert(i + 1), true))
            fail("a path whose issuer names do not chain");
    }
    if (!mustEndTrusted)
        return;
    for (const VornX509* t : trusted)
        if (t->getDer().equals(b.pathCert(n - 1)->getDer()))
            return;
    fail("a path that does not end at a trusted certificate");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4 || size > (1u << 16))
        return 0;
    LogNull log;
    struct Record {
        unsigned char mark;
        std::unique_ptr<VornX509> x;
    };
    std::vector<Record> records;
    size_t pos = 1;
    while (pos + 3 <= size && records.size() < kMaxRecords) {
        unsigned char mark = data[pos];
        size_t len = ((size_t)data[pos + 1] << 8) | data[pos + 2];
        pos += 3;
        if (len > size - pos)
            len = size - pos;
        VornX509* x = VornX509::createFromDer(data + pos, (unsigned)len, log);
        pos += len;
        if (x)
            records.push_back({ mark, std::unique_ptr<VornX509>(x) });
        else if (records.empty())
            return 0;
    }
    if (records.empty())
        return 0;
    // The pool after the leaf in an order the first byte chooses.
    uint32_t seed = data[0] * 2654435761u + 1;
    for (size_t i = records.size() - 1; i > 1; --i) {
        seed = seed * 1103515245u + 12345u;
        size_t j = 1 + (seed >> 8) % i;
        std::swap(records[i], records[j]);
    }

    TrustedRoots::removeAll();
    SystemCertsHolder store;
    std::vector<const VornX509*> trusted;
    for (size_t i = 1; i < records.size(); ++i) {
        Certificate* c = Certificate::createFromX509_refcount1(records[i].x.get(), log);
        if (!c)
            continue;
        if (records[i].mark & 1) {
            TrustedRoots::addCertificate(c, log);
            trusted.push_back(records[i].x.get());
        }
        if (records[i].mark & 2)
            store.getSystemCertsPtr()->addCertificate(c, log);
        c->decRefCount();
    }
    const VornX509& leaf = *records[0].x;
    std::string host;
    StringBuffer cn;
    leaf.get_SubjectCN(cn);
    host = cn.getSize() ? cn.getString() : "localhost";

    for (int use = 0; use < 3; ++use) {
        CertPathBuilder b;
        b.setStore(store.getSystemCertsPtr());
        b.setTrustSystemRoots(false);
        b.setTime(leaf.notBefore() + 3600);
        if (use == 0)
            b.setServerUse(host.c_str(), CertPathBuilder::kKxRsa);
        else if (use == 1)
            b.setClientUse();
        else
            b.setSignerUse();
        b.addSentCert(&leaf);
        for (size_t i = 1; i < records.size(); ++i)
            if (!(records[i].mark & 2))
                b.addSentCert(records[i].x.get());
        bool ok = b.verify(log);
        checkBounds(b);
        if (ok) {
            checkPath(b, leaf, trusted, true);
            for (int i = 0; i < b.pathLength(); ++i)
                if (!b.pathCert(i)->formFaults().empty())
                    fail("a path holds a certificate with a fault of form");
        }
    }

    Certificate* leafCert = Certificate::createFromX509_refcount1(&leaf, log);
    if (leafCert) {
        CertPathBuilder b;
        b.setStore(store.getSystemCertsPtr());
        b.addSentCert(leafCert);
        leafCert->decRefCount();
        bool root = b.listChain(log);
        checkBounds(b);
        checkPath(b, leaf, trusted, false);
        if (root && !dnOf(*b.pathCert(b.pathLength() - 1), true).empty() &&
            dnOf(*b.pathCert(b.pathLength() - 1), true) != dnOf(*b.pathCert(b.pathLength() - 1), false))
            fail("a listed chain said to reach a root that is not self-issued");
    }
    TrustedRoots::removeAll();
    return 0;
}
