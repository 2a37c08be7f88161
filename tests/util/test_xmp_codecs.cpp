// The XMP packet container and its JPEG and TIFF codecs over images made in
// the test: which segments and entries hold packets, what a write replaces,
// drops and adds, the layout of a rebuilt TIFF, the packet wrapper, and the
// bounds that stop a read or write of a damaged file (segment lengths below
// 2, IFD chains that loop, values and strips outside the file).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ImageFixtures.h"
#include "RecordingLog.h"
#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "util/XmpContainer.h"
#include "xml/ClsXml.h"

namespace {

using imgfix::Bytes;

// The bytes go in with an explicit size, so NULs inside an image are kept.
DataBuffer db(const Bytes& b)
{
    DataBuffer d;
    d.append(b.data(), static_cast<unsigned>(b.size()));
    return d;
}

// Pointer and size are both passed on, so a packet or image with NUL bytes compares in full.
Bytes str(const DataBuffer& d) { return Bytes(reinterpret_cast<const char*>(d.getData2()), d.getSize()); }
Bytes str(const StringBuffer& s) { return Bytes(s.getString(), s.getSize()); }

std::string packetOf(XmpContainer& c, int i)
{
    auto* item = static_cast<_vnXmpItem*>(c.items().elementAt(i));
    return item ? str(item->m_packet) : std::string("<none>");
}

// An item holding a parsed document of its own, as Append makes it.
_vnXmpItem* newItem(const std::string& rdfBody)
{
    // The document is handed to the item and the item to the caller, who passes it on to
    // appendXmpItem; nothing here deletes either of them.
    _vnXmpItem* item = _vnXmpItem::createNewObject();
    ClsXml* xml = ClsXml::createNewCls();
    StringBuffer text;
    text.append("<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/"
                "22-rdf-syntax-ns#\">");
    // rdfBody has to be well-formed and may use the rdf prefix declared above: the result of
    // loadXml is not checked and its messages go to LogNull, so a broken body would only show up
    // later, in a test's comparisons.
    text.append(rdfBody.c_str());
    text.append("</rdf:RDF></x:xmpmeta>");
    LogNull log;
    xml->loadXml(text, true, log);
    item->setXml(xml);
    return item;
}

// This description brings its own dc namespace declaration, because the wrapper made in newItem
// declares only x and rdf.
const std::string kDesc = "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">"
                          "<dc:format>image/jpeg</dc:format></rdf:Description>";

// Loads bytes of a type, writes them back; the written bytes.
Bytes rewrite(XmpContainer& c, RecordingLog& log, bool* ok = nullptr)
{
    // The buffer is returned whether or not the write succeeded, so tests can look at what a
    // stopped write left behind. An item whose document was edited or appended has its m_packet
    // rendered by the write, which is why tests call packetOf after rewrite.
    DataBuffer out;
    bool r = c.writeDataBuffer(out, log);
    if (ok)
        *ok = r;
    return str(out);
}

// ---- JPEG ----

TEST(XmpJpeg, FindsXmpSegmentsAndSkipsExifAndOthers)
{
    // Seven segments go in and two packets come out. The content decides, not the identifier:
    // "other" counts because its data begins with xpacket, while "plain text" under the XMP
    // identifier does not.
    Bytes xmp1 = imgfix::packet("<a/>");
    // The length of 4 is given because "MM\0*" holds a NUL; without it the string would end after
    // "MM".
    Bytes img = imgfix::jpeg({imgfix::segment(0xE0, "JFIF\0\x01\x02"), imgfix::app1("Exif", Bytes("MM\0*", 4)),
                              imgfix::app1(imgfix::kXmpId, xmp1), imgfix::app1("other", "<?xpacket begin=''?>x"),
                              imgfix::app1(imgfix::kXmpId, "plain text"), imgfix::segment(0xE1, "no nul here"),
                              imgfix::segment(0xFE, "a comment")});
    XmpContainer c;
    RecordingLog log;
    // The type name is matched without regard to case or surrounding spaces. The load also
    // succeeds although one APP1 segment has no NUL after its namespace: that is logged as an
    // error and the segment is passed over.
    ASSERT_TRUE(c.loadDataBuffer(db(img), " JPEG ", log)) << log.text;
    ASSERT_EQ(c.get_NumXmp(), 2);
    // Items keep the order of their segments in the file, so index 0 is the packet under the XMP
    // identifier and index 1 the one under "other".
    EXPECT_EQ(packetOf(c, 0), xmp1);
    EXPECT_EQ(packetOf(c, 1), "<?xpacket begin=''?>x");
    EXPECT_TRUE(log.has("I:This segment contains Exif data, not XMP..."));
    EXPECT_TRUE(log.has("I:XMP does not begin with xpacket."));
    EXPECT_TRUE(log.has("E:Did not find null-terminated namespace."));
}

TEST(XmpJpeg, UntouchedPacketsAreWrittenByteForByte)
{
    // Fill bytes before a marker survive; stray bytes between segments go.
    Bytes xmp = imgfix::packet("<rdf:Description rdf:about=''/>");
    Bytes img = imgfix::jpeg({imgfix::app1(imgfix::kXmpId, xmp)});
    XmpContainer c;
    RecordingLog log;
    ASSERT_TRUE(c.loadDataBuffer(db(img), "jpg", log));
    // No document was asked for through getXmlObj, so nothing is rendered again and the stored
    // packet text goes out as it was read.
    EXPECT_EQ(rewrite(c, log), img);

    Bytes withFill = img;
    // Offset 2 is just behind the two SOI bytes, so the file now starts FF D8 FF FF FF E1. A run
    // of FF before a marker code is legal fill in a JPEG.
    withFill.insert(2, "\xFF\xFF", 2);   // before the APP1 marker code
    Bytes withStray = img;
    // These four bytes stand where a marker should begin. The reader has to search ahead for the
    // next marker, and the writer leaves out what was searched over.
    withStray.insert(2, "junk", 4);
    XmpContainer f;
    ASSERT_TRUE(f.loadDataBuffer(db(withFill), "jpg", log));
    EXPECT_EQ(rewrite(f, log), withFill);
    XmpContainer s;
    log.clear();
    ASSERT_TRUE(s.loadDataBuffer(db(withStray), "jpg", log));
    // The logged count is one more than the four stray bytes.
    EXPECT_TRUE(log.has("D:skipCount=5")) << log.text;
    EXPECT_EQ(rewrite(s, log), img);
}

TEST(XmpJpeg, AppendedPacketGoesJustBeforeSosAndExifStays)
{
    // The size of 8 keeps the NULs of the TIFF header in the string; the whole segment is searched
    // for again in the output.
    Bytes exif = imgfix::app1("Exif", Bytes("MM\0*\0\0\0\x08", 8));
    Bytes img = imgfix::jpeg({exif});
    XmpContainer c;
    RecordingLog log;
    ASSERT_TRUE(c.loadDataBuffer(db(img), "jpeg", log));
    // An Exif segment is an APP1 segment too, but it does not count as a packet.
    EXPECT_EQ(c.get_NumXmp(), 0);
    c.appendXmpItem(newItem(kDesc), log);
    bool ok = false;
    Bytes out = rewrite(c, log, &ok);
    ASSERT_TRUE(ok) << log.text;
    // The first FF DA found is taken to be the SOS marker. This works because neither the Exif
    // bytes nor the ASCII packet text before it contains that pair.
    size_t sos = out.find("\xFF\xDA");
    ASSERT_NE(sos, std::string::npos);
    // The new segment: FF E1, length, the XMP identifier, NUL, the packet.
    std::string packet = packetOf(c, 0);
    // The expected segment is built by the fixture from the rendered packet, so comparing it also
    // checks the length field, the identifier and the NUL.
    Bytes seg = imgfix::app1(imgfix::kXmpId, packet);
    // Both values are unsigned: without this check, an output too short for the segment would make
    // the subtraction below wrap round.
    ASSERT_GE(sos, seg.size());
    EXPECT_EQ(out.substr(sos - seg.size(), seg.size()), seg);
    // rfind with position 0 can match only at the start, so this is a "begins with" test.
    EXPECT_NE(out.find(exif), std::string::npos);
    // The default wrapper: header, the document, 40 lines of 100 spaces, trailer.
    EXPECT_EQ(packet.rfind("<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?><x:xmpmeta ", 0), 0u) << packet;
    // The padding comes to 40 x 101 = 4040 bytes, counting the newline after each 100 spaces.
    std::string pad;
    for (int i = 0; i < 40; ++i)
        pad += std::string(100, ' ') + "\n";
    EXPECT_NE(packet.find("</x:xmpmeta>" + pad + "<?xpacket end='w'?>"), std::string::npos);
    EXPECT_NE(packet.find("<dc:format>image/jpeg</dc:format>"), std::string::npos);
    // Read back: the one packet.
    XmpContainer back;
    // The output is loaded by a second container, so the packet is found from the written bytes
    // and not from state left in the first.
    ASSERT_TRUE(back.loadDataBuffer(db(out), "jpg", log));
    ASSERT_EQ(back.get_NumXmp(), 1);
    EXPECT_EQ(packetOf(back, 0), packet);
}

TEST(XmpJpeg, RemovedPacketDropsItsOwnSegment)
{
    Bytes p1 = imgfix::packet("<one/>"), p2 = imgfix::packet("<two/>");
    Bytes img = imgfix::jpeg({imgfix::app1(imgfix::kXmpId, p1), imgfix::app1(imgfix::kXmpId, p2)});
    XmpContainer c;
    RecordingLog log;
    ASSERT_TRUE(c.loadDataBuffer(db(img), "jpg", log));
    ASSERT_EQ(c.get_NumXmp(), 2);
    // Removal only sets a mark. The count stays at 2 below and the other index keeps its meaning;
    // the segment disappears when the file is written.
    ASSERT_TRUE(c.markRemoved(0, log));
    // An index past the end is refused with a logged error and leaves the items as they were.
    EXPECT_FALSE(c.markRemoved(5, log));
    EXPECT_TRUE(log.has("E:No XMP at this index"));
    EXPECT_EQ(c.get_NumXmp(), 2);
    Bytes out = rewrite(c, log);
    EXPECT_EQ(out.find("<one/>"), std::string::npos);
    // The second segment must come through whole, with its marker and length, not just its packet
    // text.
    EXPECT_NE(out.find(imgfix::app1(imgfix::kXmpId, p2)), std::string::npos);
}

TEST(XmpJpeg, EditedDocumentReplacesOnlyTheXmpElement)
{
    // 2 KB of padding stays 2 KB; the packet grows by what the document grew.
    Bytes head = "<?xpacket begin='\xEF\xBB\xBF' id='W5M0MpCehiHzreSzNTczkc9d'?>\n";
    Bytes doc = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/"
                "22-rdf-syntax-ns#\"></rdf:RDF></x:xmpmeta>";
    // This tail differs from the default wrapper of 40 padded lines, so a packet wrapped afresh
    // instead of edited in place would fail the comparison of the last bytes.
    Bytes tail = "\n" + std::string(2048, ' ') + "\n<?xpacket end='w'?>";
    Bytes img = imgfix::jpeg({imgfix::app1(imgfix::kXmpId, head + doc + tail)});
    XmpContainer c;
    RecordingLog log;
    ASSERT_TRUE(c.loadDataBuffer(db(img), "jpg", log));
    // This call parses the stored text, and from then on the write renders the item from its
    // document.
    ClsXml* root = c.getXmlObj(0, log);
    ASSERT_NE(root, nullptr) << log.text;
    ClsXml* rdf = root->FirstChild();
    ASSERT_NE(rdf, nullptr);
    StringBuffer add;
    add.append(std::string(500, 'x').c_str());
    rdf->appendNewChild2("grown", add.getString());
    // Both handles are released before the write, the child ahead of the root. The added element
    // must still reach the packet, so the edit has to live in the document the item holds and not
    // in these handles.
    rdf->deleteSelf();
    root->deleteSelf();
    bool ok = false;
    Bytes out = rewrite(c, log, &ok);
    ASSERT_TRUE(ok) << log.text;
    // Read after the write, so this is the packet as rendered with the new element, not the text
    // that was loaded.
    std::string p = packetOf(c, 0);
    // Everything before the x:xmpmeta element, the byte order mark included, has to be unchanged.
    EXPECT_EQ(p.substr(0, head.size()), head);
    EXPECT_EQ(p.substr(p.size() - tail.size()), tail);
    EXPECT_NE(p.find("<grown>" + std::string(500, 'x') + "</grown>"), std::string::npos);
    EXPECT_NE(out.find(p), std::string::npos);
}

TEST(XmpJpeg, PacketSizeLimitOfOneSegment)
{
    // length = packet + 28 + 3 must stay below 65536.
    struct Case {
        const char* name;
        size_t size;
        bool fits;
    } cases[] = {{"65504 fits", 65504, true}, {"65505 is too large", 65505, false}};
    // The length field has 16 bits and counts its own two bytes, the 28 bytes of the identifier,
    // the NUL and the packet. 65504 + 31 = 65535 is the largest value that fits; 65505 + 31 =
    // 65536 is one too many.
    for (const Case& k : cases) {
        Bytes img = imgfix::jpeg({});
        XmpContainer c;
        RecordingLog log;
        ASSERT_TRUE(c.loadDataBuffer(db(img), "jpg", log));
        _vnXmpItem* item = newItem("");
        // A stored text of exactly the size, whose document renders to the same.
        item->renderToXmpPacket(log);
        size_t have = item->m_packet.getSize();
        // Keeps k.size - have, an unsigned subtraction, from wrapping round.
        ASSERT_LT(have, k.size);
        std::string grown = str(item->m_packet);
        // The spaces go in just before the trailer, as padding. A later render replaces only the
        // x:xmpmeta element, so the packet keeps exactly this size when it is written.
        grown.insert(grown.rfind("<?xpacket end"), std::string(k.size - have, ' '));
        item->m_packet.clear();
        item->m_packet.appendN(grown.data(), static_cast<unsigned>(grown.size()));
        c.appendXmpItem(item, log);
        bool ok = false;
        // The bytes are not needed here, only whether the write accepted the packet.
        rewrite(c, log, &ok);
        EXPECT_EQ(ok, k.fits) << k.name;
        if (!k.fits) {
            EXPECT_TRUE(log.has("E:XMP is too large for a JPG segment.")) << k.name;
        }
    }
}

TEST(XmpJpeg, TruncationAndBadLengths)
{
    Bytes xmp = imgfix::packet("<a/>");
    Bytes full = imgfix::jpeg({imgfix::app1(imgfix::kXmpId, xmp), imgfix::segment(0xFE, "comment text")});
    // The start of the comment segment, used below to cut the file inside that segment.
    size_t com = full.find("\xFF\xFE");
    struct Case {
        const char* name;
        Bytes image;
        // Expected result of the load, and of the write that follows it.
        bool readOk;
        // Packets found before parsing stopped. In the two bad length cases a good packet follows
        // the damage and must still not be counted.
        int packets;
        const char* error;
    } cases[] = {
        {"empty", "", false, 0, "E:JPEG parse error 1"},
        {"ends after SOI", Bytes("\xFF\xD8", 2), false, 0, "E:JPEG parse error 1"},
        {"ends in fill bytes", Bytes("\xFF\xD8\xFF\xFF", 4), false, 0, "E:JPEG parse error 3"},
        {"ends in stray bytes", Bytes("\xFF\xD8zz", 4), false, 0, "E:JPEG parse error 1c"},
        {"ends in a length", Bytes("\xFF\xD8\xFF\xE1\x01", 5), false, 0, "E:JPEG parse error 4"},
        {"ends in a body", full.substr(0, com + 8), true, 1, "E:JPEG parse error 5"},
        // A length below 2 leaves no room for itself: refused, nothing read.
        {"length 0", Bytes("\xFF\xD8\xFF\xFE\x00\x00", 6) + full.substr(2), false, 0,
         "E:Invalid JPEG segment length."},
        {"length 1", Bytes("\xFF\xD8\xFF\xE1\x00\x01", 6) + full.substr(2), false, 0,
         "E:Invalid JPEG segment length."},
    };
    // Only a file that ends inside a segment body still loads. It is cut at com + 8, which leaves
    // marker, length and four of the comment's bytes, and the packet ahead of it is kept.
    for (const Case& k : cases) {
        XmpContainer c;
        RecordingLog log;
        EXPECT_EQ(c.loadDataBuffer(db(k.image), "jpg", log), k.readOk) << k.name << "\n" << log.text;
        EXPECT_EQ(c.get_NumXmp(), k.packets) << k.name;
        EXPECT_TRUE(log.has(k.error)) << k.name << "\n" << log.text;
        // The writer stops the same way; a truncated body ends the copy.
        RecordingLog wlog;
        bool ok = false;
        // The write is tried even after a failed load, because the writer walks the segments
        // itself and must stop at the same damage.
        Bytes out = rewrite(c, wlog, &ok);
        EXPECT_EQ(ok, k.readOk) << k.name << "\n" << wlog.text;
        if (k.readOk) {
            // The marker and length of the cut segment, four bytes from com, are written; the four
            // body bytes behind them are not.
            EXPECT_EQ(out, full.substr(0, com + 4)) << k.name;
        }
    }
}

TEST(XmpJpeg, BytesAfterEoiAndScanAreCopied)
{
    // Neither the scan nor what follows it is parsed into segments, so extra bytes at the end have
    // to come out unchanged.
    Bytes img = imgfix::jpeg({}) + "trailing data";
    XmpContainer c;
    RecordingLog log;
    ASSERT_TRUE(c.loadDataBuffer(db(img), "jpg", log));
    EXPECT_EQ(rewrite(c, log), img);
    // This file goes from a comment straight to EOI without any SOS. Reading must end there with
    // success, and the four bytes behind the marker must be copied.
    Bytes noSos = Bytes("\xFF\xD8", 2) + imgfix::segment(0xFE, "x") + Bytes("\xFF\xD9tail", 6);
    XmpContainer e;
    ASSERT_TRUE(e.loadDataBuffer(db(noSos), "jpg", log));
    EXPECT_EQ(rewrite(e, log), noSos);
}

// ---- container ----

TEST(XmpContainer, TypeNamesAndExtensions)
{
    Bytes img = imgfix::jpeg({});
    struct Case {
        const char* type;
        bool ok;
    } cases[] = {{"jpg", true}, {"JPEG", true}, {" tif ", false}, {".jpg", false}, {"png", false}};
    // " tif " is accepted as a type name, but the data is a JPEG, so that load fails while reading
    // the TIFF header.
    for (const Case& k : cases) {
        XmpContainer c;
        RecordingLog log;
        EXPECT_EQ(c.loadDataBuffer(db(img), k.type, log), k.ok) << k.type;
        // That is why the message about the type is not expected for " tif ", although it fails
        // like the others.
        if (!k.ok && std::string(k.type) != " tif ") {
            EXPECT_TRUE(log.has("E:Unrecognized file type")) << k.type;
        }
    }
    XmpContainer c;
    RecordingLog log;
    // The type comes from the extension here. The test makes no such file, and the error it
    // expects is about the type, not about opening the file.
    EXPECT_FALSE(c.loadFileUtf8("photo.png", log));
    EXPECT_TRUE(log.has("E:Unrecognized file type"));
    EXPECT_TRUE(log.has("D:filename=photo.png"));
}

TEST(XmpContainer, RdfOnlyPacketParsesButCannotRender)
{
    // With no x:xmpmeta element in the packet, the rdf:RDF element itself is taken as the document
    // root.
    Bytes rdfOnly = "<?xpacket begin=''?><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
                    "<rdf:Description rdf:about=''/></rdf:RDF><?xpacket end='w'?>";
    Bytes img = imgfix::jpeg({imgfix::app1(imgfix::kXmpId, rdfOnly)});
    XmpContainer c;
    RecordingLog log;
    ASSERT_TRUE(c.loadDataBuffer(db(img), "jpg", log));
    // Asking for the document is what makes the write below try to render this item.
    ClsXml* root = c.getXmlObj(0, log);
    ASSERT_NE(root, nullptr);
    StringBuffer tag;
    root->get_Tag(tag);
    EXPECT_STREQ(tag.getString(), "rdf:RDF");
    root->deleteSelf();
    Bytes out = rewrite(c, log);
    EXPECT_TRUE(log.has("E:Cannot render XMP packet, XML is missing x:xmpmeta"));
    // The failed render leaves the stored packet as it was, so the segment is written byte for
    // byte.
    EXPECT_EQ(out, img);

    // The first two packets have a start tag with no matching end tag. The third names the element
    // but has no "<" before it, so no start is found.
    struct Bad {
        const char* packet;
        const char* error;
    } bad[] = {{"<?xpacket ?><x:xmpmeta xmlns:x='a'>", "E:Failed to find </x:xmpmeta>"},
               {"<?xpacket ?><rdf:RDF xmlns:rdf='a'>", "E:Failed to find </rdf:RDF>"},
               {"<?xpacket ?>x:xmpmeta", "E:Failed to find start of XMP document"}};
    for (const Bad& b : bad) {
        XmpContainer k;
        RecordingLog l;
        // The load succeeds because each text begins with xpacket. Contents are looked at only
        // when the document is asked for, and that call then gives null.
        ASSERT_TRUE(k.loadDataBuffer(db(imgfix::jpeg({imgfix::app1(imgfix::kXmpId, b.packet)})), "jpg", l));
        EXPECT_EQ(k.getXmlObj(0, l), nullptr) << b.packet;
        EXPECT_TRUE(l.has(b.error)) << l.text;
    }
}

// ---- TIFF ----

imgfix::TiffFile oneIfd(bool little, const std::vector<imgfix::TiffEntry>& extra = {})
{
    imgfix::TiffFile t;
    t.little = little;
    imgfix::TiffIfd ifd;
    // An entry is given as tag, type, count and value. These SHORT values take two bytes and so
    // sit inside the directory entry.
    ifd.entries.push_back({256, 3, 1, imgfix::u16(2, little)});
    ifd.entries.push_back({257, 3, 1, imgfix::u16(2, little)});
    // An odd-sized out-of-line value (ASCII of 7 bytes).
    ifd.entries.push_back({270, 2, 7, Bytes("a test\0", 7)});
    // Extra entries go in last, so a caller can reach the last one it passed through
    // entries.back().
    for (const auto& e : extra)
        ifd.entries.push_back(e);
    // With strips set and no strip tags given, the fixture adds StripOffsets and StripByteCounts
    // itself, which makes five entries in all. Both strips have odd lengths, 9 and 7, so the
    // writer must pad to keep the offsets even.
    ifd.strips = {Bytes("strip-one"), Bytes("strip-2")};
    t.ifds.push_back(ifd);
    return t;
}

// Every offset of a rebuilt file is even, the strips hold their bytes.
void checkLayout(const Bytes& out, const std::vector<Bytes>& strips, const char* name)
{
    // A failed ASSERT in this helper ends only the helper; the test that called it goes on.
    auto ifds = imgfix::readIfds(out);
    ASSERT_FALSE(ifds.empty()) << name;
    bool le = out[0] == 'I';
    EXPECT_EQ(out.substr(0, 2), le ? "II" : "MM") << name;
    EXPECT_EQ(imgfix::getU16(out, 2, le), 42u) << name;
    // The rebuilt first directory lies directly behind the 8-byte header, wherever it was in the
    // input.
    EXPECT_EQ(imgfix::getU32(out, 4, le), 8u) << name;
    for (const auto& ifd : ifds) {
        EXPECT_EQ(ifd.offset % 2, 0u) << name;
        unsigned prev = 0;
        for (const auto& e : ifd.entries) {
            EXPECT_GE(e.tag, prev) << name << ": entries in tag order";
            prev = e.tag;
            // A value of more than four bytes is stored elsewhere and the field is its offset; a
            // smaller one is the value itself and may be odd. Two LONGs make 8 bytes, so that
            // field must be even. The 64-bit product cannot wrap for a large count.
            if (uint64_t(e.count) * (e.type == 3 ? 2 : e.type == 4 ? 4 : 1) > 4) {
                EXPECT_EQ(e.field % 2, 0u) << name << " tag " << e.tag;
            }
        }
    }
    // The strips compared are those of the last directory, so callers with several IFDs pass the
    // strips of the last one.
    const auto* offs = imgfix::findTag(ifds.back(), 273);
    const auto* counts = imgfix::findTag(ifds.back(), 279);
    if (strips.empty())
        return;
    ASSERT_TRUE(offs && counts) << name;
    ASSERT_EQ(offs->count, strips.size()) << name;
    for (size_t i = 0; i < strips.size(); ++i) {
        // One LONG offset fits in the entry, so the field is the strip's position. With more, the
        // field points to an array of 4-byte offsets: strip 1 is read at field + 4.
        uint32_t at = offs->count == 1 ? offs->field : imgfix::getU32(out, offs->field + 4 * i, le);
        EXPECT_EQ(at % 2, 0u) << name;
        EXPECT_EQ(out.substr(at, strips[i].size()), strips[i]) << name << " strip " << i;
    }
}

TEST(XmpTiff, ReadsPacketsOfEveryIfdInBothByteOrders)
{
    for (bool little : {true, false}) {
        // The count is left at 0 here and set on the next line from the size of the value, which
        // is the last entry because oneIfd appends the extras at the end.
        imgfix::TiffFile t = oneIfd(little, {{700, 1, 0, imgfix::packet("<first/>")}});
        t.ifds[0].entries.back().count = static_cast<uint32_t>(t.ifds[0].entries.back().value.size());
        imgfix::TiffIfd second;
        Bytes p2 = imgfix::packet("<second/>");
        second.entries.push_back({256, 3, 1, imgfix::u16(1, little)});
        // The second packet has type 7 (UNDEFINED) where the first has type 1 (BYTE); both have to
        // be accepted.
        second.entries.push_back({700, 7, static_cast<uint32_t>(p2.size()), p2});
        // IPTC values are checked (count x 4 bytes) but not kept.
        second.entries.push_back({33723, 4, 2, Bytes(8, 'i')});
        t.ifds.push_back(second);
        XmpContainer c;
        RecordingLog log;
        ASSERT_TRUE(c.loadDataBuffer(db(imgfix::tiff(t)), "tiff", log)) << log.text;
        ASSERT_EQ(c.get_NumXmp(), 2) << little;
        EXPECT_EQ(packetOf(c, 0), imgfix::packet("<first/>"));
        EXPECT_EQ(packetOf(c, 1), p2);
    }
}

TEST(XmpTiff, RewriteMovesFirstIfdToEightAndKeepsStrips)
{
    for (bool little : {true, false}) {
        imgfix::TiffFile t = oneIfd(little);
        // Puts the first directory far behind the header, so the rewrite has to move it and change
        // every offset with it.
        t.firstIfdAt = 1000;
        Bytes in = imgfix::tiff(t);
        XmpContainer c;
        RecordingLog log;
        ASSERT_TRUE(c.loadDataBuffer(db(in), "tif", log));
        bool ok = false;
        Bytes out = rewrite(c, log, &ok);
        ASSERT_TRUE(ok) << log.text;
        checkLayout(out, t.ifds[0].strips, little ? "II" : "MM");
        auto ifds = imgfix::readIfds(out);
        ASSERT_EQ(ifds.size(), 1u);
        // Three entries from oneIfd plus the two strip entries; the rewrite neither adds nor loses
        // one.
        EXPECT_EQ(ifds[0].entries.size(), 5u);
        const auto* desc = imgfix::findTag(ifds[0], 270);
        ASSERT_TRUE(desc);
        // The seven bytes do not fit in the entry, so the field must be the new offset of the
        // text, including its NUL.
        EXPECT_EQ(out.substr(desc->field, 7), Bytes("a test\0", 7));
        EXPECT_LT(out.size(), in.size()) << "the 1000-byte gap is gone";
    }
}

TEST(XmpTiff, AppendedPacketGetsItsOwnEntryInTheLastIfd)
{
    imgfix::TiffFile t = oneIfd(true, {{305, 2, 6, Bytes("tool\0\0", 6)}});
    // Two directories, so that the test can tell the last one from the first as the home of the
    // new entry.
    imgfix::TiffIfd second;
    second.entries.push_back({256, 3, 1, imgfix::u16(1, true)});
    second.strips = {Bytes("second-ifd-strip")};
    t.ifds.push_back(second);
    XmpContainer c;
    RecordingLog log;
    ASSERT_TRUE(c.loadDataBuffer(db(imgfix::tiff(t)), "tiff", log));
    c.appendXmpItem(newItem(kDesc), log);
    bool ok = false;
    Bytes out = rewrite(c, log, &ok);
    ASSERT_TRUE(ok) << log.text;
    auto ifds = imgfix::readIfds(out);
    ASSERT_EQ(ifds.size(), 2u);
    // The first directory must be left without an XMP entry.
    EXPECT_EQ(imgfix::findTag(ifds[0], 700), nullptr);
    const auto* xmp = imgfix::findTag(ifds[1], 700);
    ASSERT_TRUE(xmp);
    EXPECT_EQ(xmp->type, 1u);
    std::string packet = packetOf(c, 0);
    EXPECT_EQ(xmp->count, packet.size());
    // Count and offset together have to delimit exactly the rendered packet, with no padding
    // counted in.
    EXPECT_EQ(out.substr(xmp->field, xmp->count), packet);
    // The single strip of the second IFD: StripOffsets inline, rewritten in
    // the directory itself, behind the packet.
    const auto* offs = imgfix::findTag(ifds[1], 273);
    ASSERT_TRUE(offs);
    EXPECT_EQ(offs->count, 1u);
    EXPECT_GT(offs->field, xmp->field);
    checkLayout(out, second.strips, "second IFD");
    XmpContainer back;
    ASSERT_TRUE(back.loadDataBuffer(db(out), "tiff", log));
    ASSERT_EQ(back.get_NumXmp(), 1);
    EXPECT_EQ(packetOf(back, 0), packet);
}

TEST(XmpTiff, RemovedPacketsAreSkippedNotLeftAsGaps)
{
    imgfix::TiffFile t = oneIfd(true, {{700, 1, 0, imgfix::packet("<one/>")}});
    t.ifds[0].entries.back().count = static_cast<uint32_t>(t.ifds[0].entries.back().value.size());
    imgfix::TiffIfd second;
    Bytes p2 = imgfix::packet("<two/>");
    second.entries.push_back({256, 3, 1, imgfix::u16(1, true)});
    second.entries.push_back({700, 1, static_cast<uint32_t>(p2.size()), p2});
    t.ifds.push_back(second);
    XmpContainer c;
    RecordingLog log;
    ASSERT_TRUE(c.loadDataBuffer(db(imgfix::tiff(t)), "tiff", log));
    // The packet of the first directory is the one marked, while the second directory's packet
    // stays.
    ASSERT_TRUE(c.markRemoved(0, log));
    Bytes out = rewrite(c, log);
    auto ifds = imgfix::readIfds(out);
    ASSERT_EQ(ifds.size(), 2u);
    const auto* first = imgfix::findTag(ifds[0], 700);
    ASSERT_TRUE(first);
    // Remaining packets are given to the XMP entries in file order. The first directory's entry
    // therefore now holds the second packet, and the second directory's entry, with none left for
    // it, is dropped.
    EXPECT_EQ(out.substr(first->field, first->count), p2);
    EXPECT_EQ(imgfix::findTag(ifds[1], 700), nullptr);
    // Only the width entry remains of the two this directory had.
    EXPECT_EQ(ifds[1].entries.size(), 1u);
    EXPECT_TRUE(log.has("I:This IFD will be skipped because the XMP no longer exists."));
}

TEST(XmpTiff, ShortStripOffsetsAreReadByTheirTypeAndWrittenAsLongs)
{
    // StripOffsets as two SHORTs inline, StripByteCounts as two SHORTs.
    imgfix::TiffFile t = oneIfd(false);
    imgfix::TiffIfd& ifd = t.ifds[0];
    // The file is built twice. The offsets found in this first build are written into the entries
    // of the second, so both builds must put the strips at the same place, and the offsets must
    // fit in 16 bits.
    Bytes img = imgfix::tiff(t);   // to learn where the strips landed
    auto ifds = imgfix::readIfds(img);
    const auto* offs = imgfix::findTag(ifds[0], 273);
    uint32_t o0 = imgfix::getU32(img, offs->field, false), o1 = imgfix::getU32(img, offs->field + 4, false);
    // Stops the fixture from adding its own LONG strip entries beside the two given here.
    ifd.stripTagsGiven = true;
    // Two SHORTs take four bytes and stay in the entry, so a reader that assumed LONGs would take
    // both offsets for a single number.
    ifd.entries.push_back({273, 3, 2, imgfix::u16(o0, false) + imgfix::u16(o1, false)});
    // 9 and 7 are the lengths of "strip-one" and "strip-2" from oneIfd.
    ifd.entries.push_back({279, 3, 2, imgfix::u16(9, false) + imgfix::u16(7, false)});
    Bytes in = imgfix::tiff(t);
    XmpContainer c;
    RecordingLog log;
    ASSERT_TRUE(c.loadDataBuffer(db(in), "tif", log));
    bool ok = false;
    Bytes out = rewrite(c, log, &ok);
    ASSERT_TRUE(ok) << log.text;
    auto outIfds = imgfix::readIfds(out);
    const auto* newOffs = imgfix::findTag(outIfds[0], 273);
    ASSERT_TRUE(newOffs);
    // Type 4 is LONG: two of them no longer fit in the entry, so the new offsets become an array
    // outside it.
    EXPECT_EQ(newOffs->type, 4u);
    checkLayout(out, ifd.strips, "SHORT strips");
}

TEST(XmpTiff, DamagedFilesAreRefused)
{
    const bool le = true;
    Bytes good = imgfix::tiff(oneIfd(le));
    auto ifds = imgfix::readIfds(good);
    uint32_t ifd = ifds[0].offset;
    // The IFD's next pointer pointing back at itself.
    Bytes loop = good;
    // The next pointer follows the 2-byte entry count and the 12-byte entries; with five entries
    // it is at ifd + 62.
    loop.replace(ifd + 2 + 12 * ifds[0].entries.size(), 4, imgfix::u32(ifd, le));
    // A two-IFD chain whose second IFD points back at the first.
    imgfix::TiffFile two = oneIfd(le);
    two.ifds.push_back(two.ifds[0]);
    Bytes loop2 = imgfix::tiff(two);
    auto ifds2 = imgfix::readIfds(loop2);
    loop2.replace(ifds2[1].offset + 2 + 12 * ifds2[1].entries.size(), 4, imgfix::u32(ifds2[0].offset, le));
    // The first strip far outside the file.
    Bytes stripOut = good;
    const auto* offs = imgfix::findTag(ifds[0], 273);
    // The file has two strips, so the field points to the array of offsets, and this overwrites
    // the array's first element.
    stripOut.replace(offs->field, 4, imgfix::u32(0x7FFFFFF0, le));
    // A strip running past the end.
    Bytes stripLong = good;
    const auto* counts = imgfix::findTag(ifds[0], 279);
    // A strip as long as the whole file must run past the end, since it does not start at offset
    // 0.
    stripLong.replace(counts->field, 4, imgfix::u32(static_cast<uint32_t>(good.size()), le));
    // A value whose count makes it far larger than the file (and wraps
    // 32 bits as count x 8 + 32).
    Bytes huge = imgfix::tiff(oneIfd(le, {{282, 5, 0x20000000, "", true, 8}}));
    // An XMP value outside the file, and one of 5000001 bytes.
    Bytes xmpOut = imgfix::tiff(oneIfd(le, {{700, 1, 100, "", true, 0xFFFFFF00}}));
    // This packet is refused for its count alone, with a different message from the one whose
    // offset is outside the file.
    Bytes xmpBig = imgfix::tiff(oneIfd(le, {{700, 1, 5000001, "", true, 8}}));
    // An IFD whose entries run past the end.
    Bytes ifdCut = good.substr(0, ifd + 2 + 12);
    Bytes badMagic = good;
    // In little-endian order the low byte of the magic number comes first, at offset 2, so this
    // makes it 43.
    badMagic[2] = 43;

    struct Case {
        const char* name;
        Bytes image;
        // True where the damage lies in strips or other values, which loading does not check; the
        // write, which has to copy them, must then refuse.
        bool readOk;
        const char* readError;
        // Null where no write is tried, as in the two cases with a bad XMP value.
        const char* writeError;
    } cases[] = {
        {"IFD points to itself", loop, false, "E:TIFF IFD chain loops back to an IFD already read.",
         "E:TIFF IFD chain loops back to an IFD already read."},
        {"second IFD points to the first", loop2, false, "E:TIFF IFD chain loops back to an IFD already read.",
         "E:TIFF IFD chain loops back to an IFD already read."},
        {"strip offset outside the file", stripOut, true, nullptr, "E:TIFF strip lies outside the file."},
        {"strip runs past the end", stripLong, true, nullptr, "E:TIFF strip lies outside the file."},
        {"huge value count", huge, true, nullptr, "E:TIFF value lies outside the file."},
        {"XMP outside the file", xmpOut, false, "E:Failed to seek to XMP offset", nullptr},
        {"XMP of 5000001 bytes", xmpBig, false, "E:Invalid XMP byte count", nullptr},
        {"IFD cut short", ifdCut, false, "E:TIFF IFD lies outside the file.", "E:TIFF IFD lies outside the file."},
        {"no 42", badMagic, false, "E:Invalid TIFF file.  Did not find 42.", "E:Invalid TIFF file.  Did not find 42."},
    };
    // In the huge count case 0x20000000 x 8 is 2^32, which is 0 in 32 bits; with 32 added the size
    // would look like 32 bytes and pass a bounds check. The size therefore has to be worked out in
    // more than 32 bits.
    for (const Case& k : cases) {
        XmpContainer c;
        RecordingLog log;
        EXPECT_EQ(c.loadDataBuffer(db(k.image), "tif", log), k.readOk) << k.name << "\n" << log.text;
        if (k.readError) {
            EXPECT_TRUE(log.has(k.readError)) << k.name << "\n" << log.text;
        }
        if (!k.writeError)
            continue;
        RecordingLog wlog;
        // Starts as true, so the false expected below has to come from the write.
        bool ok = true;
        rewrite(c, wlog, &ok);
        EXPECT_FALSE(ok) << k.name;
        EXPECT_TRUE(wlog.has(k.writeError)) << k.name << "\n" << wlog.text;
    }
}

TEST(XmpTiff, RemovingTheOnlyPacketDropsItsEntry)
{
    Bytes p = imgfix::packet("<only/>");
    imgfix::TiffFile t = oneIfd(true, {{700, 1, static_cast<uint32_t>(p.size()), p}});
    XmpContainer c;
    RecordingLog log;
    ASSERT_TRUE(c.loadDataBuffer(db(imgfix::tiff(t)), "tif", log));
    c.markAllRemoved(log);
    Bytes out = rewrite(c, log);
    auto ifds = imgfix::readIfds(out);
    ASSERT_EQ(ifds.size(), 1u);
    // Six entries went in; the XMP entry is left out altogether instead of being written with a
    // count of 0.
    EXPECT_EQ(ifds[0].entries.size(), 5u);
    EXPECT_EQ(imgfix::findTag(ifds[0], 700), nullptr);
    checkLayout(out, t.ifds[0].strips, "removed");
}

}  // namespace

