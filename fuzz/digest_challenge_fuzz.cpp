// The WWW-Authenticate challenge parser fed arbitrary field values, and the
// Digest answer built from what it finds, as the HTTP client builds it after
// a 401. Every input must end without a fault; what the parser keeps must
// be well formed, and an answer must be one header value (no control
// character) that parses back to the realm, nonce and opaque of a Digest
// challenge of the input.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/StringBuffer.h"
#include "frame/LogBase.h"
#include "http/HttpAuthChallenge.h"
#include "http/HttpDigestMd5.h"
#include "http/HttpRequestBuilder.h"

namespace {

bool hasControl(const std::string& s)
{
    for (unsigned char c : s)
        if ((c < 0x20 && c != '\t') || c == 0x7F)
            return true;
    return false;
}

// An empty parameter and an absent one are the same to the answer.
bool sameParam(const HttpAuthChallenge& a, const HttpAuthChallenge& b, const char* name)
{
    StringBuffer x, y;
    a.param(name, x);
    b.param(name, y);
    return x.equals(y);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    LogNull log;
    const char* text = reinterpret_cast<const char*>(data);
    std::vector<HttpAuthChallenge> challenges;
    HttpAuthChallenge::parse(text, size, challenges, log);
    if (challenges.size() > HttpAuthChallenge::kMaxChallenges)
        __builtin_trap();
    for (const HttpAuthChallenge& c : challenges) {
        if (!HttpRequestBuilder::isToken(c.m_scheme.data(), (unsigned)c.m_scheme.size()) ||
            c.m_params.size() > HttpAuthChallenge::kMaxParams || hasControl(c.m_token68))
            __builtin_trap();
        for (const auto& p : c.m_params)
            if (!HttpRequestBuilder::isToken(p.first.data(), (unsigned)p.first.size()) || hasControl(p.second))
                __builtin_trap();
    }

    // The text as the client holds a field value: up to its first NUL.
    std::string value(text, size);
    value.resize(value.find('\0') == std::string::npos ? size : value.find('\0'));
    StringBuffer answer;
    if (!HttpDigestMd5::calculateResponseHdr("us\"er\\", "pw", "GET", "/p?q=\"1\"", value.c_str(), answer, log))
        return 0;
    std::string a(answer.getString(), answer.getSize());
    std::vector<HttpAuthChallenge> back;
    if (hasControl(a) || !HttpAuthChallenge::parse(a.data(), a.size(), back, log) || back.size() != 1 ||
        !back[0].isScheme("Digest"))
        __builtin_trap();
    StringBuffer user, uri;
    if (!back[0].param("username", user) || !user.equals("us\"er\\") || !back[0].param("uri", uri) ||
        !uri.equals("/p?q=\"1\""))
        __builtin_trap();
    std::vector<HttpAuthChallenge> input;
    if (value.compare(0, 17, "WWW-Authenticate:") == 0)
        value.erase(0, 17);
    HttpAuthChallenge::parse(value.data(), value.size(), input, log);
    bool matched = false;
    for (const HttpAuthChallenge& c : input)
        matched = matched || (c.isScheme("Digest") && sameParam(c, back[0], "realm") &&
                              sameParam(c, back[0], "nonce") && sameParam(c, back[0], "opaque"));
    if (!matched)
        __builtin_trap();
    return 0;
}
