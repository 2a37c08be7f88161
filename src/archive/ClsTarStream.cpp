// The streaming extractor: the TAR object as an Output. Bytes arrive in the
// producer's chunk sizes and go through four states: Header (a 512-byte
// block is buffered, then parsed), Data (the entry's bytes pass to its
// sink), Padding (zeros up to the next block are dropped) and Finished.
#include "archive/ClsTar.h"
#include "archive/TarSparse.h"

#include <new>

#include "frame/LogBase.h"
#include "io/DirAutoCreate.h"
#include "io/OutputDataBuffer.h"
#include "io/OutputFile.h"
#include "io/VornFileTime.h"

namespace {

const unsigned int kBlock = TarHeader::kBlockSize;

}  // namespace

void ClsTar::deleteStreamSink()
{
    // A sparse member's sink writes into the file, which it does not own.
    if (m_streamFile && m_streamFile != m_streamSink)
        delete m_streamFile;
    delete m_streamSink;
    m_streamSink = nullptr;
    m_streamFile = nullptr;
    m_streamSparse = nullptr;
}

void ClsTar::BeginStreamingUntar(LogBase& /*log*/)
{
    xmlListingInit();
    deleteStreamSink();
    m_streamIn.clear();
    m_streamInPos = 0;
    m_recordBuf.clear();
    m_expectedSize = 0;
    m_bytesLeft = 0;
    m_bytesWritten = 0;
    m_paddingLeft = 0;
    m_streamFinished = false;
    m_streamSuccess = true;
    m_streamDeclined = false;
    m_streamEndBlock = false;
    m_prevTypeflag = ' ';
    m_streamSparseExt = false;
    m_streamHeader.clear();
}

bool ClsTar::_writeBytes(const char* data, unsigned int n, ProgressMonitor* pm, LogBase& log)
{
    bool ended = false;
    if (!StreamingUntarNext(reinterpret_cast<const unsigned char*>(data), n, ended, pm, log)) {
        log.LogError("StreamingUntarNext failed.");
        return false;
    }
    return true;
}

bool ClsTar::StreamingUntarNext(const unsigned char* data, unsigned int n, bool& ended,
                                ProgressMonitor* pm, LogBase& log)
{
    LogContextExitor ctx(log, "StreamingUntarNext");
    if (!streamingUntarInner(data, n, ended, pm, log)) {
        log.LogError("Streaming untar failed (1)");
        m_streamSuccess = false;
        return false;
    }
    if (ended)
        return true;
    while (m_streamIn.getSize() > m_streamInPos) {
        const unsigned int before = m_streamIn.getSize() - m_streamInPos;
        if (!streamingUntarInner(nullptr, 0, ended, pm, log)) {
            log.LogError("Streaming untar failed (2)");
            m_streamSuccess = false;
            return false;
        }
        if (ended || m_streamIn.getSize() - m_streamInPos == before)
            break;
    }
    return true;
}

void ClsTar::streamingFinishEntry(const char* sizeName, const char* padName, LogBase& log)
{
    if (log.m_verbose)
        log.LogDataInt64(sizeName, m_bytesWritten);
    if (m_streamSparse && !m_streamSparse->finish(nullptr, log)) {
        log.LogError("Failed to rebuild a sparse file from its TAR member.");
        m_streamSuccess = false;
    }
    if (m_streamFile) {
        if (!m_streamSparse && static_cast<int64_t>(m_streamFile->getBytesWritten()) != m_expectedSize) {
            log.LogError("Warning: numByteWritten not equal to exected size.");
            log.LogDataInt64("expectedSize", m_expectedSize);
            log.LogDataInt64("numBytesWritten", static_cast<int64_t>(m_streamFile->getBytesWritten()));
        }
        m_streamFile->closeHandle();
        VornFileTime t;
        t.m_seconds = m_streamHeader.m_mtime;
        m_streamFile->setFileTimeUtc(t, nullptr);
    }
    deleteStreamSink();
    m_paddingLeft = static_cast<unsigned int>((kBlock - m_bytesWritten % kBlock) % kBlock);
    if (padName && log.m_verbose)
        log.LogDataLong(padName, static_cast<long>(m_paddingLeft));
}

