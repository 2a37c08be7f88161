// Element node of an in-memory XML document. Nodes never own each other: the
// document record (TreeInfo) owns every node reachable from its root, and
// each node owns only its content buffer, attribute set and child array.
// Tags, content and attribute values are UTF-8 bytes.
//
// Every operation first checks the node's validity byte and returns its
// failure value (false, 0, null, empty text) on a dead or foreign object.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/VornObject.h"

class StringBuffer;
class DataBuffer;
class ExtPtrArray;
class StringPair;
class LogBase;
class AttributeSet;
class TreeInfo;

// A node's document pointer. It changes only under the lock of the document
// it names (or before the node is shared), but a thread whose Xml object
// stands on the node reads it before holding any document lock, to learn
// which lock to take: hence atomic. Reads and writes keep plain pointer
// syntax.
class TreeInfoRef {
public:
    TreeInfoRef(TreeInfo* p = nullptr) noexcept : m_p(p) {}
    TreeInfoRef(const TreeInfoRef&) = delete;
    TreeInfoRef& operator=(const TreeInfoRef&) = delete;
    TreeInfoRef& operator=(TreeInfo* p) noexcept
    {
        m_p.store(p, std::memory_order_release);
        return *this;
    }
    operator TreeInfo*() const noexcept { return m_p.load(std::memory_order_acquire); }
    TreeInfo* operator->() const noexcept { return m_p.load(std::memory_order_acquire); }
    TreeInfo* load(std::memory_order order) const noexcept { return m_p.load(order); }
    const std::atomic<TreeInfo*>& atom() const noexcept { return m_p; }

private:
    std::atomic<TreeInfo*> m_p;
};

class TreeNode : public VornObject {
public:
    static constexpr unsigned char kAlive = 0xCE;
    static constexpr unsigned char kDead = 0x31;
    static constexpr unsigned kInlineTag = 16;

    TreeNode();
    // Nodes are not copied: a "copy" is a fresh, empty, detached node.
    TreeNode(const TreeNode&);
    TreeNode& operator=(const TreeNode&) { return *this; }
    ~TreeNode() override;

    bool isValid() const { return m_magic == kAlive; }

    // ---- creation ----
    static TreeNode* createNewObject();
    // A new node that is the root of a new document; null on failure.
    static TreeNode* createRoot(const char* tag);
    static TreeNode* createRoot2(const char* tag, const char* content);
    // parent null: a new root. Otherwise a new last child of parent.
    static TreeNode* createNode(TreeNode* parent, const char* tag);
    static TreeNode* createNode2(TreeNode* parent, const char* tag, const char* content);
    static TreeNode* createNode2i(TreeNode* parent, int index, const char* tag, const char* content);

    // node must be detached (no record, no parent). refDelta is the number
    // of references the subtree brings along.
    bool appendTreeNode(TreeNode* node, int refDelta);
    bool insertNewNode(int index, TreeNode* node, int refDelta);
    // Grafts the root of another document; the emptied record is left for
    // the caller to delete.
    bool appendChildTree(TreeInfo* record);
    bool insertChildTree(int index, TreeInfo* record);
    // A new child placed in tag (then content) order after its equals.
    TreeNode* insertAscending(const char* tag, const char* content);
    TreeNode* checkInsertAscending(const char* tag, StringPair* attrPair);

    // Iterative deep copy of this subtree as the root of a new document
    // (references and the prolog are not copied); null on failure.
    TreeNode* copySubtree() const;

    // ---- removal and moves ----
    // Detaches the subtree into a document of its own. Returns the old
    // record, or null when it was deleted (deleteOld and no references
    // left) or nothing was done.
    TreeInfo* removeFromTree(bool deleteOld);
    void removeChild(const char* tag);
    void removeChildWithContent(const char* content);
    void removeChildByIndex(int index);
    void removeAllChildren();
    bool swapNode(TreeNode* other);
    bool swapTree(TreeNode* other);
    bool renameChildTag(const char* oldTag, const char* newTag);
    void rebuildChildrenSiblingList();
    void setInfoRecursive(TreeInfo* record);
    // True when this node is a proper ancestor of node.
    bool isPredecessor(const TreeNode* node) const;

    // ---- tag and content ----
    const char* getTag() const;
    bool setTnTag(const char* tag);
    bool tagEquals(const char* text) const;
    void ensureLegalTagStartChar();

