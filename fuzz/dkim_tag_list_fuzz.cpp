// The DKIM tag parser and the pieces of a verification that read the
// message, fed arbitrary bytes: the first line is a tag list (a
// DKIM-Signature value or a key record), the rest a message. The tags are
// parsed, the signature's tags checked, the key record loaded and its rules
// applied, the header block split and the fields an h= list names chosen,
// and the body and header digests computed in both canonical forms. Nothing
// reaches DNS. Every input must end without a fault.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "dkim/DkimCanon.h"
#include "dkim/DkimHeaderBlock.h"
#include "dkim/DkimKeyRecord.h"
#include "dkim/DkimTagList.h"
#include "dkim/VornDkim.h"
#include "frame/LogBase.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* text = reinterpret_cast<const char*>(data);
    size_t nl = 0;
    while (nl < size && text[nl] != '\n')
        ++nl;
    LogNull log;
    DkimTagList tags;
    bool parsed = tags.parse(text, nl);
    for (const DkimTagList::Tag& t : tags.tags()) {
        if (t.rawStart > t.rawEnd || t.rawEnd > nl)
            __builtin_trap();
        DkimTagList::withoutWhiteSpace(t.value);
    }
    if (parsed) {
        VornDkim::SignatureForm form;
        // A fixed clock: the same input takes the same road on every run.
        bool accepted = VornDkim::checkDkimTags(tags, 1700000000LL, form, log);
        // An accepted l= of 0 is written as zeros only.
        if (accepted && form.hasLimit && form.limit == 0 &&
            tags.get("l") != std::string(tags.get("l").size(), '0'))
            __builtin_trap();
    }
    DkimKeyRecord key;
    if (key.loadRecord(std::string(text, nl), log))
        key.allowsDkimSignature(size % 2 ? "sha1" : "sha256", tags.get("d"), tags.get("i"), log);

    DataBuffer mime;
    if (nl < size)
        mime.append(data + nl + 1, (unsigned)(size - nl - 1));
    DkimHeaderBlock hb;
    if (hb.load(mime.getData2(), mime.getSize())) {
        std::vector<std::string> names = DkimHeaderBlock::splitNames(tags.get("h"));
        for (long i : hb.selectDkim(names))
            if (i >= 0)
                DkimCanon::relaxedHeader(hb.text((size_t)i));
        hb.selectDomainKeys(names);
        hb.domainKeysOrder(names);
        size_t off = hb.bodyOffset();
        DkimCanon::relaxedBody(mime.getData2() + off, mime.getSize() - off);
        DkimCanon::domainKeyBody(mime.getData2() + off, mime.getSize() - off, size % 2 == 0);
    }
    StringBuffer bh;
    unsigned hashed = 0;
    VornDkim::computeBodyHash(mime, size % 2 == 1, StringBuffer("rsa-sha256"), (unsigned)(size % 7), bh, hashed, log);
    XString alg, list;
    alg.setFromUtf8("rsa-sha256");
    list.appendUtf8N(tags.get("h").data(), (unsigned)tags.get("h").size());
    StringBuffer sig("DKIM-Signature: v=1; b=");
    DataBuffer digest;
    VornDkim::computeDkimMessageHash(mime, size % 3 == 0, alg, list, sig, digest, log);
    VornDkim::computeDomainKeyMessageHash(mime, size % 2 == 0, alg, list, digest, log);
    return 0;
}
