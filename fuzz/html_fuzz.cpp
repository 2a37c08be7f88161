// libFuzzer target for the HTML parser.
//
// The first byte picks the code page the text is read in (UTF-8, Windows-1252,
// Shift-JIS, GBK); the rest is parsed as HTML, which must never crash, hang
// or read out of bounds whatever the nesting, and the tree that comes out is
// written as XML.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/StringBuffer.h"
#include "frame/LogBase.h"
#include "xml/HtmlParse.h"
#include "xml/TreeInfo.h"
#include "xml/TreeNode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (1u << 20))
        return 0;
    static const int kCodePages[4] = {65001, 1252, 932, 936};
    const int codePage = kCodePages[data[0] & 3];
    // The parser reads up to a NUL.
    std::vector<char> html(data + 1, data + size);
    html.push_back('\0');

    LogNull log;
    HtmlParse parser;
    TreeNode* root = parser.parseHtml(html.data(), codePage, log);
    if (!root)
        return 0;
    StringBuffer xml;
    root->createXML(data[0] & 4, xml, 0, 0, false);
    if (root->isValid() && root->m_treeInfo)
        VornObject::deleteObject(root->m_treeInfo);
    return 0;
}
