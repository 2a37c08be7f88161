/*
 * Finds, replaces, adds and drops XMP packets in a JPEG stream without decoding the picture.
 * loadJpeg() and writeJpeg() both walk the marker segments, split APP1 bodies with parseXmpData()
 * and judge them with isXmpSegment(). The writer pairs the segments that pass with the items of
 * the list by position, so the list must keep the order in which the loader filled it, with new
 * items at the end. At SOS the writer inserts the items not yet paired and copies what follows
 * unchanged.
 */
#include "util/Jpeg.h"

#include <cstring>
#include <new>

#include "core/DataBuffer.h"
#include "core/ExtPtrArray.h"
#include "core/StringBuffer.h"
#include "core/vnHelpers.h"
#include "frame/LogBase.h"
#include "io/Output.h"
#include "util/ImageSource.h"
#include "util/XmpContainer.h"

const char Jpeg::kXmpNamespace[] = "http://ns.adobe.com/xap/1.0/";

namespace {

constexpr int kSoi = 0xD8;
constexpr int kEoi = 0xD9;
constexpr int kSos = 0xDA;
constexpr int kApp1 = 0xE1;
constexpr unsigned kMaxSegmentLength = 65535;

// Markers that stand alone, without a length: TEM and the restart markers.
bool isStandalone(int code) { return code == 0x01 || (code >= 0xD0 && code <= 0xD7); }

// Holds one segment body on the heap and frees it on each return path of the codec. p is null when
// the allocation failed, which callers test before the first read. A 16-bit length leaves at most
// 65533 bytes of body, so reading length - 2 bytes cannot overrun the 66000 allocated.
class SegmentBuffer {
public:
    SegmentBuffer() : p(new (std::nothrow) unsigned char[Jpeg::kSegmentBufferSize]) {}
    ~SegmentBuffer() { delete[] p; }
    SegmentBuffer(const SegmentBuffer&) = delete;
    SegmentBuffer& operator=(const SegmentBuffer&) = delete;
    unsigned char* p;
};

// Reads up to and including the 0xFF that starts a marker; stray bytes
// before it are counted under "skipCount" and dropped. false when the data
// ends first (noByteError: nothing at all could be read).
bool readMarkerStart(ImageSource& src, const char* noByteError, LogBase& log)
{
    int c = src.getByte();
    if (c < 0) {
        log.LogError(noByteError);
        return false;
    }
    if (c == 0xFF)
        return true;
    long count = 1;
    while (c != 0xFF) {
        c = src.getByte();
        if (c < 0) {
            log.LogError("JPEG parse error 1c");
            return false;
        }
        ++count;
    }
    log.LogDataLong("skipCount", count);
    return true;
}

bool writeByte(Output& out, unsigned char b, LogBase& log) { return out.writeUBytes(&b, 1, nullptr, log); }

bool writeSegment(Output& out, const char* identifier, unsigned idLen, const StringBuffer& packet, LogBase& log)
{
    // The length field counts its own two bytes, the identifier, the NUL after it and the packet,
    // but not the marker. With the 28-byte XMP namespace and a packet of 1000 bytes it is 1031,
    // stored as 0x04 0x07. Callers must have checked that the sum is at most 65535, since the two
    // casts below keep just 16 bits.
    unsigned length = packet.getSize() + idLen + 3;
    unsigned char head[4] = {0xFF, static_cast<unsigned char>(kApp1), static_cast<unsigned char>(length >> 8),
                             static_cast<unsigned char>(length & 0xFF)};
    unsigned char nul = 0;
    return out.writeUBytes(head, 4, nullptr, log) &&
           out.writeBytes(identifier, idLen, nullptr, log) && out.writeUBytes(&nul, 1, nullptr, log) &&
           out.writeBytes(packet.getString(), packet.getSize(), nullptr, log);
}

}  // namespace

unsigned char Jpeg::inputByte(ImageSource& src, bool& ok)
{
    int c = src.getByte();
    ok = c >= 0;
    return ok ? static_cast<unsigned char>(c) : 0;
}

