// Counts POP3 progress in protocol steps for one scope: 10 units for each
// command sent and each reply read, back to 0 (bytes only) after it.
#pragma once

#include "mail/Pop3.h"

class PopSteps {
public:
    explicit PopSteps(Pop3& pop) : m_pop(pop)
    {
        m_pop.m_cmdProgressStep = 10;
        m_pop.m_respProgressStep = 10;
    }
    ~PopSteps() { off(); }
    void off()
    {
        m_pop.m_cmdProgressStep = 0;
        m_pop.m_respProgressStep = 0;
    }
    PopSteps(const PopSteps&) = delete;
    PopSteps& operator=(const PopSteps&) = delete;

private:
    Pop3& m_pop;
};
