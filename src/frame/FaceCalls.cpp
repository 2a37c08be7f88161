#include "frame/FaceCalls.h"

#include <new>

// Out of line: every face member uses these, so one copy serves them all.

namespace {

// XStrings for the text arguments of this thread's calls. One that still
// holds UTF-8 text only, none of it on the heap, goes back as it is with its
// UTF-8 store, and the next argument is written straight into that store
// (the one form the string then holds). Any other is emptied with its
// memory released, or destroyed when the call made it secure.
class ArgPool {
public:
    ~ArgPool()
    {
        while (m_n > 0)
            delete m_free[--m_n].x;
    }
    XString* take(StringBuffer*& utf8)
    {
        if (m_n == 0) {
            utf8 = nullptr;
            return new (std::nothrow) XString();
        }
        --m_n;
        utf8 = m_free[m_n].utf8;
        return m_free[m_n].x;
    }
    void give(XString* x, StringBuffer* utf8)
    {
        if (m_n == kSize || x->secure) {
            delete x;
            return;
        }
        if (!utf8 || !x->getUtf8Ready() || x->getAnsiReady() || x->getUtf16Ready() || utf8->getCapacity() != 0) {
            x->clear();
            utf8 = nullptr;
        }
        m_free[m_n++] = {x, utf8};
    }

private:
    struct Entry {
        XString* x;
        StringBuffer* utf8;
    };
    // Enough for the text arguments of a few nested calls.
    static constexpr unsigned kSize = 8;
    Entry m_free[kSize];
    unsigned m_n = 0;
};

thread_local ArgPool t_argPool;

bool asciiOnly(const char* text)
{
    if (!text)
        return true;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p)
        if (*p >= 0x80)
            return false;
    return true;
}

}  // namespace

TextArg::TextArg(const char* text, bool utf8) : m_x(t_argPool.take(m_utf8))
{
    if (!m_x) {
        m_x = &m_fallback.emplace();
        m_utf8 = nullptr;
    }
    // ASCII-only ANSI text is its own UTF-8 wherever the code page keeps
    // ASCII, and the implementation reads UTF-8: no conversion then.
    if (!utf8 && !(asciiOnly(text) && XString::ansiKeepsAscii())) {
        m_utf8 = nullptr;
        m_x->setFromDual(text, false);
        return;
    }
    // UTF-8 text goes straight into the UTF-8 store, the one form the
    // string then holds, byte for byte: a name keeps a leading byte-order
    // mark too.
    if (!m_utf8)
        m_utf8 = &m_x->getUtf8Sb_rw();
    m_utf8->weakClear();
    if (!text)
        return;
    m_utf8->append(text);
}

TextArg::TextArg(const wchar_t* text) : m_x(t_argPool.take(m_utf8))
{
    if (!m_x)
        m_x = &m_fallback.emplace();
    m_utf8 = nullptr;
    m_x->setFromWideStr(text);
}

TextArg::~TextArg()
{
    if (!m_fallback)
        t_argPool.give(m_x, m_utf8);
}

DateArg::DateArg(const _SYSTEMTIME& st, bool local)
{
    m_t.fromSYSTEMTIME(st, local);
}

DateArg::~DateArg() {}

DateOut::DateOut(_SYSTEMTIME& out, bool local) : m_out(out), m_local(local) {}

DateOut::~DateOut() {}

bool DateOut::back(bool ok)
{
    if (ok) {
        // The cleared value (month 0) says "no date": it goes out as the
        // all-zero record, not converted into some other zone.
        if (m_t.m_month == 0)
            m_t.clear();
        else if (m_local)
            m_t.toLocalSysTime();
        else
            m_t.toGmtSysTime();
        m_t.toSYSTEMTIME(m_out);
    }
    return ok;
}

ObjArg::ObjArg(const VnMultiByteBase& f)
{
    take(f.getImpl());
}

ObjArg::ObjArg(const VnWideCharBase& f)
{
    take(f.getImpl());
}

// Null is no object, which the call accepts.
ObjArg::ObjArg(const VnMultiByteBase* f) : m_ok(!f)
{
    if (f)
        take(f->getImpl());
}

ObjArg::ObjArg(const VnWideCharBase* f) : m_ok(!f)
{
    if (f)
        take(f->getImpl());
}

ObjArg::~ObjArg() {}

void ObjArg::take(ClsBase* impl)
{
    m_ok = impl && impl->isValidCls();
    if (m_ok)
        m_hold.holdReference(impl);
}
