#include "web/FeedXml.h"

#include "core/StringBuffer.h"
#include "frame/LogBase.h"
#include "xml/ClsXml.h"

namespace FeedXml {

Ref::~Ref()
{
    if (m_x)
        m_x->deleteSelf();
}

ClsXml* Ref::release()
{
    ClsXml* x = m_x;
    m_x = nullptr;
    return x;
}

ClsXml* nthChild(ClsXml& node, const char* tag, int index)
{
    if (!tag || index < 0)
        return nullptr;
    return node.getNthChildWithTagUtf8(tag, index);
}

int countChildren(ClsXml& node, const char* tag)
{
    if (!tag)
        return 0;
    StringBuffer t(tag);
    t.trim2();
    return node.numChildrenHavingTagUtf8(t.getString());
}

void decodedText(ClsXml& node, StringBuffer& out)
{
    out.clear();
    node.get_Content(out);
    out.decodeAllXmlSpecialUtf8();
}

bool decodedAttr(ClsXml& node, const char* name, StringBuffer& out)
{
    out.clear();
    if (!name || !node.getAttrValue(name, out))
        return false;
    out.decodeAllXmlSpecialUtf8();
    return true;
}

bool loadText(ClsXml& node, const StringBuffer& text, LogBase& log)
{
    // A text without '<' holds no element; ClsXml would take a short one
    // ending ".xml" as a file to open.
    if (!text.containsChar('<')) {
        log.LogError("No XML document in the text.");
        return false;
    }
    return node.loadXml(text, true, log);
}

ClsXml* parseDocument(const StringBuffer& text, LogBase& log)
{
    Ref doc(ClsXml::createNewCls());
    if (!doc || !loadText(*doc.get(), text, log))
        return nullptr;
    return doc.release();
}

}  // namespace FeedXml
