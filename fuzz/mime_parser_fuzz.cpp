// libFuzzer target for the MIME parser: any bytes as MIME text (byte mode,
// or text mode whose line ends the parser may repair, by the first byte),
// then every walk of the tree: written again and parsed again, its XML form
// written and read back, its structure, HTML body, 7-bit conversion and
// the lookups. Nothing may crash, leak or recurse without bound. Every
// address field of every entity is taken apart, written as a header value
// and taken apart again: the mailboxes must be the same.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/DataBuffer.h"
#include "core/ExtPtrArray.h"
#include "core/StringBuffer.h"
#include "email/vnEmailAddress.h"
#include "encoding/Utf.h"
#include "frame/LogBase.h"
#include "mime/MimeField.h"
#include "mime/MimeHeader.h"
#include "mime/MimeMessage2.h"

namespace {

void written(MimeMessage2& m, DataBuffer& out, LogBase& log)
{
    out.clear();
    m.getMimeTextDb(out, log);
}

// Names are compared as text: bytes that are not UTF-8 read as U+FFFD once
// they have been through an encoded word.
std::string asText(const StringBuffer& s)
{
    StringBuffer t;
    Utf::appendUtf8Replacing(reinterpret_cast<const unsigned char*>(s.getString()), s.getSize(), t);
    return std::string(t.getString(), t.getSize());
}

std::vector<std::string> mailboxes(const char* text, LogBase& log)
{
    ExtPtrArray list;
    list.m_ownsObjects = true;
    _vnEmailAddress::parseAndLoadList(text, list, log);
    std::vector<std::string> out;
    for (int i = 0; i < list.getSize(); ++i) {
        const _vnEmailAddress* a = static_cast<const _vnEmailAddress*>(list.elementAt(i));
        out.push_back(asText(a->m_name) + '\0' + std::string(a->m_address.getString(), a->m_address.getSize()));
    }
    return out;
}

void checkAddressFields(MimeMessage2& m, LogBase& log, int depth)
{
    MimeHeader& h = m.getHeaderRef();
    for (int i = 0; i < h.getNumFields(); ++i) {
        const MimeField* f = h.getMimeField(i);
        if (!f || f->m_fieldKind != MimeField::kAddressList || f->m_value.getSize() > 4096)
            continue;
        ExtPtrArray list;
        list.m_ownsObjects = true;
        _vnEmailAddress::parseAndLoadList(f->m_value.getString(), list, log);
        for (bool useQ : {true, false}) {
            StringBuffer written;
            _vnEmailAddress::emitAsMimeField(list, 65001, true, useQ, written, log);
            std::vector<std::string> first = mailboxes(f->m_value.getString(), log);
            std::vector<std::string> again = mailboxes(written.getString(), log);
            if (first != again) {
                // What differs, for the report of the finding.
                std::fprintf(stderr, "field: [%s]\nwritten: [%s]\n", f->m_value.getString(), written.getString());
                for (const std::string& x : first)
                    std::fprintf(stderr, "read: [%s|%s]\n", x.c_str(), x.c_str() + std::strlen(x.c_str()) + 1);
                for (const std::string& x : again)
                    std::fprintf(stderr, "read again: [%s|%s]\n", x.c_str(), x.c_str() + std::strlen(x.c_str()) + 1);
                std::abort();
            }
        }
    }
    if (depth >= 4)
        return;
    for (int i = 0; i < m.getNumParts() && i < 8; ++i)
        if (MimeMessage2* p = m.getPart(i))
            checkAddressFields(*p, log, depth + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t sel = data[0];
    LogNull log;
    MimeMessage2 m;
    if (sel & 1) {
        StringBuffer text;
        text.appendN(reinterpret_cast<const char*>(data + 1), (unsigned)(size - 1));
        m.loadMimeComplete(text, log, (sel & 2) != 0);
    } else {
        DataBuffer bytes;
        bytes.append(data + 1, (unsigned)(size - 1));
        m.loadMimeCompleteDb(bytes, log);
    }

    checkAddressFields(m, log, 0);

    DataBuffer first;
    written(m, first, log);
    MimeMessage2 again;
    again.loadMimeCompleteDb(first, log);
    DataBuffer second;
    written(again, second, log);

    StringBuffer structure;
    m.getMimeStructure(0, structure, log);
    m.getHtmlBodyObject(log);
    DataBuffer html;
    m.getHtmlBody(html, log);
    m.containsSignedParts(log);
    m.containsEncryptedParts(log);
    StringBuffer cs;
    m.getAssembledMime8bitCharset(cs);

    if (sel & 4) {
        StringBuffer xml;
        m.getMimeXml(xml, log);
        MimeMessage2* back = MimeMessage2::createMimeFromXml(xml, "mime_message", (sel & 8) != 0, log);
        if (back) {
            DataBuffer fromXml;
            written(*back, fromXml, log);
            delete back;
        }
    }
    if (sel & 16) {
        m.convert8Bit(log);
        m.makeAttachmentFilenamesRelative(log);
        DataBuffer converted;
        written(m, converted, log);
    }
    return 0;
}
