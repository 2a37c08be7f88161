#include "frame/clsTaskBase.h"

#include <cstdint>

#include "core/Psdk.h"
#include "crypto/VornRand.h"

namespace {

const char* const kStatusTexts[] = {"empty",    "loaded",  "queued",   "running",
                                    "canceled", "aborted", "completed"};

// The absolute value of the next unique counter, as a signed int.
int nextTaskId()
{
    int32_t v = static_cast<int32_t>(VornRand::getUniqueCounter32());
    if (v < 0)
        v = static_cast<int32_t>(0u - static_cast<uint32_t>(v));
    return v;
}

}  // namespace

_clsTaskBase::_clsTaskBase() : m_taskId(nextTaskId()), m_statusNumber(kTaskEmpty), m_canceled(false) {}

_clsTaskBase::~_clsTaskBase() {}

bool _clsTaskBase::callTaskFunction(LogBase*) { return false; }

const char* _clsTaskBase::statusText(int number)
{
    if (number < kTaskEmpty || number > kTaskCompleted)
        return kStatusTexts[0];
    return kStatusTexts[number - 1];
}

void _clsTaskBase::setTaskStatus(const char*, int number)
{
    // The text always follows from the number, so only the number is kept:
    // readers without the lock then never see a text of another state.
    CritSecExitor lock(this);
    m_statusNumber.store(number);
}

bool _clsTaskBase::changeTaskStatus(int from, int to)
{
    CritSecExitor lock(this);
    return m_statusNumber.compare_exchange_strong(from, to);
}

void _clsTaskBase::SleepMs(int ms) { Psdk::sleepMs(ms); }

void _clsTaskBase::enterSmallContext(const char* name)
{
    m_log.ClearLog();
    m_log.EnterContext(name, true);
    logVornVersion();
}

void _clsTaskBase::get_UserData(XString& out)
{
    CritSecExitor lock(this);
    out.copyFromX(m_userData);
}

void _clsTaskBase::put_UserData(XString& text)
{
    CritSecExitor lock(this);
    m_userData.copyFromX(text);
}

void _clsTaskBase::get_Status(XString& out)
{
    CritSecExitor lock(this);
    enterSmallContext("Status");
    out.setFromUtf8(statusText(m_statusNumber.load()));
    m_log.LeaveContext();
}

bool _clsTaskBase::get_Inert() const
{
    int s = m_statusNumber.load();
    return s == kTaskEmpty || s == kTaskLoaded;
}

bool _clsTaskBase::get_Live() const
{
    int s = m_statusNumber.load();
    return s == kTaskQueued || s == kTaskRunning;
}

bool _clsTaskBase::get_Finished() const
{
    int s = m_statusNumber.load();
    return s == kTaskCanceled || s == kTaskAborted || s == kTaskCompleted;
}
