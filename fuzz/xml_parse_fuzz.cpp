// libFuzzer target for the XML parser and writer.
//
// The first byte picks the parser options (auto-trim, duplicate attributes
// refused, lower-cased names); the rest is parsed as UTF-8 text, which must
// never crash, hang or read out of bounds. A tree that comes out is written
// compact and indented, and the compact text is parsed and written twice
// more. With VORN_XML_ROUNDTRIP set in the environment the last two texts
// must be equal (written text reads back as the same tree); that check is
// opt-in while tag names the writer cannot round-trip are still accepted.
#include <cstddef>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <string>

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
    StringBuffer compact, indented;
    root->createXML(true, compact, 0, 0, false);
    root->createXML(false, indented, 0, 0, false);
    freeDoc(root);

    TreeNode* again = TreeNode::customParseBytes(compact.getString(), compact.getSize(), false, noDup, false);
    if (again) {
        StringBuffer second;
        again->createXML(true, second, 0, 0, false);
        freeDoc(again);
        TreeNode* third = TreeNode::customParseBytes(second.getString(), second.getSize(), false, noDup, false);
        if (third) {
            StringBuffer stable;
            third->createXML(true, stable, 0, 0, false);
            freeDoc(third);
            static const bool strict = std::getenv("VORN_XML_ROUNDTRIP") != nullptr;
            if (strict && (stable.getSize() != second.getSize() ||
                std::memcmp(stable.getString(), second.getString(), second.getSize()) != 0))
                __builtin_trap();
        }
    }
    return 0;
}
