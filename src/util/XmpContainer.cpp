/*
 * Loads the XMP packets of a JPEG or TIFF image into a list of items and writes the image out
 * again with the edited items in it. A load picks a codec from the name and gives it an
 * ImageSource over a file or over memory; the codec fills m_items. A write reads the source image
 * once more, from its path or from the kept bytes, and hands the same items back to the codec. An
 * item starts as packet text, gets its XML document on first request in cacheXml, and turns back
 * into text in renderToXmpPacket. m_fromFile and m_source, set by the load, decide where a write
 * reads from and which codec it uses.
 */
#include "util/XmpContainer.h"

#include <new>

#include "core/vnHelpers.h"
#include "frame/LogBase.h"
#include "io/FileDataSource.h"
#include "io/FileSys.h"
#include "io/MemoryDataSource.h"
#include "io/OutputDataBuffer.h"
#include "util/ImageSource.h"
#include "util/Jpeg.h"
#include "util/Tiff.h"
#include "xml/ClsXml.h"

namespace {

// Every XMP packet wrapper carries this fixed id.
const char kPacketHeader[] = "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?>";
// The element has to begin with "<x:xmpmeta " and end with "</x:xmpmeta>", because
// renderToXmpPacket looks for exactly these to find what it replaces in a new packet.
const char kEmptyDocument[] =
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
    "</rdf:RDF></x:xmpmeta>";
const char kPacketTrailer[] = "<?xpacket end='w'?>";
// 40 lines of 100 spaces and a newline put 4040 bytes of blank padding before the trailer, room in
// which other programs can enlarge the document in place.
constexpr unsigned kPaddingLines = 40;
constexpr unsigned kPaddingWidth = 100;

// Where the first of the starts is found, and which it was; -1 when none.
int findFirst(const StringBuffer& text, const char* a, const char* b, const char** which)
{
    // a wins over b even when b stands earlier in the text. With no match *which keeps its old
    // value, and b may be null when there is only one start to look for.
    int i = text.indexOf(a);
    if (i >= 0) {
        *which = a;
        return i;
    }
    i = b ? text.indexOf(b) : -1;
    if (i >= 0)
        *which = b;
    return i;
}

}  // namespace

// ---- one packet ----

_vnXmpItem::_vnXmpItem() : m_xml(nullptr), m_removed(false) {}

_vnXmpItem::~_vnXmpItem()
{
    if (m_xml)
        m_xml->deleteSelf();
    m_xml = nullptr;
}

_vnXmpItem* _vnXmpItem::createNewObject() { return new (std::nothrow) _vnXmpItem(); }

// Null just drops the document, after which cacheXml parses the packet text again. The old
// document is let go first, so xml must carry a reference of its own.
void _vnXmpItem::setXml(ClsXml* xml)
{
    if (m_xml)
        m_xml->deleteSelf();
    m_xml = xml;
}

void _vnXmpItem::defaultPacket(StringBuffer& out)
{
    out.clear();
    out.append(kPacketHeader);
    out.append(kEmptyDocument);
    for (unsigned i = 0; i < kPaddingLines; ++i) {
        out.appendCharN(' ', kPaddingWidth);
        out.appendChar('\n');
    }
    out.append(kPacketTrailer);
}

// Parses at most once: with a document attached the packet text is not looked at again, so edits
// to the document are not overwritten. True from a later call therefore says only that a document
// is attached, not that its text parsed.
bool _vnXmpItem::cacheXml(LogBase& log)
{
    if (m_xml)
        return true;
    if (m_packet.getSize() == 0)
        return false;
    StringBuffer doc;
    // The trailing space means that the element must carry an attribute, such as its namespace, to
    // be found. Only the element goes to the parser; the xpacket wrapper and the padding stay
    // behind in m_packet.
    int start = m_packet.indexOf("<x:xmpmeta ");
    if (start >= 0) {
        const char* end = vnStrStr(m_packet.getString() + start, "</x:xmpmeta>");
        if (!end) {
            log.LogError("Failed to find </x:xmpmeta>");
            if (log.m_verbose)
                log.LogDataSb("packet", m_packet);
            return false;
        }
        // 12 is the length of "</x:xmpmeta>", so the end tag is copied too: a start at 54 and an
        // end tag at 288 give 288 - 54 + 12 = 246 characters. The 10 below does the same for
        // "</rdf:RDF>".
        doc.appendN(m_packet.getString() + start,
                    static_cast<unsigned>(end - (m_packet.getString() + start)) + 12);
    } else if ((start = m_packet.indexOf("<rdf:RDF ")) >= 0) {
        const char* end = vnStrStr(m_packet.getString() + start, "</rdf:RDF>");
        if (!end) {
            log.LogError("Failed to find </rdf:RDF>");
            return false;
        }
        doc.appendN(m_packet.getString() + start, static_cast<unsigned>(end - (m_packet.getString() + start)) + 10);
    } else {
        log.LogError("Failed to find start of XMP document");
        return false;
    }
    ClsXml* xml = ClsXml::createNewCls();
    if (!xml)
        return false;
    // The document stays attached even when it does not parse.
    setXml(xml);
    return xml->loadXml(doc, true, log);
}