unsigned Jpeg::inputShort(ImageSource& src, bool& ok)
{
    int hi = src.getByte();
    // When the first byte is missing the second is not asked for, and lo = -1 makes ok false.
    int lo = hi < 0 ? -1 : src.getByte();
    ok = lo >= 0;
    return ok ? (static_cast<unsigned>(hi) << 8) | static_cast<unsigned>(lo) : 0;
}

bool Jpeg::parseXmpData(const unsigned char* body, unsigned n, StringBuffer& identifier, DataBuffer& packet,
                        LogBase& log)
{
    LogContextExitor ctx(log, "parseXmpData");
    identifier.clear();
    packet.clear();
    const unsigned char* nul = n ? static_cast<const unsigned char*>(std::memchr(body, 0, n)) : nullptr;
    // A NUL in the last place would leave an empty packet, so it is refused like a missing one,
    // and success means a packet of at least one byte. For the 8 bytes "Exif", NUL, NUL, "II", the
    // identifier is the first 4 and the packet the last 3.
    if (!nul || nul == body + n - 1) {
        log.LogError("Did not find null-terminated namespace.");
        return false;
    }
    unsigned at = static_cast<unsigned>(nul - body);
    identifier.appendN(reinterpret_cast<const char*>(body), at);
    log.LogDataSb("namespace", identifier);
    return packet.append(nul + 1, n - 1 - at);
}

bool Jpeg::isXmpSegment(const StringBuffer& identifier, const DataBuffer& packet)
{
    // Exif is ruled out by name; for other identifiers the content decides, so a packet under an
    // unusual identifier is still found. It must begin with the xpacket header or contain
    // "x:xmpmeta" somewhere. The size tests come first so that an empty packet is never looked
    // into.
    if (identifier.equals("Exif"))
        return false;
    const char* p = reinterpret_cast<const char*>(packet.getData2());
    unsigned n = packet.getSize();
    static const char kStart[] = "<?xpacket ";
    return (n >= sizeof(kStart) - 1 && std::memcmp(p, kStart, sizeof(kStart) - 1) == 0) ||
           (n && vn_binstrstr(p, n, "x:xmpmeta") != nullptr);
}

bool Jpeg::loadJpeg(ImageSource& src, ExtPtrArray& items, LogBase& log)
{
    LogContextExitor ctx(log, "loadJpeg");
    SegmentBuffer seg;
    if (!seg.p)
        return false;
    for (;;) {
        if (!readMarkerStart(src, "JPEG parse error 1", log))
            return false;
        int marker;
        // Any number of 0xFF fill bytes may stand before a marker code, so the code is the first
        // byte that differs from 0xFF.
        do {
            marker = src.getByte();
        } while (marker == 0xFF);
        if (marker < 0) {
            log.LogError("JPEG parse error 3");
            return false;
        }
        log.LogHex("segType", static_cast<uint32_t>(marker));
        // Compressed image data follows SOS, so the search for packets ends here with success,
        // even when none was found.
        if (marker == kEoi || marker == kSos)
            return true;
        if (marker == kSoi) {
            log.LogInfo("M_SOI.");
            continue;
        }
        if (isStandalone(marker))
            continue;
        bool ok = false;
        unsigned length = inputShort(src, ok);
        if (!ok) {
            log.LogError("JPEG parse error 4");
            return false;
        }
        log.LogDataLong("segmentSize", static_cast<long>(length));
        // The length counts its own two bytes.
        if (length < 2) {
            log.LogError("Invalid JPEG segment length.");
            return false;
        }
        // A body cut short ends the scan but not the load: the packets found so far stay in items,
        // and the result is true.
        if (!src.read(seg.p, length - 2)) {
            log.LogError("JPEG parse error 5");
            return true;
        }
        if (marker != kApp1)
            continue;

        LogContextExitor app1(log, "APP1_segment");
        log.LogInfo("Checking APP1 segment for XMP...");
        StringBuffer identifier;
        DataBuffer packet;
        if (!parseXmpData(seg.p, length - 2, identifier, packet, log))
            continue;
        if (identifier.equals("Exif")) {
            log.LogInfo("This segment contains Exif data, not XMP...");
            continue;
        }
        if (isXmpSegment(identifier, packet)) {
            _vnXmpItem* item = _vnXmpItem::createNewObject();
            // Once appended, the item belongs to the list and must not be deleted here. If any of
            // the three steps fails, the item is deleted and the scan goes on with the next
            // segment.
            if (item && item->m_packet.takeConvertedOutput(packet) && items.appendObject(item))
                continue;
            delete item;
            continue;
        }
        log.LogInfo(identifier.equals(kXmpNamespace) ? "XMP does not begin with xpacket."
                                                     : "This may not be an XMP packet...");
        StringBuffer head;
        head.appendN(reinterpret_cast<const char*>(packet.getData2()), packet.getSize() < 100 ? packet.getSize() : 100);
        log.LogDataSb("startOfXmp", head);
    }
}

