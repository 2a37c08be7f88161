// Byte classes shared by the XML tree, parser and writer, and the two
// directions of the text inside markup: written so that an XML 1.0 reader
// gets exactly the stored text, and the references that writing makes read
// back.
#pragma once

class StringBuffer;

namespace xmlchars {

enum : unsigned char {
    kWs = 1,       // space, TAB, CR, LF
    kNameChar = 2, // kept by the tag rule: ASCII letters and digits, bytes
                   // 0x80 and above, ! - . : _
};

extern const unsigned char kClass[256];

inline bool isWs(char c)
{
    return kClass[(unsigned char)c] & kWs;
}

inline bool isNameChar(char c)
{
    return kClass[(unsigned char)c] & kNameChar;
}

// Copies the bytes of src that the tag rule keeps to dst (which may be src
// itself) and returns their count. dst is not NUL-terminated.
inline unsigned cleanName(const char* src, unsigned len, char* dst)
{
    unsigned n = 0;
    for (unsigned i = 0; i < len; ++i) {
        char c = src[i];
        if (isNameChar(c))
            dst[n++] = c;
    }
    return n;
}

// Where text goes in the markup, which decides what it must be written as.
enum class Place : unsigned char {
    Text,   // content: & < > as references, CR as &#xD;
    Attr,   // a double-quoted value: also " ', and TAB, LF, CR as references
    Cdata,  // inside a CDATA section: "]]>" and CR step out of the section
    Markup, // names, DOCTYPE, processing instructions: as written
};

// Appends n bytes of stored UTF-8 text for that place, one pass. What XML
// 1.0 cannot carry at all (U+0000-U+0008, U+000B, U+000C, U+000E-U+001F,
// U+FFFE, U+FFFF; each maximal subpart of ill-formed UTF-8) becomes U+FFFD,
// so nothing vanishes and the document stays well-formed. Returns how many
// U+FFFD were written.
unsigned appendForXml(StringBuffer& out, const char* p, unsigned n, Place where);

// A numeric reference to TAB, LF or CR ("&#xD;", "&#13;"...) at p: its
// length, with the character in c; 0 for anything else. These are the
// references the writer makes; other numeric references are kept as
// written.
unsigned whitespaceRef(const char* p, const char* end, char& c);

// Decodes, in one pass from offset from on, the five predefined entities
// and the references to what the writer turns into references there: TAB,
// LF and CR in an attribute value, CR in text (TAB and LF are written into
// text as they are; a reference to one stays as written, as other numeric
// references do, so that trimming text never meets whitespace a reference
// made). The text a reference gives is never read again ("&amp;#xA;" gives
// the text "&#xA;").
void decodeReferences(StringBuffer& sb, unsigned from, Place where);

} // namespace xmlchars
