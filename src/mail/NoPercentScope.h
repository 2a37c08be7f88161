// Switches a progress monitor's percent counting off for one scope and
// restores it after: commands, replies and greetings of the mail engines
// are protocol steps, not transfer bytes.
#pragma once

#include "frame/ProgressMonitor.h"

class NoPercentScope {
public:
    explicit NoPercentScope(ProgressMonitor* pm) : m_pm(pm), m_saved(false)
    {
        if (m_pm) {
            m_saved = m_pm->m_suppressPercentDone;
            m_pm->m_suppressPercentDone = true;
        }
    }
    ~NoPercentScope()
    {
        if (m_pm)
            m_pm->m_suppressPercentDone = m_saved;
    }
    NoPercentScope(const NoPercentScope&) = delete;
    NoPercentScope& operator=(const NoPercentScope&) = delete;

private:
    ProgressMonitor* m_pm;
    bool m_saved;
};
