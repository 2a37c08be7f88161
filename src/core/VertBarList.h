// Short text items with integer scores, kept from highest score to lowest,
// read and written as "score|item|score|item|..." (every field ends in
// '|'; an item cannot hold one).
#pragma once

#include "core/ExtPtrArraySb.h"
#include "core/StringBuffer.h"

// One entry. text is not owned: it points into the list's stored text or
// into one of its added strings, and is not NUL-terminated.
class VertBarItem {
public:
    VertBarItem() : score(0), length(0), text(nullptr) {}
    virtual ~VertBarItem() {}

    int score;
    int length;
    const char* text;
};

class VertBarList {
public:
    VertBarList();
    explicit VertBarList(const char* text);
    explicit VertBarList(const StringBuffer& text);
    // A copy starts empty: item pointers cannot be shared between lists.
    VertBarList(const VertBarList&);
    VertBarList& operator=(const VertBarList&) = delete;
    virtual ~VertBarList();

    void initializeWithStr(const char* text);
    void initializeWithSb(const StringBuffer& text);
    // Keeps the item slots allocated.
    void clear();

    int getSize() const { return m_count; }
    // The text last parsed; later edits do not update it.
    const StringBuffer& getSb() const { return m_stored; }
    void writeToSb(StringBuffer& out) const;
    void writeToSbNoScores(StringBuffer& out) const;
    bool getItem(int index, StringBuffer& text, int& score) const;
    bool getItem2(int index, StringBuffer& text) const;

    // The first matching item from index 0 wins; comparisons are exact.
    bool itemExists(const char* s) const;
    bool itemEndingExists(const char* s) const;
    bool itemBeginningExists(const char* s) const;
    bool findItemEnding(const char* s, StringBuffer& text, int& score, int& index) const;

    void incEqual(const StringBuffer& sb);
    void incEqualStr(const char* s);
    void incEndsWith(const StringBuffer& sb);
    void incEndsWithStr(const char* s);
    void decEqual(const StringBuffer& sb);
    void decEqualStr(const char* s);
    void decEndsWith(const StringBuffer& sb);
    void decEndsWithStr(const char* s);
    // False when the score is already that value or nothing matches.
    bool setScore(const StringBuffer& sb, int score);
    bool setScoreEndsWith(const StringBuffer& sb, int score);

    // False when an equal item already exists or memory runs out.
    bool addItem(int score, const char* text);
    bool addItem2(const char* text);
    // False when an item already ends with ending.
    bool addItemEnding(int score, const char* text, const char* ending);
    bool replaceItem(int index, int score, const char* text);
    bool removeItem(const char* s);
    // An empty s matches the first item.
    bool removeItemEnding(const char* s);
    void removeByIndex(int index);

    // Set by owners that want name order; parsing then reads no scores.
    bool m_alphabetical;

private:
    void parse();
    int findEqual(const char* s, unsigned n) const;
    int findEnding(const char* s, unsigned n) const;
    int findBeginning(const char* s, unsigned n) const;
    void adjustScore(int index, int delta);
    void moveUp(int i);
    void moveDown(int i);
    void moveUpByName(int i);
    void swapItems(int i, int j);
    // Copy of text kept for the list's life; null when memory runs out.
    const char* keepCopy(const char* text, unsigned& len);
    bool appendSlot();
    void deleteAdded();

    StringBuffer m_stored;
    ExtPtrArraySb m_added;
    int m_count;
    int m_capacity;
    VertBarItem* m_items;
};
