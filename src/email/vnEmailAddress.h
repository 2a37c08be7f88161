// One e-mail address of a header field: the display name and the address.
// The list parser reads a field by RFC 5322's grammar (3.4, with the
// obsolete forms of 4.4): white space and comments between any two tokens,
// comments dropped, quoted local parts (kept quoted unless they equal a
// dot-atom), routes dropped, groups. The field is taken apart first and
// only then are a display name's RFC 2047 words decoded, so no encoded
// word or comment ever supplies an address. Text that is no mailbox by the
// grammar is read leniently, word by word, a word holding an at sign being
// an address ("John Smith john@example.com", two addresses without a
// comma). An address holding an encoded word is refused, with a log line. Lists are written back as one header value with display names
// quoted or made encoded words where needed, folded before column 69.
#pragma once

#include "core/StringBuffer.h"
#include "core/VornObject.h"

class ClsXml;
class ExtPtrArray;
class ExtPtrArraySb;
class LogBase;

class _vnEmailAddress : public VornObject {
public:
    _vnEmailAddress();
    ~_vnEmailAddress() override;

    // Null when memory is exhausted.
    static _vnEmailAddress* createNewObject();

    void clearEmailAddress();
    void copyEmailAddress(const _vnEmailAddress& other);
    // Every occurrence of from becomes to, in the address and then the name;
    // true when either changed.
    bool replaceString(const char* from, const char* to);

    // One new address per mailbox of the field text (as it stands in the
    // header, encoded words undecoded) appended to out (the caller decides
    // whether out owns them); false for null text or exhausted memory.
    static bool parseAndLoadList(const char* text, ExtPtrArray& out, LogBase& log);
    // This address from the first entry of text; false (both fields empty)
    // when there is none.
    bool loadSingleEmailAddr(const char* text, LogBase& log);
    // The list as one header value appended to out: entries joined by ", "
    // and folded with CR LF and a blank before an entry that would reach
    // column 69. With allowQuoting, names with 8-bit bytes, TAB, CR or LF
    // become one encoded word in codePage (65001 when 0; Q when useQ, else
    // B) and names with specials are quoted; without it every entry is
    // written plainly.
    static void emitAsMimeField(ExtPtrArray& list, int codePage, bool allowQuoting, bool useQ, StringBuffer& out,
                                LogBase& log);
    // The list laid out as emitAsMimeField lays it out in UTF-8 with Q
    // words, for a reader: every entry as emitSelfForReading writes it (the
    // encoded word's length still decides the folds) and each fold written
    // as foldText. Nothing in it is to be decoded again.
    static void emitForReading(ExtPtrArray& list, const char* foldText, StringBuffer& out, LogBase& log);
    // This address for a reader: the name as text, quoted when it is not
    // atoms joined by blanks, then the address in angle brackets; the
    // address alone without a name. Parsing it gives the same mailbox.
    void emitSelfForReading(StringBuffer& out) const;
    bool emitSelfAsMimeField(int codePage, bool allowQuoting, bool useQ, StringBuffer& out, LogBase& log);
    // An address a program gives for a recipient or a sender: local part,
    // '@', domain, with no blank, control character, '"', '(', ')', ',',
    // ':', ';', '<', '>', '\\' or second '@' (which would split it, end it
    // or make another address of it in the header or the envelope), and
    // '[' ']' only around a whole domain literal. A local part may instead
    // be one quoted string ("alice banker"@example.com) of printable
    // characters, '"' and '\\' escaped. 8-bit bytes pass. No RFC 2047 word
    // stands anywhere in it: readers that decode one there would read
    // another mailbox.
    static bool isAddrSpec(const StringBuffer& address);
    // isAddrSpec, a refusal logged with the address.
    static bool checkAddrSpec(const StringBuffer& address, LogBase& log);
    // A display name holds no line break, which no reader takes in an
    // address; a refusal is logged.
    static bool checkDisplayName(const StringBuffer& name, LogBase& log);
    // Both checks for every entry of list from index first on.
    static bool checkEntries(ExtPtrArray& list, int first, LogBase& log);
    // A copy of each entry's address, in order, duplicates kept.
    static void toExtPtrArraySb(ExtPtrArray& list, ExtPtrArraySb& addresses);
    // An "address" child of parent with "addr" and "name" children.
    bool toAddrXml(ClsXml& parent, LogBase& log) const;

    StringBuffer m_name;
    StringBuffer m_address;

private:
    static void emitList(ExtPtrArray& list, int codePage, bool allowQuoting, bool useQ, const char* foldText,
                         StringBuffer& out, LogBase& log);
    static void renderItem(const _vnEmailAddress& a, int codePage, const char* charset, bool allowQuoting,
                           bool useQ, StringBuffer& item, LogBase& log);
};

// The domain of an address: the text itself (trimmed) when it has no at
// sign, else what follows the at sign of the first address it holds.
bool _vnEmailToDomain(const char* text, StringBuffer& domain, LogBase& log);
