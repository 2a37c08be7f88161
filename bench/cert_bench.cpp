// Verification of a common server chain (leaf, one intermediate, root;
// RSA-2048, SHA-256) beside libcrypto's X509_verify_cert on the same
// certificates in the same run. The chain is made by libcrypto at start;
// the root is the only trust anchor on both sides, the leaf and the
// intermediate come as a server sends them, parsed afresh before each
// verification outside the time taken, and both check the host name and
// TLS server use. The library runs the check a TLS client makes after its
// handshake (TlsProtocol::validateServerCerts). Counters: vorn_us and openssl_us (CPU microseconds per
// verification), vs_openssl (libcrypto's time over the library's: above 1
// the library is faster).
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "PairedRuns.h"
#include "cert/Certificate.h"
#include "cert/SystemCerts.h"
#include "cert/TrustedRoots.h"
#include "cert/VornX509.h"
#include "core/DataBuffer.h"
#include "frame/LogBase.h"
#include "tls/TlsHandshakeMessages.h"
#include "tls/TlsProtocol.h"

namespace {

const char* const kHost = "www.bench.test";

[[noreturn]] void die(const char* what)
{
    std::fprintf(stderr, "cert_bench: %s\n", what);
    std::abort();
}

void addExt(X509* cert, X509* issuer, int nid, const char* value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext || !X509_add_ext(cert, ext, -1))
        die("X509V3_EXT_conf_nid");
    X509_EXTENSION_free(ext);
}

// A certificate for key, signed by issuerKey (itself when issuer is null).
X509* makeCert(const char* cn, EVP_PKEY* key, X509* issuer, EVP_PKEY* issuerKey, long serial, bool ca)
{
    X509* x = X509_new();
    X509_set_version(x, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x), serial);
    X509_gmtime_adj(X509_getm_notBefore(x), -86400);
    X509_gmtime_adj(X509_getm_notAfter(x), 365L * 86400);
    X509_NAME* name = X509_get_subject_name(x);
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, (const unsigned char*)"Vorn Bench", -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, (const unsigned char*)cn, -1, -1, 0);
    X509_set_issuer_name(x, issuer ? X509_get_subject_name(issuer) : name);
    X509_set_pubkey(x, key);
    X509* signer = issuer ? issuer : x;
    addExt(x, signer, NID_subject_key_identifier, "hash");
    if (issuer)
        addExt(x, signer, NID_authority_key_identifier, "keyid");
    if (ca) {
        addExt(x, signer, NID_basic_constraints, "critical,CA:TRUE");
        addExt(x, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    }
    else {
        addExt(x, signer, NID_basic_constraints, "CA:FALSE");
        addExt(x, signer, NID_key_usage, "digitalSignature,keyEncipherment");
        addExt(x, signer, NID_ext_key_usage, "serverAuth");
        addExt(x, signer, NID_subject_alt_name, (std::string("DNS:") + kHost).c_str());
    }
    if (!X509_sign(x, issuerKey, EVP_sha256()))
        die("X509_sign");
    return x;
}

DataBuffer derOf(X509* x)
{
    unsigned char* der = nullptr;
    int n = i2d_X509(x, &der);
    if (n <= 0)
        die("i2d_X509");
    DataBuffer d;
    d.append(der, (unsigned)n);
    OPENSSL_free(der);
    return d;
}

struct Chain {
    X509* leaf;
    X509* inter;
    X509* root;
};

const Chain& chain()
{
    static Chain c = [] {
        EVP_PKEY* rootKey = EVP_RSA_gen(2048);
        EVP_PKEY* intKey = EVP_RSA_gen(2048);
        EVP_PKEY* leafKey = EVP_RSA_gen(2048);
        if (!rootKey || !intKey || !leafKey)
            die("EVP_RSA_gen");
        Chain made;
        made.root = makeCert("Vorn Bench Root", rootKey, nullptr, rootKey, 1, true);
        made.inter = makeCert("Vorn Bench Intermediate", intKey, made.root, rootKey, 2, true);
        made.leaf = makeCert(kHost, leafKey, made.inter, intKey, 3, false);
        return made;
    }();
    return c;
}

