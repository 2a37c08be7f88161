// Pointer array whose elements are StringBuffer objects.
#pragma once

#include "core/ExtPtrArray.h"

class StringBuffer;
class XString;
class LogBase;

class ExtPtrArraySb : public ExtPtrArray {
public:
    ExtPtrArraySb();
    ~ExtPtrArraySb() override;

    static ExtPtrArraySb* createNewObject();

    // Elements that fail StringBuffer::isValidObject count as absent.
    StringBuffer* sbAt(int i) const;
    const char* strAt(int i) const;
    bool getStringSb(int i, StringBuffer& sb) const;
    bool getStringX(int i, XString& xs) const;

    // Takes ownership of sb; refuses a non-null invalid string.
    bool appendSb(StringBuffer* sb);
    bool appendString(const char* text);

    bool containsString(const char* text) const;
    bool containsString(const char* text, bool noCase) const;
    bool containsSubString(const char* text, bool noCase) const;

    // Deletes every valid string whatever the ownership flags say.
    void removeAllSbs();
    bool popX(XString& xs);
    // delim is text in the ANSI code page.
    void toDelimitedString(const char* delim, XString& xs) const;
    bool splitAndAppend(const char* text, const char* boundary);
    void logStrings(LogBase& log, const char* name) const;
    unsigned getMemUsage() const;
    void sortSb(bool ascending);
};
