// The XMP container over one image of a kind, as both XMP fuzz targets run
// it: load, parse and edit each packet, add one, write the image, and load
// what was written.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "frame/LogBase.h"
#include "util/XmpContainer.h"
#include "xml/ClsXml.h"

inline void fuzzXmpImage(const uint8_t* data, size_t size, const char* type)
{
    LogNull log;
    DataBuffer image;
    image.append(data, static_cast<unsigned>(size));
    XmpContainer c;
    c.loadDataBuffer(image, type, log);
    const int n = c.get_NumXmp();
    for (int i = 0; i < n && i < 8; ++i) {
        // Parsing the packet, and an edit so that the write renders it.
        if (ClsXml* root = c.getXmlObj(i, log)) {
            root->appendNewChild2("fuzz", "1");
            root->deleteSelf();
        }
        StringBuffer sb;
        c.getXml(i, sb, log);
    }
    if (n > 1)
        c.markRemoved(0, log);
    if (_vnXmpItem* item = _vnXmpItem::createNewObject()) {
        ClsXml* xml = ClsXml::createNewCls();
        StringBuffer doc;
        doc.append("<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF/></x:xmpmeta>");
        if (xml)
            xml->loadXml(doc, true, log);
        item->setXml(xml);
        c.appendXmpItem(item, log);
    }
    DataBuffer out;
    if (c.writeDataBuffer(out, log)) {
        XmpContainer back;
        back.loadDataBuffer(out, type, log);
    }
}