bool ClsTar::streamingNewHeader(LogBase& log)
{
    const bool verbose = log.m_verbose;
    deleteStreamSink();
    TarHeader& h = m_streamHeader;
    const char t = h.m_typeflag;
    // The pax global header, the volume label and an ACL record describe
    // other entries or the volume; nothing is made of their data.
    const bool meta = t == 'g' || t == 'V' || t == 'A';
    if (m_captureXmlListing && !meta)
        h.toXmlEntry(m_xmlListing, nullptr, m_charset.getUtf8(), nullptr, log);
    const bool record = t == 'L' || t == 'x' || t == 'K';
    XString entryPath, localPath;
    const bool safe = meta || record || entryPaths(h, m_untarDiscardPaths, entryPath, localPath, log);
    m_expectedSize = 0;
    m_bytesWritten = 0;

    m_prevTypeflag = t;
    if (record) {
        if (h.m_size > kMaxStreamingRecordSize) {
            log.LogError(t == 'x' ? "Invalid size in PAX extended header."
                                  : (t == 'K' ? "Invalid size in long link name header."
                                              : "Invalid size in long filename header."));
            log.LogDataInt64("size", h.m_size);
            m_streamFinished = true;
            return false;
        }
        m_recordBuf.clear();
        m_streamSink = new (std::nothrow) OutputDataBuffer(&m_recordBuf);
        if (!m_streamSink) {
            m_streamFinished = true;
            return false;
        }
        m_expectedSize = m_bytesLeft = h.m_size;
        return true;
    }

    bool skip = m_suppressOutput || meta || excludeByMatch(entryPath, log);
    if (!skip && !safe) {
        // The others are still extracted; the stream fails at its end.
        skip = true;
        m_streamDeclined = true;
    }
    if (m_untarDebugLog)
        log.LogDataX("entry", entryPath);
    if (verbose) {
        char tf[2] = {t, 0};
        log.LogBracketed("typeFlag", tf);
    }

    if (h.m_isDirectory) {
        if (h.m_size > 0)
            log.LogInfo("A directory header carries a size; no data is read for it.");
        if (verbose)
            log.LogDataX(skip ? "skippingDir" : "creatingDir", localPath);
        if (!skip && !m_untarDiscardPaths && !DirAutoCreate::ensureDirUtf8(localPath.getUtf8(), log)) {
            m_streamFinished = true;
            log.LogError("Failed to ensure untar directory.");
            return false;
        }
        // No data follows a directory header whatever its size says.
        return true;
    }
    const int64_t dataSize = h.dataSize();

    if (!skip) {
        StringBuffer parent;
        if (!DirAutoCreate::ensureFileUtf8(localPath.getUtf8(), parent, log)) {
            m_streamFinished = true;
            log.LogError("Failed to ensure ability to create output file for untar.");
            return false;
        }
    }
    if (verbose)
        log.LogDataX(skip ? "skippingFile" : "creatingFile", localPath);
    if (!skip) {
        m_streamFile = OutputFile::createFileUtf8(localPath.getUtf8(), log);
        if (!m_streamFile) {
            m_streamFinished = true;
            log.LogError("Failed to create output file for untar.");
            return false;
        }
        m_streamSink = m_streamFile;
        m_expectedSize = m_bytesLeft = dataSize;
        if (h.m_sparse) {
            m_streamSparse = new (std::nothrow) TarSparseOutput(*m_streamFile, m_streamFile, h);
            if (!m_streamSparse) {
                m_streamFinished = true;
                return false;
            }
            m_streamSink = m_streamSparse;
            if (!m_streamSparse->begin(log)) {
                m_streamFinished = true;
                return false;
            }
            // A file of holes only has no data: it is complete at once.
            if (m_bytesLeft == 0)
                streamingFinishEntry("finishedFileSize0", nullptr, log);
        }
        return true;
    }
    return streamingDiscard(dataSize);
}

bool ClsTar::streamingDiscard(int64_t size)
{
    // A plain Output accepts and drops what it is given.
    m_streamSink = new (std::nothrow) Output();
    if (!m_streamSink) {
        m_streamFinished = true;
        return false;
    }
    m_expectedSize = m_bytesLeft = size;
    return true;
}

