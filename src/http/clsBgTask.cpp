#include "http/clsBgTask.h"

#include <new>

#include "core/StringBuffer.h"
#include "frame/ClsBase.h"
#include "frame/clsBaseHolder.h"

namespace {

// One pushed value: a string, bytes, an integer (bools as -1 or 0) or an
// object reference.
class BgArg : public VornObject {
public:
    enum Kind { kString, kBytes, kInt, kObject };
    explicit BgArg(Kind k) : m_kind(k), m_int(0) {}
    Kind m_kind;
    XString m_text;
    DataBuffer m_bytes;
    int m_int;
    _clsBaseHolder m_obj;
};

// Appends the value to the stack, or deletes it (with any reference it
// holds) when the stack cannot grow.
bool appendArg(ExtPtrArray& args, BgArg* a)
{
    if (args.appendObject(a))
        return true;
    delete a;
    return false;
}

}  // namespace

_clsBgTask::_clsBgTask()
    : m_useBgThread(false), m_bgRunning(false), m_bgFinished(true), m_bgSuccess(false), m_bgResultInt(0),
      m_bgTaskCode(0)
{
    m_bgArgs.m_ownsObjects = true;
}

_clsBgTask::~_clsBgTask()
{
    m_bgArgs.removeAllObjects();
}

void _clsBgTask::get_BgResultString(XString& out)
{
    out.copyFromX(m_bgResultString);
}

void _clsBgTask::get_BgResultData(DataBuffer& out)
{
    out.clear();
    out.append(m_bgResultData);
}

void _clsBgTask::get_BgLastErrorText(XString& out)
{
    StringBuffer text;
    m_bgLog.getText(text);
    out.setFromUtf8(text.getString());
}

bool _clsBgTask::EventLogName(int index, XString& out)
{
    StringBuffer sb;
    m_historian.getEventName(index, sb);
    out.setFromUtf8(sb.getString());
    return true;
}

bool _clsBgTask::EventLogValue(int index, XString& out)
{
    StringBuffer sb;
    m_historian.getEventValue(index, sb);
    out.setFromUtf8(sb.getString());
    return true;
}

void _clsBgTask::bgClearArgs()
{
    m_bgArgs.removeAllObjects();
}

bool _clsBgTask::bgPushXString(XString& s)
{
    BgArg* a = new (std::nothrow) BgArg(BgArg::kString);
    if (!a)
        return false;
    a->m_text.copyFromX(s);
    return appendArg(m_bgArgs, a);
}

bool _clsBgTask::bgPushBinaryData(const DataBuffer& d)
{
    BgArg* a = new (std::nothrow) BgArg(BgArg::kBytes);
    if (!a)
        return false;
    a->m_bytes.append(d);
    return appendArg(m_bgArgs, a);
}

bool _clsBgTask::bgPushInteger(int v)
{
    BgArg* a = new (std::nothrow) BgArg(BgArg::kInt);
    if (!a)
        return false;
    a->m_int = v;
    return appendArg(m_bgArgs, a);
}

bool _clsBgTask::bgPushBool(bool b)
{
    return bgPushInteger(b ? -1 : 0);
}

bool _clsBgTask::bgPushObject(ClsBase* obj)
{
    BgArg* a = new (std::nothrow) BgArg(BgArg::kObject);
    if (!a) {
        if (obj)
            obj->decRefCount();
        return false;
    }
    a->m_obj.setClsBasePtr(obj);
    return appendArg(m_bgArgs, a);
}

XString* _clsBgTask::bgGetArgXString(int i)
{
    BgArg* a = static_cast<BgArg*>(m_bgArgs.elementAt(i));
    return a ? &a->m_text : nullptr;
}

DataBuffer* _clsBgTask::bgGetArgDataBuffer(int i)
{
    BgArg* a = static_cast<BgArg*>(m_bgArgs.elementAt(i));
    return a ? &a->m_bytes : nullptr;
}

int _clsBgTask::bgGetArgInt(int i)
{
    BgArg* a = static_cast<BgArg*>(m_bgArgs.elementAt(i));
    return a ? a->m_int : 0;
}

bool _clsBgTask::bgGetArgBool(int i)
{
    return bgGetArgInt(i) != 0;
}

ClsBase* _clsBgTask::bgGetArgObject(int i)
{
    BgArg* a = static_cast<BgArg*>(m_bgArgs.elementAt(i));
    if (!a || a->m_kind != BgArg::kObject || !a->m_obj.getClsBasePtr())
        return nullptr;
    ClsBase* obj = a->m_obj.getClsBasePtr();
    obj->incRefCount();
    return obj;
}

bool _clsBgTask::bgRefused(ClsBase& obj, const char* methodName)
{
    if (!m_bgRunning.load())
        return false;
    LogContextExitor ctx(&obj, methodName);
    obj.m_log.LogError("Cannot do this while background HTTP task on this object instance is running.");
    return true;
}
