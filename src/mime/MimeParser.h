// Reads header text directly, without building a MimeHeader: fields by
// occurrence, counts, names and exact text for DKIM, tag values, and the
// bytes after the header for the PEM reader. Also the file-extension table
// of media types.
#pragma once

class DataBuffer;
class ExtPtrArray;
class StringBuffer;

class MimeParser {
public:
    MimeParser() {}
    virtual ~MimeParser() {}

    // Removes folding: the CR or LF before a blank or TAB (and a second CR or
    // LF before it) goes; the blank or TAB stays.
    static void unfoldMimeHeader(StringBuffer& text);
    // Appends what follows the first ':' at or after p, one blank skipped, up
    // to and including the LF that ends the field (continuation lines kept).
    static void getFieldValue(const char* p, StringBuffer& out);
    // The field at the start of text, else the first "LF name:" anywhere in
    // text (not bounded by the header).
    static bool getHeaderField(const char* text, const char* name, StringBuffer& out);
    // Occurrence n (from 0) within the header part.
    static bool getNthHeaderField(int n, const char* text, const char* name, StringBuffer& out);
    static int getHeaderFieldCount(const char* text, const char* name);
    // The field names in order, as written, separated by ':'.
    static bool getHeaderFieldNames(const char* text, StringBuffer& out);
    // One whole field exactly as written: the first occurrence, or the last.
    static bool getFullExactHeaderField(bool first, const char* text, const char* name, StringBuffer& out);
    // One tag or attribute of a header value.
    static bool getSubField(const char* value, const char* attr, StringBuffer& out);
    // One new StringBuffer per field, each with its lines and line breaks.
    static void splitHeaderFields(const char* text, ExtPtrArray& out);
    // The bytes after the first CR LF CR LF, which must be followed by one byte.
    static bool getEntireAfterHeader(const char* data, unsigned n, DataBuffer& out);

private:
    static const char* headerEnd(const char* text);
    static const char* nextOccurrence(const char* start, const char* end, const char* name, const char* from);
};

// Slot i of the extension table: even slots extensions, odd slots media
// types, slot 264 null.
const char* vnMimeMapping(int i);
// The media type of an extension (without its dot), case ignored;
// "application/octet-stream" when the table does not have it.
const char* vnExtensionToContentType(const char* ext);
// "text/..." or application/xml, application/json, application/x-javascript.
bool vnIsTextContentType(const StringBuffer& type);

// The media type of a file name's extension from the content-type table of
// the charsets subsystem, else the extension table; empty when neither
// knows it.
void vnTypeFromExtension(const char* ext, StringBuffer& out);
void vnTypeFromFilename(const char* name, StringBuffer& out);
