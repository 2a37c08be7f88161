// The byte source and sink the codecs stream through. They carry exactly
// what the codec loops need (a chunked read with an end flag, a seek back
// over bytes read ahead, a write), so that a general stream type can be
// plugged in with a small adapter.
#pragma once

class DataBuffer;
class LogBase;
class ProgressMonitor;

class CodecSink {
public:
    virtual ~CodecSink() {}
    // n = 0 is a successful no-op; false when the bytes cannot be taken.
    virtual bool putBytes(const unsigned char* data, unsigned int n, LogBase& log) = 0;
};

class CodecSource {
public:
    virtual ~CodecSource() {}
    // One read of up to max bytes; endOfData tells whether the source is
    // exhausted after it. False when the read fails.
    virtual bool getBytes(unsigned char* buf, unsigned int max, unsigned int& numRead,
                          bool& endOfData, LogBase& log) = 0;
    virtual bool atEnd() const = 0;
    // Moves the read position by delta (negative: back over bytes read ahead).
    virtual bool seekRelative(long long delta, LogBase& log) = 0;
};

// Appends to a DataBuffer after its current content.
class CodecDbSink : public CodecSink {
public:
    explicit CodecDbSink(DataBuffer& db) : m_db(db) {}
    bool putBytes(const unsigned char* data, unsigned int n, LogBase& log) override;

private:
    DataBuffer& m_db;
};

// Wraps another sink and keeps the Adler-32 of everything passed through.
class CodecAdlerSink : public CodecSink {
public:
    explicit CodecAdlerSink(CodecSink& next) : m_next(next), m_adler(1) {}
    bool putBytes(const unsigned char* data, unsigned int n, LogBase& log) override;
    unsigned int getAdler() const { return m_adler; }

private:
    CodecSink& m_next;
    unsigned int m_adler;
};

// Reads caller memory in place; at its end as soon as the position reaches
// the size, so an empty block is at its end at once.
class CodecMemSource : public CodecSource {
public:
    CodecMemSource(const unsigned char* data, unsigned int size)
        : m_data(data), m_size(data ? size : 0), m_pos(0) {}
    bool getBytes(unsigned char* buf, unsigned int max, unsigned int& numRead,
                  bool& endOfData, LogBase& log) override;
    bool atEnd() const override { return m_pos >= m_size; }
    bool seekRelative(long long delta, LogBase& log) override;
    unsigned int position() const { return m_pos; }

private:
    const unsigned char* m_data;
    unsigned int m_size;
    unsigned int m_pos;
};

// The abort test of a long codec loop. True when the application asked to
// stop through the monitor; a null monitor never aborts.
bool codecAbortRequested(ProgressMonitor* pm);