bool ClsTar::streamingUntarInner(const unsigned char* data, unsigned int n, bool& ended,
                                 ProgressMonitor* pm, LogBase& log)
{
    const bool verbose = log.m_verbose;
    ended = false;
    if (m_streamFinished) {
        if (verbose)
            log.LogInfo("Streaming finished.");
        ended = true;
        return true;
    }
    unsigned int buffered = m_streamIn.getSize() - m_streamInPos;
    if (n > 0) {
        if (m_bytesLeft > 0 && m_streamSink && buffered == 0 && static_cast<int64_t>(n) <= m_bytesLeft) {
            // The fast path: entry data straight to its sink.
            if (!m_streamSink->writeUBytes(data, n, pm, log)) {
                log.LogError("Failed to write tar data to output. (1)");
                return false;
            }
            m_bytesLeft -= n;
            m_bytesWritten += n;
            if (m_bytesLeft == 0)
                streamingFinishEntry("finishedFileSize1", "numPaddingBytesLeft1", log);
            return true;
        }
        // Drop what was consumed before the buffer grows.
        if (m_streamInPos > 0) {
            m_streamIn.removeChunk(0, m_streamInPos);
            m_streamInPos = 0;
        }
        if (!m_streamIn.append(data, n)) {
            log.LogError("Memory allocation failed.");
            return false;
        }
        buffered = m_streamIn.getSize();
    }
    if (verbose)
        log.LogDataInt64("curFileBytesLeft", m_bytesLeft);

    if (m_bytesLeft == 0 && m_paddingLeft > 0) {
        if (verbose) {
            log.LogInfo("--- Consuming padding...");
            log.LogDataLong("paddingLeft", static_cast<long>(m_paddingLeft));
        }
        unsigned int k = buffered < m_paddingLeft ? buffered : m_paddingLeft;
        m_streamInPos += k;
        m_paddingLeft -= k;
        return true;
    }

    if (m_bytesLeft == 0) {
        if (buffered < kBlock)
            return true;
        const unsigned char* block = m_streamIn.getData2() + m_streamInPos;
        if (m_streamSparseExt) {
            // An extension block of an old GNU sparse header.
            m_streamInPos += kBlock;
            if (!m_streamHeader.parseSparseExtension(block, log)) {
                ended = true;
                m_streamFinished = true;
                m_streamIn.clear();
                m_streamInPos = 0;
                return false;
            }
            if (m_streamHeader.m_sparseExtended)
                return true;
            m_streamSparseExt = false;
            return streamingNewHeader(log);
        }
        if (verbose) {
            log.LogInfo("---- Next TAR Header ----");
            char tf[2] = {m_prevTypeflag, 0};
            log.LogBracketed("previousHeaderType", tf);
        }
        bool end = false;
        const char prev = m_prevTypeflag;
        if (prev == 'x' || prev == 'L' || prev == 'K') {
            if (prev == 'x') {
                if (!m_streamHeader.parsePaxRecords(m_recordBuf.getData2(), m_recordBuf.getSize(), log))
                    log.LogError("Failed to parse PAX extended header.");
            } else if (prev == 'K') {
                m_streamHeader.setLongLink(m_recordBuf.getData2(), m_recordBuf.getSize());
                m_recordBuf.clear();
            } else {
                m_streamHeader.setLongName(m_recordBuf.getData2(), m_recordBuf.getSize());
                if (verbose)
                    log.LogDataSb("L_Data", m_streamHeader.m_fullPath);
                m_recordBuf.clear();
            }
            TarHeader next;
            if (!next.parseFromMemory(block, end, log, m_verboseLogging)) {
                ended = true;
                m_streamFinished = true;
                log.LogError("Failed to parse TAR header..");
                TarHeader::debugLogTarHeader(block, log);
                m_streamIn.clear();
                m_streamInPos = 0;
                return false;
            }
            if (!end) {
                if (prev == 'K') {
                    m_streamHeader.mergeLongLinkFollower(next);
                } else if (prev == 'L') {
                    m_streamHeader.mergeLongNameFollower(next);
                    if (verbose)
                        log.LogDataSb("combinedFilename", m_streamHeader.m_fullPath);
                } else {
                    if (verbose)
                        log.LogInfo("PAX header in streaming untar!");
                    m_streamHeader.mergePaxFollower(next);
                }
            }
        } else if (!m_streamHeader.parseFromMemory(block, end, log, m_verboseLogging)) {
            ended = true;
            m_streamFinished = true;
            log.LogError("Failed to parse tar header");
            TarHeader::debugLogTarHeader(block, log);
            m_streamIn.clear();
            m_streamInPos = 0;
            return false;
        }
        m_streamInPos += kBlock;
        if (end) {
            m_streamEndBlock = true;
            m_streamIn.clear();
            m_streamInPos = 0;
            m_streamFinished = true;
            return true;
        }
        if (m_streamHeader.m_sparseExtended) {
            m_streamSparseExt = true;
            return true;
        }
        return streamingNewHeader(log);
    }

    // Data
    if (!m_streamSink) {
        log.LogError("No output for streaming.");
        return false;
    }
    const unsigned char* p = m_streamIn.getData2() + m_streamInPos;
    if (static_cast<int64_t>(buffered) > m_bytesLeft) {
        if (verbose)
            log.LogInfo("--- Some incoming bytes finalize the current output file...");
        const unsigned int k = static_cast<unsigned int>(m_bytesLeft);
        if (!m_streamSink->writeUBytes(p, k, pm, log)) {
            log.LogError("Failed to write tar data to output. (3)");
            return false;
        }
        m_streamInPos += k;
        m_bytesWritten += k;
        m_bytesLeft = 0;
        streamingFinishEntry("finishedFileSize3", "numPaddingBytesLeft3", log);
        buffered -= k;
        unsigned int pad = buffered < m_paddingLeft ? buffered : m_paddingLeft;
        m_streamInPos += pad;
        m_paddingLeft -= pad;
        return true;
    }
    if (verbose)
        log.LogInfo("--- All bytes going to output file (2)...");
    if (!m_streamSink->writeUBytes(p, buffered, pm, log)) {
        log.LogError("Failed to write tar data to output. (2)");
        return false;
    }
    m_bytesLeft -= buffered;
    m_bytesWritten += buffered;
    m_streamIn.clear();
    m_streamInPos = 0;
    if (m_bytesLeft == 0)
        streamingFinishEntry("finishedFileSize2", nullptr, log);
    return true;
}