void verifyCommonChain(benchmark::State& state)
{
    const Chain& c = chain();
    DataBuffer leafDer = derOf(c.leaf), intDer = derOf(c.inter), rootDer = derOf(c.root);

    // libcrypto: the root in a store; leaf and intermediate parsed afresh
    // for each verification, as from a handshake, outside the time taken.
    X509_STORE* store = X509_STORE_new();
    X509_STORE_add_cert(store, c.root);
    X509* leaf = nullptr;
    STACK_OF(X509)* untrusted = nullptr;
    auto peerReceive = [&] {
        X509_free(leaf);
        sk_X509_pop_free(untrusted, X509_free);
        const unsigned char* p = leafDer.getData2();
        leaf = d2i_X509(nullptr, &p, (long)leafDer.getSize());
        p = intDer.getData2();
        untrusted = sk_X509_new_null();
        sk_X509_push(untrusted, d2i_X509(nullptr, &p, (long)intDer.getSize()));
    };
    auto peer = [&] {
        X509_STORE_CTX* ctx = X509_STORE_CTX_new();
        X509_STORE_CTX_init(ctx, store, leaf, untrusted);
        X509_STORE_CTX_set_purpose(ctx, X509_PURPOSE_SSL_SERVER);
        X509_VERIFY_PARAM_set1_host(X509_STORE_CTX_get0_param(ctx), kHost, 0);
        int ok = X509_verify_cert(ctx);
        X509_STORE_CTX_free(ctx);
        return ok == 1;
    };

    // The library: the root a trusted root; leaf and intermediate a new
    // Certificate message for each verification, the first check of it.
    LogNull log;
    Certificate* root = Certificate::createFromDer_refcount1(rootDer.getData2(), rootDer.getSize(), log);
    if (!root || !TrustedRoots::addCertificate(root, log))
        die("trusted root");
    root->decRefCount();
    TlsProtocol p;
    p.m_peerName.setString(kHost);
    auto vornReceive = [&] {
        delete p.m_serverCertificates;
        p.m_serverCertificates = TlsCertificates::createNewObject();
        for (const DataBuffer* d : { &leafDer, &intDer })
            p.m_serverCertificates->m_certs.appendObject(
                VornX509Holder::createFromDer(d->getData2(), d->getSize(), log));
    };
    SystemCertsHolder objectStore;
    auto vorn = [&] {
        LogNull quiet;
        return p.validateServerCerts(objectStore.getSystemCertsPtr(), quiet);
    };

    peerReceive();
    vornReceive();
    if (!peer())
        die("X509_verify_cert refuses the chain");
    if (!vorn())
        die("the library refuses the chain");
    double peerSecs = 0, vornSecs = 0;
    for (auto _ : state) {
        peerReceive();
        vornReceive();
        double t0 = benchpeer::cpuSeconds();
        benchmark::DoNotOptimize(peer());
        double t1 = benchpeer::cpuSeconds();
        benchmark::DoNotOptimize(vorn());
        double t2 = benchpeer::cpuSeconds();
        peerSecs += t1 - t0;
        vornSecs += t2 - t1;
    }
    double n = static_cast<double>(state.iterations());
    if (n > 0 && peerSecs > 0 && vornSecs > 0) {
        state.counters["vorn_us"] = vornSecs / n * 1e6;
        state.counters["openssl_us"] = peerSecs / n * 1e6;
        state.counters["vs_openssl"] = peerSecs / vornSecs;
    }
    TrustedRoots::removeAll();
    X509_free(leaf);
    sk_X509_pop_free(untrusted, X509_free);
    X509_STORE_free(store);
}

}  // namespace

BENCHMARK(verifyCommonChain)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

BENCHMARK_MAIN();
