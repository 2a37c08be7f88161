/*
 * Gives the test programs file reading, hex and percent text, temporary directories and child
 * commands. Failures are reported by an empty result or through the ok flag, not by an exception
 * of their own, so callers check those. The functions share no state; runPython builds on
 * runCommand, and hexOf on bytesOf and toHex.
 */
#include "VornTestSupport.h"

#include "core/DataBuffer.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/wait.h>

namespace vorntest {

std::string dataPath(const std::string& rel) { return std::string(VORN_TEST_DATA_DIR) + "/" + rel; }

// An unreadable file and an empty one give the same result.
std::vector<unsigned char> readFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return {};
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

static int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::vector<unsigned char> fromHex(const std::string& hex) {
  std::vector<unsigned char> out;
  // The high digit waiting for its partner, or -1. "4 1" gives the one byte 0x41; a last digit
  // without a partner is dropped.
  int hi = -1;
  for (char c : hex) {
    int v = hexValue(c);
    if (v < 0) continue;
    if (hi < 0) {
      hi = v;
    } else {
      out.push_back(static_cast<unsigned char>(hi * 16 + v));
      hi = -1;
    }
  }
  return out;
}

std::string toHex(const unsigned char* p, size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  s.reserve(n * 2);
  for (size_t i = 0; i < n; ++i) {
    s.push_back(digits[p[i] >> 4]);
    s.push_back(digits[p[i] & 15]);
  }
  return s;
}

std::string percentEncoded(const std::string& s, const char* keep) {
  static const char digits[] = "0123456789ABCDEF";
  const std::string kept = keep ? keep : "";
  std::string out;
  // Unsigned, so that 0xE9 indexes digits with 14 and 9 ("%E9") rather than with a negative
  // number.
  for (unsigned char c : s) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~' || (c && kept.find((char)c) != std::string::npos)) {
      out += (char)c;
    } else {
      out += '%';
      out += digits[c >> 4];
      out += digits[c & 15];
    }
  }
  return out;
}

std::string makeTempDir(const std::string& prefix) {
  std::string tmpl = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  // mkdtemp replaces the X's in place, so it needs a writable, terminated buffer.
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) return {};
  return std::string(buf.data());
}

void removeTree(const std::string& path) {
  // With an error code remove_all reports failures without throwing, which matters to the
  // destructors that call this.
  std::error_code ec;
  if (!path.empty()) std::filesystem::remove_all(path, ec);
}

std::string runCommand(const std::string& cmd, bool* ok) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) {
    if (ok) *ok = false;
    return out;
  }
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  // The output is read to its end first, so a command that prints much cannot block on a full
  // pipe.
  int st = pclose(p);
  // Death by a signal counts as failure too.
  if (ok) *ok = (st != -1 && WIFEXITED(st) && WEXITSTATUS(st) == 0);
  return out;
}

std::string runPython(const std::string& code, bool* ok) {
  std::string out = runCommand("python3 -c '" + code + "'", ok);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

std::vector<unsigned char> bytesOf(const DataBuffer& db) {
  const unsigned char* p = db.getData2();
  return p ? std::vector<unsigned char>(p, p + db.getSize()) : std::vector<unsigned char>();
}

std::string hexOf(const DataBuffer& db) { return toHex(bytesOf(db)); }

}  // namespace vorntest