bool _vnXmpItem::renderToXmpPacket(LogBase& log)
{
    LogContextExitor ctx(log, "renderToXmpPacket");
    if (!m_xml)
        return false;
    StringBuffer newXml;
    if (!m_xml->getXml(true, newXml, log))
        return false;
    // A packet with no text gets the default wrapper first, so that the search below finds an
    // empty element to replace and new and stored packets take the same path.
    if (m_packet.getSize() == 0)
        defaultPacket(m_packet);

    const char* which = nullptr;
    // The copy begins at this offset, so whatever getXml puts before the element, such as an XML
    // declaration, does not end up in the middle of the packet.
    int newStart = findFirst(newXml, "<x:xmpmeta ", "<xmp:xmpmeta ", &which);
    if (newStart < 0) {
        log.LogError("Cannot render XMP packet, XML is missing x:xmpmeta");
        return false;
    }

    // The element to replace in the stored text. Its end tag is the first
    // one after its start (an end tag standing before it would have the new
    // document spliced in beside the old one).
    const char* base = m_packet.getString();
    // Gives the offset just past the end tag, or -1: a tag of 12 characters found at 288 yields
    // 300. base points into m_packet, so the packet must not change while this is in use.
    auto endAfter = [&](int start, const char* tag) -> int {
        const char* e = vnStrStr(base + start, tag);
        return e ? static_cast<int>(e - base) + static_cast<int>(vnStrLen(tag)) : -1;
    };
    int oldEnd = -1;
    int oldStart = findFirst(m_packet, "<x:xmpmeta ", "<xmp:xmpmeta ", &which);
    if (oldStart >= 0) {
        oldEnd = endAfter(oldStart, "</x:xmpmeta>");
        if (oldEnd < 0)
            oldEnd = endAfter(oldStart, "</xmp:xmpmeta>");
    } else if ((oldStart = m_packet.indexOf("<x:xapmeta ")) >= 0) {
        // The whole old element is replaced, so a packet stored with x:xapmeta or with a bare
        // rdf:RDF comes out with an xmpmeta element.
        oldEnd = endAfter(oldStart, "</x:xapmeta>");
    } else if ((oldStart = m_packet.indexOf("<rdf:RDF ")) >= 0) {
        oldEnd = endAfter(oldStart, "</rdf:RDF>");
    }
    if (oldStart < 0) {
        log.LogError("Cannot render XMP packet, old XML is missing x:xmpmeta");
        return false;
    }
    if (oldEnd < 0) {
        log.LogError("Cannot render XMP packet, old XML is missing /x:xmpmeta");
        return false;
    }
    // Built in a second buffer, since the pieces are read from m_packet itself and a failed append
    // must leave it whole. With the old element at 54 to 300 in a packet of 5000 bytes, a new one
    // of 400 gives 54 + 400 + 4700 = 5154; the padding is not shortened to make up for it.
    StringBuffer rebuilt;
    if (!rebuilt.appendN(m_packet.getString(), static_cast<unsigned>(oldStart)) ||
        !rebuilt.appendN(newXml.getString() + newStart, newXml.getSize() - static_cast<unsigned>(newStart)) ||
        !rebuilt.appendN(m_packet.getString() + oldEnd, m_packet.getSize() - static_cast<unsigned>(oldEnd)))
        return false;
    m_packet.takeSb(rebuilt);
    return true;
}

// ---- the container ----

XmpContainer::XmpContainer() : m_fromFile(false) { m_items.m_ownsObjects = true; }

XmpContainer::~XmpContainer() { m_items.removeAllObjects(); }

// Leaves m_sourceData alone; loadDataBuffer and clearXmpContainer clear it themselves.
void XmpContainer::reset()
{
    m_items.removeAllObjects();
    m_source.clear();
    m_fromFile = false;
}

