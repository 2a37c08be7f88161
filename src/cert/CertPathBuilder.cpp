#include "cert/CertPathBuilder.h"

#include <algorithm>
#include <ctime>
#include <map>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "cert/CertExtensions.h"
#include "cert/Certificate.h"
#include "cert/SystemCerts.h"
#include "cert/TrustedRoots.h"
#include "cert/VornX509.h"
#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "frame/HeldLog.h"
#include "frame/LogBase.h"

namespace {

const char* const kOidServerAuth = "1.3.6.1.5.5.7.3.1";
const char* const kOidClientAuth = "1.3.6.1.5.5.7.3.2";
const char* const kOidEmailProtection = "1.3.6.1.5.5.7.3.4";

// The hash of a signature algorithm that chosen-prefix collisions have
// broken (MD2, MD4, MD5, SHA-1), by the algorithm's OID; null for the
// others.
const char* brokenSignatureHash(const std::string& oid)
{
    static const struct {
        const char* oid;
        const char* hash;
    } kBroken[] = {
        { "1.2.840.113549.1.1.2", "MD2" },   { "1.2.840.113549.1.1.3", "MD4" },   { "1.2.840.113549.1.1.4", "MD5" },
        { "1.3.14.3.2.3", "MD5" },           { "1.2.840.113549.1.1.5", "SHA-1" }, { "1.3.14.3.2.29", "SHA-1" },
        { "1.3.14.3.2.27", "SHA-1" },        { "1.2.840.10040.4.3", "SHA-1" },    { "1.2.840.10045.4.1", "SHA-1" },
    };
    for (const auto& b : kBroken)
        if (oid == b.oid)
            return b.hash;
    return nullptr;
}

// Paths named one line each after a failure; the rest are counted.
const size_t kMaxPathsListed = 16;

std::string dnText(const VornX509& x, bool subject, bool alt)
{
    StringBuffer sb;
    LogNull nolog;
    x.getDN(subject, alt, sb, nolog);
    return std::string(sb.getString(), sb.getSize());
}

void logCertDn(const char* name, const VornX509& x, LogBase& log)
{
    StringBuffer dn;
    x.getDN(true, false, dn, log);
    log.LogDataSb(name, dn);
}

void nameConstraintFailure(const std::string& name, const std::string& why, const VornX509& cert,
                           const VornX509& issuer, LogBase& log)
{
    if (why == "excluded")
        log.LogError("A name is excluded by the issuer's name constraints.");
    else if (why == "unsupported")
        log.LogError("A name cannot be checked against the issuer's name constraints.");
    else
        log.LogError("A name is not permitted by the issuer's name constraints.");
    log.LogData("name", name.c_str());
    logCertDn("certificate", cert, log);
    logCertDn("issuerDN", issuer, log);
}

// How far a failed path got; a higher rank is a more specific reason.
enum Rank { kNoIssuer, kBadSignature, kUntrustedRoot, kTooLong, kAnchorChecks };

}  // namespace

struct CertPathBuilder::Impl {
    struct Node {
        const VornX509* x = nullptr;
        // One reference, when the certificate came as an object.
        Certificate* cert = nullptr;
        int sentIndex = -1;
        bool fromRoots = false;
        std::string subject;
        std::string issuer;
        std::string issuerAlt;
        bool selfIssued = false;
        int keyId = -1;
        int trust = -1;
        std::unique_ptr<CertExtensions> ext;
        bool candidatesKnown = false;
        std::vector<int> candidates;
        // allowsRole for each role, once asked: 1 allowed, 0 not (with the
        // reason), -1 not asked yet.
        int roleOk[3] = { -1, -1, -1 };
        std::string roleWhy[3];
        std::string roleWhat[3];
    };
    struct Signature {
        bool ok;
        HeldLogLines lines;
    };
    struct Failure {
        std::vector<int> path;
        int rank;
        Fault fault = kFaultOther;
        HeldLogLines lines;
        std::string summary;
    };
    enum Stop { kRunning, kSignatureBound, kStepBound, kNameBound };

    // ---- settings ----
    SystemCerts* store = nullptr;
    bool trustSystem = true;
    bool appAnchors = false;
    enum Use { kAnyUse, kServer, kClient, kSigner } use = kAnyUse;
    std::string host;
    KeyExchange kx = kKxUnknown;
    // Why the path checkPath last refused failed.
    Fault pathFault = kFaultOther;
    bool timeSet = false;
    int64_t time = 0;

