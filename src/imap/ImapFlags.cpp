#include "imap/ImapFlags.h"

#include "core/StringBuffer.h"

ImapFlags::ImapFlags()
{
    m_words.m_ownsObjects = true;
}

ImapFlags::~ImapFlags() {}

void ImapFlags::clearImapFlags()
{
    m_words.removeAllSbs();
}

void ImapFlags::setFlags(const StringBuffer& text)
{
    m_words.removeAllSbs();
    if (text.getSize() == 0)
        return;
    text.split(m_words, ' ', false, false);
}

void ImapFlags::setFlag(const char* word)
{
    if (!word || isFlagSet(word))
        return;
    m_words.appendString(word);
}

void ImapFlags::clearFlag(const char* word)
{
    if (!word)
        return;
    for (int i = 0; i < m_words.getSize(); ++i) {
        StringBuffer* sb = m_words.sbAt(i);
        if (sb && sb->equalsIgnoreCase(word)) {
            VornObject::deleteObject(m_words.removeAt(i));
            return;
        }
    }
}

bool ImapFlags::isFlagSet(const char* word) const
{
    return word && m_words.containsString(word, true);
}

void ImapFlags::getAllFlags(StringBuffer& out) const
{
    for (int i = 0; i < m_words.getSize(); ++i) {
        if (i > 0)
            out.appendChar(' ');
        if (const StringBuffer* sb = m_words.sbAt(i))
            out.append(*sb);
    }
}