void XmpContainer::clearXmpContainer()
{
    reset();
    m_sourceData.clear();
}

// With suffix set, name is a path and needs the dot: "photo.JPG" is Jpeg, while "jpg" alone is
// None. Without it, name must be the bare type, and the two results are reversed.
XmpContainer::Codec XmpContainer::codecOfName(const StringBuffer& name, bool suffix)
{
    StringBuffer lower(name);
    lower.toLowerCase();
    if (suffix) {
        if (lower.endsWith(".jpg") || lower.endsWith(".jpeg"))
            return Codec::Jpeg;
        if (lower.endsWith(".tif") || lower.endsWith(".tiff"))
            return Codec::Tiff;
        return Codec::None;
    }
    if (lower.equals("jpg") || lower.equals("jpeg"))
        return Codec::Jpeg;
    if (lower.equals("tif") || lower.equals("tiff"))
        return Codec::Tiff;
    return Codec::None;
}

bool XmpContainer::loadFileUtf8(const char* path, LogBase& log)
{
    LogContextExitor ctx(log, "xmpLoadFile");
    reset();
    m_source.append(path);
    m_source.trim2();
    Codec codec = codecOfName(m_source, true);
    if (codec == Codec::None) {
        log.LogError("Unrecognized file type");
        log.LogDataSb("filename", m_source);
        return false;
    }
    FileDataSource file;
    if (!file.openDataSourceFileUtf8(m_source.getString(), log)) {
        reset();
        return false;
    }
    long long size = file.getFileSize64(&log);
    // Tested while still signed: cast to uint64_t, a size of -1 would become an enormous one.
    if (size < 0) {
        reset();
        return false;
    }
    ImageSource src(file, static_cast<uint64_t>(size), log);
    bool ok = src.ok();
    if (ok && codec == Codec::Jpeg) {
        ok = Jpeg::loadJpeg(src, m_items, log);
    } else if (ok) {
        Tiff tiff;
        ok = tiff.loadTiff(src, m_items, log);
    }
    // Packets found before a codec failed stay in the list.
    m_fromFile = ok;
    return ok;
}

// Keeps a copy of the bytes for a later write, but parses from the caller's buffer. m_fromFile
// stays false after reset, which is what sends writeFileAndClose to the copy.
bool XmpContainer::loadDataBuffer(const DataBuffer& bytes, const char* typeName, LogBase& log)
{
    reset();
    m_source.append(typeName);
    m_source.trim2();
    m_source.toLowerCase();
    m_sourceData.clear();
    if (!m_sourceData.append(bytes))
        return false;
    Codec codec = codecOfName(m_source, false);
    if (codec == Codec::None) {
        log.LogError("Unrecognized file type");
        log.LogDataSb("filename", m_source);
        return false;
    }
    MemoryDataSource mem;
    mem.initializeMemSource(reinterpret_cast<const char*>(bytes.getData2()), bytes.getSize());
    ImageSource src(mem, bytes.getSize(), log);
    if (!src.ok())
        return false;
    if (codec == Codec::Jpeg)
        return Jpeg::loadJpeg(src, m_items, log);
    LogContextExitor tctx(log, "loadTiff");
    Tiff tiff;
    return tiff.loadTiff(src, m_items, log);
}

// The list owns the item from here on, and an item it refuses is deleted at once. The caller
// should not go on using its pointer, as the refusal is not reported.
void XmpContainer::appendXmpItem(_vnXmpItem* item, LogBase&)
{
    if (item && !m_items.appendObject(item))
        delete item;
}

_vnXmpItem* XmpContainer::itemAt(int index, LogBase& log)
{
    // The cast is unchecked, so code that adds objects through items() must add nothing but
    // _vnXmpItem.
    _vnXmpItem* item = static_cast<_vnXmpItem*>(m_items.elementAt(index));
    if (!item) {
        log.LogError("No XMP at this index");
        log.LogDataLong("index", index);
    }
    return item;
}

ClsXml* XmpContainer::getXmlObj(int index, LogBase& log)
{
    _vnXmpItem* item = itemAt(index, log);
    if (!item)
        return nullptr;
    // The result is ignored on purpose of the test below: a document that is attached but did not
    // parse is still handed out, and null means that none is attached.
    item->cacheXml(log);
    return item->m_xml ? item->m_xml->GetSelf() : nullptr;
}

