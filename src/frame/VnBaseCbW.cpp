#include "frame/VnBaseCbW.h"

#include <new>

#include "VnBaseProgressW.h"
#include "core/XString.h"
#include "core/vnWeakPtr.h"
#include "frame/ClsTask.h"

#include "VnTaskW.h"

VnBaseCbW::VnBaseCbW(_vnWeakPtr* cell) : m_cell(cell)
{
    if (m_cell)
        m_cell->incRefCount();
}

VnBaseCbW::~VnBaseCbW()
{
    if (m_cell)
        m_cell->decRefCount();
    m_cell = nullptr;
}

VnBaseCbW* VnBaseCbW::createNewObject(_vnWeakPtr* cell) { return new (std::nothrow) VnBaseCbW(cell); }

void VnBaseCbW::setVnBaseProgress(_vnWeakPtr* cell)
{
    if (cell == m_cell)
        return;
    if (cell)
        cell->incRefCount();
    if (m_cell)
        m_cell->decRefCount();
    m_cell = cell;
}

VnBaseProgressW* VnBaseCbW::lockTarget()
{
    if (!m_cell)
        return nullptr;
    return static_cast<VnBaseProgressW*>(m_cell->lockPointer());
}

void VnBaseCbW::unlockTarget()
{
    if (m_cell)
        m_cell->unlockPointer();
}

void VnBaseCbW::pevAbortCheck(bool& abort)
{
    abort = false;
    VnBaseProgressW* target = lockTarget();
    if (!target)
        return;
    try {
        target->AbortCheck(&abort);
    }
    catch (...) {
    }
    unlockTarget();
}

void VnBaseCbW::pevPercentDone(int percentDone, bool& abort)
{
    abort = false;
    VnBaseProgressW* target = lockTarget();
    if (!target)
        return;
    try {
        target->PercentDone(percentDone, &abort);
    }
    catch (...) {
    }
    unlockTarget();
}

void VnBaseCbW::pevProgressInfo(const char* name, const char* value)
{
    // Converted before locking: the cell's lock is held only around the
    // application's code.
    XString wideName;
    XString wideValue;
    wideName.setFromUtf8(name ? name : "");
    wideValue.setFromUtf8(value ? value : "");
    const wchar_t* n = wideName.getWideStr();
    const wchar_t* v = wideValue.getWideStr();

    VnBaseProgressW* target = lockTarget();
    if (!target)
        return;
    try {
        target->ProgressInfo(n ? n : L"", v ? v : L"");
    }
    catch (...) {
    }
    unlockTarget();
}

void VnBaseCbW::pevTaskCompleted(ClsTask* task)
{
    if (!task)
        return;
    VnBaseProgressW* target = lockTarget();
    if (!target)
        return;
    {
        VnTaskW facade;
        task->incRefCount();
        facade.inject(task);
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