    // ---- the certificates met ----
    std::vector<Node> nodes;
    std::unordered_map<std::string, int> byDer;
    std::map<std::string, int> keyIds;
    std::vector<int> sent;
    int sentCount = 0;
    // The sent certificates by subject name.
    std::map<std::string, std::vector<int>> sentBySubject;
    // What the roots and the store hold under a subject name.
    std::map<std::string, std::vector<int>> storeByName;
    std::map<std::pair<int, int>, Signature> signatures;

    // ---- one search ----
    SystemCertsHolder ownStore;
    LogBase* log = nullptr;
    bool listing = false;
    int64_t now = 0;
    int sigChecks = 0;
    long steps = 0;
    long ncLeft = kMaxNameComparisons;
    Stop stop = kRunning;
    int hostMatch = -1;
    bool usedCn = false;
    std::string cn;
    std::vector<int> path;
    bool haveBest = false;
    Failure best;
    std::vector<std::string> others;
    long othersNotListed = 0;

    ~Impl()
    {
        for (Node& n : nodes)
            if (n.cert)
                n.cert->decRefCount();
    }

    SystemCerts* theStore() { return store ? store : ownStore.getSystemCertsPtr(); }

    // The extendedKeyUsage purpose of the use (RFC 5280 4.2.1.12), by OID
    // and by name; null without a use.
    const char* purposeOid() const
    {
        switch (use) {
        case kServer: return kOidServerAuth;
        case kClient: return kOidClientAuth;
        case kSigner: return kOidEmailProtection;
        case kAnyUse: break;
        }
        return nullptr;
    }
    const char* purposeName() const
    {
        switch (use) {
        case kServer: return "serverAuth";
        case kClient: return "clientAuth";
        case kSigner: return "emailProtection";
        case kAnyUse: break;
        }
        return nullptr;
    }

    int keyIdOf(const VornX509& x)
    {
        DataBuffer spki;
        LogNull nolog;
        x.get_PublicKey(spki, nolog);
        std::string k(reinterpret_cast<const char*>(spki.getData2()), spki.getSize());
        auto it = keyIds.find(k);
        if (it != keyIds.end())
            return it->second;
        int id = (int)keyIds.size();
        keyIds.emplace(std::move(k), id);
        return id;
    }

    // The node of a certificate, added when it is new; cert, when given,
    // is an object whose reference the node takes.
    int addNode(const VornX509* x, Certificate* cert, bool fromRoots)
    {
        const DataBuffer& der = x->getDer();
        std::string key(reinterpret_cast<const char*>(der.getData2()), der.getSize());
        auto it = byDer.find(key);
        if (it != byDer.end()) {
            Node& n = nodes[it->second];
            n.fromRoots = n.fromRoots || fromRoots;
            if (cert && !n.cert) {
                cert->incRefCount();
                n.cert = cert;
            }
            return it->second;
        }
        Node n;
        n.x = x;
        if (cert) {
            cert->incRefCount();
            n.cert = cert;
        }
        n.fromRoots = fromRoots;
        n.subject = dnText(*x, true, false);
        n.issuer = dnText(*x, false, false);
        n.issuerAlt = dnText(*x, false, true);
        n.selfIssued = n.subject == n.issuer;
        n.keyId = keyIdOf(*x);
        int id = (int)nodes.size();
        nodes.push_back(std::move(n));
        byDer.emplace(std::move(key), id);
        return id;
    }

    bool addSent(const VornX509* x, Certificate* cert)
    {
        if (!x || x->getDer().getSize() == 0)
            return false;
        int id = addNode(x, cert, false);
        // A duplicate is known by its first copy.
        if (nodes[id].sentIndex < 0) {
            nodes[id].sentIndex = sentCount;
            sent.push_back(id);
            sentBySubject[nodes[id].subject].push_back(id);
        }
        ++sentCount;
        return true;
    }

    CertExtensions& ext(int i)
    {
        if (!nodes[i].ext)
            nodes[i].ext.reset(new CertExtensions(*nodes[i].x));
        return *nodes[i].ext;
    }

    // A trust anchor: held by the trusted roots; with TrustSystemCaRoots,
    // one of the system CA bundle, or for client chains a root the
    // application put into the store (the store also holds the
    // intermediates of the application's own chains, which it never chose
    // to trust). When a chain is only listed, the system roots count as
    // trusted whatever the setting (they only order the candidates then).
    bool trusted(int i)
    {
        if (nodes[i].trust < 0) {
            Node& n = nodes[i];
            bool t = n.fromRoots;
            StringBuffer dn;
            dn.append(n.subject.c_str());
            if (!t) {
                Certificate* r = TrustedRoots::findRoot(dn, &n.x->getDer());
                if (r) {
                    r->decRefCount();
                    t = true;
                }
            }
            if (!t && (trustSystem || listing)) {
                LogNull nolog;
                SystemCerts* s = theStore();
                t = s && s->isTrustAnchor(dn, n.x->getDer(), appAnchors && !listing && n.selfIssued, nolog);
            }
            nodes[i].trust = t ? 1 : 0;
        }
        return nodes[i].trust == 1;
    }

