// Fixed-size ring buffer of bytes.
#pragma once

class StreamingBuffer {
public:
    StreamingBuffer();
    virtual ~StreamingBuffer();

    // Drops any old content; false for 0 or when memory is short.
    bool initializeStreamingBuf(unsigned int capacity);
    // Each returns the number of bytes moved.
    unsigned int writeData(const char* p, unsigned int n);
    unsigned int readData(char* p, unsigned int n);
    // The readable bytes as at most two pieces: from the read index to the
    // end of the array, then from its start.
    void getChunks(char** first, unsigned int* firstLen, char** second, unsigned int* secondLen);
    void discard(unsigned int n);
    void discard();
    void clear();

    unsigned int getNumFreeBytes() const { return m_freeBytes; }
    unsigned int getNumDataBytes() const { return m_dataBytes; }
    unsigned int getCapacity() const { return m_capacity; }

private:
    StreamingBuffer(const StreamingBuffer&) = delete;
    StreamingBuffer& operator=(const StreamingBuffer&) = delete;

    char* m_data;
    unsigned int m_capacity;
    unsigned int m_freeBytes;
    unsigned int m_writeIndex;
    unsigned int m_dataBytes;
    unsigned int m_readIndex;
};
