// The data of one FETCH response (RFC 3501 section 7.4.2, RFC 9051
// section 7.5.2): the message's sequence number and every item it carried,
// read by the grammar. A server may send several FETCH responses for one
// message, and FETCH responses for messages that were not asked for; the
// callers match each response to a message by its number or UID
// (ImapFetchMatcher) and merge what belongs to one message.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/StringBuffer.h"
#include "imap/ImapMsgSummary.h"

class ImapReader;
class LogBase;

class ImapFetchResponse {
public:
    // A body section, RFC822 item or BINARY section: its name in upper
    // case as the server named it ("BODY[]", "BODY[HEADER]", "BODY[1.MIME]",
    // "RFC822", "BINARY[2]<0>"), and its value.
    struct Section {
        StringBuffer name;
        bool isNil = false;
        StringBuffer value;
    };

    uint32_t seqNum = 0;
    bool hasUid = false;
    uint32_t uid = 0;
    bool hasFlags = false;
    // The flags separated by single spaces.
    StringBuffer flags;
    bool hasSize = false;
    uint64_t size = 0;
    bool hasInternalDate = false;
    StringBuffer internalDate;
    std::vector<Section> sections;
    // BODYSTRUCTURE (or BODY) when it was asked to be read; null otherwise.
    std::unique_ptr<ImapMsgSummary> structure;

    // The msg-att of "* n FETCH", the reader standing after the word FETCH.
    // wantStructure: BODYSTRUCTURE is read into structure (else passed
    // over). takeLiterals: a literal held in a record of its own is moved
    // into its section. False on a response that breaks the grammar (the
    // reader names the fault).
    static bool read(ImapReader& r, uint32_t seqNum, ImapFetchResponse& out, bool wantStructure, bool takeLiterals,
                     LogBase& log);

    // The section of that name (upper case), or null.
    const Section* section(const char* name) const;
    Section* section(const char* name);
    // The message text: BODY[], RFC822 or BODY[]<0>.
    Section* messageText();
    // Items of a later response for the same message replace this one's.
    void merge(ImapFetchResponse& later);
    // UID, flags, size, BODY[HEADER] and the structure's parts into summary.
    void fillSummary(ImapMsgSummary& summary);
};
