// What the 8-bit and the wide callback bridges share: one counted reference
// to the callback object's weak cell, and the events forwarded with the cell
// locked, so the object cannot be destroyed mid-call and a destroyed object
// is simply not reached. Nothing the application throws leaves a forwarder.
// Only the text events depend on the string width; the bridges add those.
#pragma once

#include "frame/ProgressEvent.h"

class _vnWeakPtr;

// Instantiated for (VnBaseProgress, VnTask) and (VnBaseProgressW, VnTaskW).
template <class Progress, class TaskFace>
class CellForwarder : public ProgressEvent {
public:
    // Takes a reference to cell; null makes every event do nothing.
    explicit CellForwarder(_vnWeakPtr* cell);
    ~CellForwarder() override;

    CellForwarder(const CellForwarder&) = delete;
    CellForwarder& operator=(const CellForwarder&) = delete;

    // Swaps the cell; the same cell again changes nothing.
    void setVnBaseProgress(_vnWeakPtr* cell);

    void pevPercentDone(int percentDone, bool& abort) override;
    void pevAbortCheck(bool& abort) override;
    void pevTaskCompleted(ClsTask* task) override;

protected:
    // The target with the cell locked, or null (nothing locked). A non-null
    // result must be followed by unlockTarget; per-class forwarders use the
    // pair for their own events.
    Progress* lockTarget();
    void unlockTarget();

    // Runs call(target) with the cell locked; nothing it throws escapes.
    template <class Call>
    void forward(Call&& call)
    {
        Progress* target = lockTarget();
        if (!target)
            return;
        try {
            call(*target);
        }
        catch (...) {
        }
        unlockTarget();
    }

    _vnWeakPtr* m_cell;
};
