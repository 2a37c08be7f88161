// The progress event a public method passes down for an 8-bit callback
// object: it holds a counted reference to the object's weak cell and
// forwards the first four events with the cell locked, so the object cannot
// be destroyed mid-call and a destroyed object is simply not reached.
// Nothing the application throws leaves a forwarder.
#pragma once

#include "frame/ProgressEvent.h"

class VnBaseProgress;
class _vnWeakPtr;

class VnBaseCb : public ProgressEvent {
public:
    // Takes a reference to cell; null makes every event do nothing.
    explicit VnBaseCb(_vnWeakPtr* cell);
    ~VnBaseCb() override;

    VnBaseCb(const VnBaseCb&) = delete;
    VnBaseCb& operator=(const VnBaseCb&) = delete;

    // Heap forwarder (a task's application event); null on exhaustion.
    static VnBaseCb* createNewObject(_vnWeakPtr* cell);
    // Swaps the cell; the same cell again changes nothing.
    void setVnBaseProgress(_vnWeakPtr* cell);

    void pevPercentDone(int percentDone, bool& abort) override;
    void pevAbortCheck(bool& abort) override;
    void pevProgressInfo(const char* name, const char* value) override;
    void pevTaskCompleted(ClsTask* task) override;

protected:
    // The target with the cell locked, or null (nothing locked). A non-null
    // result must be followed by unlockTarget; per-class forwarders use the
    // pair for their own events.
    VnBaseProgress* lockTarget();
    void unlockTarget();

    _vnWeakPtr* m_cell;
};