    const char* getContent() const;
    unsigned getContentSize() const;
    bool hasContent() const;
    int getContentIntValue() const;
    bool setTnContentUtf8(const char* text);
    bool setTnContentN(const char* bytes, unsigned n);
    bool setTnContentUtf8Data(const DataBuffer& data);
    bool appendTnContent(const char* text);
    bool appendTnContentN(const char* bytes, unsigned n);
    bool appendTnContentInt(int value);
    bool appendTnContentChar(char ch);
    bool appendTnContent(const DataBuffer& data);
    StringBuffer* getOrCreateContentSb();
    StringBuffer* getContentSb() const;
    bool ensureContentObj();
    // Appends the content to out, then wipes the node's copy.
    bool transferTnContent_sc(StringBuffer& out);
    bool contentEquals(const char* text, bool caseSensitive) const;
    bool contentMatches(const char* pattern, bool caseSensitive) const;
    bool getCdata() const;
    void setCdata(bool flag);

    // ---- navigation and child lookups ----
    TreeNode* getParent() const;
    TreeNode* getRoot() const;
    uint32_t getTreeId() const;
    int getNumChildren() const;
    TreeNode* getChild(int i) const;
    TreeNode* getFirstChild() const;
    TreeNode* getLastChild() const;
    TreeNode* getPrevSibling() const;
    TreeNode* getNextSibling() const;
    TreeNode* getChild(const char* tag, const StringPair* attrPair) const;
    bool hasChildWithTag(const char* tag) const;
    int numChildrenHavingTag(const char* tag) const;
    TreeNode* getNthChildWithTag(int n, const char* tag) const;
    TreeNode* getNthChildWithContent(int n, const char* content) const;
    TreeNode* getNthChildExact(int n, const char* tag, const char* content) const;
    TreeNode* getChildWithAttr(const char* tag, const char* attrName, const char* valuePattern) const;
    bool hasChildWithContent(const char* content) const;
    bool hasChildWithTagAndContent(const char* tag, const char* content) const;

    // ---- attributes ----
    int getNumAttributes() const;
    bool getAttributeName(int i, StringBuffer& out) const;
    bool getAttributeValue(int i, StringBuffer& out) const;
    bool getAttributePair(int i, StringBuffer& name, StringBuffer& value) const;
    bool getAttributeValue(const char* name, StringBuffer& out) const;
    bool hasAttribute(const char* name) const;
    bool hasAttributeWithValue(const char* name, const char* value) const;
    bool hasAttributeWithValue(const StringPair* pair) const;
    bool hasMatchingAttribute(const char* name, const char* pattern) const;
    void removeAttribute(const char* name);
    void removeAllAttributes();
    // Cleans nameSb in place (tag character rule, "A" before a leading
    // digit, '.' or '-').
    bool addAttributeSb(StringBuffer& nameSb, const char* value, unsigned valueLen,
                        bool preventDuplicates, bool lowercaseNames);
    bool addAttribute2(const char* name, unsigned nameLen, const char* value, unsigned valueLen,
                       bool preventDuplicates, bool lowercaseNames);
    bool updateAttribute2(const char* name, unsigned nameLen, const char* value, unsigned valueLen,
                          bool preventDuplicates, bool lowercaseNames);
    bool copyAttributes(const TreeNode* source);
    AttributeSet* getAttributeSet() const { return isValid() ? m_attributes : nullptr; }

    // ---- reference counting ----
    bool incTreeRefCount();
    bool decTreeRefCount();
    int getTreeRefCount() const;
    bool verifyRefCounts() const;
    int localRefcountSum() const;

    // ---- parsing (UTF-8 text; never fails on malformed markup) ----
    // Root of a new document owned by the caller; null for empty text or
    // when memory runs out.
    static TreeNode* customParseString(const StringBuffer& text, LogBase* log, bool autoTrim,
                                       bool preventDuplicates, bool lowercaseNames);
    static TreeNode* customParseString(const StringBuffer& text, LogBase& log, bool autoTrim,
                                       bool preventDuplicates, bool lowercaseNames);
    // n bytes (a NUL ends the text earlier).
    static TreeNode* customParseBytes(const char* text, unsigned n, bool autoTrim, bool preventDuplicates,
                                      bool lowercaseNames);
    // The file is converted to UTF-8 by its byte-order mark or declared
    // encoding first; null when it cannot be read or is empty.
    static TreeNode* customParseFile(const char* path, LogBase* log, bool autoTrim, bool preventDuplicates,
                                     bool lowercaseNames);
    static TreeNode* customParseFile(const char* path, LogBase& log, bool autoTrim, bool preventDuplicates,
                                     bool lowercaseNames);
    static bool loadToUtf8(const char* path, DataBuffer& out, LogBase* log);

    // ---- prolog of the node's document ----
    bool addStyleSheet(const char* text, LogBase& log);
    bool getDocEncoding(StringBuffer& out, bool& found) const;
    bool getDocStandalone(StringBuffer& out, bool& found) const;
    bool setDocEncoding(const char* encoding);
    bool setDocStandalone(const char* value);
    bool checkSetDocEncoding(const char* encoding);
    bool getEmitBom() const;
    void setEmitBom(bool flag);

