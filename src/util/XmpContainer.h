// The XMP packets of one JPEG or TIFF image: each kept as the text that was
// stored (wrapper, document, padding) and, once asked for, as an XML
// document parsed from it. Writing renders each edited document back into its
// stored wrapper, so everything outside the XMP element survives byte for
// byte. The container also keeps where the image came from (a path, or a
// copy of its bytes and a type name) to write it again.
#pragma once

#include "core/DataBuffer.h"
#include "core/ExtPtrArray.h"
#include "core/StringBuffer.h"
#include "core/VornObject.h"

class ClsXml;
class LogBase;

class _vnXmpItem : public VornObject {
public:
    _vnXmpItem();
    ~_vnXmpItem() override;

    _vnXmpItem(const _vnXmpItem&) = delete;
    _vnXmpItem& operator=(const _vnXmpItem&) = delete;

    // Null when memory is exhausted.
    static _vnXmpItem* createNewObject();

    // Makes sure the item has a document, parsed from the packet text.
    bool cacheXml(LogBase& log);
    // Writes the document back into the packet text (a packet of its own
    // gets the default wrapper first); false, text unchanged, when it cannot.
    bool renderToXmpPacket(LogBase& log);
    // Before a codec writes the packet: the document rendered into its
    // wrapper, or the stored text as it is when there is no document or it
    // cannot render.
    void renderForWrite(LogBase& log)
    {
        if (m_xml)
            renderToXmpPacket(log);
    }
    // Adopts one reference of a cursor on the document root.
    void setXml(ClsXml* xml);

    // The wrapper every new packet gets around an empty document.
    static void defaultPacket(StringBuffer& out);

    // The packet's document; null until parsed or attached.
    ClsXml* m_xml;
    // The stored bytes exactly, or empty for a packet the application added.
    StringBuffer m_packet;
    // Left out when the image is written.
    bool m_removed;
};

class XmpContainer {
public:
    XmpContainer();
    virtual ~XmpContainer();

    XmpContainer(const XmpContainer&) = delete;
    XmpContainer& operator=(const XmpContainer&) = delete;

    // The packets of a ".jpg", ".jpeg", ".tif" or ".tiff" file.
    bool loadFileUtf8(const char* path, LogBase& log);
    // The packets of an image in memory; typeName "jpg", "jpeg", "tif" or
    // "tiff" (trimmed, any case).
    bool loadDataBuffer(const DataBuffer& bytes, const char* typeName, LogBase& log);

    // Every item, removed ones included.
    int get_NumXmp() const { return m_items.getSize(); }
    // Takes the item; null is ignored.
    void appendXmpItem(_vnXmpItem* item, LogBase& log);
    // A new cursor on the root of the packet's document, or null.
    ClsXml* getXmlObj(int index, LogBase& log);
    bool markRemoved(int index, LogBase& log);
    void markAllRemoved(LogBase& log);

    // The source image with its packets rewritten. The file is replaced
    // only once the whole image is written (it may be the source itself).
    bool writeFileAndClose(const char* outPath, LogBase& log);
    // Works only after a load from bytes; the output becomes the source of
    // the next write.
    bool writeDataBuffer(DataBuffer& out, LogBase& log);

    // One packet as stored (rendered first when it has no text yet), or its
    // document as indented XML.
    bool getXmp(int index, StringBuffer& out, LogBase& log);
    bool getXml(int index, StringBuffer& out, LogBase& log);
    void clearXmpContainer();

    ExtPtrArray& items() { return m_items; }

private:
    enum class Codec { None, Jpeg, Tiff };
    static Codec codecOfName(const StringBuffer& name, bool suffix);
    _vnXmpItem* itemAt(int index, LogBase& log);
    void reset();

    bool m_fromFile;
    StringBuffer m_source;
    DataBuffer m_sourceData;
    ExtPtrArray m_items;
};
