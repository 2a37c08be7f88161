// A string member that takes no StringBuffer until it is given text: for
// the rarer fields of objects made by the thousand (a MIME part's boundary,
// protocol or file name), which are empty in most of them. Reading an
// unset one gives the empty string; writing empty text allocates nothing.
#pragma once

#include <new>

#include "core/StringBuffer.h"

class OptionalSb {
public:
    OptionalSb() {}
    ~OptionalSb() { delete m_sb; }
    OptionalSb(const OptionalSb&) = delete;
    OptionalSb& operator=(const OptionalSb&) = delete;

    // The text as a StringBuffer to read; an unset one reads as empty.
    const StringBuffer& get() const { return m_sb ? *m_sb : empty(); }
    operator const StringBuffer&() const { return get(); }

    // The StringBuffer itself, made if needed, for a caller that fills it.
    // When memory is short the text goes to a scratch buffer and is lost,
    // as an append that fails would lose it.
    StringBuffer& sb()
    {
        if (!m_sb)
            m_sb = new (std::nothrow) StringBuffer();
        if (m_sb)
            return *m_sb;
        static thread_local StringBuffer scratch;
        scratch.clear();
        return scratch;
    }

    const char* getString() const { return get().getString(); }
    unsigned getSize() const { return m_sb ? m_sb->getSize() : 0; }
    bool equalsIgnoreCase(const char* s) const { return get().equalsIgnoreCase(s); }
    bool endsWithIgnoreCase(const char* s) const { return get().endsWithIgnoreCase(s); }
    bool containsChar(char c) const { return m_sb && m_sb->containsChar(c); }

    bool setString(const char* s)
    {
        if (!m_sb && (!s || !*s))
            return true;
        return sb().setString(s);
    }
    bool setString(const StringBuffer& s)
    {
        if (!m_sb && s.getSize() == 0)
            return true;
        return sb().setString(s);
    }
    // Frees the text: an emptied field goes back to costing a pointer.
    void clear()
    {
        delete m_sb;
        m_sb = nullptr;
    }
    void toLowerCase()
    {
        if (m_sb)
            m_sb->toLowerCase();
    }
    int trim2() { return m_sb ? m_sb->trim2() : 0; }
    void minimizeMemoryUsage()
    {
        if (m_sb)
            m_sb->minimizeMemoryUsage();
    }

private:
    // Built in place and never destroyed, so an object torn down at exit
    // can still read it.
    static const StringBuffer& empty()
    {
        alignas(StringBuffer) static unsigned char storage[sizeof(StringBuffer)];
        static const StringBuffer* e = new (storage) StringBuffer();
        return *e;
    }

    StringBuffer* m_sb = nullptr;
};
