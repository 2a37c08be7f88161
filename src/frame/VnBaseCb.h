// The progress event a public method passes down for an 8-bit callback
// object: it holds a counted reference to the object's weak cell and
// forwards the first four events with the cell locked, so the object cannot
// be destroyed mid-call and a destroyed object is simply not reached.
// Nothing the application throws leaves a forwarder.
#pragma once

#include "frame/CellForwarder.h"

class VnBaseProgress;
class VnTask;

class VnBaseCb : public CellForwarder<VnBaseProgress, VnTask> {
public:
    // Takes a reference to cell; null makes every event do nothing.
    explicit VnBaseCb(_vnWeakPtr* cell);
    ~VnBaseCb() override;

    VnBaseCb(const VnBaseCb&) = delete;
    VnBaseCb& operator=(const VnBaseCb&) = delete;

    // Heap forwarder (a task's application event); null on exhaustion.
    static VnBaseCb* createNewObject(_vnWeakPtr* cell);

    void pevProgressInfo(const char* name, const char* value) override;
};
