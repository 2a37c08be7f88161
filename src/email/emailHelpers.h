// Small helpers shared by the e-mail tree's files.
#pragma once

class DataBuffer;
class StringBuffer;
class LogBase;

namespace emailutil {

// The computer's name with every byte that is not an ASCII letter or digit
// replaced ("unknown" when the name is empty): the host part of generated
// Message-IDs and Content-IDs.
void hostWord(StringBuffer& out);

// Case-insensitive ASCII comparisons on C strings.
bool eqNoCase(const char* a, const char* b);
bool startsNoCase(const char* s, const char* prefix);
bool containsNoCase(const char* s, const char* sub);

// Converts UTF-8 bytes to the code page; false when some character does not
// convert (out then holds what did).
bool convertFromUtf8(int codePage, const unsigned char* data, unsigned n, DataBuffer& out, LogBase& log);
bool convertsFully(int codePage, const unsigned char* data, unsigned n, LogBase& log);
// Decodes every RFC 2047 word of text to UTF-8 in place.
void decodeEncodedWords(StringBuffer& text, LogBase& log);

}  // namespace emailutil
