// The read loop shared by the digest engines' data-source forms: pieces of
// at most 20,000 bytes, an optional copy of every byte, one progress report
// a piece, and the abort answer of the monitor.
#pragma once

#include <new>

#include "core/DataBuffer.h"
#include "frame/LogBase.h"
#include "frame/ProgressMonitor.h"
#include "io/DataSource.h"

enum class HashSourceResult { Done, Aborted, NoMemory };

template <class Feed>
HashSourceResult hashReadSource(DataSource& src, ProgressMonitor* pm, LogBase& log, DataBuffer* copy,
                                const char* abortMessage, Feed feed)
{
    const unsigned int kPiece = 20000;
    // Eight spare bytes past the largest read, as every engine has always held.
    char* buf = new (std::nothrow) char[kPiece + 8];
    if (!buf)
        return HashSourceResult::NoMemory;
    HashSourceResult result = HashSourceResult::Done;
    // A source that keeps answering "no bytes, not at the end" would spin
    // for ever; after this many empty reads in a row it counts as ended.
    const unsigned int kMaxEmptyReads = 100000;
    unsigned int emptyReads = 0;
    while (!src.endOfStream()) {
        unsigned int n = 0;
        // A failed read ends the input like the end of the source.
        if (!src.readSource(buf, kPiece, n, pm, log))
            break;
        if (n == 0) {
            if (++emptyReads >= kMaxEmptyReads)
                break;
            continue;
        }
        emptyReads = 0;
        if (copy)
            copy->append(buf, n);
        feed((const unsigned char*)buf, n);
        if (pm && pm->consumeProgress((int64_t)n, log)) {
            log.LogError(abortMessage);
            result = HashSourceResult::Aborted;
            break;
        }
    }
    delete[] buf;
    return result;
}
