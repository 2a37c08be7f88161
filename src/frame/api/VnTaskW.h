// The public face of one asynchronous call: Run queues it on the thread
// pool, Wait blocks until it is finished, and the result accessors read what
// the method returned once it has.
#pragma once

#include "VnWideCharBase.h"

class ClsTask;
class VnBaseProgressW;
class VnByteData;
class VnString;

class VnTaskW : public VnWideCharBase {
public:
    VnTaskW();
    // ownsCallback: the destructor also deletes the callback object.
    explicit VnTaskW(bool ownsCallback);
    ~VnTaskW() override;

    // Null when memory is exhausted.
    static VnTaskW* createNew();
    static VnTaskW* createNew(bool ownsCallback);
    // Adopts impl and the reference that comes with it; a damaged previous
    // implementation is dropped, not released.
    void inject(ClsTask* impl);

    // Null when none is set or the object has been destroyed.
    VnBaseProgressW* get_EventCallbackObject() const;
    // The face keeps a reference to the object's cell, not the object.
    void put_EventCallbackObject(VnBaseProgressW* progress);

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
    const wchar_t* resultErrorText();
    void get_ResultType(VnString& outStr);
    const wchar_t* resultType();
    void get_Status(VnString& outStr);
    const wchar_t* status();
    void get_UserData(VnString& outStr);
    const wchar_t* userData();
    void put_UserData(const wchar_t* newVal);
    bool Cancel();
    void ClearProgressLog();
    bool CopyResultBytes(VnByteData& outBytes);
    bool GetResultBool();
    bool GetResultBytes(VnByteData& outBytes);
    int GetResultInt();
    bool GetResultString(VnString& outStr);
    const wchar_t* getResultString();
    const wchar_t* resultString();
    bool ProgressInfoName(int index, VnString& outStr);
    const wchar_t* progressInfoName(int index);
    bool ProgressInfoValue(int index, VnString& outStr);
    const wchar_t* progressInfoValue(int index);
    void RemoveProgressInfo(int index);
    bool Run();
    bool RunSynchronously();
    void SleepMs(int ms);
    // The event callback object, when set, receives the events of the wait.
    bool Wait(int maxWaitMs);

    VnTaskW(const VnTaskW&) = delete;
    VnTaskW& operator=(const VnTaskW&) = delete;

private:
    bool m_ownsCallback;
};