bool XmpContainer::markRemoved(int index, LogBase& log)
{
    LogContextExitor ctx(log, "markRemoved");
    _vnXmpItem* item = itemAt(index, log);
    if (!item)
        return false;
    // Only a flag: the item stays in the list, so the count and the indexes of the other items do
    // not shift.
    item->m_removed = true;
    return true;
}

void XmpContainer::markAllRemoved(LogBase&)
{
    for (int i = 0, n = m_items.getSize(); i < n; ++i)
        if (_vnXmpItem* item = static_cast<_vnXmpItem*>(m_items.elementAt(i)))
            item->m_removed = true;
}

bool XmpContainer::writeFileAndClose(const char* outPath, LogBase& log)
{
    LogContextExitor ctx(log, "xmpWriteFileAndClose");
    StringBuffer path;
    path.append(outPath);
    path.trim2();

    FileDataSource file;
    MemoryDataSource mem;
    DataSource* source = nullptr;
    uint64_t size = 0;
    if (m_fromFile) {
        log.LogDataSb("xmpSourceFile", m_source);
        // Starting at -1 lets a failed open and a failed size query end in the same error branch.
        long long n = -1;
        if (file.openDataSourceFileUtf8(m_source.getString(), log))
            n = file.getFileSize64(&log);
        if (n < 0) {
            log.LogError("Failed to open XMP source file.");
            return false;
        }
        source = &file;
        size = static_cast<uint64_t>(n);
    } else {
        log.LogDataSb("xmpFileType", m_source);
        mem.initializeMemSource(reinterpret_cast<const char*>(m_sourceData.getData2()), m_sourceData.getSize());
        source = &mem;
        size = m_sourceData.getSize();
    }

    DataBuffer image;
    bool ok = false;
    {
        OutputDataBuffer out(&image);
        ImageSource src(*source, size, log);
        StringBuffer lower(m_source);
        lower.toLowerCase();
        if (!src.ok()) {
            // Tested without the dot because m_source is a path after a file load and a bare type
            // name after a load from bytes; "photo.jpg" and "jpg" both match.
            ok = false;
        } else if (lower.endsWith("jpg") || lower.endsWith("jpeg")) {
            ok = Jpeg::writeJpeg(src, out, m_items, log);
        } else if (lower.endsWith("tiff") || lower.endsWith("tif")) {
            Tiff tiff;
            ok = tiff.writeTiff(src, image, m_items, log);
        }
    }
    // Closed before the output is written: outPath may be the source.
    file.closeFileDataSource();
    if (!ok)
        return false;
    // The file is replaced only by a complete image; a failure leaves
    // whatever stood at outPath as it was.
    return FileSys::replaceFileUtf8(path.getString(), image, &log);
}

bool XmpContainer::writeDataBuffer(DataBuffer& out, LogBase& log)
{
    out.clear();
    bool ok = false;
    {
        MemoryDataSource mem;
        mem.initializeMemSource(reinterpret_cast<const char*>(m_sourceData.getData2()), m_sourceData.getSize());
        OutputDataBuffer sink(&out);
        ImageSource src(mem, m_sourceData.getSize(), log);
        Codec codec = codecOfName(m_source, false);
        // After a file load m_source is a path, which the exact match turns into None, so nothing
        // is written and the result is false.
        if (!src.ok() || codec == Codec::None) {
            ok = false;
        } else if (codec == Codec::Jpeg) {
            ok = Jpeg::writeJpeg(src, sink, m_items, log);
        } else {
            Tiff tiff;
            ok = tiff.writeTiff(src, out, m_items, log);
        }
    }
    // The next write starts from this output.
    m_sourceData.clear();
    m_sourceData.append(out);
    return ok;
}

bool XmpContainer::getXmp(int index, StringBuffer& out, LogBase& log)
{
    out.clear();
    _vnXmpItem* item = itemAt(index, log);
    if (!item)
        return false;
    // Existing text is returned as it stands, so edits to the document show here only once they
    // have been rendered into the packet.
    if (item->m_packet.getSize() == 0)
        item->renderToXmpPacket(log);
    return out.append(item->m_packet);
}

bool XmpContainer::getXml(int index, StringBuffer& out, LogBase& log)
{
    out.clear();
    _vnXmpItem* item = itemAt(index, log);
    if (!item)
        return false;
    // True means that the item exists; when no document could be attached, out is simply empty.
    item->cacheXml(log);
    if (item->m_xml)
        item->m_xml->getXml(false, out, log);
    return true;
}
