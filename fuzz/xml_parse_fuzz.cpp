// libFuzzer target for the XML parser and writer.
//
// The first byte picks the parser options (auto-trim, duplicate attributes
// refused, lower-cased names); the rest is parsed as UTF-8 text, which must
// never crash, hang or read out of bounds. A tree that comes out is written
// compact and indented; the compact text is parsed again and written
// compact, and that second text must equal the first: the written text
// reads back as the very tree it was written from.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/StringBuffer.h"
#include "xml/TreeInfo.h"
#include "xml/TreeNode.h"

namespace {

void freeDoc(TreeNode* root)
{
    if (root && root->isValid() && root->m_treeInfo)
        VornObject::deleteObject(root->m_treeInfo);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (1u << 20))
        return 0;
    const bool autoTrim = data[0] & 1;
    const bool noDup = data[0] & 2;
    const bool lower = data[0] & 4;
    const char* text = reinterpret_cast<const char*>(data + 1);
    const unsigned n = static_cast<unsigned>(size - 1);

    TreeNode* root = TreeNode::customParseBytes(text, n, autoTrim, noDup, lower);
    if (!root)
        return 0;
    StringBuffer first, indented;
    root->createXML(true, first, 0, 0, false);
    root->createXML(false, indented, 0, 0, false);
    freeDoc(root);

    // Read back with the same options: without auto-trim an element with
    // children loses the blanks around its content (CDATA included) when
    // it closes, which auto-trim leaves in place, so a tree read with one
    // setting is not the tree its text gives with the other.
    TreeNode* again = TreeNode::customParseBytes(first.getString(), first.getSize(), autoTrim, noDup, lower);
    if (!again)
        __builtin_trap();
    StringBuffer second;
    again->createXML(true, second, 0, 0, false);
    freeDoc(again);
    if (second.getSize() != first.getSize() || std::memcmp(second.getString(), first.getString(), first.getSize()) != 0)
        __builtin_trap();
    return 0;
}
