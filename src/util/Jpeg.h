// XMP packets in a JPEG stream: APP1 marker segments whose body is a
// NUL-terminated identifier (for new segments, the XMP namespace name) and
// the packet text. The codec walks the marker segments of the header up to
// the start of scan and never decodes image data; writing copies the stream
// with its XMP segments replaced, dropped or added just before SOS.
#pragma once

class DataBuffer;
class ExtPtrArray;
class ImageSource;
class LogBase;
class Output;
class StringBuffer;

class Jpeg {
public:
    // The namespace text that opens an APP1 segment holding XMP.
    static const char kXmpNamespace[];
    // The largest segment body (a 16-bit length counts itself too), with
    // room to spare.
    static constexpr unsigned kSegmentBufferSize = 66000;

    // Appends one item (_vnXmpItem) per XMP packet found.
    static bool loadJpeg(ImageSource& src, ExtPtrArray& items, LogBase& log);
    // Each XMP segment becomes the next item's rendered packet (removed items
    // drop their segment); the items left are inserted just before SOS.
    static bool writeJpeg(ImageSource& src, Output& out, ExtPtrArray& items, LogBase& log);
    // Splits an APP1 body at its first NUL; false when there is none, or it
    // is the last byte.
    static bool parseXmpData(const unsigned char* body, unsigned n, StringBuffer& identifier, DataBuffer& packet,
                             LogBase& log);
    // Whether a split APP1 body holds XMP: the reader's test, which the
    // writer shares so that both match the same segments to the same items.
    static bool isXmpSegment(const StringBuffer& identifier, const DataBuffer& packet);

    // 16 bits, high byte first; ok false when fewer than two bytes came.
    static unsigned inputShort(ImageSource& src, bool& ok);
    static unsigned char inputByte(ImageSource& src, bool& ok);
    // The ITU-T T.81 name of a marker code ("UNK" for others).
    static void segmentName(int code, StringBuffer& out);
};
