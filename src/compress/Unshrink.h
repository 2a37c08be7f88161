// Decoder of ZIP compression method 1, "shrink": dynamic LZW with codes of
// 9 to 13 bits, where code 256 announces a control subcode (1: one bit
// wider, 2: partial clear of the leaf codes).
#pragma once

class DataBuffer;

class Unshrink {
public:
    Unshrink();
    virtual ~Unshrink();

    // Decodes all of data and appends the result to out. False when a table
    // cannot be allocated, the data are corrupt (a code wider than 13 bits,
    // an endless parent chain) or out cannot grow. Data that end early are
    // not detected; the caller's CRC check is what catches them. With maxOut
    // above 0, data that would append more than maxOut bytes fail as soon as
    // they cross it, so a small input cannot fill memory.
    bool unshrink(const unsigned char* data, unsigned int size, DataBuffer& out, unsigned int maxOut = 0);

private:
    Unshrink(const Unshrink&) = delete;
    Unshrink& operator=(const Unshrink&) = delete;
};
