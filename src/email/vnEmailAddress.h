// One e-mail address of a header field: the display name and the address.
// Parses RFC 5322 address lists (quoted names, angle addresses, comments,
// groups) and writes lists back as one header value, encoding display names
// that are not plain ASCII.
#pragma once

#include "core/StringBuffer.h"
#include "core/VornObject.h"

class ClsXml;
class ExtPtrArray;
class LogBase;

class _vnEmailAddress : public VornObject {
public:
    _vnEmailAddress();
    ~_vnEmailAddress() override;

    // Null when memory is exhausted.
    static _vnEmailAddress* createNewObject();

    // One new address per entry of text appended to out (which owns them);
    // false only for null text.
    static bool parseAndLoadList(const char* text, ExtPtrArray& out, LogBase& log);
    // This address from the first entry of text; false when there is none.
    bool loadSingleEmailAddr(const char* text, LogBase& log);
    // The list as one header value, entries separated by ", ". Names with
    // 8-bit characters, TAB, CR or LF become encoded words in codePage
    // (65001 when 0; Q when useQ, else B); names with specials are quoted.
    static void emitAsMimeField(ExtPtrArray& list, int codePage, bool withNames, bool useQ, StringBuffer& out,
                                LogBase& log);
    // An "address" child of parent with "addr" and "name" children.
    bool toAddrXml(ClsXml& parent, LogBase& log) const;

    StringBuffer m_name;
    StringBuffer m_address;
};
