#include "core/Linker.h"

#include <cstring>

#include "core/ExtPtrArraySb.h"
#include "core/StringBuffer.h"

namespace {

bool isSeparator(char c)
{
    switch (c) {
    case '\t': case '\n': case '\r': case ' ': case '"': case '(': case ')':
    case ',': case '/': case ';': case '?': case '[': case ']':
        return true;
    default:
        return false;
    }
}

struct Span {
    unsigned off;
    unsigned len;
};

} // namespace

Linker::Linker() {}

Linker::~Linker() {}

void Linker::phraseKey(StringBuffer& sb)
{
    sb.trim2();
    sb.trimInsideSpaces();
    sb.replaceCharAnsi(' ', '_');
    sb.toLowerCase();
    sb.unpluralize();
}

void Linker::lookupKey(StringBuffer& key, bool& droppedDot)
{
    key.toLowerCase();
    droppedDot = key.lastChar() == '.';
    if (droppedDot)
        key.shorten(1);
    key.unpluralize();
}

void Linker::addPhrase(const char* phrase, const char* url)
{
    if (!phrase || !url)
        return;
    StringBuffer key;
    StringBuffer* value = StringBuffer::createNewSB(url);
    if (!value)
        return;
    if (!key.append(phrase)) {
        StringBuffer::deleteSb(value);
        return;
    }
    phraseKey(key);
    if (!m_phrases.hashInsertSb(key, value))
        StringBuffer::deleteSb(value);
}

void Linker::loadPhrases(const StringBuffer& text)
{
    ExtPtrArraySb lines;
    lines.m_ownsObjects = true;
    text.split(lines, '\n', false, false);
    int n = lines.getSize();
    for (int i = 0; i < n; ++i) {
        StringBuffer* line = lines.sbAt(i);
        if (!line)
            continue;
        line->trim2();
        if (line->getSize() == 0 || !line->containsChar(','))
            continue;
        ExtPtrArraySb pieces;
        pieces.m_ownsObjects = true;
        line->split(pieces, ',', false, false);
        if (pieces.getSize() != 2)
            continue;
        StringBuffer* phrase = pieces.sbAt(0);
        StringBuffer* url = pieces.sbAt(1);
        if (!phrase || !url || phrase->getSize() < 2)
            continue;
        addPhrase(phrase->getString(), url->getString());
    }
}

const StringBuffer* Linker::findUrl(const char* word1, unsigned n1, const char* word2, unsigned n2,
                                    bool& droppedDot) const
{
    droppedDot = false;
    StringBuffer key;
    if (!key.appendN(word1, n1))
        return nullptr;
    if (word2 && !(key.appendChar('_') && key.appendN(word2, n2)))
        return nullptr;
    lookupKey(key, droppedDot);
    if (key.getSize() == 0)
        return nullptr;
    return static_cast<const StringBuffer*>(m_phrases.hashLookupSb(key));
}

bool Linker::appendAnchor(StringBuffer& out, const StringBuffer& url, const char* p, unsigned n,
                          bool droppedDot)
{
    if (droppedDot && n)
        --n;
    return out.append("<a href=\"") && out.append(url) && out.append("\">") && out.appendN(p, n) &&
           out.append("</a>") && (!droppedDot || out.appendChar('.'));
}

void Linker::linkPlainText(StringBuffer& text)
{
    const char* t = text.getString();
    unsigned n = text.getSize();
    StringBuffer out;
    bool ok = true;
    bool have1 = false;
    Span w1 = {0, 0}, s = {0, 0}, w2 = {0, 0};
    bool dot = false;

    // A word on its own: its anchor when known, else its bytes.
    auto emitWord = [&](const Span& w) {
        const StringBuffer* url = findUrl(t + w.off, w.len, nullptr, 0, dot);
        if (url)
            return appendAnchor(out, *url, t + w.off, w.len, dot);
        return out.appendN(t + w.off, w.len);
    };
    // True when w1 s w2 went out as one anchor.
    auto emitPair = [&](bool& matched) {
        const StringBuffer* url = findUrl(t + w1.off, w1.len, t + w2.off, w2.len, dot);
        matched = url != nullptr;
        if (!url)
            return true;
        return appendAnchor(out, *url, t + w1.off, w2.off + w2.len - w1.off, dot);
    };

    unsigned i = 0;
    bool endedInW2 = false;
    while (ok && i < n) {
        if (isSeparator(t[i])) {
            if (have1)
                ++s.len;
            else
                ok = out.appendChar(t[i]);
            ++i;
            continue;
        }
        unsigned j = i;
        while (j < n && !isSeparator(t[j]))
            ++j;
        Span w = {i, j - i};
        i = j;
        if (!have1) {
            w1 = w;
            s = {j, 0};
            have1 = true;
            continue;
        }
        w2 = w;
        if (j == n) {
            endedInW2 = true;
            break;
        }
        bool matched = false;
        ok = emitPair(matched);
        if (matched) {
            have1 = false;
            continue;
        }
        ok = ok && emitWord(w1) && out.appendN(t + s.off, s.len);
        w1 = w2;
        s = {j, 0};
    }
    if (ok && have1) {
        if (endedInW2) {
            bool matched = false;
            ok = emitPair(matched);
            // The first word is still tried alone, as it would be anywhere
            // else in the text.
            if (ok && !matched)
                ok = emitWord(w1) && out.appendN(t + s.off, s.len) && emitWord(w2);
        } else {
            ok = emitWord(w1) && out.appendN(t + s.off, s.len);
        }
    }
    if (ok)
        text.takeSb(out);
}
