/*
 * Adds the application's entries to the object's own log, each under the object lock. Nothing here
 * goes through enterContextBase, so entries of successive calls pile up until Clear, and the
 * nesting follows the application's own EnterContext and LeaveContext calls.
 */
#include "frame/ClsLog.h"

#include <new>

#include "core/DataBuffer.h"
#include "core/XString.h"

ClsLog::ClsLog() {}

ClsLog::~ClsLog() {}

ClsLog* ClsLog::createNewCls()
{
    return new (std::nothrow) ClsLog();
}

void ClsLog::Clear(XString& initialTag)
{
    CritSecExitor lock(this);
    // The root name is read under the log's own lock by every clear.
    CritSecExitor logLock(&m_log);
    // The name is set before ClearLog, which reads it, so the emptied tree starts under the new
    // root name. In the other order the old name would stay until the next clear.
    m_log.m_rootName.copyFromX(initialTag);
    m_log.ClearLog();
}

void ClsLog::EnterContext(XString& tag)
{
    CritSecExitor lock(this);
    m_log.EnterContext(tag.getUtf8(), true);
}

void ClsLog::LeaveContext()
{
    CritSecExitor lock(this);
    // No count of open contexts is kept at this level, so pairing the calls is up to the
    // application.
    m_log.LeaveContext();
}

void ClsLog::LogData(XString& tag, XString& message)
{
    CritSecExitor lock(this);
    m_log.LogData(tag.getUtf8(), message.getUtf8());
}

void ClsLog::LogDataBase64(XString& tag, const DataBuffer& data)
{
    CritSecExitor lock(this);
    m_log.LogDataBase64(tag.getUtf8(), data.getData2(), data.getSize());
}

void ClsLog::LogDataHex(XString& tag, const DataBuffer& data)
{
    CritSecExitor lock(this);
    m_log.LogDataHex(tag.getUtf8(), data.getData2(), data.getSize());
}

void ClsLog::LogDataMax(XString& tag, XString& message, int maxNumChars)
{
    CritSecExitor lock(this);
    m_log.LogStringMax(tag.getUtf8(), message, maxNumChars);
}

void ClsLog::LogDateTime(XString& tag, bool gmt)
{
    CritSecExitor lock(this);
    m_log.LogDateTime(tag.getUtf8(), gmt);
}

void ClsLog::LogError(XString& message)
{
    CritSecExitor lock(this);
    m_log.LogError(message.getUtf8());
}

void ClsLog::LogInfo(XString& message)
{
    CritSecExitor lock(this);
    m_log.LogInfo(message.getUtf8());
}

void ClsLog::LogInt(XString& tag, int value)
{
    CritSecExitor lock(this);
    // An int widens to long without loss.
    m_log.LogDataLong(tag.getUtf8(), value);
}

void ClsLog::LogInt64(XString& tag, int64_t value)
{
    CritSecExitor lock(this);
    m_log.LogDataInt64(tag.getUtf8(), value);
}

void ClsLog::LogTimestamp(XString& tag)
{
    CritSecExitor lock(this);
    m_log.LogTimestamp2(tag.getUtf8());
}
