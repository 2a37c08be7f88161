// The child-by-tag rules the RSS and Atom objects share: an element named by
// its trimmed tag (exact, case-sensitive) and an index counting only the
// children with that tag, its decoded text, and XML text parsed as a
// document of its own.
#pragma once

class ClsXml;
class LogBase;
class StringBuffer;

namespace FeedXml {

// Releases a view made by the helpers below on every path.
class Ref {
public:
    explicit Ref(ClsXml* x) : m_x(x) {}
    ~Ref();
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    ClsXml* get() const { return m_x; }
    ClsXml* operator->() const { return m_x; }
    explicit operator bool() const { return m_x != nullptr; }
    // Hands the view to the caller.
    ClsXml* release();

private:
    ClsXml* m_x;
};

// The index-th child with the tag; null for a null tag, a negative index or
// one past the last such child.
ClsXml* nthChild(ClsXml& node, const char* tag, int index);
int countChildren(ClsXml& node, const char* tag);
// The node's text with every entity and character reference left in it
// decoded.
void decodedText(ClsXml& node, StringBuffer& out);
// The attribute's value decoded the same way; false when absent.
bool decodedAttr(ClsXml& node, const char* name, StringBuffer& out);
// Replaces the node's document by the text parsed as XML (auto-trim on);
// the text is never taken as a file name. False, document kept, when it
// does not parse.
bool loadText(ClsXml& node, const StringBuffer& text, LogBase& log);
// The text parsed as a document of its own; null when it does not parse.
ClsXml* parseDocument(const StringBuffer& text, LogBase& log);

}  // namespace FeedXml
