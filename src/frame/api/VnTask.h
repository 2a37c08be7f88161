// The public face of one asynchronous call: Run queues it on the thread
// pool, Wait blocks until it is finished, and the result accessors read what
// the method returned once it has.
#pragma once

#include "VnMultiByteBase.h"

class ClsTask;
class VnBaseProgress;
class VnByteData;
class VnString;

class VnTask : public VnMultiByteBase {
public:
    VnTask();
    ~VnTask() override;

    // Null when memory is exhausted.
    static VnTask* createNew();
    // Adopts impl and the reference that comes with it.
    void inject(ClsTask* impl);

    // Null when none is set or the object has been destroyed.
    VnBaseProgress* get_EventCallbackObject() const;
    // The face keeps a reference to the object's cell, not the object.
    void put_EventCallbackObject(VnBaseProgress* progress);

    bool get_Finished();
    bool get_Inert();
    bool get_Live();
    int get_HeartbeatMs();
    void put_HeartbeatMs(int newVal);
    bool get_KeepProgressLog();
    void put_KeepProgressLog(bool newVal);
    int get_PercentDone();
    int get_ProgressLogSize();
    int get_StatusInt();
    int get_TaskId();
    bool get_TaskSuccess();
    void get_ResultErrorText(VnString& outStr);
    const char* resultErrorText();
    void get_ResultType(VnString& outStr);
    const char* resultType();
    void get_Status(VnString& outStr);
    const char* status();
    void get_UserData(VnString& outStr);
    const char* userData();
    void put_UserData(const char* newVal);
    bool Cancel();
    void ClearProgressLog();
    bool CopyResultBytes(VnByteData& outBytes);
    bool GetResultBool();
    bool GetResultBytes(VnByteData& outBytes);
    int GetResultInt();
    bool GetResultString(VnString& outStr);
    const char* getResultString();
    const char* resultString();
    bool ProgressInfoName(int index, VnString& outStr);
    const char* progressInfoName(int index);
    bool ProgressInfoValue(int index, VnString& outStr);
    const char* progressInfoValue(int index);
    void RemoveProgressInfo(int index);
    bool Run();
    bool RunSynchronously();
    void SleepMs(int ms);
    // The event callback object, when set, receives the events of the wait.
    bool Wait(int maxWaitMs);

    VnTask(const VnTask&) = delete;
    VnTask& operator=(const VnTask&) = delete;
};
