// libFuzzer target for the XML loader's charset detection: byte-order
// marks, UTF-16 and UTF-32 told by how "<" or "<?" is spelled, and the
// encoding an XML declaration names.
//
// The input is written to a file in memory and read the way XML files are
// read (TreeNode::loadToUtf8, the parser's file entry, Xml::LoadXmlFile);
// none of it may crash, hang or read out of bounds. Text of valid UTF-8
// must come back unchanged from every form the loader recognises: UTF-8,
// UTF-16 and UTF-32 of both byte orders with their byte-order marks, the
// unmarked UTF-16 and UTF-32 forms where the text starts so, and from
// ISO-8859-1 bytes whose declaration names that charset.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "frame/LogBase.h"
#include "strict_utf8.h"
#include "xml/ClsXml.h"
#include "xml/TreeInfo.h"
#include "xml/TreeNode.h"

namespace {

int g_fd = -1;
std::string g_path;

bool writeFile(const std::string& bytes)
{
    if (ftruncate(g_fd, 0) != 0) return false;
    return pwrite(g_fd, bytes.data(), bytes.size(), 0) == static_cast<ssize_t>(bytes.size());
}

void putUnit(std::string& out, uint32_t u, int width, bool bigEndian)
{
    for (int k = 0; k < width; ++k) {
        int shift = bigEndian ? 8 * (width - 1 - k) : 8 * k;
        out.push_back(static_cast<char>((u >> shift) & 0xFF));
    }
}

// UTF-16 (width 2, surrogate pairs above U+FFFF) or UTF-32 (width 4).
std::string encodeWide(const std::vector<uint32_t>& cps, int width, bool bigEndian, bool bom)
{
    std::string out;
    if (bom) putUnit(out, 0xFEFF, width, bigEndian);
    for (uint32_t c : cps) {
        if (width == 2 && c >= 0x10000) {
            putUnit(out, 0xD800 + ((c - 0x10000) >> 10), 2, bigEndian);
            putUnit(out, 0xDC00 + ((c - 0x10000) & 0x3FF), 2, bigEndian);
        } else {
            putUnit(out, c, width, bigEndian);
        }
    }
    return out;
}

std::string loaded(const std::string& bytes)
{
    DataBuffer out;
    LogNull log;
    if (!writeFile(bytes) || !TreeNode::loadToUtf8(g_path.c_str(), out, &log)) return std::string("\x01 failed");
    return std::string(reinterpret_cast<const char*>(out.getData2()), out.getSize());
}

void expectLoaded(const std::string& bytes, const std::string& want, const char* form)
{
    std::string got = loaded(bytes);
    if (got != want) {
        fprintf(stderr, "the %s form did not load as the text it holds\n", form);
        abort();
    }
}

void anyBytes(const std::string& bytes)
{
    if (!writeFile(bytes)) return;
    LogNull log;
    DataBuffer out;
    TreeNode::loadToUtf8(g_path.c_str(), out, &log);
    TreeNode* root = TreeNode::customParseFile(g_path.c_str(), &log, bytes.size() & 1, false, false);
    if (root && root->isValid() && root->m_treeInfo) VornObject::deleteObject(root->m_treeInfo);
    ClsXml* xml = ClsXml::createNewCls();
    if (xml) {
        if (xml->loadXmlFile(g_path.c_str(), false, log)) {
            StringBuffer sb;
            xml->getXml(false, sb, log);
        }
        xml->deleteSelf();
    }
}

void wideForms(const std::string& text)
{
    std::vector<uint32_t> cps;
    if (text.empty() || memchr(text.data(), 0, text.size()) || !strictutf8::decode(text.data(), text.size(), &cps))
        return;
    // A byte-order mark of the text itself would read as the mark of the form.
    if (cps[0] == 0xFEFF) return;
    expectLoaded("\xEF\xBB\xBF" + text, text, "UTF-8 with mark");
    expectLoaded(encodeWide(cps, 2, false, true), text, "UTF-16LE with mark");
    expectLoaded(encodeWide(cps, 2, true, true), text, "UTF-16BE with mark");
    expectLoaded(encodeWide(cps, 4, false, true), text, "UTF-32LE with mark");
    expectLoaded(encodeWide(cps, 4, true, true), text, "UTF-32BE with mark");
    if (cps[0] == '<') {
        expectLoaded(encodeWide(cps, 4, false, false), text, "UTF-32LE without mark");
        expectLoaded(encodeWide(cps, 4, true, false), text, "UTF-32BE without mark");
        if (cps.size() > 1 && cps[1] == '?') {
            expectLoaded(encodeWide(cps, 2, false, false), text, "UTF-16LE without mark");
            expectLoaded(encodeWide(cps, 2, true, false), text, "UTF-16BE without mark");
        }
    }
}

// The input's bytes after a declaration naming ISO-8859-1: each byte is
// the code point of its value.
void declaredLatin1(const std::string& body)
{
    if (body.empty() || memchr(body.data(), 0, body.size())) return;
    std::string decl = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>";
    std::string want = decl;
    for (unsigned char c : body) {
        if (c < 0x80) {
            want.push_back(static_cast<char>(c));
        } else {
            want.push_back(static_cast<char>(0xC0 | (c >> 6)));
            want.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    expectLoaded(decl + body, want, "ISO-8859-1 with declaration");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    g_fd = memfd_create("xml_load_fuzz", 0);
    if (g_fd < 0) {
        perror("memfd_create");
        abort();
    }
    g_path = "/proc/self/fd/" + std::to_string(g_fd);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 16)) return 0;
    std::string bytes(reinterpret_cast<const char*>(data), size);
    anyBytes(bytes);
    wideForms(bytes);
    declaredLatin1(bytes);
    return 0;
}