bool ClsTar::FinishStreamingUntar(ProgressMonitor* pm, LogBase& log)
{
    LogContextExitor ctx(log, "FinishStreamingUntar");
    if (m_streamFinished) {
        if (log.m_verbose)
            log.LogInfo("streaming is finished.");
        deleteStreamSink();
        xmlListingFinish();
        return streamingResult(log);
    }
    while (m_streamIn.getSize() > m_streamInPos && !m_streamFinished) {
        const unsigned int before = m_streamIn.getSize() - m_streamInPos;
        bool ended = false;
        if (!streamingUntarInner(nullptr, 0, ended, pm, log)) {
            m_streamSuccess = false;
            break;
        }
        const unsigned int after = m_streamIn.getSize() - m_streamInPos;
        if (m_bytesLeft == 0 && m_paddingLeft == 0 && after > 0 && after < kBlock) {
            // A header cut short: the entry it announced is lost.
            log.LogError("Improperly terminated TAR archive.");
            m_streamSuccess = false;
            break;
        }
        if (after == before || ended)
            break;
    }
    if (m_bytesLeft != 0 || m_streamSparseExt) {
        log.LogError("Unexpected end of archive file.");
        m_streamSuccess = false;
    } else if (m_prevTypeflag == 'x' || m_prevTypeflag == 'L' || m_prevTypeflag == 'K') {
        log.LogError("The archive ends after a record, before the member it belongs to.");
        m_streamSuccess = false;
    } else if (m_streamSuccess && !m_streamEndBlock) {
        // GNU tar, bsdtar and python take this end too.
        log.LogInfo("The archive ends after a complete member, without its end-of-archive blocks.");
    }
    deleteStreamSink();
    xmlListingFinish();
    return streamingResult(log);
}

bool ClsTar::streamingResult(LogBase& log)
{
    if (m_streamSuccess && m_streamDeclined) {
        log.LogError("A member was not extracted because its path is not safe to write.");
        return false;
    }
    return m_streamSuccess;
}
