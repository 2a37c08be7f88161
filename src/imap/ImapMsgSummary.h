// What the client knows of one message without downloading it: UID, flags,
// size, the raw header and its body parts from BODYSTRUCTURE with their
// part numbers, and which of them are attachments.
#pragma once

#include <cstdint>

#include "core/ExtIntArray.h"
#include "core/ExtPtrArray.h"
#include "core/StringBuffer.h"
#include "core/VornObject.h"
#include "imap/ImapFlags.h"

class ImapReader;
class LogBase;

// One body part ("multipart" parts carry only number, type and subtype).
class ImapMsgPart : public VornObject {
public:
    ImapMsgPart() : isAttachment(false), filenameIsText(false) {}
    ~ImapMsgPart() override {}
    static ImapMsgPart* createNewObject();

    // Decides (and records) whether this child of a multipart is an
    // attachment; passedAlternative/passedRelated: an alternative or
    // related sibling came before it.
    bool checkSetAttachment(bool passedAlternative, bool passedRelated, int childIndex,
                            const StringBuffer& parentSubType, LogBase& log);

    bool isAttachment;
    StringBuffer partNumber;
    StringBuffer contentType;
    StringBuffer subType;
    StringBuffer disposition;
    StringBuffer dispFilename;
    // As the parameters give it: RFC 2047 words still encoded, RFC 2231
    // values decoded, every byte kept (a NUL from "%00" too).
    StringBuffer filename;
    // filename holds RFC 2231 text: what looks like an encoded word in it
    // is no word.
    bool filenameIsText;
    StringBuffer encoding;
    StringBuffer size;
};

class ImapAttachment : public VornObject {
public:
    ImapAttachment() : filenameIsText(false), size(0) {}
    ~ImapAttachment() override {}
    static ImapAttachment* createNewObject();

    StringBuffer encoding;
    StringBuffer partNumber;
    StringBuffer filename;
    // As ImapMsgPart::filenameIsText.
    bool filenameIsText;
    int size;
};

class ImapMsgSummary : public VornObject {
public:
    ImapMsgSummary();
    ~ImapMsgSummary() override;
    ImapMsgSummary(const ImapMsgSummary&) = delete;
    ImapMsgSummary& operator=(const ImapMsgSummary&) = delete;
    static ImapMsgSummary* createNewObject();

    int numParts() const { return parts.getSize(); }
    ImapMsgPart* partAt(int i) const { return (ImapMsgPart*)parts.elementAt(i); }
    int numAttachments() const { return attachments.getSize(); }
    ImapAttachment* attachmentAt(int i) const { return (ImapAttachment*)attachments.elementAt(i); }
    ImapMsgPart* findMsgPart(const char* partNumber) const;
    // From the second part on, the first text part or related/alternative
    // multipart; its number into out.
    ImapMsgPart* findBestMsgPart(StringBuffer& out) const;
    void logMsgParts(LogBase& log) const;

    uint32_t uid;
    bool isUid;
    StringBuffer header;
    ImapFlags flags;
    ExtPtrArray attachments;
    ExtPtrArray parts;
    uint32_t totalSize;
};

// The BODYSTRUCTURE reader (RFC 3501 section 7.4.2).
class ImapBodyStructure {
public:
    // Multipart nesting, embedded message/rfc822 bodies included, stops here.
    static constexpr int kMaxDepth = 40;
    // Bodies of one structure, those of embedded messages included: far
    // more than any message holds, few enough that a hostile structure
    // costs little.
    static constexpr int kMaxParts = 10000;
    // Parameters of one body part.
    static constexpr int kMaxParams = 500;

    // The body at the reader's cursor into summary (its parts and
    // attachments); false with the reader's fault on malformed input (the
    // parts read before the fault stay).
    static bool read(ImapReader& r, ImapMsgSummary& summary, LogBase& log);
    // The same for a text holding only a body structure (starting at its
    // "("); *consumed: bytes read.
    static bool parse(const char* text, unsigned len, ImapMsgSummary& summary, unsigned* consumed, LogBase& log);
    // One FETCH response ("* n FETCH (...)" with its literals inline):
    // UID, FLAGS, RFC822.SIZE, BODYSTRUCTURE and BODY[HEADER] in any
    // order; other items are skipped.
    static bool parseFetchResponse(const char* text, unsigned len, ImapMsgSummary& summary, LogBase& log);
};
