// Internal to the converter: the one reader of every multi-byte table page
// (Shift_JIS, EUC-JP, GBK, GB18030, Big5, the Korean pages, Johab, Mac
// Japanese). Every road that decodes such a page goes through mbcsNext, so
// that a byte sequence reads the same way wherever it is converted.
//
// The shape of each page is that of the WHATWG Encoding Standard's
// decoders: a lead byte takes the byte after it; a pair without a
// character is one error, and when its second byte is ASCII that byte is
// read again on its own (the decoders' "prepend"), so an unmappable pair
// never swallows a '<', a quote or a line end.
#pragma once

#include <cstdint>

#include "encoding/HashConvert.h"

// True when b starts a multi-byte code in the page (the page's lead bytes).
bool mbcsIsLead(int codePage, unsigned b);

// The GB18030 four-byte code of a pointer (0 to 1237575) and back. False
// for a pointer without a character, or a code point that has none
// (U+E5E5, and those the two-byte table covers are not asked for).
bool gb18030PointerToCodePoint(unsigned pointer, unsigned& cp);
bool gb18030CodePointToPointer(unsigned cp, unsigned& pointer);
// The four bytes of a pointer.
void gb18030PointerBytes(unsigned pointer, unsigned char out[4]);

struct MbcsReader {
    int page = 0;
    const HashConvert* table = nullptr;
    // EUC-JP only: the JIS X 0212 table read behind 0x8F.
    const HashConvert* jis0212 = nullptr;
    bool lower = false;
    bool direct = false;
    // ASCII is read without a lookup: no two-byte code starts below 0x80.
    bool asciiDirect = false;

    // Prepares the reader of a page whose tables are published; false when
    // a table is missing.
    bool init(int codePage, const HashConvert* t, const HashConvert* t0212);

    // The table's code at p (left > 0 bytes before the end of the input),
    // through the direct index: the bytes it covers and the code point, or 0
    // when the table has none there. The hot loops call this with the table
    // and flag in locals, then special() on a miss.
    static unsigned lookupDirect(const HashConvert& t, bool lower, const unsigned char* p, unsigned left,
                                 unsigned& cp)
    {
        unsigned b = p[0];
        if (left >= 2) {
            unsigned u = t.direct2((b << 8) | p[1]);
            if (u) {
                cp = u;
                return 2;
            }
        }
        if (b == 0 || (b < 0x80 && lower)) {
            cp = b;
            return 1;
        }
        unsigned u = t.direct1(b);
        if (u) {
            cp = u;
            return 1;
        }
        return 0;
    }

    // One character read, by value (no address of the hot loop's locals
    // escapes): the bytes it covers and its code point; or used 0 and bad,
    // the number of bytes of the sequence that is not text (at least 1, at
    // most what is left).
    struct Step {
        unsigned used, cp, bad;
    };

    // Reads one character at p (left > 0 bytes before the end of the input).
    Step next(const unsigned char* p, unsigned left) const
    {
        unsigned cp = 0;
        unsigned n = direct ? lookupDirect(*table, lower, p, left, cp) : hashNext(p, left, cp);
        return n ? Step{n, cp, 0} : special(p, left);
    }

    // What the table does not hold: the forms the reader computes (GB18030
    // four-byte codes and 0x80, EUC-JP's JIS X 0212), else the error.
    Step special(const unsigned char* p, unsigned left) const;

private:
    unsigned hashNext(const unsigned char* p, unsigned left, unsigned& cp) const;
    unsigned specialForm(const unsigned char* p, unsigned left, unsigned& cp, unsigned& bad) const;
};
