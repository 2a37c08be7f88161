/*
 * Keeps one stop hook per thread; each scope saves the previous hook and restores it.
 */
#include "crypto/KdfStop.h"

namespace {

thread_local KdfStop* t_stop = nullptr;

}  // namespace

bool KdfStop::requested()
{
    return t_stop && t_stop->stopRequested();
}

KdfStopScope::KdfStopScope(KdfStop* stop) : m_previous(t_stop)
{
    t_stop = stop;
}

KdfStopScope::~KdfStopScope()
{
    t_stop = m_previous;
}
