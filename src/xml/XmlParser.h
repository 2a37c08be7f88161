// The tolerant XML parser's working state: one forward pass over UTF-8
// text, nesting followed through the tree's parent links, scratch buffers
// reused for every tag and attribute. Never rejects input and logs nothing.
#pragma once

#include <vector>

#include "core/StringBuffer.h"

class TreeNode;
class TreeInfo;
class AttributeSet;

class XmlParser {
public:
    // text is read up to n bytes or its first NUL.
    XmlParser(const char* text, unsigned n, bool autoTrim, bool preventDuplicates, bool lowercaseNames);

    XmlParser(const XmlParser&) = delete;
    XmlParser& operator=(const XmlParser&) = delete;

    // Root of a new document; null when the text is empty or memory runs
    // out before the root exists.
    TreeNode* parse();

    // Reads the name/value pairs of a processing instruction from the
    // cursor through its '>' into set.
    void readPrologAttrs(AttributeSet& set);

    // Parses one "<?xml-stylesheet ...?>" text into a new set; null when the
    // text is not such an instruction or has no attribute.
    static AttributeSet* parseStyleSheet(const char* text, unsigned n);

private:
    void skipWs();
    bool at(const char* word, unsigned len) const;
    bool atNoCase(const char* word, unsigned len) const;
    void markup();
    void processingInstruction();
    void endTag();
    // Without autoTrim, an element with children loses the blanks around
    // its content when it closes.
    void trimOnClose(TreeNode* node);
    void bang();
    void startTag();
    // Reads sections while one follows another directly; leaves the cursor
    // after the last "]]>".
    void cdataSections();
    // Keeps the instructions that follow the root element's end tag.
    void afterRoot();
    void addText(const char* s, const char* e);
    // Attributes of the tag being read are collected first and given to the
    // element when the tag ends, so that repeated names are resolved in one
    // pass however many attributes the tag holds.
    bool queueAttribute(const char* name, unsigned nameLen, const char* value, unsigned valueLen);
    bool flushAttributes(TreeNode* elem);
    void endParse() { m_p = m_end; m_done = true; }

    const char* m_p;
    const char* m_end;
    // No "?>" follows this point: spares repeated searches for unclosed
    // instructions, which would otherwise make such text quadratic.
    const char* m_noPiEndFrom;
    bool m_autoTrim;
    bool m_preventDuplicates;
    bool m_lowercaseNames;
    bool m_done;
    bool m_rootClosed;
    TreeNode* m_root;
    TreeInfo* m_info;
    TreeNode* m_cur;
    StringBuffer m_ws;
    StringBuffer m_name;
    StringBuffer m_value;
    StringBuffer m_batch;
    std::vector<unsigned> m_batchLens;
};
