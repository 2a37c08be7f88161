// The multipart/form-data body (RFC 7578 over RFC 2046) as the upload
// client writes it and the CGI reader reads it: the writer's boundary and
// part headers, the file-name and content-type rules both sides share, and
// the reader's boundary extraction.
#pragma once

class LogBase;
class StringBuffer;

// The content type of an extension (without its dot), case ignored;
// "application/octet-stream" when the extension table lacks it. Never null.
const char* _determineContentType(const char* extension);

// The first occurrence of pattern in data; null when either is empty or
// null, when the pattern is longer than the data or when it does not occur.
const unsigned char* findBoundary(const unsigned char* data, unsigned int dataLen, const unsigned char* pattern,
                                  unsigned int patternLen);

namespace FormData {

// 27 hyphens and 16 upper-case hex digits of two random 32-bit values, each
// laid down little-endian: 43 characters.
void newBoundary(StringBuffer& out);

// The file name a path is sent or stored under: whitespace (space, tab, CR,
// LF) trimmed, then the text after the last '/' or '\'.
void fileNameOfPath(const char* path, StringBuffer& out);

// name="value" as a Content-Disposition parameter: a '"' of the value is
// written %22, as browsers write it, so that it cannot end the quotes.
void appendQuotedParam(const char* name, const char* value, StringBuffer& out);

// "--" boundary CR LF, the name-only Content-Disposition, a blank line, the
// value and CR LF.
void appendParamPart(const StringBuffer& boundary, const char* name, const char* value, StringBuffer& out);

// "--" boundary CR LF, the Content-Disposition with the file name, the
// Content-Type (only when the file name has a '.') and the blank line.
void appendFilePartHeader(const StringBuffer& boundary, const char* name, const char* path, StringBuffer& out);

// The delimiter ("--" and the boundary value) named by a CONTENT_TYPE text;
// false when there is no text or no boundary parameter. Only whitespace ends
// the value, so "boundary=abc; charset=x" gives "--abc;".
bool delimiterFromContentType(const char* contentType, StringBuffer& delimiter);

// A body held in memory that starts (after blanks and line ends) with a
// delimiter line: its boundary without the hyphens.
bool headlessBoundary(const char* data, unsigned int len, StringBuffer& boundary);

// The form name, file name (directories stripped) and content type (the
// whole field) of a part's header block.
void parsePartHeader(const char* header, StringBuffer& formName, StringBuffer& fileName, StringBuffer& contentType,
                     LogBase& log);

}  // namespace FormData
