#include "imap/ImapResponse.h"

#include <cstring>

#include "core/ExtPtrArraySb.h"
#include "core/StringBuffer.h"
#include "imap/Imap.h"

void ImapResponse::clear()
{
    pieces.clear();
    firstRecord = 0;
    numRecords = 0;
}

bool ImapResponse::cut(const ExtPtrArraySb& records, int& index, ImapResponse& out)
{
    out.clear();
    int n = records.getSize();
    while (index < n && !records.sbAt(index))
        ++index;
    if (index >= n)
        return false;
    out.firstRecord = index;
    while (index < n) {
        StringBuffer* text = records.sbAt(index++);
        if (!text)
            break;
        out.pieces.push_back(Piece{text->getString(), text->getSize(), text, false});
        // A line that ends in {n} is followed by its literal's record (the
        // reader made it exactly n bytes) and the rest of the line; a
        // record that holds its literals inline ends otherwise.
        uint64_t count = 0;
        if (!Imap::lineEndsWithLiteral(*text, count) || index >= n)
            break;
        StringBuffer* lit = records.sbAt(index);
        if (!lit || (uint64_t)lit->getSize() != count)
            break;
        out.pieces.push_back(Piece{lit->getString(), lit->getSize(), lit, true});
        ++index;
        if (index >= n)
            break;
    }
    out.numRecords = index - out.firstRecord;
    return true;
}

void ImapResponse::setText(const char* text, unsigned len)
{
    clear();
    pieces.push_back(Piece{text ? text : "", text ? len : 0, nullptr, false});
    numRecords = 1;
}

bool ImapResponse::beginsWith(const char* prefix, unsigned len) const
{
    if (pieces.empty() || pieces[0].literal || pieces[0].size < len)
        return false;
    return std::memcmp(pieces[0].data, prefix, len) == 0;
}

void ImapResponse::describe(StringBuffer& out) const
{
    out.clear();
    if (pieces.empty())
        return;
    const Piece& p = pieces[0];
    unsigned n = 0;
    while (n < p.size && n < 200 && p.data[n] != '\r' && p.data[n] != '\n')
        ++n;
    out.appendN(p.data, n);
}

void ImapResponse::appendAll(StringBuffer& out) const
{
    for (const Piece& p : pieces)
        out.appendN(p.data, p.size);
}
