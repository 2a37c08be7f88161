// Settings of one sort of a node's children; lives on the stack of the sort
// call. qsortCompare receives two slots of the child array (TreeNode**).
#pragma once

#include "core/VornObject.h"

class StringBuffer;
class TreeNode;

class TreeNodeSorter : public VornQSorter {
public:
    // Comparison modes.
    static constexpr int kByTag = 100;
    static constexpr int kByAttribute = 101;
    static constexpr int kByContent = 102;
    static constexpr int kByRecordContent = 103;
    static constexpr int kByRecordContentInt = 104;
    static constexpr int kByRecordAttribute = 105;
    // Larger values first when ascending: the reverse of the other modes.
    static constexpr int kByAttributeInt = 1010;

    TreeNodeSorter();
    ~TreeNodeSorter() override;

    TreeNodeSorter(const TreeNodeSorter&) = delete;
    TreeNodeSorter& operator=(const TreeNodeSorter&) = delete;

    int qsortCompare(int mode, const void* a, const void* b) override;

    bool m_caseInsensitive;
    bool m_ascending;
    // Not owned.
    const char* m_attrName;
    const char* m_childTag;

private:
    int compareText(const char* a, const char* b) const;
    // The value of m_attrName on node (empty when absent or on no node).
    bool attrValue(const TreeNode* node, StringBuffer& out) const;
};
