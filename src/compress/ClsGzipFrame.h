// The frame of the Gzip object's operations: the object lock for the whole
// call, the method's log context, and no exception leaving. The body sets
// outcome false for a failure before the work starts (a file that cannot be
// examined, opened or created), which ends without the "Success." or
// "Failed." line.
#pragma once

#include <new>

#include "compress/ClsGzip.h"
#include "core/VornCritSec.h"
#include "frame/LogBase.h"

template <class Body>
bool gzMethod(ClsGzip* self, const char* name, Body&& body)
{
    CritSecExitor lock(self);
    LogContextExitor ctx(self, name);
    LogBase& log = self->m_log;
    bool outcome = true;
    bool ok = false;
    try {
        ok = body(log, outcome);
    }
    catch (const std::bad_alloc&) {
        log.LogError("Memory allocation failed.");
        ok = false;
        outcome = true;
    }
    catch (...) {
        ok = false;
        outcome = true;
    }
    if (outcome)
        self->logSuccessFailure(ok);
    return ok;
}
