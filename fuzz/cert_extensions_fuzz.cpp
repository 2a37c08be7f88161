// libFuzzer target for the extension decoders of chain validation and the
// checks built on them.
//
// An input whose first byte is odd is a whole certificate (DER); an even
// first byte picks, by its bits 1 to 4, one of basicConstraints, keyUsage,
// extendedKeyUsage, nameConstraints, subjectAltName, authorityKeyIdentifier,
// subjectKeyIdentifier, authorityInfoAccess, policyConstraints,
// certificatePolicies, policyMappings, inhibitAnyPolicy or an unknown
// extension, bit 5 marks it critical, and the rest of the input becomes
// that extension's value in a fixed certificate. Either way the
// certificate's extensions are decoded, its rules checked in each place of
// a path, its names checked against its own name constraints and a few
// host names matched. Nothing may crash, hang or read out of bounds; a
// host name never matches a name holding a NUL (the part before the NUL
// may match another dNSName, or an iPAddress when it is an address); a
// refusal always says why and an acceptance never does; a critical
// extension outside 2.5.29 (none of which is processed) is refused in
// every place.
#include <arpa/inet.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "cert/CertExtensions.h"
#include "cert/Der.h"
#include "cert/VornX509.h"
#include "core/DataBuffer.h"
#include "frame/LogBase.h"

namespace {

// One DER element: the identifier octet as written (class, constructed
// bit and a low tag number), then the length and the content.
std::string tlv(unsigned char tag, const std::string& content)
{
    DataBuffer h;
    Der::appendHeader(tag >> 6, (tag & 0x20) != 0, tag & 0x1F, (unsigned)content.size(), h);
    return std::string(reinterpret_cast<const char*>(h.getData2()), h.getSize()) + content;
}

// A certificate with subject CN=localhost and one extension; the
// signature is not looked at here.
std::string certWithExtension(const std::string& oidDer, bool critical, const std::string& value)
{
    const std::string alg = tlv(0x30, tlv(0x06, "\x2a\x86\x48\x86\xf7\x0d\x01\x01\x0b") + tlv(0x05, ""));
    const std::string name = tlv(0x30, tlv(0x31, tlv(0x30, tlv(0x06, "\x55\x04\x03") + tlv(0x0C, "localhost"))));
    std::string flag = critical ? tlv(0x01, "\xff") : std::string();
    std::string ext = tlv(0xA3, tlv(0x30, tlv(0x30, tlv(0x06, oidDer) + flag + tlv(0x04, value))));
    std::string tbs = tlv(0x30, tlv(0xA0, tlv(0x02, "\x02")) + tlv(0x02, "\x01") + alg + name +
                                    tlv(0x30, tlv(0x17, "250101000000Z") + tlv(0x17, "350101000000Z")) + name +
                                    tlv(0x30, alg + tlv(0x03, std::string("\0\0", 2))) + ext);
    return tlv(0x30, tbs + alg + tlv(0x03, std::string("\0\xaa", 2)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0 || size > (1u << 16))
        return 0;
    std::string der;
    if (data[0] & 1) {
        der.assign(reinterpret_cast<const char*>(data + 1), size - 1);
    }
    else {
        static const char* const kOids[] = {
            "\x55\x1d\x13", "\x55\x1d\x0f", "\x55\x1d\x25", "\x55\x1d\x1e", "\x55\x1d\x11",
            "\x55\x1d\x23", "\x55\x1d\x0e", "\x2b\x06\x01\x05\x05\x07\x01\x01", "\x55\x1d\x24",
            "\x55\x1d\x20", "\x55\x1d\x21", "\x55\x1d\x36", "\x2b\x06\x01\x04\x01\x83\xb3\x3a\x85\x1a\x01",
        };
        der = certWithExtension(kOids[((data[0] >> 1) & 0x0F) % (sizeof(kOids) / sizeof(kOids[0]))],
                                (data[0] & 0x20) != 0, std::string(reinterpret_cast<const char*>(data + 1), size - 1));
    }
    LogNull log;
    std::unique_ptr<VornX509> x(
        VornX509::createFromDer(reinterpret_cast<const unsigned char*>(der.data()), (unsigned)der.size(), log));
    if (!x)
        return 0;
    CertExtensions e(*x);
    bool foreignCritical = false;
    for (const VornX509::Extension& ext : x->extensions())
        foreignCritical = foreignCritical || (ext.critical && ext.oid.compare(0, 7, "2.5.29.") != 0);
    for (CertExtensions::Role role : { CertExtensions::kEndEntity, CertExtensions::kIntermediate,
                                       CertExtensions::kAnchor }) {
        std::string why = "x", what = "x";
        bool ok = e.allowsRole(*x, role, why, what);
        if (ok != why.empty() || (ok && !what.empty()) || (ok && foreignCritical)) {
            std::fprintf(stderr, "cert_extensions_fuzz: allowsRole said %d with why \"%s\", what \"%s\"\n", ok,
                         why.c_str(), what.c_str());
            std::abort();
        }
    }
    std::string name, why;
    e.namesAllowed(*x, e, name, why);
    e.dnsNameAllowed("www.good.test", why);
    for (const CertExtensions::GeneralName& n : e.subjectAltNames()) {
        CertExtensions::describe(n);
        if (n.type == CertExtensions::kDnsName && n.value.find('\0') != std::string::npos) {
            std::string cut(n.value.c_str());
            if (!cut.empty() && CertExtensions::matchesHostName(*x, cut.c_str(), nullptr, nullptr)) {
                // Only another name of the certificate may match it: a
                // dNSName, or an iPAddress when the cut name is an address.
                unsigned char addr[16];
                size_t addrLen = inet_pton(AF_INET, cut.c_str(), addr) == 1    ? 4
                                 : inet_pton(AF_INET6, cut.c_str(), addr) == 1 ? 16
                                                                               : 0;
                bool other = false;
                for (const CertExtensions::GeneralName& m : e.subjectAltNames()) {
                    other = other || (m.type == CertExtensions::kDnsName && m.value.find('\0') == std::string::npos);
                    other = other || (m.type == CertExtensions::kIpAddress && addrLen && m.value.size() == addrLen &&
                                      std::memcmp(m.value.data(), addr, addrLen) == 0);
                }
                if (!other) {
                    std::fprintf(stderr, "cert_extensions_fuzz: a name with a NUL matched its prefix\n");
                    std::abort();
                }
            }
        }
    }
    for (const char* host : { "localhost", "a.good.test", "127.0.0.1", "::1", "", "example.com", "www.example.com" })
        CertExtensions::matchesHostName(*x, host, nullptr, nullptr);
    return 0;
}