    // What the trusted roots and the store hold under a subject name.
    const std::vector<int>& fromStores(const std::string& dn, const std::string& dnAlt)
    {
        auto it = storeByName.find(dn);
        if (it != storeByName.end())
            return it->second;
        std::vector<int> found;
        StringBuffer name, alt;
        name.append(dn.c_str());
        alt.append(dnAlt.c_str());
        std::vector<Certificate*> roots;
        TrustedRoots::findRoots(name, roots);
        for (Certificate* c : roots) {
            found.push_back(addNode(&c->x509(), c, true));
            c->decRefCount();
        }
        std::vector<SystemCerts::Candidate> held;
        LogNull nolog;
        if (SystemCerts* s = theStore())
            s->findAllBySubjectDN(name, alt, held, nolog);
        bool ignoredRoot = false;
        for (const SystemCerts::Candidate& c : held) {
            if (!listing && !trustSystem && c.cert->isIssuerSelf(nolog)) {
                ignoredRoot = true;
                c.cert->decRefCount();
                continue;
            }
            found.push_back(addNode(&c.cert->x509(), c.cert, false));
            c.cert->decRefCount();
        }
        if (ignoredRoot && log->m_verbose)
            log->LogInfo(
                "Ignoring the root cert found in the system certificates because TrustSystemCaRoots is false.");
        return storeByName.emplace(dn, std::move(found)).first->second;
    }

    // The issuer candidates of node i in the order they are tried: trusted
    // ones, then those whose subjectKeyIdentifier is i's
    // authorityKeyIdentifier, then the rest; within each, the peer's
    // before the roots' before the store's.
    std::vector<int> candidates(int i)
    {
        if (nodes[i].candidatesKnown)
            return nodes[i].candidates;
        std::string dn = nodes[i].issuer, dnAlt = nodes[i].issuerAlt;
        std::vector<int> all;
        if (!dn.empty()) {
            std::unordered_set<int> taken;
            auto take = [&](int c) {
                if (taken.insert(c).second)
                    all.push_back(c);
            };
            auto it = sentBySubject.find(dn);
            if (it != sentBySubject.end())
                for (int c : it->second)
                    take(c);
            // The stores also answer to the name in reversed order.
            for (int c : fromStores(dn, dnAlt))
                take(c);
        }
        std::string aki = ext(i).authorityKeyId();
        std::vector<std::pair<int, int>> keyed;
        for (int c : all) {
            int order = trusted(c) ? 0 : (!aki.empty() && ext(c).subjectKeyId() == aki ? 1 : 2);
            keyed.push_back({ order, c });
        }
        std::stable_sort(keyed.begin(), keyed.end(),
                         [](const std::pair<int, int>& a, const std::pair<int, int>& b) { return a.first < b.first; });
        Node& n = nodes[i];
        n.candidates.clear();
        for (const std::pair<int, int>& k : keyed)
            n.candidates.push_back(k.second);
        n.candidatesKnown = true;
        return n.candidates;
    }

    // RFC 4158 5.2: a certificate already on the path, or one with the
    // same subject and key, would make a loop.
    bool onPath(const std::vector<int>& p, int c) const
    {
        for (int q : p)
            if (q == c || (nodes[q].keyId == nodes[c].keyId && nodes[q].subject == nodes[c].subject))
                return true;
        return false;
    }

    // 1 when cand's key verifies child's signature, 0 when not, -1 when the
    // budget of signature checks is spent. A signature is checked once per
    // key.
    int signature(int child, int cand)
    {
        std::pair<int, int> key(child, nodes[cand].keyId);
        auto it = signatures.find(key);
        if (it != signatures.end())
            return it->second.ok ? 1 : 0;
        if (sigChecks >= kMaxSignatureChecks)
            return -1;
        ++sigChecks;
        Signature s;
        HeldLog rec(*log, s.lines);
        s.ok = nodes[child].x->verifyCertSignature(nodes[cand].x, rec);
        if (s.ok)
            s.lines.entries.clear();
        bool ok = s.ok;
        signatures.emplace(key, std::move(s));
        return ok ? 1 : 0;
    }

