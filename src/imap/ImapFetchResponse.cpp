#include "imap/ImapFetchResponse.h"

#include <new>

#include "frame/LogBase.h"
#include "imap/ImapFlags.h"
#include "imap/ImapReader.h"

namespace {

// Items whose value is an nstring holding message data.
bool isSectionItem(const StringBuffer& name, bool& binary)
{
    binary = name.beginsWith("BINARY[");
    return binary || name.beginsWith("BODY[") || name.equals("RFC822") || name.equals("RFC822.HEADER") ||
           name.equals("RFC822.TEXT");
}

}  // namespace

bool ImapFetchResponse::read(ImapReader& r, uint32_t seqNum, ImapFetchResponse& out, bool wantStructure,
                             bool takeLiterals, LogBase& log)
{
    out.seqNum = seqNum;
    if (!r.sp() || !r.expect('(', "expected the ( of a FETCH response's items"))
        return false;
    r.skipSpaces();
    if (r.tryChar(')'))
        return r.atEnd() || r.fail("text follows a FETCH response");
    StringBuffer name;
    while (true) {
        if (!r.fetchItemName(name) || !r.sp())
            return false;
        bool binary = false;
        if (name.equals("UID")) {
            if (!r.number(out.uid))
                return false;
            if (out.uid == 0)
                return r.fail("a UID is 0");
            out.hasUid = true;
        } else if (name.equals("FLAGS")) {
            ImapFlags flags;
            if (!r.flagList(flags))
                return false;
            out.flags.clear();
            flags.getAllFlags(out.flags);
            out.hasFlags = true;
        } else if (name.equals("RFC822.SIZE")) {
            if (!r.number64(out.size))
                return false;
            out.hasSize = true;
        } else if (name.equals("INTERNALDATE")) {
            // date-time is a quoted string; NIL is read as no date.
            bool isNil = false;
            if (!r.nstring(out.internalDate, isNil))
                return false;
            out.hasInternalDate = true;
        } else if ((name.equals("BODYSTRUCTURE") || name.equals("BODY")) && wantStructure) {
            out.structure.reset(new (std::nothrow) ImapMsgSummary());
            if (!out.structure) {
                log.LogError("Memory allocation failed.");
                return r.fail("no memory for a BODYSTRUCTURE");
            }
            if (!ImapBodyStructure::read(r, *out.structure, log)) {
                log.LogError("Error parsing BODYSTRUCTURE.");
                return r.fail("a BODYSTRUCTURE breaks the grammar");
            }
        } else if (isSectionItem(name, binary)) {
            Section* s = out.section(name.getString());
            if (!s) {
                out.sections.emplace_back();
                s = &out.sections.back();
                s->name.setString(name);
            }
            if (!r.nstring(s->value, s->isNil, binary, takeLiterals))
                return false;
        } else if (!r.skipValue()) {
            return false;
        }
        if (r.peek() == ' ') {
            r.skipSpaces();
            if (r.tryChar(')'))
                break;
            continue;
        }
        if (r.tryChar(')'))
            break;
        return r.fail("expected a space or the ) that ends a FETCH response");
    }
    return r.atEnd() || r.fail("text follows a FETCH response");
}

const ImapFetchResponse::Section* ImapFetchResponse::section(const char* name) const
{
    for (const Section& s : sections) {
        if (s.name.equals(name))
            return &s;
    }
    return nullptr;
}

ImapFetchResponse::Section* ImapFetchResponse::section(const char* name)
{
    return const_cast<Section*>(static_cast<const ImapFetchResponse*>(this)->section(name));
}

ImapFetchResponse::Section* ImapFetchResponse::messageText()
{
    // BODY[]<0> is the whole text too when the whole was asked for.
    for (const char* name : {"BODY[]", "RFC822", "BODY[]<0>"}) {
        if (Section* s = section(name))
            return s;
    }
    return nullptr;
}

void ImapFetchResponse::merge(ImapFetchResponse& later)
{
    seqNum = later.seqNum;
    auto text = [](bool& has, StringBuffer& mine, bool theirsHas, StringBuffer& theirs) {
        if (theirsHas) {
            has = true;
            mine.takeSb(theirs);
        }
    };
    text(hasFlags, flags, later.hasFlags, later.flags);
    text(hasInternalDate, internalDate, later.hasInternalDate, later.internalDate);
    hasUid = hasUid || later.hasUid;
    uid = later.hasUid ? later.uid : uid;
    hasSize = hasSize || later.hasSize;
    size = later.hasSize ? later.size : size;
    for (Section& s : later.sections) {
        Section* mine = section(s.name.getString());
        if (!mine) {
            sections.emplace_back();
            mine = &sections.back();
            mine->name.takeSb(s.name);
        }
        mine->isNil = s.isNil;
        mine->value.takeSb(s.value);
    }
    if (later.structure)
        structure = std::move(later.structure);
}

void ImapFetchResponse::fillSummary(ImapMsgSummary& summary)
{
    if (hasUid) {
        summary.uid = uid;
        summary.isUid = true;
    }
    if (hasFlags)
        summary.flags.setFlags(flags);
    if (hasSize)
        summary.totalSize = size > 0xFFFFFFFFull ? 0xFFFFFFFFu : (uint32_t)size;
    if (const Section* h = section("BODY[HEADER]"))
        summary.header.setString(h->value);
    if (structure) {
        summary.parts.removeAllObjects();
        summary.attachments.removeAllObjects();
        summary.parts.transferPtrs(structure->parts);
        summary.attachments.transferPtrs(structure->attachments);
    }
}
