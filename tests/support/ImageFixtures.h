// Small JPEG and TIFF files made in the test, byte by byte: a JPEG header of
// marker segments around a scan, and TIFF files of one or more IFDs with
// values placed out of line and image strips; plus a reader of TIFF
// directories to check the layout a writer produced.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace imgfix {

using Bytes = std::string;

// ---- JPEG ----

// 0xFF, the marker and, with a body, its 16-bit length.
inline Bytes segment(unsigned char marker, const Bytes& body)
{
    Bytes s;
    s += '\xFF';
    s += static_cast<char>(marker);
    unsigned len = static_cast<unsigned>(body.size()) + 2;
    s += static_cast<char>(len >> 8);
    s += static_cast<char>(len & 0xFF);
    return s + body;
}

inline Bytes app1(const Bytes& identifier, const Bytes& packet)
{
    return segment(0xE1, identifier + Bytes(1, '\0') + packet);
}

const char kXmpId[] = "http://ns.adobe.com/xap/1.0/";

// SOI, the given segments, a DQT and SOF0 of a tiny frame, SOS with some
// entropy-coded bytes, EOI.
inline Bytes jpeg(const std::vector<Bytes>& segments, const Bytes& scan = Bytes("\x12\x34\xFF\x00\x56", 5))
{
    Bytes s("\xFF\xD8", 2);
    for (const Bytes& seg : segments)
        s += seg;
    s += segment(0xDB, Bytes(65, '\x01'));
    s += segment(0xC0, Bytes("\x08\x00\x01\x00\x01\x01\x01\x11\x00", 9));
    s += segment(0xDA, Bytes("\x01\x01\x00\x00\x3F\x00", 6));
    s += scan;
    s += Bytes("\xFF\xD9", 2);
    return s;
}

inline Bytes packet(const std::string& body)
{
    return "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?><x:xmpmeta xmlns:x=\"adobe:ns:meta/\">"
           "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">" +
           body + "</rdf:RDF></x:xmpmeta>" + std::string(64, ' ') + "<?xpacket end='w'?>";
}

// ---- TIFF ----

struct TiffEntry {
    unsigned tag;
    unsigned type;
    uint32_t count;
    // The value bytes (in the file's byte order); placed out of line when
    // longer than 4, else inline, padded with zeros.
    Bytes value;
    // When set, the field written as is (for example a bad offset).
    bool rawField = false;
    uint32_t field = 0;
};

struct TiffIfd {
    std::vector<TiffEntry> entries;
    // Image strips; the generator adds StripOffsets (LONG) and
    // StripByteCounts (LONG) for them unless stripTagsGiven.
    std::vector<Bytes> strips;
    bool stripTagsGiven = false;
};

struct TiffFile {
    bool little = true;
    // Where the first IFD is put (0: right after the header).
    uint32_t firstIfdAt = 0;
    std::vector<TiffIfd> ifds;
};

inline Bytes u16(unsigned v, bool le)
{
    Bytes b(2, '\0');
    b[le ? 0 : 1] = static_cast<char>(v & 0xFF);
    b[le ? 1 : 0] = static_cast<char>((v >> 8) & 0xFF);
    return b;
}

