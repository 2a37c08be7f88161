// Ordered attribute name/value pairs in two compact stores kept in one heap
// block: the lengths (name, value, name, value ...) and the text of all
// names and values back to back. One allocation per set, whatever the
// number of attributes, keeps large documents small. Used by tree nodes and
// by the XML declaration and style-sheet instructions of a document.
#pragma once

#include <cstdint>

#include "core/VornObject.h"

class StringBuffer;

class AttributeSet : public VornObject {
public:
    AttributeSet();
    ~AttributeSet() override;

    AttributeSet(const AttributeSet&) = delete;
    AttributeSet& operator=(const AttributeSet&) = delete;

    static AttributeSet* createNewObject();

    void setPreventDuplicates(bool flag) { m_preventDuplicates = flag ? 1 : 0; }
    void setLowercaseNames(bool flag) { m_lowercaseNames = flag ? 1 : 0; }
    bool getPreventDuplicates() const { return m_preventDuplicates != 0; }
    bool getLowercaseNames() const { return m_lowercaseNames != 0; }

    // Lower-cases nameSb in place (ASCII) when names are lower-cased; with
    // duplicates prevented, drops every earlier attribute of that name. A
    // null value is stored as empty. False only when a store cannot be made.
    bool addAttributeSb(StringBuffer& nameSb, const char* value, unsigned valueLen);
    // Appends a pair as it is: no duplicate or case rule. For callers that
    // applied both already.
    bool appendPair(const char* name, unsigned nameLen, const char* value, unsigned valueLen);
    // Nothing (true) for a null or empty name or a zero length.
    bool addAttribute2(const char* name, unsigned nameLen, const char* value, unsigned valueLen);

    // Removes every attribute of that name (at most 101).
    void removeAttribute(const char* name);
    // Removes the first attribute of that name.
    bool removeAttributeInner(const char* name);
    void clear();
    // Replaces this set by a copy of other (flags included).
    bool copyFrom(const AttributeSet& other);

    int numAttributes() const;
    int getSize() const { return numAttributes(); }

    // Outputs are cleared first; false when i is out of range.
    bool getAttributeName(int i, StringBuffer& out) const;
    bool getAttributeValue(int i, StringBuffer& out) const;
    bool getAttribute(int i, StringBuffer& name, StringBuffer& value) const;
    // The same for a walk in order, in constant time per pair: offset holds
    // where pair i's text starts (0 for pair 0) and is moved past it.
    bool nextAttribute(int i, unsigned& offset, StringBuffer& name, StringBuffer& value) const;
    // Value of the first attribute of that name.
    bool getAttributeValue(const char* name, StringBuffer& out) const;
    bool hasAttribute(const char* name) const;
    // A null value counts as empty.
    bool hasAttrWithValue(const char* name, const char* value) const;
    // Wildcard match of the value ('*' only); an empty pattern matches an
    // empty value.
    bool hasMatchingAttribute(const char* name, const char* pattern) const;

    // " name=\"value\"" for each attribute, values written so that a reader
    // gets them exactly (XmlChars.h). Returns the U+FFFD written for what
    // XML cannot carry.
    unsigned appendXml(StringBuffer& out) const;
    // Up to len bytes (stopping at a NUL) with " & ' < > and TAB, LF, CR as
    // references; returns the U+FFFD written.
    static unsigned appendAttrValue(StringBuffer& out, const char* value, unsigned len);

private:
    const uint32_t* lens() const { return reinterpret_cast<const uint32_t*>(m_block); }
    uint32_t* lens() { return reinterpret_cast<uint32_t*>(m_block); }
    const char* text() const { return m_block + 8u * m_pairCap; }
    char* text() { return m_block + 8u * m_pairCap; }
    // Room for one more pair and textMore more bytes of text.
    bool reserve(unsigned textMore);
    // Text offset of the first attribute named name (len bytes) at or after
    // attribute 'from'; -1 when absent. idx receives its index.
    long long findName(const char* name, unsigned len, int from, int& idx) const;
    void removeAt(int idx, unsigned offset);
    unsigned offsetOf(int idx) const;

public:
    unsigned char m_preventDuplicates;
    unsigned char m_lowercaseNames;
    // Lengths (two per attribute) for m_pairCap attributes, then the text.
    char* m_block;
    uint32_t m_count;
    uint32_t m_pairCap;
    uint32_t m_textLen;
    uint32_t m_textCap;
};
