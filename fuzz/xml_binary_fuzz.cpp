// libFuzzer target for the Xml binary-content readers and writers: base64,
// AES under a pass phrase, raw deflate, zipped contents and subtrees, and
// RFC 2047 encoded words.
//
// The first byte picks the zip and encrypt flags, the pass phrase, whether
// the element's content is the rest of the input as it is or its base64
// (so that the readers' inflate and AES stages see the fuzzer's own bytes),
// and which of the three groups below run (each public call is costly). Reading outside content never crashes, and a reader that fails
// leaves the element as it was. What the writers store reads back exactly:
// SetBinaryContent / GetBinaryContent with the same flags and pass phrase,
// ZipContent / UnzipContent, EncryptContent / DecryptContent, and ZipTree /
// UnzipTree of an element with attributes and children.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "encoding/ContentCoding.h"
#include "frame/LogBase.h"
#include "xml/ClsXml.h"
#include "xml/TreeNode.h"

namespace {

const char* const kPasswords[4] = {"", "secret", "p\xC3\xA4ssw\xC3\xB6rd", "a much longer pass phrase of many words"};

std::string contentOf(ClsXml& node)
{
    TreeNode* tn = node.getTreeNode();
    if (!tn->hasContent()) return std::string();
    return std::string(tn->getContent(), tn->getContentSize());
}

// Content is text: trailing NULs of what is stored are dropped, so the
// content as stored is what later reads compare with.
std::string setContent(ClsXml& node, const std::string& c)
{
    node.getTreeNode()->setTnContentN(c.data(), static_cast<unsigned>(c.size()));
    return contentOf(node);
}

std::string xmlOf(ClsXml& node)
{
    StringBuffer sb;
    LogNull log;
    node.getXml(true, sb, log);
    return std::string(sb.getString(), sb.getSize());
}

bool same(const DataBuffer& db, const std::string& s)
{
    return db.getSize() == s.size() && (s.empty() || memcmp(db.getData2(), s.data(), s.size()) == 0);
}

// The readers over content that came from outside.
void readOutsideContent(ClsXml& node, const std::string& text, bool unzip, bool decrypt, XString& pw)
{
    const std::string content = setContent(node, text);
    DataBuffer out;
    out.appendStr("stale");
    if (!node.GetBinaryContent(unzip, decrypt, pw, out) && out.getSize() != 0) abort();

    if (!node.UnzipContent() && contentOf(node) != content) abort();
    setContent(node, content);
    if (!node.DecryptContent(pw) && contentOf(node) != content) abort();
    setContent(node, content);
    if (!node.UnzipTree() && (contentOf(node) != content || node.get_NumChildren() != 0)) abort();
    node.RemoveAllChildren();
    setContent(node, content);
    DataBuffer decoded;
    node.DecodeContent(decoded);
}

void roundTrips(ClsXml& node, const std::string& bytes, bool zip, bool encrypt, XString& pw)
{
    DataBuffer data, back;
    data.append(bytes.data(), static_cast<unsigned>(bytes.size()));
    if (!node.SetBinaryContent(data, zip, encrypt, pw)) abort();
    if (!node.GetBinaryContent(zip, encrypt, pw, back)) abort();
    if (!same(back, bytes)) abort();

    const std::string content = setContent(node, bytes);
    if (!node.ZipContent() || !node.UnzipContent()) abort();
    if (contentOf(node) != content) abort();
    setContent(node, bytes);
    if (!node.EncryptContent(pw) || !node.DecryptContent(pw)) abort();
    if (contentOf(node) != content) abort();

    // Encoded words carry the bytes; only their decoding is exercised, as
    // it also reads the text around the words.
    XString charset;
    charset.appendUtf8("utf-8");
    if (!bytes.empty() && node.QEncodeContent(charset, data)) {
        DataBuffer words;
        node.DecodeContent(words);
    }
}

// A subtree zipped into its element and back: the same XML. The unzipped
// text is read with auto-trim, so the text is stored trimmed.
void zipTree(ClsXml& doc, const std::string& bytes)
{
    std::string text(bytes.c_str());
    size_t b = text.find_first_not_of(" \t\r\n");
    size_t e = text.find_last_not_of(" \t\r\n");
    text = b == std::string::npos ? std::string() : text.substr(b, e - b + 1);
    ClsXml* node = doc.newChild("tree", "");
    if (!node) return;
    node->addAttribute("a", "1");
    ClsXml* c1 = node->newChild("c1", text.c_str());
    ClsXml* c2 = node->newChild("c2", "");
    if (c2) c2->addAttribute("x", text.c_str());
    std::string before = xmlOf(*node);
    if (!node->ZipTree()) abort();
    if (node->get_NumChildren() != 0) abort();
    if (!node->UnzipTree()) abort();
    // ZipTree leaves the element marked CDATA, with an empty content.
    node->put_Cdata(false);
    if (xmlOf(*node) != before) abort();
    if (c1) c1->deleteSelf();
    if (c2) c2->deleteSelf();
    node->deleteSelf();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (1u << 16)) return 0;
    const uint8_t opts = data[0];
    const bool zip = opts & 1;
    const bool encrypt = opts & 2;
    std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    XString pw;
    pw.appendUtf8(kPasswords[(opts >> 3) & 3]);

    const unsigned groups = (opts >> 5) & 3;
    ClsXml* doc = ClsXml::createNewCls();
    if (!doc) return 0;
    ClsXml* node = groups != 2 ? doc->newChild("node", "") : nullptr;
    if (node) {
        std::string content = bytes;
        if (opts & 4) {
            StringBuffer b64;
            ContentCoding cc;
            cc.encodeBase64(bytes.data(), static_cast<unsigned>(bytes.size()), b64);
            content.assign(b64.getString(), b64.getSize());
        }
        if (groups != 1) readOutsideContent(*node, content, zip, encrypt, pw);
        if (groups != 0) roundTrips(*node, bytes, zip, encrypt, pw);
        node->deleteSelf();
    }
    if (groups >= 2) zipTree(*doc, bytes);
    doc->deleteSelf();
    return 0;
}
