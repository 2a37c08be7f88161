// libFuzzer target for MIME header text: any bytes as the header of an
// entity (the Content-* values derived from it, the fields written back as
// MIME text, HTTP lines and XML, read with each known code page), and
// through the raw header routines (field names, occurrences, whole fields,
// tag values, splitting). Nothing may crash or leak.
#include <cstddef>
#include <cstdint>

#include "core/DataBuffer.h"
#include "core/ExtPtrArray.h"
#include "core/StringBuffer.h"
#include "encoding/vnCharset.h"
#include "frame/LogBase.h"
#include "mime/MimeHeader.h"
#include "mime/MimeMessage2.h"
#include "mime/MimeParser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    static const int kCodePages[] = {0, 65001, 28591, 1252, 932, 50220, 20127, 1200};
    const int cp = kCodePages[data[0] & 7];
    StringBuffer text;
    text.appendN(reinterpret_cast<const char*>(data + 1), (unsigned)(size - 1));
    LogNull log;

    MimeHeader h;
    StringBuffer clue(data[0] & 8 ? "iso-8859-2" : "");
    h.loadMimeHeaderText(text.getString(), nullptr, cp, clue, log);
    _vnCharset charset;
    charset.setByCodePage(cp);
    StringBuffer out;
    h.getMimeHeader(out, nullptr, charset, false, log);
    StringBuffer http;
    h.getMimeHeaderHttp2(http, charset, false, false, false, log);
    StringBuffer sub;
    h.getSubFieldUtf8("Content-Type", "boundary", sub, log);

    // The same text as an entity's header: the cached Content-* values and
    // the rebuilt Content-Type.
    MimeMessage2 m;
    StringBuffer asMime(text);
    asMime.append("\r\n\r\nbody");
    m.loadMimeComplete(asMime, log, false);
    m.setFormatFlowed(true, log);
    m.setBoundary("b", log);
    StringBuffer xml;
    m.getMimeXml(xml, log);
    ExtPtrArray addrs;
    addrs.m_ownsObjects = true;
    m.getEmailAddresses("To", addrs, log);
    m.getAndRemoveBccAddresses(addrs, log);

    const char* t = text.getString();
    StringBuffer r;
    MimeParser::getHeaderFieldNames(t, r);
    r.clear();
    MimeParser::getNthHeaderField(1, t, "Received", r);
    MimeParser::getHeaderFieldCount(t, "DKIM-Signature");
    r.clear();
    MimeParser::getFullExactHeaderField(false, t, "DKIM-Signature", r);
    r.clear();
    MimeParser::getHeaderField(t, "Subject", r);
    r.clear();
    MimeParser::getSubField(t, "d", r);
    ExtPtrArray fields;
    fields.m_ownsObjects = true;
    MimeParser::splitHeaderFields(t, fields);
    DataBuffer after;
    MimeParser::getEntireAfterHeader(t, text.getSize(), after);
    StringBuffer unfolded(text);
    MimeParser::unfoldMimeHeader(unfolded);
    return 0;
}
