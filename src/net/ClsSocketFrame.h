// Shared pieces of the ClsSocket members: forwarding to the selected member
// of the set, and the scope that brackets a call into the connection with
// the use count.
#pragma once

#include "core/VornCritSec.h"
#include "net/ClsSocket.h"
#include "net/Socket2.h"

// Makes the call on the selected member instead, when one is selected.
#define VN_SOCKET_FORWARD(call)                          \
    do {                                                 \
        ClsSocket* vnSel_ = getSelectorSocket();         \
        if (vnSel_ && vnSel_ != this)                    \
            return vnSel_->call;                         \
    } while (0)

class ClsSocketFrame {
public:
    // Raises the use count (and holds a reference to the connection) for
    // the scope, so nothing replaces or releases the connection meanwhile.
    class Use {
    public:
        explicit Use(ClsSocket& s) : m_s(s), m_conn(nullptr)
        {
            CritSecExitor lock(&s);
            ++s.m_socketUseCount;
            m_conn = s.m_socket;
            if (m_conn)
                m_conn->incRefCount();
        }
        ~Use()
        {
            CritSecExitor lock(&m_s);
            --m_s.m_socketUseCount;
            if (m_conn)
                m_conn->decRefCount();
        }
        Use(const Use&) = delete;
        Use& operator=(const Use&) = delete;
        Socket2* conn() const { return m_conn; }

    private:
        ClsSocket& m_s;
        Socket2* m_conn;
    };
};