    std::string describe(const std::vector<int>& p) const
    {
        std::string out;
        for (size_t i = 0; i < p.size(); ++i) {
            if (i)
                out += " <- ";
            out += nodes[p[i]].subject;
        }
        return out;
    }

    void listOther(const std::string& summary)
    {
        if (others.size() < kMaxPathsListed)
            others.push_back(summary);
        else
            ++othersNotListed;
    }

    // A path that ends without success. The one kept for the log is the
    // one that got furthest: to an anchor over one that did not, and among
    // those that did not, the longer; at equal standing the first. A
    // listed chain is only as good as it is long.
    bool wouldKeep(int rank, size_t length) const
    {
        if (!haveBest)
            return true;
        if (listing)
            return length > best.path.size();
        return rank > best.rank || (rank == best.rank && rank != kAnchorChecks && length > best.path.size());
    }
    // Neither kept nor given a line of its own: only counted.
    bool onlyCounted(int rank, size_t length)
    {
        if (wouldKeep(rank, length) || others.size() < kMaxPathsListed)
            return false;
        ++othersNotListed;
        return true;
    }
    void fail(const std::vector<int>& p, int rank, HeldLogLines& lines, const std::string& why, Fault fault)
    {
        if (onlyCounted(rank, p.size()))
            return;
        std::string summary = describe(p);
        if (!why.empty())
            summary += ": " + why;
        if (!wouldKeep(rank, p.size())) {
            others.push_back(summary);
            return;
        }
        if (haveBest)
            listOther(best.summary);
        best.path = p;
        best.rank = rank;
        best.fault = fault;
        best.lines = std::move(lines);
        best.summary = std::move(summary);
        haveBest = true;
    }

    // The chain reached no trust anchor: after the reason, the ways on for
    // an application whose peer's certificates come from its own CA.
    void noTrustedRoot(LogBase& to)
    {
        if (use == kSigner) {
            to.LogInfo("To trust signers of a private CA, activate the CA's root certificate with VnTrustedRoots.");
            return;
        }
        to.LogInfo(appAnchors ? "To accept client certificates of a private CA, activate the CA's root certificate "
                                "with VnTrustedRoots."
                              : "To trust a private CA, activate the CA's root certificate with VnTrustedRoots, or "
                                "turn off RequireSslCertVerify to connect without verifying the server.");
    }

    // The last certificate of p has no issuer to go on with: none has its
    // issuer name (or every one is on the path already), none verifies its
    // signature, it is a root nobody trusts, or the path is as long as a
    // path may be.
    void deadEnd(const std::vector<int>& p, bool issuersOnPath, int badSignatureFrom)
    {
        const Node& n = nodes[p.back()];
        bool tooLong = (int)p.size() >= kMaxPathLength;
        int rank = kNoIssuer;
        if (tooLong)
            rank = kTooLong;
        else if (n.selfIssued)
            rank = kUntrustedRoot;
        else if (badSignatureFrom >= 0)
            rank = kBadSignature;
        if (onlyCounted(rank, p.size()))
            return;
        HeldLogLines lines;
        HeldLog rec(*log, lines);
        std::string why;
        if (tooLong) {
            rec.LogError("Unable to build certificate chain to root.");
            rec.LogError("The certificate chain is longer than the longest path allowed.");
            rec.LogDataLong("maxChainLength", kMaxPathLength);
            noTrustedRoot(rec);
            why = "The certificate chain is longer than the longest path allowed.";
        }
        else if (n.selfIssued) {
            rec.LogError("Unable to build certificate chain to root.");
            rec.LogError("The root certificate of the chain is not trusted.");
            rec.LogData("untrustedRootDN", n.subject.c_str());
            noTrustedRoot(rec);
            why = "The root certificate of the chain is not trusted.";
        }
        else if (badSignatureFrom >= 0) {
            auto it = signatures.find(std::make_pair(p.back(), nodes[badSignatureFrom].keyId));
            if (it != signatures.end())
                it->second.lines.replay(rec);
            why = lines.firstError();
        }
        else if (issuersOnPath) {
            rec.LogError("Unable to build certificate chain to root.");
            rec.LogError("Every issuer found for the certificate is on the path already.");
            rec.LogData("issuerDN", n.issuer.c_str());
            noTrustedRoot(rec);
            why = "every issuer on the path already: " + n.issuer;
        }
        else {
            if (n.issuer.empty())
                rec.LogError("issuerDN_notFound");
            else
                rec.LogData("issuerDN_notFound", n.issuer.c_str());
            rec.LogError("Unable to build certificate chain to root.");
            noTrustedRoot(rec);
            why = "issuerDN_notFound=" + n.issuer;
        }
        fail(p, rank, lines, why, rank == kBadSignature ? kFaultSignature : kFaultUntrusted);
    }

