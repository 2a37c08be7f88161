#include "frame/FaceCalls.h"

// Out of line: every face member uses these, so one copy serves them all.

TextArg::TextArg(const char* text, bool utf8)
{
    m_x.setFromDual(text, utf8);
}

TextArg::TextArg(const wchar_t* text)
{
    m_x.setFromWideStr(text);
}

TextArg::~TextArg() {}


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
