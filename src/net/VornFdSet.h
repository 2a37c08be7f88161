// The set of sockets a select call of the public socket object waits on
// together; built on poll(), so any descriptor value fits. Each entry keeps
// the object id of the member it came from.
#pragma once

#include <cstdint>

class ExtIntArray;
class LogBase;
class ProgressMonitor;
struct pollfd;

class VornFdSet {
public:
    static constexpr unsigned kCapacity = 256;

    VornFdSet();
    virtual ~VornFdSet();

    VornFdSet(const VornFdSet&) = delete;
    VornFdSet& operator=(const VornFdSet&) = delete;

    // Null when memory runs out.
    static VornFdSet* createNewObject();

    void fd_Zero();
    // False for -1 and when the set is full; an entry already present is kept.
    bool fd_Set(int descriptor, int objectId);
    // Whether the last poll reported the descriptor ready (error and hang-up
    // count as ready).
    bool isSet(int descriptor) const;
    unsigned getFdCount() const { return m_count; }
    // -1 out of range.
    int getNthSocket(unsigned i) const;
    int getNthObjectId(unsigned i) const;

    // One poll over all entries; numReady is the poll's answer, -1 on error.
    bool fdSetSelectSimpleLinux(int timeoutMs, bool forRead, LogBase& log, int& numReady);
    // The poll in heartbeat steps with abort checks; after a time-out or an
    // abort the set is empty and numReady 0. Otherwise only the ready
    // entries remain, in their order.
    bool fdSetSelect(uint32_t heartbeatMs, int timeoutMs, bool forRead, LogBase& log, int& numReady,
                     ProgressMonitor* monitor);

private:
    bool pollOnce(int timeoutMs, bool forRead, LogBase& log, int& numReady);
    void keepOnlyReady();
    bool readyEvents(short revents) const;

    ExtIntArray* m_objectIds;
    struct pollfd* m_entries;
    unsigned m_count;
    bool m_readMode;
};
