#include "io/OutputPipeCrlf.h"

#include <cstddef>
#include <new>

OutputPipeCrlf::OutputPipeCrlf() : m_target(nullptr), m_mode(kModeCrlf), m_prevByte(0)
{
    m_outputKind = 3;
}

OutputPipeCrlf::~OutputPipeCrlf()
{
    m_target = nullptr;
}

bool OutputPipeCrlf::_writeBytes(const char* data, unsigned int n, ProgressMonitor* pm, LogBase& log)
{
    if (!m_target)
        return false;
    if (!data || n == 0)
        return true;
    if (m_mode == kModePassThrough)
        return m_target->_writeBytes(data, n, pm, log);

    const unsigned char* in = reinterpret_cast<const unsigned char*>(data);
    unsigned char last = in[n - 1];
    if (m_mode > kModeCr) {
        m_prevByte = last;
        return true;
    }

    // Only CR LF output can grow; it is written out whenever it passes the
    // limit, and the 8 spare bytes hold the at most 2 bytes one input adds.
    size_t limit = (size_t)n + n / 8;
    if (limit > 0xFFFFFFF0u)
        limit = 0xFFFFFFF0u;  // each target write stays a 32-bit count
    unsigned char* out = new (std::nothrow) unsigned char[limit + 8];
    if (!out)
        return false;

    size_t k = 0;
    unsigned int p = m_prevByte;
    bool ok = true;
    for (unsigned int i = 0; i < n && ok; ++i) {
        unsigned char c = in[i];
        switch (m_mode) {
        case kModeCrlf:
            if (k > limit) {
                ok = m_target->_writeBytes(reinterpret_cast<const char*>(out), (unsigned int)k, pm, log);
                k = 0;
                if (!ok)
                    break;
            }
            if (c == '\n' && p != '\r') {
                out[k++] = '\r';
                out[k++] = '\n';
            } else if (c != '\n' && p == '\r') {
                out[k++] = '\n';
                out[k++] = c;
            } else {
                out[k++] = c;
            }
            break;
        case kModeLf:
            if (c == '\r')
                out[k++] = '\n';
            else if (!(c == '\n' && p == '\r'))
                out[k++] = c;
            break;
        default:  // CR
            if (c == '\n') {
                if (p != '\r')
                    out[k++] = '\r';
            } else {
                out[k++] = c;
            }
            break;
        }
        p = c;
    }
    m_prevByte = last;
    if (ok && k > 0)
        ok = m_target->_writeBytes(reinterpret_cast<const char*>(out), (unsigned int)k, pm, log);
    delete[] out;
    return ok;
}

bool OutputPipeCrlf::seekToEnd(LogBase& log)
{
    return m_target ? m_target->seekToEnd(log) : true;
}

bool OutputPipeCrlf::fseekAbsolute64(long long pos, LogBase& log)
{
    return m_target ? m_target->fseekAbsolute64(pos, log) : true;
}

long long OutputPipeCrlf::ftell64()
{
    return m_target ? m_target->ftell64() : 0;
}

bool OutputPipeCrlf::resetOutput(LogBase& log)
{
    return m_target ? m_target->resetOutput(log) : true;
}
