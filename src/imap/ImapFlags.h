// The flag words of one IMAP message in the order they were added or
// received; words compare without ASCII case.
#pragma once

#include "core/ExtPtrArraySb.h"

class StringBuffer;

class ImapFlags {
public:
    ImapFlags();
    virtual ~ImapFlags();

    ImapFlags(const ImapFlags&) = delete;
    ImapFlags& operator=(const ImapFlags&) = delete;

    void clearImapFlags();
    // Replaces the words by the pieces of text cut at every single space
    // (two spaces give an empty word; an empty text gives none).
    void setFlags(const StringBuffer& text);
    // Adds the word unless an equal one is present.
    void setFlag(const char* word);
    // Removes the first equal word.
    void clearFlag(const char* word);
    bool isFlagSet(const char* word) const;
    // Appends the words separated by single spaces.
    void getAllFlags(StringBuffer& out) const;
    int numFlags() const { return m_words.getSize(); }

private:
    ExtPtrArraySb m_words;
};
