// Stateless HTML text operations. So far: decoding of numeric character
// references.
#pragma once

class StringBuffer;
class DataBuffer;
class LogBase;
class EncodingConvert;

class HtmlHelp {
public:
    HtmlHelp() {}
    virtual ~HtmlHelp() {}

    // Decodes decimal and hexadecimal character references ("&#233;",
    // "&#xE9;", also above U+FFFF) of UTF-8 text; named entities are left as
    // written. out is cleared and receives the text in codePage. Never
    // fails: references that do not decode are copied as written.
    static bool DecodeEntities(const StringBuffer& in, DataBuffer& out, int codePage, LogBase& log);

    // Flush of DecodeEntities: the pending UTF-8 text, then the pending
    // UTF-16LE units, converted to codePage and appended; both emptied.
    static void _DecodeEntOut(EncodingConvert& conv, DataBuffer& pending, DataBuffer& units, int codePage,
                              DataBuffer& out, LogBase& log);
};
