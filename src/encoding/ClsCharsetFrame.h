// The frame of a Charset method that opens a log context: the object lock,
// a cleared log with the method's context and entry lines, optionally the
// "Success." / "Failed." line, and no exception leaving (exhausted memory
// fails the call).
#pragma once

#include <new>

#include "core/VornCritSec.h"
#include "frame/ClsBase.h"
#include "frame/LogBase.h"

template <typename Body>
bool charsetMethod(ClsBase* obj, const char* name, bool logOutcome, Body&& body)
{
    CritSecExitor lock(obj);
    LogContextExitor ctx(obj, name);
    bool ok = false;
    try {
        ok = body(obj->mlog());
    }
    catch (const std::bad_alloc&) {
        obj->mlog().MemoryAllocFailed(0, 0);
        ok = false;
    }
    catch (...) {
        obj->mlog().LogError("Internal error: unexpected exception.");
        ok = false;
    }
    if (logOutcome)
        obj->logSuccessFailure(ok);
    return ok;
}
