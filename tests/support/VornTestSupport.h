// Helpers shared by the test programs.
#pragma once

#include <string>
#include <vector>

class DataBuffer;

namespace vorntest {

// True in the sanitizer builds. Tests that call into a destroyed object on
// purpose (to check validity tags) skip themselves there: the sanitizers
// rightly stop at the first such call.
constexpr bool underSanitizer()
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return true;
#else
    return false;
#endif
}

// Absolute path of a file under tests/data/.
std::string dataPath(const std::string& rel);

// Whole file as bytes; empty when it cannot be read.
std::vector<unsigned char> readFile(const std::string& path);

// Bytes from hex text; blanks are ignored.
std::vector<unsigned char> fromHex(const std::string& hex);

// Lower-case hex of bytes.
std::string toHex(const unsigned char* p, size_t n);
inline std::string toHex(const std::vector<unsigned char>& v) { return toHex(v.data(), v.size()); }

// Every byte of s but letters, digits, '-', '.', '_', '~' and the bytes of
// keep written "%XX" (upper-case hex), as python's urllib.parse.quote does
// with safe=keep.
std::string percentEncoded(const std::string& s, const char* keep);

// A fresh empty directory under the system temp directory, removed by the
// caller with removeTree.
std::string makeTempDir(const std::string& prefix);
void removeTree(const std::string& path);

// Runs a shell command and returns its standard output; sets *ok to whether
// it exited with status 0. For reference tools (python3, iconv, openssl).
std::string runCommand(const std::string& cmd, bool* ok = nullptr);

// Output of python3 -c '<code>' without its trailing line ends; code must
// not contain a single quote.
std::string runPython(const std::string& code, bool* ok = nullptr);

// A buffer's bytes (none for a buffer without a block) and their hex.
std::vector<unsigned char> bytesOf(const DataBuffer& db);
std::string hexOf(const DataBuffer& db);

}  // namespace vorntest
