// The progress event a public method passes down for a wide-string callback
// object; as VnBaseCb, with the UTF-8 strings of the events turned into
// wchar_t text.
#pragma once

#include "frame/ProgressEvent.h"

class VnBaseProgressW;
class _vnWeakPtr;

class VnBaseCbW : public ProgressEvent {
public:
    explicit VnBaseCbW(_vnWeakPtr* cell);
    ~VnBaseCbW() override;

    VnBaseCbW(const VnBaseCbW&) = delete;
    VnBaseCbW& operator=(const VnBaseCbW&) = delete;

    static VnBaseCbW* createNewObject(_vnWeakPtr* cell);
    void setVnBaseProgress(_vnWeakPtr* cell);

    void pevPercentDone(int percentDone, bool& abort) override;
    void pevAbortCheck(bool& abort) override;
    void pevProgressInfo(const char* name, const char* value) override;
    void pevTaskCompleted(ClsTask* task) override;

protected:
    VnBaseProgressW* lockTarget();
    void unlockTarget();

    _vnWeakPtr* m_cell;
};
