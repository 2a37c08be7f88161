// libFuzzer target for the CA bundle reader of the TrustedRoots class: PEM
// text with certificate blocks among damaged ones, as LoadCaCertsPem reads
// a file.
//
// No more certificates load than the text has BEGIN lines, the list holds
// no more than loaded, and every certificate it holds comes back as a
// certificate object. Nothing may crash, hang or read out of bounds.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "cert/ClsCert.h"
#include "cert/ClsTrustedRoots.h"
#include "frame/LogBase.h"

namespace {

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "ca_bundle_fuzz: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    int begins = 0;
    for (size_t at = text.find("-----BEGIN"); at != std::string_view::npos; at = text.find("-----BEGIN", at + 1))
        ++begins;

    ClsTrustedRoots* roots = ClsTrustedRoots::createNewCls();
    if (!roots)
        return 0;
    LogNull log;
    int skipped = 0;
    int loaded = roots->addPemBundle(text, skipped, log);
    if (loaded > begins || loaded + skipped > begins)
        fail("more blocks than BEGIN lines");
    int n = roots->get_NumCerts();
    if (loaded >= 0 && n > loaded)
        fail("more certificates held than loaded");
    for (int i = 0; i < n; ++i) {
        ClsCert* cert = roots->GetCert(i);
        if (!cert)
            fail("a held certificate does not come back");
        cert->deleteSelf();
    }
    if (roots->GetCert(n))
        fail("a certificate past the last");
    roots->deleteSelf();
    return 0;
}
