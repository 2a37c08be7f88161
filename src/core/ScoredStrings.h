// Strings with integer scores, sortable by score.
#pragma once

#include "core/ExtPtrArray.h"
#include "core/VornObject.h"

class ScoredStrings : public VornQSorter {
public:
    ScoredStrings();
    int qsortCompare(int mode, const void* a, const void* b) override;
    ~ScoredStrings() override;

    // Appends a new entry; an existing one with the same text is not looked for.
    void SetScore(int score, const char* text);
    void sortScoredStrings(bool ascending);

    ExtPtrArray m_entries;
};
