// Buffered reading of an image file or buffer for the XMP codecs: single
// bytes and exact runs from a pull source, absolute seeks, and the size of
// the whole image, against which every offset read from the file is checked
// before anything is allocated or read for it.
#pragma once

#include <cstdint>

class DataSource;
class LogBase;
class Output;

class ImageSource {
public:
    // size: the number of bytes of the whole image.
    ImageSource(DataSource& src, uint64_t size, LogBase& log);
    ~ImageSource();

    ImageSource(const ImageSource&) = delete;
    ImageSource& operator=(const ImageSource&) = delete;

    bool ok() const { return m_buf != nullptr; }
    uint64_t size() const { return m_size; }
    // The offset of the next byte read.
    uint64_t position() const { return m_pos; }

    // 0..255, or -1 at the end of the data.
    int getByte();
    // Exactly n bytes, or false (what could be read is in dst).
    bool read(unsigned char* dst, uint32_t n);
    // Whether n bytes from offset lie within the image (no wrap).
    bool within(uint64_t offset, uint64_t n) const { return offset <= m_size && n <= m_size - offset; }
    bool seek(uint64_t offset);
    // Everything from the current position to the end.
    bool copyRest(Output& out);

private:
    bool fill();

    DataSource& m_src;
    LogBase& m_log;
    uint64_t m_size;
    uint64_t m_pos;
    unsigned char* m_buf;
    uint32_t m_have;
    uint32_t m_at;
};
