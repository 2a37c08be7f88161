// Push sink everything the library produces as a stream is written into:
// an optional in-stream encoder, a byte count, an optional running Adler-32,
// progress/abort reporting, and an optional transfer-rate meter that the
// code running a transfer reads while it runs.
#pragma once

#include <cstdint>

class DataBuffer;
class DataTransform;
class LogBase;
class PerformanceMon;
class ProgressMonitor;
class StringBuffer;

class Output {
public:
    // Encoded writes go through a stack chunk of this size, so the caller's
    // bytes are never modified.
    static constexpr unsigned int kEncodeChunk = 2048;

    Output();
    virtual ~Output();

    // ---- the implementation's slots; the base accepts and drops ----
    virtual bool _writeBytes(const char* data, unsigned int n, ProgressMonitor* pm, LogBase& log);
    virtual bool seekToEnd(LogBase& log);
    virtual bool fseekAbsolute64(long long pos, LogBase& log);
    virtual long long ftell64();
    virtual bool resetOutput(LogBase& log);
    // The slots of writing in place; the base has no room.
    virtual unsigned char* _directRoom(unsigned long long n, const void* avoid);
    virtual void _directCommit(unsigned int n);

    // ---- writing with encoding, counting, Adler-32 and progress ----
    bool writeBytes(const char* data, unsigned int n, ProgressMonitor* pm, LogBase& log);
    bool writeUBytes(const unsigned char* data, unsigned int n, ProgressMonitor* pm, LogBase& log);
    bool writeString(const char* s, ProgressMonitor* pm, LogBase& log);
    bool writeStringN(const char* s, unsigned int n, ProgressMonitor* pm, LogBase& log);
    bool writeSb(const StringBuffer& sb, ProgressMonitor* pm, LogBase& log);
    bool writeDb(const DataBuffer& db, ProgressMonitor* pm, LogBase& log);

    // Fixed-size little-endian values: encoded and counted, but no progress
    // or abort accounting.
    bool writeLittleEndianUInt16(unsigned short v, ProgressMonitor* pm, LogBase& log);
    bool writeLittleEndianUInt32(unsigned int v, ProgressMonitor* pm, LogBase& log);
    bool writeLittleEndianInt64(long long v, ProgressMonitor* pm, LogBase& log);
    // c, or -1 when the write failed.
    int putChar(int c, ProgressMonitor* pm, LogBase& log);

    // ---- transfer-rate meter ----
    void rtPerfMonBegin(ProgressMonitor* pm, LogBase& log);
    void rtPerfMonUpdate(unsigned int n, ProgressMonitor* pm, LogBase& log);
    void rtPerfMonEnd(ProgressMonitor* pm, LogBase& log);

    // ---- writing in place ----
    // Room for n bytes at the end of the destination, for a producer to
    // fill directly instead of handing bytes over; null when this output
    // cannot give it (an encoder, a file, a buffer written elsewhere than
    // at its end or bound for a file) or when avoid lies in the block the
    // room would move. What is put there counts only with directWritten.
    unsigned char* directRoom(unsigned long long n, const void* avoid);
    // The first n bytes of the room were written: counted, summed and
    // reported as writeBytes would; false, as a failed write, on an abort.
    bool directWritten(unsigned int n, ProgressMonitor* pm, LogBase& log);

    // The output owns e from now on.
    void setEncoder(DataTransform* e);
    void dropEncoder() { m_encoder = nullptr; }
    DataTransform* getEncoder() const { return m_encoder; }

    bool getFailed() const { return m_failed; }
    unsigned long long getByteCount() const { return m_byteCount; }
    unsigned int getAdler32() const { return m_adler; }

protected:
    // The unencoded path of writeBytes for bytes already encoded.
    bool writeEncodedBytes(const char* data, unsigned int n, ProgressMonitor* pm, LogBase& log);
    // The rate meter and Adler-32 of bytes about to be written; the count
    // and progress of bytes written (false, as a failed write, on an abort).
    void beforeWrite(const unsigned char* data, unsigned int n, ProgressMonitor* pm, LogBase& log);
    bool afterWrite(unsigned int n, ProgressMonitor* pm, LogBase& log);
    // Encoding, rate meter, Adler-32 and the raw write of a small value.
    bool writeSmall(const unsigned char* bytes, unsigned int n, ProgressMonitor* pm, LogBase& log);

public:
    DataTransform* m_encoder;
    // 0 base and write-behind buffer, 1 data buffer, 2 file, 3 line-ending pipe.
    unsigned int m_outputKind;
    bool m_failed;
    unsigned long long m_byteCount;
    // Set directly by callers that need the Adler-32 of the written bytes.
    bool m_computeAdler;
    unsigned int m_adler;
    // Set directly: written counts go to consumeProgress instead of only
    // abortCheck.
    bool m_consumeProgress;

    // Rate meter, set directly before rtPerfMonBegin; null pointers are not
    // written.
    uint32_t m_startTick;
    uint32_t* m_rateOut;
    uint64_t* m_bytesOut;
    PerformanceMon* m_perfMon;
    // The room directRoom last gave.
    unsigned char* m_directRoom;
    int64_t m_expectedTotal;
    uint32_t* m_percentOut;

private:
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;
};
