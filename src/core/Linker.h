// Turns known words and two-word phrases of plain text into HTML anchors.
// Matching ignores letter case, what separates the two words, one trailing
// full stop and English plural endings.
#pragma once

#include "core/HashMap.h"

class StringBuffer;

class Linker {
public:
    Linker();
    virtual ~Linker();

    Linker(const Linker&) = delete;
    Linker& operator=(const Linker&) = delete;

    // A phrase already present gets the new URL; nothing for null arguments.
    void addPhrase(const char* phrase, const char* url);
    // One "phrase,url" pair per line; malformed lines are skipped.
    void loadPhrases(const StringBuffer& text);
    // Rewrites text in place; unchanged when memory runs out.
    void linkPlainText(StringBuffer& text);

private:
    // Key form of a stored phrase: trimmed, single "_" between words,
    // lower case, singular.
    static void phraseKey(StringBuffer& sb);
    // Key of a word (or "w1_w2") met in the text; tells whether a trailing
    // '.' was dropped.
    static void lookupKey(StringBuffer& key, bool& droppedDot);
    const StringBuffer* findUrl(const char* word1, unsigned n1, const char* word2, unsigned n2,
                                bool& droppedDot) const;
    static bool appendAnchor(StringBuffer& out, const StringBuffer& url, const char* p,
                             unsigned n, bool droppedDot);

    HashMap m_phrases;
};