    // ---- the checks of a whole path, at its anchor ----

    // Every certificate above the first is an issuer: a CA (a version 1
    // anchor excepted: it has no extensions to say so), allowed to sign
    // certificates, with no more CAs below it than its pathLenConstraint
    // allows, and its nameConstraints holding for the names of every
    // certificate below it (RFC 5280 6.1.4; self-issued intermediates
    // count for neither). -1 when the name comparisons are spent.
    int checkIssuers(const std::vector<int>& p, LogBase& out)
    {
        int n = (int)p.size();
        for (int j = 1; j < n; ++j) {
            const VornX509& x = *nodes[p[j]].x;
            const CertExtensions& e = ext(p[j]);
            bool anchor = j == n - 1;
            if (e.malformed()) {
                out.LogError("An extension of the issuer's certificate cannot be read.");
                out.LogData("extension", e.malformedWhat().c_str());
                logCertDn("issuerDN", x, out);
                return 0;
            }
            if (!(e.hasBasicConstraints() && e.isCa()) && !(anchor && x.get_Version() == 1)) {
                out.LogError("The issuer is not a CA: its basicConstraints does not say CA:TRUE.");
                logCertDn("issuerDN", x, out);
                return 0;
            }
            if (e.hasKeyUsage() && !e.keyUsageAllows(CertExtensions::kKeyCertSign)) {
                out.LogError("The issuer's key usage does not include certificate signing.");
                logCertDn("issuerDN", x, out);
                return 0;
            }
            // An intermediate limited to other purposes issues for none of
            // the use's; the anchor's extendedKeyUsage is not read.
            const char* purpose = purposeOid();
            if (!anchor && purpose && e.hasExtKeyUsage() && !e.extKeyUsageAllows(purpose)) {
                std::string why = std::string("The issuer's extendedKeyUsage includes neither ") + purposeName() +
                                  " nor anyExtendedKeyUsage: the CA may not issue certificates for " + purposeName() +
                                  ".";
                out.LogError(why.c_str());
                out.LogData("purpose", purposeName());
                logCertDn("issuerDN", x, out);
                return 0;
            }
            if (e.pathLen() >= 0) {
                int below = 0;
                for (int i = 1; i < j; ++i)
                    if (!nodes[p[i]].selfIssued)
                        ++below;
                if (below > e.pathLen()) {
                    out.LogError("Path length exceeded: the issuer's pathLenConstraint allows fewer CAs below it.");
                    out.LogDataLong("pathLenConstraint", e.pathLen());
                    out.LogDataLong("numCAsBelow", below);
                    logCertDn("issuerDN", x, out);
                    return 0;
                }
            }
            if (!e.hasNameConstraints())
                continue;
            for (int i = 0; i < j; ++i) {
                if (i > 0 && nodes[p[i]].selfIssued)
                    continue;
                std::string name, why;
                if (!e.namesAllowed(*nodes[p[i]].x, ext(p[i]), name, why, &ncLeft)) {
                    if (why == "limit")
                        return -1;
                    nameConstraintFailure(name, why, *nodes[p[i]].x, x, out);
                    return 0;
                }
            }
        }
        return 1;
    }

    // The server certificate fits TLS server use (RFC 5280 4.2.1.3,
    // 4.2.1.12): an extendedKeyUsage lists serverAuth (or
    // anyExtendedKeyUsage), a keyUsage allows what the key exchange does
    // with the key.
    bool checkServerUse(const CertExtensions& e, LogBase& out)
    {
        if (e.hasExtKeyUsage() && !e.extKeyUsageAllows(kOidServerAuth)) {
            out.LogError("The server certificate is not for server use: its extendedKeyUsage does not include "
                         "serverAuth.");
            return false;
        }
        if (!e.hasKeyUsage() || kx == kKxUnknown)
            return true;
        bool dhe = kx == kKxDhe;
        if (!e.keyUsageAllows(dhe ? CertExtensions::kDigitalSignature : CertExtensions::kKeyEncipherment)) {
            out.LogError(dhe ? "The server certificate is not for server use: its keyUsage does not include "
                               "digitalSignature, which a signed (DHE or ECDHE) key exchange needs."
                             : "The server certificate is not for server use: its keyUsage does not include "
                               "keyEncipherment, which RSA key exchange needs.");
            return false;
        }
        return true;
    }

