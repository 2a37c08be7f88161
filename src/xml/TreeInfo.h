// Document record of an XML tree: what lies outside the root element (the
// XML declaration's attributes, style-sheet instructions, DOCTYPE and other
// processing instructions, before the root and after it), the document's
// recursive lock (the record is the lock), its id and the count of
// references held on its nodes. The record owns every node reachable from
// its root.
#pragma once

#include <cstdint>

#include "core/VornObject.h"
#include "core/VornCritSec.h"
#include "core/ExtPtrArray.h"
#include "core/StringBuffer.h"
#include "xml/AttributeSet.h"

class TreeNode;

class TreeInfo : public VornObject, public VornCritSec {
public:
    static constexpr unsigned char kAlive = 0xCE;
    static constexpr unsigned char kDead = 0x31;

    TreeInfo();
    ~TreeInfo() override;

    TreeInfo(const TreeInfo&) = delete;
    TreeInfo& operator=(const TreeInfo&) = delete;

    // Null when memory runs out.
    static TreeInfo* createNewObject();

    bool isValid() const { return m_magic == kAlive; }

    // Deletes every node reachable from the root (no recursion, no
    // allocation) and leaves the record without a root.
    void deleteTreeNodes();

    // One "<?xml-stylesheet ... ?>" line (CRLF) per style-sheet set; returns
    // the U+FFFD written for what XML cannot carry.
    unsigned appendStyleInfoToString(StringBuffer& out) const;

    unsigned char m_magic;
    unsigned char m_emitBom;
    TreeNode* m_root;
    AttributeSet m_declAttrs;
    // Owns its AttributeSet elements.
    ExtPtrArray m_styleSheets;
    // Instructions before the root or inside it (written before the root),
    // and those after the root's end tag (written after it), each as
    // written followed by a line feed.
    StringBuffer m_otherPis;
    StringBuffer m_trailingPis;
    StringBuffer m_docType;
    uint32_t m_treeId;
    int32_t m_refCount;

    // Next document id; the first record gets 100.
    static uint32_t nextTreeId();

    // ---- finding a node's document from another thread ----
    // Through the shared-document guard (core/SharedDocGuard.h): the
    // destructor waits until no thread guards the record.

    // Reads node's document and guards it in this thread's guard slot
    // (0 or 1): the record stays allocated until unguard(slot). Null (no
    // guard) when the node has no document.
    static TreeInfo* guardDocOf(const TreeNode* node, int slot);
    static void unguard(int slot);
    // Locks the document node is in, checked once its lock is held, and
    // returns it; null (nothing locked) when the node has no live document.
    static TreeInfo* lockDocOf(const TreeNode* node);
};
