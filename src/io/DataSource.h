// Pull stream every codec, cipher, archive reader and uploader reads from:
// forward reads with an end flag (the end is not a failure), optional seek,
// a byte counter, an optional running CRC-32 and in-stream decoder, and
// progress/abort reporting through a ProgressMonitor.
#pragma once

#include "compress/ZipCRC.h"

class DataTransform;
class LogBase;
class Output;
class ProgressMonitor;

class DataSource {
public:
    static constexpr unsigned int kCopyChunk = 20000;

    DataSource();
    virtual ~DataSource();

    // ---- the implementation's slots; the base is an empty source ----
    virtual void _disposeSrc();
    virtual bool _readSource(char* buf, unsigned int max, unsigned int& got, bool& eof,
                             ProgressMonitor* pm, LogBase& log);
    virtual bool _endOfStream();
    virtual bool _fseekAbsolute64(long long pos, LogBase& log);
    virtual bool _fseekRelative64(long long delta, LogBase& log);
    virtual long long _getCurIdx64();
    virtual void _rewindDataSource();
    virtual bool _scanForLong(unsigned int value, LogBase& log);
    // Reads and drops n bytes (not counted, not CRC'd, not decoded).
    virtual bool _discard64(long long n, ProgressMonitor* pm, LogBase& log);
    // A source over a file descriptor gives it and the offset of its next
    // byte, so that a sender can move the bytes itself (sendfile) without
    // reading them; the base has none.
    virtual bool _directFile(int& fd, long long& offset);
    // n bytes from that offset went out: the source moves past them, and
    // atEnd tells that the file ended there.
    virtual bool _directConsumed(long long n, bool atEnd, LogBase& log);
    // A source whose rest lies in memory shows it in place; the base has none.
    virtual bool _memoryRest(const unsigned char*& p, unsigned long long& n);
    // Moves past n bytes of that rest.
    virtual void _skipMemory(unsigned long long n);

    // ---- reading with counting, CRC, decoding and progress ----
    bool readSource2(char* buf, unsigned int max, unsigned int& got, bool& eof,
                     ProgressMonitor* pm, LogBase& log);
    bool readSource(char* buf, unsigned int max, unsigned int& got, ProgressMonitor* pm,
                    LogBase& log);
    // Bytes delivered; 0 after an abort.
    unsigned int readBytes(char* buf, unsigned int max, ProgressMonitor* pm, LogBase& log);
    // 0..255, or -1 when no byte came.
    int getChar(ProgressMonitor* pm, LogBase& log);

    // ---- bulk copies in 20,000-byte chunks ----
    bool copyToOutput(Output& out, long long& copied, ProgressMonitor* pm, LogBase& log);
    bool copyNToOutput(Output& out, long long n, ProgressMonitor* pm, LogBase& log);
    bool copyNToOutput2(Output& out, long long n, char* buf, unsigned int bufSize,
                        ProgressMonitor* pm, LogBase& log);
    // ---- bytes sent straight from the file ----
    // False when the bytes must pass through readSource: no descriptor, or
    // a CRC, a decoder or progress counting that has to see them.
    bool directFile(int& fd, long long& offset);
    // Counts n bytes sent from the descriptor as read.
    bool directConsumed(long long n, bool atEnd, LogBase& log);

    // ---- the rest of a memory source, taken whole ----
    // The bytes not yet read, in place, when they are all in memory and no
    // decoder has to see them first; false otherwise.
    bool peekMemoryRest(const unsigned char*& p, unsigned long long& n);
    // Counts the first n of those bytes as read (byte count, CRC, progress,
    // as a read of them would); false when the application aborted.
    bool takeMemoryRest(unsigned long long n, ProgressMonitor* pm, LogBase& log);

    // CRC-32 and length of the rest of the source, with a CRC of its own.
    bool scanForCrc(unsigned int& crc, long long& count, ProgressMonitor* pm, LogBase& log);

    long long getByteCount64() const { return m_byteCount; }
    unsigned int getFinalCrc() { return m_runningCrc.endStream(); }

    // The source owns d from now on.
    void setDecoder(DataTransform* d);
    // Forgets the decoder without deleting it (the caller has taken it back).
    void dropDecoder() { m_decoder = nullptr; }
    DataTransform* getDecoder() const { return m_decoder; }

    // ---- public forms of the slots ----
    bool endOfStream() { return _endOfStream(); }
    bool fseekAbsolute64(long long pos, LogBase& log) { return _fseekAbsolute64(pos, log); }
    bool fseekRelative64(long long delta, LogBase& log) { return _fseekRelative64(delta, log); }
    void rewindDataSource() { _rewindDataSource(); }
    bool discard64(long long n, ProgressMonitor* pm, LogBase& log) { return _discard64(n, pm, log); }
    bool scanForLong(unsigned int value, LogBase& log) { return _scanForLong(value, log); }
    void disposeSrc() { _disposeSrc(); }

protected:
    // Counting, CRC and decoding of freshly read bytes.
    void deliver(char* buf, unsigned int got, LogBase& log);
    // True when the application asked to abort.
    bool reportProgress(unsigned int got, ProgressMonitor* pm, LogBase& log);

public:
    ZipCRC m_runningCrc;
    DataTransform* m_decoder;
    long long m_byteCount;
    // 0 base, 1 memory, 2 file, 3 range of MemoryData.
    unsigned int m_sourceKind;
    // Set directly by callers that want the CRC-32 of what they read.
    bool m_computeCrc;
    // Set directly: delivered counts go to consumeProgress instead of only
    // abortCheck.
    bool m_consumeProgress;

private:
    DataSource(const DataSource&) = delete;
    DataSource& operator=(const DataSource&) = delete;
};