    // The signer's certificate fits CMS / S/MIME signing (RFC 8550 4.4):
    // a keyUsage holds digitalSignature or nonRepudiation, an
    // extendedKeyUsage emailProtection (or anyExtendedKeyUsage).
    bool checkSignerUse(const CertExtensions& e, LogBase& out)
    {
        if (e.hasKeyUsage() && !e.keyUsageAllows(CertExtensions::kDigitalSignature) &&
            !e.keyUsageAllows(CertExtensions::kNonRepudiation)) {
            out.LogError("The signer's certificate is not for signing: its keyUsage includes neither "
                         "digitalSignature nor nonRepudiation.");
            out.LogData("purpose", purposeName());
            return false;
        }
        if (e.hasExtKeyUsage() && !e.extKeyUsageAllows(kOidEmailProtection)) {
            out.LogError("The signer's certificate is not for signing e-mail: its extendedKeyUsage does not include "
                         "emailProtection.");
            out.LogData("purpose", purposeName());
            return false;
        }
        return true;
    }

    // The rules a certificate meets alone in a place of a path do not
    // depend on the rest of the path: asked once per certificate and role.
    bool allowsRole(int i, CertExtensions::Role role)
    {
        Node& n = nodes[i];
        if (n.roleOk[role] < 0) {
            std::string why, what;
            bool ok = ext(i).allowsRole(*n.x, role, why, what);
            Node& again = nodes[i];
            again.roleOk[role] = ok ? 1 : 0;
            again.roleWhy[role] = why;
            again.roleWhat[role] = what;
        }
        return nodes[i].roleOk[role] == 1;
    }

    // 1 when the path holds, 0 with the reason in out, -1 when the name
    // comparisons are spent.
    int checkPath(const std::vector<int>& p, LogBase& out)
    {
        pathFault = kFaultOther;
        int n = (int)p.size();
        for (int i = 0; i < n; ++i) {
            const VornX509& c = *nodes[p[i]].x;
            // A fault of form the parser found: refused in every place.
            const std::vector<std::string>& faults = c.formFaults();
            if (!faults.empty()) {
                out.LogError(faults[0].c_str());
                for (size_t k = 1; k < faults.size(); ++k)
                    out.LogData("alsoFault", faults[k].c_str());
                logCertDn("certDN", c, out);
                return 0;
            }
            // Every signature the path rests on but the anchor's own.
            const char* broken = i < n - 1 ? brokenSignatureHash(c.sigAlgOid()) : nullptr;
            if (broken) {
                std::string why = std::string("The certificate is signed with ") + broken +
                                  ", which is refused: signatures with MD2, MD4, MD5 or SHA-1 can be forged through "
                                  "hash collisions.";
                out.LogError(why.c_str());
                out.LogData("signatureAlgorithm", c.sigAlgOid().c_str());
                logCertDn("certDN", c, out);
                pathFault = kFaultSignature;
                return 0;
            }
            if (c.isExpiredAt(now)) {
                logCertDn("expiredCert", c, out);
                out.LogError("A certificate of the chain is expired or not yet valid.");
                pathFault = kFaultExpired;
                return 0;
            }
        }
        const VornX509& leaf = *nodes[p[0]].x;
        const CertExtensions& leafExt = ext(p[0]);
        if (leafExt.malformed()) {
            out.LogError("An extension of the certificate cannot be read.");
            out.LogData("extension", leafExt.malformedWhat().c_str());
            logCertDn("subjectDN", leaf, out);
            return 0;
        }
        int r = checkIssuers(p, out);
        if (r <= 0)
            return r;
        for (int i = 0; i < n; ++i) {
            // A leaf that is itself trusted stands as the anchor.
            CertExtensions::Role role = CertExtensions::kIntermediate;
            if (i == n - 1)
                role = CertExtensions::kAnchor;
            else if (i == 0)
                role = CertExtensions::kEndEntity;
            if (!allowsRole(p[i], role)) {
                const Node& c = nodes[p[i]];
                const char* why = c.roleWhy[role].empty()
                                      ? "The certificate does not meet the rules of its place on the path."
                                      : c.roleWhy[role].c_str();
                out.LogError(why);
                if (!c.roleWhat[role].empty())
                    out.LogData("certField", c.roleWhat[role].c_str());
                logCertDn("certDN", *c.x, out);
                return 0;
            }
        }
        if (use == kClient) {
            // A client certificate whose extendedKeyUsage leaves out
            // clientAuth was issued for something else (a server, say).
            if (leafExt.hasExtKeyUsage() && !leafExt.extKeyUsageAllows(kOidClientAuth)) {
                out.LogError("The client certificate is not for client use: its extendedKeyUsage does not include "
                             "clientAuth.");
                logCertDn("subjectDN", leaf, out);
                return 0;
            }
            return 1;
        }
        if (use == kSigner) {
            if (!checkSignerUse(leafExt, out)) {
                logCertDn("subjectDN", leaf, out);
                return 0;
            }
            return 1;
        }
        if (use != kServer)
            return 1;
        if (!checkServerUse(leafExt, out))
            return 0;
        if (hostMatch < 0)
            hostMatch = !host.empty() && CertExtensions::matchesHostName(leaf, host.c_str(), &usedCn, &cn) ? 1 : 0;
        if (!hostMatch) {
            out.LogError("The server certificate was not issued for the host name.");
            out.LogData("hostname", host.c_str());
            StringBuffer subjectCn;
            leaf.get_SubjectCN(subjectCn);
            out.LogDataSb("certSubjectCN", subjectCn);
            pathFault = kFaultHostName;
            return 0;
        }
        // The common name stood in for a dNSName: the issuers' dNSName
        // constraints hold for it as well.
        if (usedCn) {
            for (int j = 1; j < n; ++j) {
                std::string why;
                if (!ext(p[j]).dnsNameAllowed(cn, why, &ncLeft)) {
                    if (why == "limit")
                        return -1;
                    nameConstraintFailure(CertExtensions::describe({ CertExtensions::kDnsName, cn }), why, leaf,
                                          *nodes[p[j]].x, out);
                    return 0;
                }
            }
        }
        return 1;
    }

