#include "io/OutputOwner.h"

#include "io/Output.h"

OutputOwner::~OutputOwner()
{
    delete m_output;
    m_output = nullptr;
}

void OutputOwner::set(Output* out)
{
    if (m_output && m_output != out)
        delete m_output;
    m_output = out;
}

Output* OutputOwner::release()
{
    Output* p = m_output;
    m_output = nullptr;
    return p;
}
