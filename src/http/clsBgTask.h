// The background-thread mode of the HTTP client: with UseBgThread set, a
// long operation's arguments go onto the object's argument stack, a thread of
// the object's own runs it, and the results are left in the Bg properties
// for the application to poll. The event historian records progress events
// and carries the abort switch. At most one task runs per object.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/DataBuffer.h"
#include "core/ExtPtrArray.h"
#include "core/XString.h"
#include "frame/EventHistorian.h"
#include "frame/Logger.h"

class ClsBase;
class StringBuffer;

class _clsBgTask {
public:
    _clsBgTask();
    virtual ~_clsBgTask();

    _clsBgTask(const _clsBgTask&) = delete;
    _clsBgTask& operator=(const _clsBgTask&) = delete;

    // ---- status and results ----
    bool get_UseBgThread() const { return m_useBgThread.load(); }
    void put_UseBgThread(bool b) { m_useBgThread.store(b); }
    bool get_BgTaskRunning() const { return m_bgRunning.load(); }
    bool get_BgTaskFinished() const { return m_bgFinished.load(); }
    bool get_BgTaskSuccess() const { return m_bgSuccess.load(); }
    int get_BgPercentDone() const { return (int)m_historian.getLastPercent(); }
    void get_BgResultString(XString& out);
    void get_BgResultData(DataBuffer& out);
    int get_BgResultInt() const { return m_bgResultInt.load(); }
    void get_BgLastErrorText(XString& out);
    bool get_KeepEventLog() const { return m_historian.m_record.load(); }
    void put_KeepEventLog(bool b) { m_historian.m_record.store(b); }
    int get_EventLogCount() { return m_historian.numEvents(); }
    bool EventLogName(int index, XString& out);
    bool EventLogValue(int index, XString& out);
    void ClearBgEventLog() { m_historian.clearEvents(); }
    void BgTaskAbort() { m_historian.m_abort.store(true); }

    // ---- the argument stack ----
    void bgClearArgs();
    bool bgPushXString(XString& s);
    bool bgPushBinaryData(const DataBuffer& d);
    bool bgPushInteger(int v);
    bool bgPushBool(bool b);
    // Takes over one counted reference to obj.
    bool bgPushObject(ClsBase* obj);
    XString* bgGetArgXString(int i);
    DataBuffer* bgGetArgDataBuffer(int i);
    int bgGetArgInt(int i);
    bool bgGetArgBool(int i);
    // The object with one more reference, which the reader releases.
    ClsBase* bgGetArgObject(int i);

protected:
    // The refusal test of every method with a background form.
    bool bgRefused(ClsBase& obj, const char* methodName);

    std::atomic<bool> m_useBgThread;
    std::atomic<bool> m_bgRunning;
    std::atomic<bool> m_bgFinished;
    std::atomic<bool> m_bgSuccess;
    std::atomic<int> m_bgResultInt;
    XString m_bgResultString;
    DataBuffer m_bgResultData;
    Logger m_bgLog;
    EventHistorian m_historian;
    ExtPtrArray m_bgArgs;
    int m_bgTaskCode;
};
