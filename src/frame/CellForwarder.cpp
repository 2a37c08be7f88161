#include "frame/CellForwarder.h"

#include "VnBaseProgress.h"
#include "VnBaseProgressW.h"
#include "VnTask.h"
#include "VnTaskW.h"
#include "core/vnWeakPtr.h"
#include "frame/ClsTask.h"

template <class Progress, class TaskFace>
CellForwarder<Progress, TaskFace>::CellForwarder(_vnWeakPtr* cell) : m_cell(cell)
{
    if (m_cell)
        m_cell->incRefCount();
}

template <class Progress, class TaskFace>
CellForwarder<Progress, TaskFace>::~CellForwarder()
{
    if (m_cell)
        m_cell->decRefCount();
    m_cell = nullptr;
}

template <class Progress, class TaskFace>
void CellForwarder<Progress, TaskFace>::setVnBaseProgress(_vnWeakPtr* cell)
{
    if (cell == m_cell)
        return;
    if (cell)
        cell->incRefCount();
    if (m_cell)
        m_cell->decRefCount();
    m_cell = cell;
}

template <class Progress, class TaskFace>
Progress* CellForwarder<Progress, TaskFace>::lockTarget()
{
    if (!m_cell)
        return nullptr;
    return static_cast<Progress*>(m_cell->lockPointer());
}

template <class Progress, class TaskFace>
void CellForwarder<Progress, TaskFace>::unlockTarget()
{
    if (m_cell)
        m_cell->unlockPointer();
}

template <class Progress, class TaskFace>
void CellForwarder<Progress, TaskFace>::pevAbortCheck(bool& abort)
{
    abort = false;
    forward([&](Progress& target) { target.AbortCheck(&abort); });
}

template <class Progress, class TaskFace>
void CellForwarder<Progress, TaskFace>::pevPercentDone(int percentDone, bool& abort)
{
    abort = false;
    forward([&](Progress& target) { target.PercentDone(percentDone, &abort); });
}

template <class Progress, class TaskFace>
void CellForwarder<Progress, TaskFace>::pevTaskCompleted(ClsTask* task)
{
    if (!task)
        return;
    Progress* target = lockTarget();
    if (!target)
        return;
    {
        // The temporary face holds a reference of its own, so the task
        // outlives the callback even if every other holder lets go.
        TaskFace facade;
        task->incRefCount();
        facade.inject(task);
        // While marked, Run, Wait and Cancel on the reported task return at
        // once on this thread: the callback cannot wait for or restart the
        // task reporting. Other threads may still wait for it.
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

template class CellForwarder<VnBaseProgress, VnTask>;
template class CellForwarder<VnBaseProgressW, VnTaskW>;