inline Bytes u32(uint32_t v, bool le)
{
    Bytes b(4, '\0');
    for (int i = 0; i < 4; ++i)
        b[le ? i : 3 - i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    return b;
}

inline uint32_t getU16(const Bytes& f, size_t at, bool le)
{
    if (at + 2 > f.size())
        return 0;
    auto b = [&](size_t i) { return static_cast<uint32_t>(static_cast<unsigned char>(f[at + i])); };
    return le ? b(0) | (b(1) << 8) : (b(0) << 8) | b(1);
}

inline uint32_t getU32(const Bytes& f, size_t at, bool le)
{
    if (at + 4 > f.size())
        return 0;
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= static_cast<uint32_t>(static_cast<unsigned char>(f[at + (le ? i : 3 - i)])) << (8 * i);
    return v;
}

inline Bytes longs(const std::vector<uint32_t>& v, bool le)
{
    Bytes b;
    for (uint32_t x : v)
        b += u32(x, le);
    return b;
}

// Lays out: header, then per IFD the values and strips, then its directory.
inline Bytes tiff(const TiffFile& t)
{
    const bool le = t.little;
    Bytes f = le ? Bytes("II", 2) : Bytes("MM", 2);
    f += u16(42, le);
    f += u32(0, le);
    if (t.firstIfdAt > f.size())
        f.resize(t.firstIfdAt, '\0');
    std::vector<size_t> nextPtr;
    for (const TiffIfd& ifd0 : t.ifds) {
        TiffIfd ifd = ifd0;
        // Strips first, so that their offsets are known.
        std::vector<uint32_t> offs, counts;
        for (const Bytes& s : ifd.strips) {
            if (f.size() & 1)
                f += '\0';
            offs.push_back(static_cast<uint32_t>(f.size()));
            counts.push_back(static_cast<uint32_t>(s.size()));
            f += s;
        }
        if (!ifd.strips.empty() && !ifd.stripTagsGiven) {
            ifd.entries.push_back({273, 4, static_cast<uint32_t>(offs.size()), longs(offs, le)});
            ifd.entries.push_back({279, 4, static_cast<uint32_t>(counts.size()), longs(counts, le)});
        }
        std::stable_sort(ifd.entries.begin(), ifd.entries.end(),
                         [](const TiffEntry& a, const TiffEntry& b) { return a.tag < b.tag; });
        std::vector<uint32_t> fields;
        for (const TiffEntry& e : ifd.entries) {
            if (e.rawField) {
                fields.push_back(e.field);
            } else if (e.value.size() > 4) {
                if (f.size() & 1)
                    f += '\0';
                fields.push_back(static_cast<uint32_t>(f.size()));
                f += e.value;
            } else {
                Bytes v = e.value + Bytes(4 - e.value.size(), '\0');
                fields.push_back(getU32(v, 0, le));
            }
        }
        if (f.size() & 1)
            f += '\0';
        uint32_t at = static_cast<uint32_t>(f.size());
        if (nextPtr.empty()) {
            Bytes p = u32(at, le);
            f.replace(4, 4, p);
        } else {
            f.replace(nextPtr.back(), 4, u32(at, le));
        }
        f += u16(static_cast<unsigned>(ifd.entries.size()), le);
        for (size_t i = 0; i < ifd.entries.size(); ++i) {
            f += u16(ifd.entries[i].tag, le);
            f += u16(ifd.entries[i].type, le);
            f += u32(ifd.entries[i].count, le);
            f += u32(fields[i], le);
        }
        nextPtr.push_back(f.size());
        f += u32(0, le);
    }
    return f;
}

// A directory as read back from a file.
struct ReadEntry {
    unsigned tag, type;
    uint32_t count, field;
};
struct ReadIfd {
    uint32_t offset;
    std::vector<ReadEntry> entries;
};

inline std::vector<ReadIfd> readIfds(const Bytes& f)
{
    std::vector<ReadIfd> out;
    if (f.size() < 8)
        return out;
    bool le = f[0] == 'I';
    uint32_t at = getU32(f, 4, le);
    while (at && at + 2 <= f.size() && out.size() < 64) {
        ReadIfd ifd{at, {}};
        unsigned n = getU16(f, at, le);
        for (unsigned i = 0; i < n; ++i) {
            size_t e = at + 2 + 12 * i;
            ifd.entries.push_back({getU16(f, e, le), getU16(f, e + 2, le), getU32(f, e + 4, le), getU32(f, e + 8, le)});
        }
        out.push_back(ifd);
        at = getU32(f, at + 2 + 12 * n, le);
    }
    return out;
}

inline const ReadEntry* findTag(const ReadIfd& ifd, unsigned tag)
{
    for (const ReadEntry& e : ifd.entries)
        if (e.tag == tag)
            return &e;
    return nullptr;
}

}  // namespace imgfix