bool Jpeg::writeJpeg(ImageSource& src, Output& out, ExtPtrArray& items, LogBase& log)
{
    LogContextExitor ctx(log, "writeJpeg");
    SegmentBuffer seg;
    if (!seg.p)
        return false;
    // Index of the item that the next XMP segment is paired with; after the last such segment, the
    // index of the first item to insert.
    int next = 0;
    for (;;) {
        if (!readMarkerStart(src, "JPEG parse error 1b", log))
            return false;
        int marker = src.getByte();
        // Fill bytes reach the output.
        while (marker == 0xFF) {
            if (!writeByte(out, 0xFF, log))
                return false;
            marker = src.getByte();
        }
        if (marker < 0) {
            log.LogError("JPEG parse error 3b");
            return false;
        }
        // Two markers are held back. An APP1 segment may turn out to be XMP that is rewritten or
        // dropped, which is known only after its body has been read, and new packets must go out
        // ahead of SOS. Other markers are written at once, and their length and body follow below.
        if (marker != kApp1 && marker != kSos) {
            unsigned char m[2] = {0xFF, static_cast<unsigned char>(marker)};
            if (!out.writeUBytes(m, 2, nullptr, log))
                return false;
        }
        if (marker == kSoi || isStandalone(marker))
            continue;
        // The EOI marker has already been written above, so what remains is whatever trails the
        // image.
        if (marker == kEoi)
            return src.copyRest(out);
        if (marker == kSos) {
            int n = items.getSize();
            if (log.m_verbose) {
                log.LogDataLong("numXmpItems", n);
                log.LogDataLong("curXmpIdx", next);
            }
            log.LogDataLong("numXmpsRemainingToWrite", n - next);
            // Items that no segment was paired with are new. With two XMP segments in the stream
            // and three items, next is 2 and just the third is written. Removed items and those
            // without XML give no segment.
            for (int i = next; i < n; ++i) {
                _vnXmpItem* item = static_cast<_vnXmpItem*>(items.elementAt(i));
                if (!item || item->m_removed || !item->m_xml)
                    continue;
                item->renderForWrite(log);
                LogContextExitor actx(log, "appendXmpPacket");
                log.LogData("namespace", kXmpNamespace);
                if (log.m_verbose)
                    log.LogDataSb("xmpXml", item->m_packet);
                unsigned idLen = static_cast<unsigned>(sizeof(kXmpNamespace) - 1);
                // The sum is the value of the length field, so with the 28-byte namespace the
                // packet may have at most 65504 bytes. The test must come before writeSegment(),
                // which would cut the length to 16 bits.
                if (item->m_packet.getSize() + idLen + 3 > kMaxSegmentLength) {
                    log.LogError("XMP is too large for a JPG segment.");
                    return false;
                }
                if (!writeSegment(out, kXmpNamespace, idLen, item->m_packet, log))
                    return false;
            }
            // SOS is written only now, after the inserted packets. The scan is then copied raw
            // instead of being walked, since 0xFF bytes inside compressed data do not start
            // segments with a length.
            unsigned char m[2] = {0xFF, static_cast<unsigned char>(kSos)};
            return out.writeUBytes(m, 2, nullptr, log) && src.copyRest(out);
        }

        bool ok = false;
        unsigned length = inputShort(src, ok);
        if (!ok) {
            log.LogError("JPEG parse error 4");
            return false;
        }
        if (length < 2) {
            log.LogError("Invalid JPEG segment length.");
            return false;
        }
        unsigned char len[2] = {static_cast<unsigned char>(length >> 8), static_cast<unsigned char>(length & 0xFF)};
        // For APP1 the length is held back together with the marker: a rewritten packet gets a new
        // one, and a removed packet none.
        if (marker != kApp1 && !out.writeUBytes(len, 2, nullptr, log))
            return false;
        if (!src.read(seg.p, length - 2)) {
            log.LogError("JPEG parse error 5");
            return src.copyRest(out);
        }
        if (marker != kApp1) {
            if (!out.writeUBytes(seg.p, length - 2, nullptr, log))
                return false;
            continue;
        }

        StringBuffer identifier;
        DataBuffer packet;
        bool split = parseXmpData(seg.p, length - 2, identifier, packet, log);
        // Exif and other APP1 segments go out as they came: the marker and length held back
        // earlier, then the body. next does not move, because the loader made no item for them.
        if (!split || !isXmpSegment(identifier, packet)) {
            if (split && log.m_verbose)
                log.LogInfo("Not an XMP packet.");
            unsigned char m[2] = {0xFF, static_cast<unsigned char>(kApp1)};
            if (!out.writeUBytes(m, 2, nullptr, log) || !out.writeUBytes(len, 2, nullptr, log) ||
                !out.writeUBytes(seg.p, length - 2, nullptr, log))
                return false;
            continue;
        }
        // next moves on for a removed item too; otherwise the following segment would be paired
        // with the wrong item. Nothing of this segment has been written yet, so continuing is
        // enough to drop it.
        _vnXmpItem* item = static_cast<_vnXmpItem*>(items.elementAt(next++));
        if (!item || item->m_removed)
            continue;
        LogContextExitor rctx(log, "rewriteXmpPacket");
        item->renderForWrite(log);
        log.LogDataSb("namespace", identifier);
        if (log.m_verbose)
            log.LogDataSb("xmpXml", item->m_packet);
        // The segment keeps the identifier it was read with, which need not be the XMP namespace,
        // so the limit is worked out from that identifier's own size.
        if (item->m_packet.getSize() + identifier.getSize() + 3 > kMaxSegmentLength) {
            log.LogError("New XMP segment is too large.  JPG segments are 64K maximum.");
            return false;
        }
        if (!writeSegment(out, identifier.getString(), identifier.getSize(), item->m_packet, log))
            return false;
    }
}

