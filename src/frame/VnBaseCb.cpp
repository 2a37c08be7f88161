#include "frame/VnBaseCb.h"

#include <new>

#include "VnBaseProgress.h"
#include "core/vnWeakPtr.h"
#include "frame/ClsTask.h"

#include "VnTask.h"

VnBaseCb::VnBaseCb(_vnWeakPtr* cell) : m_cell(cell)
{
    if (m_cell)
        m_cell->incRefCount();
}

VnBaseCb::~VnBaseCb()
{
    if (m_cell)
        m_cell->decRefCount();
    m_cell = nullptr;
}

VnBaseCb* VnBaseCb::createNewObject(_vnWeakPtr* cell) { return new (std::nothrow) VnBaseCb(cell); }

void VnBaseCb::setVnBaseProgress(_vnWeakPtr* cell)
{
    if (cell == m_cell)
        return;
    if (cell)
        cell->incRefCount();
    if (m_cell)
        m_cell->decRefCount();
    m_cell = cell;
}

VnBaseProgress* VnBaseCb::lockTarget()
{
    if (!m_cell)
        return nullptr;
    return static_cast<VnBaseProgress*>(m_cell->lockPointer());
}

void VnBaseCb::unlockTarget()
{
    if (m_cell)
        m_cell->unlockPointer();
}

void VnBaseCb::pevAbortCheck(bool& abort)
{
    abort = false;
    VnBaseProgress* target = lockTarget();
    if (!target)
        return;
    try {
        target->AbortCheck(&abort);
    }
    catch (...) {
    }
    unlockTarget();
}

void VnBaseCb::pevPercentDone(int percentDone, bool& abort)
{
    abort = false;
    VnBaseProgress* target = lockTarget();
    if (!target)
        return;
    try {
        target->PercentDone(percentDone, &abort);
    }
    catch (...) {
    }
    unlockTarget();
}

void VnBaseCb::pevProgressInfo(const char* name, const char* value)
{
    VnBaseProgress* target = lockTarget();
    if (!target)
        return;
    try {
        target->ProgressInfo(name ? name : "", value ? value : "");
    }
    catch (...) {
    }
    unlockTarget();
}

void VnBaseCb::pevTaskCompleted(ClsTask* task)
{
    if (!task)
        return;
    VnBaseProgress* target = lockTarget();
    if (!target)
        return;
    {
        // The temporary face holds a reference of its own, so the task
        // outlives the callback even if every other holder lets go.
        VnTask facade;
        task->incRefCount();
        facade.inject(task);
        // While marked, Run, Wait and Cancel on the reported task return at
        // once: the callback cannot wait for or restart the task reporting.
        bool wasInside = task->isInCompletionCallback();
        task->setInCompletionCallback(true);
        try {
            target->TaskCompleted(facade);
        }
        catch (...) {
        }
        unlockTarget();
        task->setInCompletionCallback(wasInside);
    }
}
