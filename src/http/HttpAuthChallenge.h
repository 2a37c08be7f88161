// One challenge of a WWW-Authenticate or Proxy-Authenticate field value
// (RFC 9110 11.2, 11.6.1): the scheme and either a token68 (NTLM's base64
// message) or name=value parameters, quoted strings unescaped. A field may
// carry several challenges separated by commas:
//   Newauth realm="apps", type=1, title="Login to \"apps\"", Basic realm="simple"
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

class LogBase;
class StringBuffer;

class HttpAuthChallenge {
public:
    // At most this many challenges per field and parameters per challenge.
    static constexpr size_t kMaxChallenges = 32;
    static constexpr size_t kMaxParams = 64;

    // Appends the challenges of one field value to out, in order. False
    // (logged) at a syntax error or a control character in a quoted string;
    // the challenges before it, and the one it stopped in with the
    // parameters read so far, are kept.
    static bool parse(const char* text, size_t n, std::vector<HttpAuthChallenge>& out, LogBase& log);

    // The scheme equals name, ignoring ASCII case.
    bool isScheme(const char* name) const;
    // The value of the first parameter of that name (ignoring ASCII case),
    // appended to out; false when there is none.
    bool param(const char* name, StringBuffer& out) const;

    std::string m_scheme;
    std::string m_token68;
    std::vector<std::pair<std::string, std::string>> m_params;
};
