// Charset names and aliases to Windows-style code-page numbers and back.
#pragma once

class StringBuffer;

class CharsetNaming {
public:
    CharsetNaming() {}
    virtual ~CharsetNaming() {}

    // Normalises name in place (trim, lower-case, '_' -> '-', drops
    // "no-bom-"/"bom-") and returns its code page; 0 when unknown. The
    // table holds every label of the WHATWG Encoding Standard for the
    // charsets the library has; where the standard reads a label as another
    // charset than its IANA registration (latin1, iso-8859-1, l1, ascii,
    // us-ascii, iso-8859-9, latin5, euc-kr, gb2312, big5-hkscs, logical,
    // x-mac-ukrainian), the library's own reading stays. An empty name is the
    // process ANSI code page.
    static int GetCodePage(StringBuffer& name);
    static int GetCodePage_p(const char* name);

    static bool CharsetValid(StringBuffer& name);
    static bool CharsetValid_p(const char* name);

    // Empties out and appends the canonical name; false (out empty) for a
    // number without one.
    static bool GetCharsetName(int codePage, StringBuffer& out);
    static bool GetAnsiCharset(StringBuffer& out);

    // Canonical name as a static text, or null.
    static const char* canonicalName(int codePage);
    // Code page of an already normalised name (no ANSI rule for the empty
    // name); 0 when unknown.
    static int lookupNormalized(const char* name, unsigned len);
};