    // ---- writing ----
    // Appends the subtree as XML (prolog first when this is the document's
    // root). Indented layout: CRLF line ends and four spaces per level.
    // The text is always well-formed XML 1.0: what it cannot carry becomes
    // U+FFFD (XmlChars.h), and the result is how many were written.
    unsigned createXML(bool compact, StringBuffer& out, int index, int level, bool omitDecl);
    // The same, telling the log when something was written as U+FFFD.
    unsigned createXML(bool compact, StringBuffer& out, int index, int level, bool omitDecl, LogBase& log);
    // True when an empty-element tag completed the element. replaced, when
    // given, is raised by the U+FFFD written.
    bool openTag(bool compact, StringBuffer& out, int level, unsigned* replaced = nullptr);
    bool outputContent(StringBuffer& out, unsigned* replaced = nullptr) const;
    void closeTag(bool compact, StringBuffer& out, int level, unsigned* replaced = nullptr) const;
    void checkCdataRequired();

    // ---- search, accumulation and sorting ----
    // Walks are breadth-first, level by level, starting with this node and
    // driven by queues (no recursion). A search passes over every node up to
    // and including after (when given) and returns the first node that then
    // matches; null when none does or after lies outside the subtree. Tags
    // compare exactly; patterns use '*' wildcards, case-sensitive.
    TreeNode* searchForTag(const TreeNode* after, const char* tag);
    TreeNode* searchForAttribute(const TreeNode* after, const char* tag, const char* attrName,
                                 const char* valuePattern);
    TreeNode* searchForMatchingNode(const TreeNode* after, const char* tag, const char* contentPattern);
    TreeNode* searchAllForMatchingNode(const TreeNode* after, const char* contentPattern);
    TreeNode* searchExactAttrAndContent(const TreeNode* after, const char* tag, const char* attrName,
                                        const char* attrValue, const char* content);
    // This node or a following sibling whose first child with tag has a
    // content matching contentPattern.
    TreeNode* nextMatchingRecord(const char* tag, const char* contentPattern);
    // Appends the contents of the nodes whose tag equals tag (empty or "*":
    // every node), one space between pieces. skipTags: '|'-separated tags
    // whose children are not walked. False only when memory runs out.
    bool accumulateTagContent(const char* tag, StringBuffer& out, const char* skipTags);
    bool accumulateContent(StringBuffer& out, const char* skipTags);
    // Every node's content followed by separator; the last separator is
    // removed again.
    void getAllContent(StringBuffer& out, char separator);
    // Appends the base64-decoded contents of the subtree; a short node
    // marked src="ext" takes the external buffer (DataBuffer) its content
    // indexes instead. False when appending fails.
    bool accumulateBase64Content(DataBuffer& out, ExtPtrArray* externals);
    // Reorder the children (not stable) and relink their siblings.
    void sortByTag(bool ascending, bool caseInsensitive);
    void sortByContent(bool ascending, bool caseInsensitive);
    void sortByAttribute(const char* attrName, bool ascending, bool caseInsensitive);
    // ascending puts the largest value first.
    void sortByAttributeInt(const char* attrName, bool ascending);
    // Records: each child's key is read from its first child with childTag.
    void sortRecordsByContent(const char* childTag, bool ascending, bool caseInsensitive);
    void sortRecordsByContentInt(const char* childTag, bool ascending);
    void sortRecordsByAttribute(const char* childTag, const char* attrName, bool ascending,
                                bool caseInsensitive);

private:
    friend class TreeInfo;
    friend class XmlParser;

    bool setTagRaw(const char* tag, unsigned len);
    void releaseTag();
    bool ensureChildren();
    // Links node in as child index and points its subtree at this node's
    // document, adding refDelta to that document's count.
    bool linkChild(int index, TreeNode* node, int refDelta);
    // Detaches the child at index i (already known to be this node's).
    TreeInfo* detachChildAt(int i, bool deleteOld);
    bool setContentBytes(const char* bytes, unsigned n);

public:
    StringBuffer* m_content;
    TreeInfoRef m_treeInfo;
    union {
        char m_inline[kInlineTag];
        char* m_heap;
    } m_tag;
    unsigned char m_tagInline;
    unsigned char m_cdata;
    int32_t m_refCount;
    AttributeSet* m_attributes;
    ExtPtrArray* m_children;
    TreeNode* m_parent;
    TreeNode* m_nextSibling;
    TreeNode* m_prevSibling;
    unsigned char m_magic;
};
