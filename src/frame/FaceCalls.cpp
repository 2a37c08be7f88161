#include "frame/FaceCalls.h"

#include <new>

// Out of line: every face member uses these, so one copy serves them all.

namespace {

// Empty XStrings for the text arguments of this thread's calls.
class ArgPool {
public:
    ~ArgPool()
    {
        while (m_n > 0)
            delete m_free[--m_n];
    }
    XString* take() { return m_n > 0 ? m_free[--m_n] : new (std::nothrow) XString(); }
    void give(XString* x)
    {
        if (m_n < kSize && !x->secure) {
            // Emptied with its memory released, as a new one.
            x->clear();
            m_free[m_n++] = x;
        }
        else {
            delete x;
        }
    }

private:
    // Enough for the text arguments of a few nested calls.
    static constexpr unsigned kSize = 8;
    XString* m_free[kSize];
    unsigned m_n = 0;
};

thread_local ArgPool t_argPool;

}  // namespace

TextArg::TextArg(const char* text, bool utf8) : m_x(t_argPool.take())
{
    if (!m_x)
        m_x = &m_fallback.emplace();
    if (!utf8) {
        m_x->setFromDual(text, false);
        return;
    }
    // An empty XString takes UTF-8 text (without the byte-order mark that
    // setFromUtf8 drops) straight into its UTF-8 store, the one form it
    // then holds.
    if (!text || !*text)
        return;
    const unsigned char* u = reinterpret_cast<const unsigned char*>(text);
    if (u[0] == 0xEF && u[1] == 0xBB && u[2] == 0xBF)
        text += 3;
    if (*text)
        m_x->getUtf8Sb_rw().append(text);
}

TextArg::TextArg(const wchar_t* text) : m_x(t_argPool.take())
{
    if (!m_x)
        m_x = &m_fallback.emplace();
    m_x->setFromWideStr(text);
}

TextArg::~TextArg()
{
    if (!m_fallback)
        t_argPool.give(m_x);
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
        if (m_local)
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