    // ---- the search ----

    // A path ends at a trust anchor; a listed chain at a root.
    bool reachedEnd(int cur) { return listing ? nodes[cur].selfIssued : trusted(cur); }

    // Depth first from the last certificate of p; true with p the path
    // found.
    bool search(std::vector<int>& p)
    {
        int cur = p.back();
        if (reachedEnd(cur)) {
            if (listing)
                return true;
            HeldLogLines lines;
            HeldLog rec(*log, lines);
            int r = checkPath(p, rec);
            if (r > 0)
                return true;
            if (r < 0)
                stop = kNameBound;
            else
                fail(p, kAnchorChecks, lines, lines.firstError(), pathFault);
            return false;
        }
        if ((int)p.size() >= kMaxPathLength) {
            deadEnd(p, false, -1);
            return false;
        }
        int badSignatureFrom = -1;
        bool extended = false, onPathOnly = false;
        for (int c : candidates(cur)) {
            if (onPath(p, c)) {
                onPathOnly = true;
                continue;
            }
            if (steps >= kMaxPathSteps) {
                stop = kStepBound;
                return false;
            }
            ++steps;
            int s = signature(cur, c);
            if (s < 0) {
                stop = kSignatureBound;
                return false;
            }
            if (s == 0) {
                if (badSignatureFrom < 0)
                    badSignatureFrom = c;
                continue;
            }
            extended = true;
            p.push_back(c);
            if (search(p))
                return true;
            p.pop_back();
            if (stop != kRunning)
                return false;
        }
        if (!extended)
            deadEnd(p, onPathOnly, badSignatureFrom);
        return false;
    }

    void reset(LogBase& l, bool list)
    {
        log = &l;
        listing = list;
        now = timeSet ? time : (int64_t)::time(nullptr);
        sigChecks = 0;
        steps = 0;
        ncLeft = kMaxNameComparisons;
        stop = kRunning;
        hostMatch = -1;
        usedCn = false;
        cn.clear();
        path.clear();
        haveBest = false;
        best = Failure();
        others.clear();
        othersNotListed = 0;
        signatures.clear();
        for (Node& n : nodes) {
            n.trust = -1;
            n.candidatesKnown = false;
            n.candidates.clear();
        }
        storeByName.clear();
    }

    bool run(LogBase& l, bool list)
    {
        reset(l, list);
        if (sent.empty()) {
            l.LogError("There is no certificate to build a chain for.");
            return false;
        }
        std::vector<int> p(1, sent[0]);
        bool ok = search(p);
        if (ok)
            path = p;
        return ok;
    }

    void logBound(LogBase& l)
    {
        switch (stop) {
        case kSignatureBound:
            l.LogError("The certificate path search stopped: it reached its limit of signature checks.");
            l.LogDataLong("maxSignatureChecks", kMaxSignatureChecks);
            break;
        case kStepBound:
            l.LogError("The certificate path search stopped: it reached its limit of path steps.");
            l.LogDataLong("maxPathSteps", kMaxPathSteps);
            break;
        case kNameBound:
            l.LogError("The certificate path search stopped: name constraints reached their limit of comparisons.");
            l.LogDataLong("maxNameConstraintComparisons", kMaxNameComparisons);
            break;
        case kRunning:
            break;
        }
    }