namespace {

// A TIFF whose ExifIFD entry points to a sub-IFD of the given entries,
// appended at the end; the sub-IFD's own offset is at the returned place.
Bytes withExifIfd(const std::vector<imgfix::TiffEntry>& subEntries, uint32_t* subAt)
{
    const bool le = true;
    // The pointer starts as 0 and is filled in at the end, once the place of the sub-IFD is known.
    // Appending behind the finished file leaves all its other offsets valid.
    Bytes f = imgfix::tiff(oneIfd(le, {{34665, 4, 1, "", true, 0}}));
    // Pads to an even length, since a TIFF directory has to begin on an even offset.
    if (f.size() & 1)
        f += '\0';
    *subAt = static_cast<uint32_t>(f.size());
    // The sub-IFD's values go after its directory.
    uint32_t valueAt = *subAt + 2 + 12 * static_cast<uint32_t>(subEntries.size()) + 4;
    Bytes dir = imgfix::u16(static_cast<unsigned>(subEntries.size()), le), values;
    for (const auto& e : subEntries) {
        dir += imgfix::u16(e.tag, le) + imgfix::u16(e.type, le) + imgfix::u32(e.count, le);
        if (e.rawField) {
            // A raw field of 0xFFFFFFFF stands for the sub-IFD's own offset, which a caller cannot
            // know in advance; this is how a directory that points to itself is made.
            dir += imgfix::u32(e.field == 0xFFFFFFFF ? *subAt : e.field, le);
        } else if (e.value.size() > 4) {
            // The offset counts the values gathered so far, so it must be taken before this value
            // is added to them.
            dir += imgfix::u32(valueAt + static_cast<uint32_t>(values.size()), le);
            values += e.value;
        } else {
            // Short values stay in the entry and are filled up to four bytes with NULs, which
            // keeps each entry at 12 bytes.
            dir += e.value + Bytes(4 - e.value.size(), '\0');
        }
    }
    f += dir + imgfix::u32(0, le) + values;
    auto ifds = imgfix::readIfds(f);
    // The value field lies 8 bytes into an entry, behind tag, type and count, so it is overwritten
    // in place and no other byte moves.
    for (size_t i = 0; i < ifds[0].entries.size(); ++i)
        if (ifds[0].entries[i].tag == 34665)
            f.replace(ifds[0].offset + 2 + 12 * i + 8, 4, imgfix::u32(*subAt, le));
    return f;
}

TEST(XmpTiff, ExifSubIfdMovesWithTheFile)
{
    uint32_t subAt = 0;
    // One value too large for its entry and one that fits, so that both an offset to be rewritten
    // and a value to be copied as it is are tested.
    Bytes in = withExifIfd({{36867, 2, 20, Bytes("2023:07:08 09:10:11\0", 20)}, {37510, 7, 2, Bytes("hi", 2)}},
                           &subAt);
    XmpContainer c;
    RecordingLog log;
    ASSERT_TRUE(c.loadDataBuffer(db(in), "tif", log)) << log.text;
    // The added packet makes the file grow, so the sub-IFD and its values cannot simply stay where
    // they were.
    c.appendXmpItem(newItem(kDesc), log);
    bool ok = false;
    Bytes out = rewrite(c, log, &ok);
    ASSERT_TRUE(ok) << log.text;
    auto ifds = imgfix::readIfds(out);
    const auto* exif = imgfix::findTag(ifds[0], 34665);
    ASSERT_TRUE(exif);
    uint32_t at = exif->field;
    EXPECT_EQ(at % 2, 0u);
    ASSERT_EQ(imgfix::getU16(out, at, true), 2u);
    // The first entry begins behind the 2-byte count and its value field 8 bytes further on. That
    // field must lead to the date at its new place.
    uint32_t dateAt = imgfix::getU32(out, at + 2 + 8, true);
    EXPECT_EQ(out.substr(dateAt, 20), Bytes("2023:07:08 09:10:11\0", 20));
    // The second entry starts 12 bytes later, and its two bytes are read directly from the value
    // field.
    EXPECT_EQ(out.substr(at + 2 + 12 + 8, 2), "hi");
    checkLayout(out, oneIfd(true).ifds[0].strips, "with EXIF");
}

TEST(XmpTiff, SubIfdsThatLoopOrLieOutsideStopTheWrite)
{
    uint32_t subAt = 0;
    struct Case {
        const char* name;
        Bytes image;
        const char* error;
    } cases[] = {
        {"ExifIFD pointing to itself", withExifIfd({{34665, 4, 1, "", true, 0xFFFFFFFF}}, &subAt),
         "E:TIFF sub-IFDs nest too deep or loop."},
        {"ExifIFD value outside the file", withExifIfd({{36867, 2, 200, "", true, 0x7FFFFF00}}, &subAt),
         "E:TIFF value lies outside the file."},
        {"GPS IFD outside the file", imgfix::tiff(oneIfd(true, {{34853, 4, 1, "", true, 0x7FFFFF00}})),
         "E:TIFF sub-IFD lies outside the file."},
    };
    // Each of these files loads; it is the write that follows the sub-IFD pointers and must stop,
    // at the loop as well as at the offsets outside the file.
    for (const Case& k : cases) {
        XmpContainer c;
        RecordingLog log;
        ASSERT_TRUE(c.loadDataBuffer(db(k.image), "tif", log)) << k.name;
        bool ok = true;
        rewrite(c, log, &ok);
        EXPECT_FALSE(ok) << k.name;
        EXPECT_TRUE(log.has(k.error)) << k.name << "\n" << log.text;
    }
}

}  // namespace
