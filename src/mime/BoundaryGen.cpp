#include "mime/BoundaryGen.h"

#include <cstring>

#include "core/StringBuffer.h"
#include "crypto/VornRand.h"
#include "frame/LogBase.h"
#include "mime/MimeField.h"
#include "mime/MimeHeader.h"

void BoundaryGen::generateBoundary(StringBuffer& out)
{
    generateBoundary2(out);
}

void BoundaryGen::generateBoundary2(StringBuffer& out)
{
    out.clear();
    out.appendCharN('-', 12);
    for (int i = 0; i < 12; ++i) {
        out.appendChar('0');
        out.appendChar((char)('0' + VornRand::randomInt(0, 9)));
    }
}

bool BoundaryGen::isValidBoundary(const char* boundary)
{
    if (!boundary)
        return false;
    size_t n = std::strlen(boundary);
    if (n == 0 || n > 70 || boundary[n - 1] == ' ')
        return false;
    for (size_t i = 0; i < n; ++i) {
        char c = boundary[i];
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  std::strchr("'()+_,-./:=? ", c) != nullptr;
        if (!ok)
            return false;
    }
    return true;
}

bool BoundaryGen::delimiterOccursIn(const unsigned char* data, unsigned n, const char* boundary, unsigned boundaryLen)
{
    if (!data || !boundary)
        return false;
    unsigned need = boundaryLen + 2;
    if (n < need)
        return false;
    for (unsigned i = 0; i + need <= n; ++i) {
        const unsigned char* p = static_cast<const unsigned char*>(std::memchr(data + i, '-', n - need + 1 - i));
        if (!p)
            return false;
        i = (unsigned)(p - data);
        if (p[1] != '-' || std::memcmp(p + 2, boundary, boundaryLen) != 0)
            continue;
        unsigned after = i + need;
        if (after >= n)
            return true;
        unsigned char c = data[after];
        if (c == '\r' || c == '\n' || c == ' ' || c == '\t')
            return true;
        if (c == '-' && after + 1 < n && data[after + 1] == '-')
            return true;
    }
    return false;
}

bool BoundaryGen::delimiterOccursIn(const StringBuffer& text, const StringBuffer& boundary)
{
    return delimiterOccursIn(reinterpret_cast<const unsigned char*>(text.getString()), text.getSize(),
                             boundary.getString(), boundary.getSize());
}

bool BoundaryGen::innerDelimitersHold(const StringBuffer& inner, const StringBuffer& boundary)
{
    StringBuffer lines("--");
    lines.append(inner);
    lines.append("\r\n--");
    lines.append(inner);
    lines.append("--\r\n");
    return delimiterOccursIn(lines, boundary);
}

bool BoundaryGen::keepOutOfParts(StringBuffer& boundary, MimeHeader& header,
                                 const std::function<bool(const StringBuffer&)>& held, LogBase& log)
{
    // A boundary that a part's text holds as a line would end that part
    // early for every reader, and what follows would read as parts of its
    // own; one with a line break in it (from an RFC 2231 value) would write
    // lines of its own. The text gets a boundary it does not hold.
    bool broken = boundary.containsChar('\r') || boundary.containsChar('\n');
    if (!broken && !held(boundary))
        return false;
    log.LogError(broken ? "The boundary holds a line break; a new boundary is used."
                        : "The boundary occurs as a line in the text of a part; a new boundary is used.");
    log.LogDataQP_sb("boundary", boundary);
    StringBuffer fresh;
    for (int tries = 0; tries < 16; ++tries) {
        generateBoundary(fresh);
        if (!held(fresh))
            break;
    }
    log.LogDataSb("newBoundary", fresh);
    StringBuffer ct;
    header.getMimeFieldUtf8("Content-Type", ct, log);
    MimeField::replaceAttrValue(ct, "boundary", fresh.getString());
    header.replaceMimeFieldUtf8("Content-Type", ct.getString(), log);
    boundary.takeSb(fresh);
    return true;
}
