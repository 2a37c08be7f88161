// The public face of a task chain: its tasks run one after another on one
// pool worker, in the order they were appended.
#pragma once

#include "VnMultiByteBase.h"

class ClsTaskChain;
class VnTask;
class VnBaseProgress;
class VnByteData;
class VnString;

class VnTaskChain : public VnMultiByteBase {
public:
    VnTaskChain();
    ~VnTaskChain() override;

    // Null when memory is exhausted.
    static VnTaskChain* createNew();
    // Adopts impl and the reference that comes with it.
    void inject(ClsTaskChain* impl);

    // Null when none is set or the object has been destroyed.
    VnBaseProgress* get_EventCallbackObject() const;
    void put_EventCallbackObject(VnBaseProgress* progress);

    bool get_Finished();
    bool get_Inert();
    bool get_Live();
    int get_HeartbeatMs();
    void put_HeartbeatMs(int newVal);
    int get_NumTasks();
    int get_StatusInt();
    void get_Status(VnString& outStr);
    const char* status();
    bool get_StopOnFailedTask();
    void put_StopOnFailedTask(bool newVal);
    bool Cancel();
    bool Run();
    bool RunSynchronously();
    void SleepMs(int ms);
    bool Wait(int maxWaitMs);
    bool Append(VnTask& task);
    // A new face around the chain's task at index, owned by the caller;
    // null when there is none.
    VnTask* GetTask(int index);

    VnTaskChain(const VnTaskChain&) = delete;
    VnTaskChain& operator=(const VnTaskChain&) = delete;
};
