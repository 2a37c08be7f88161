// One e-mail address of a header field: the display name and the address.
// The list parser is lexical and tolerant: quoted strings, RFC 2047 encoded
// words, angle brackets and commas are tokens, every other run of
// characters is a word, and a word is an address only when it holds an at
// sign. Lists are written back as one header value with display names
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
    // Kinds of parseNextToken.
    enum {
        kTokWord = 1,
        kTokQuoted = 2,
        kTokEncodedWord = 3,
        kTokOpenAngle = 4,
        kTokCloseAngle = 5,
        kTokComma = 6,
        kTokEnd = 7,
        kTokBadEncodedWord = 8
    };

    _vnEmailAddress();
    ~_vnEmailAddress() override;

    // Null when memory is exhausted.
    static _vnEmailAddress* createNewObject();

    void clearEmailAddress();
    void copyEmailAddress(const _vnEmailAddress& other);
    // Every occurrence of from becomes to, in the address and then the name;
    // true when either changed.
    bool replaceString(const char* from, const char* to);

    // Reads one token at *cursor into token (cleared first) and moves the
    // cursor past it; a null cursor, or one at null, is the end of the text.
    static int parseNextToken(const char** cursor, StringBuffer& token, LogBase& log);
    // One new address per entry of text appended to out (the caller decides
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
    // words, for a reader: a name that would be an encoded word is written
    // as its text (the word's length still decides the folds) and each fold
    // is written as foldText. Nothing in it is to be decoded again.
    static void emitForReading(ExtPtrArray& list, const char* foldText, StringBuffer& out, LogBase& log);
    bool emitSelfAsMimeField(int codePage, bool allowQuoting, bool useQ, StringBuffer& out, LogBase& log);
    // An address a program gives for a recipient or a sender: local part,
    // '@', domain, with no blank, control character, '"', '(', ')', ',',
    // ':', ';', '<', '>', '\\' or second '@' (which would split it, end it
    // or make another address of it in the header or the envelope), and
    // '[' ']' only around a whole domain literal. 8-bit bytes pass.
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
