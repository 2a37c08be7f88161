// The named HTML character entities that windows-1252 can represent, and
// the decoder of named entities in HTML text runs.
#pragma once

class StringBuffer;
class DataBuffer;
class LogBase;
class EncodingConvert;

class HtmlEntityTable {
public:
    // Number of names in the table; the longest is 7 bytes with its ';'.
    static const int kNumEntities;
    static const unsigned kMaxNameLen = 7;

    // p points just after '&'; avail bytes may be read. When they begin
    // with a known name (its ';' included), returns the windows-1252 byte
    // value and sets nameLen to the bytes matched (';' included); else -1.
    static int lookup(const char* p, unsigned avail, unsigned& nameLen);
    // Name (its ';' included, without the '&') and value of entry i, for
    // listings; null for an index outside the table.
    static const char* nameAt(int i, int& value);

    // Decodes named entities of text in place, writing the characters in
    // codePage. Numeric references are left alone. keepRaw is cleared, then
    // set when a numeric reference or an entity that cannot be converted
    // stays in the text. The text is untouched when nothing was decoded.
    static void decodeHtmlEntities(StringBuffer& text, int codePage, bool& keepRaw, LogBase& log);

    // Appends one windows-1252 character to the decoder's output, converted
    // to codePage. Bytes for code pages 1252 and 28591 are staged; staged
    // bytes are flushed to out when staging fills or a conversion is made.
    static void appendOne(EncodingConvert& conv, unsigned char value, int codePage, char* staging,
                          unsigned& stagedCount, bool& failed, bool& keepRaw, StringBuffer& out,
                          LogBase& log);

    static const unsigned kStagingSize = 200;
};