void Jpeg::segmentName(int code, StringBuffer& out)
{
    // Indexed by code - 0xC0. Three codes in this range are not frame headers: 0xC4, 0xC8 and
    // 0xCC, at indexes 4, 8 and 12, are DHT, JPG and DAC.
    static const char* const kSof[16] = {"SOF0", "SOF1", "SOF2",  "SOF3",  "DHT",   "SOF5",  "SOF6",  "SOF7",
                                         "JPG",  "SOF9", "SOF10", "SOF11", "DAC",   "SOF13", "SOF14", "SOF15"};
    if (code >= 0xC0 && code <= 0xCF) {
        out.append(kSof[code - 0xC0]);
    } else if (code >= 0xD0 && code <= 0xD7) {
        out.append("RST");
        out.append(code - 0xD0);
    } else if (code >= 0xE0 && code <= 0xEF) {
        out.append("APP");
        out.append(code - 0xE0);
    } else {
        const char* name = "UNK";
        switch (code) {
        case 0xD8: name = "SOI"; break;
        case 0xD9: name = "EOI"; break;
        case 0xDA: name = "SOS"; break;
        case 0xDB: name = "DQT"; break;
        case 0xDC: name = "DNL"; break;
        case 0xDD: name = "DRI"; break;
        case 0xDE: name = "DHP"; break;
        case 0xDF: name = "EXP"; break;
        case 0xF0: name = "JPG0"; break;
        case 0xFD: name = "JPG13"; break;
        case 0xFE: name = "COM"; break;
        case 0x01: name = "TEM"; break;
        default: break;
        }
        out.append(name);
    }
}
