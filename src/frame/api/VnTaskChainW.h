// The public face of a task chain: its tasks run one after another on one
// pool worker, in the order they were appended.
#pragma once

#include "VnWideCharBase.h"

class ClsTaskChain;
class VnTaskW;
class VnBaseProgressW;
class VnByteData;
class VnString;

class VnTaskChainW : public VnWideCharBase {
public:
    VnTaskChainW();
    // ownsCallback: the destructor also deletes the callback object.
    explicit VnTaskChainW(bool ownsCallback);
    ~VnTaskChainW() override;

    // Null when memory is exhausted.
    static VnTaskChainW* createNew();
    static VnTaskChainW* createNew(bool ownsCallback);
    // Adopts impl and the reference that comes with it; a damaged previous
    // implementation is dropped, not released.
    void inject(ClsTaskChain* impl);

    // Null when none is set or the object has been destroyed.
    VnBaseProgressW* get_EventCallbackObject() const;
    void put_EventCallbackObject(VnBaseProgressW* progress);

    bool get_Finished();
    bool get_Inert();
    bool get_Live();
    int get_HeartbeatMs();
    void put_HeartbeatMs(int newVal);
    int get_NumTasks();
    int get_StatusInt();
    void get_Status(VnString& outStr);
    const wchar_t* status();
    bool get_StopOnFailedTask();
    void put_StopOnFailedTask(bool newVal);
    bool Cancel();
    bool Run();
    bool RunSynchronously();
    void SleepMs(int ms);
    bool Wait(int maxWaitMs);
    bool Append(VnTaskW& task);
    // A new face around the chain's task at index, owned by the caller;
    // null when there is none.
    VnTaskW* GetTask(int index);

    VnTaskChainW(const VnTaskChainW&) = delete;
    VnTaskChainW& operator=(const VnTaskChainW&) = delete;

private:
    bool m_ownsCallback;
};