    void logOthers(LogBase& l, const char* name)
    {
        for (const std::string& s : others)
            l.LogData(name, s.c_str());
        if (othersNotListed)
            l.LogDataLong("morePathsTried", othersNotListed);
    }
};

CertPathBuilder::CertPathBuilder() : m(new Impl()) {}

CertPathBuilder::~CertPathBuilder() {}

void CertPathBuilder::setStore(SystemCerts* store) { m->store = store; }

void CertPathBuilder::setTrustSystemRoots(bool trust) { m->trustSystem = trust; }

void CertPathBuilder::setApplicationAnchors(bool on) { m->appAnchors = on; }

void CertPathBuilder::setServerUse(const char* hostName, KeyExchange kx)
{
    StringBuffer h(hostName ? hostName : "");
    h.trim2();
    m->use = Impl::kServer;
    m->host.assign(h.getString(), h.getSize());
    m->kx = kx;
}

void CertPathBuilder::setClientUse() { m->use = Impl::kClient; }

void CertPathBuilder::setSignerUse()
{
    m->use = Impl::kSigner;
    m->host.clear();
    m->kx = kKxUnknown;
}

void CertPathBuilder::setTime(int64_t unixTime)
{
    m->timeSet = true;
    m->time = unixTime;
}

bool CertPathBuilder::addSentCert(const VornX509* cert) { return m->addSent(cert, nullptr); }

bool CertPathBuilder::addSentCert(Certificate* cert) { return cert && m->addSent(&cert->x509(), cert); }

bool CertPathBuilder::verify(LogBase& log)
{
    if (m->run(log, false)) {
        if (log.m_verbose) {
            for (size_t i = 1; i < m->path.size(); ++i) {
                const Impl::Node& n = m->nodes[m->path[i]];
                if (n.sentIndex >= 0)
                    continue;
                log.LogInfo(n.fromRoots ? "Found issuer in TrustedRoots." : "Found issuer in system certs.");
                log.LogData("issuerDN", n.subject.c_str());
            }
            log.LogInfo("All certificate signatures verified.");
            if (m->haveBest)
                log.LogData("otherPathTried", m->best.summary.c_str());
            m->logOthers(log, "otherPathTried");
        }
        return true;
    }
    if (m->stop != Impl::kRunning) {
        m->logBound(log);
        if (m->haveBest)
            log.LogData("pathTried", m->best.summary.c_str());
        m->logOthers(log, "pathTried");
        return false;
    }
    if (m->haveBest)
        m->best.lines.replay(log);
    m->logOthers(log, "otherPathTried");
    return false;
}

bool CertPathBuilder::listChain(LogBase& log)
{
    if (m->run(log, true))
        return true;
    if (m->stop != Impl::kRunning)
        m->logBound(log);
    if (m->haveBest)
        m->path = m->best.path;
    else if (!m->sent.empty())
        m->path.assign(1, m->sent[0]);
    return false;
}

int CertPathBuilder::pathLength() const { return (int)m->path.size(); }

const VornX509* CertPathBuilder::pathCert(int i) const
{
    return i >= 0 && i < (int)m->path.size() ? m->nodes[m->path[i]].x : nullptr;
}

int CertPathBuilder::pathSentIndex(int i) const
{
    return i >= 0 && i < (int)m->path.size() ? m->nodes[m->path[i]].sentIndex : -1;
}

Certificate* CertPathBuilder::pathCertificate(int i, LogBase& log) const
{
    if (i < 0 || i >= (int)m->path.size())
        return nullptr;
    const Impl::Node& n = m->nodes[m->path[i]];
    if (n.cert) {
        n.cert->incRefCount();
        return n.cert;
    }
    return Certificate::createFromX509_refcount1(n.x, log);
}

CertPathBuilder::Fault CertPathBuilder::fault() const
{
    if (!m->path.empty() && !m->listing)
        return kFaultNone;
    if (m->stop != Impl::kRunning || !m->haveBest)
        return kFaultOther;
    return m->best.fault;
}

int CertPathBuilder::signatureChecks() const { return m->sigChecks; }

long CertPathBuilder::pathSteps() const { return m->steps; }

long CertPathBuilder::nameComparisons() const { return kMaxNameComparisons - m->ncLeft; }
