// Typed values stored as child elements of the current node: bytes as
// one-line base64, strings as quoted-printable, integers as decimal digits
// and booleans as "true"/"false". Records of other subsystems are saved
// and restored through these, so the text forms are a stored format.
#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "encoding/ContentCoding.h"
#include "xml/ClsXml.h"

bool ClsXml::serializeDb(const char* tag, DataBuffer& data)
{
    StringBuffer text;
    if (!data.encodeDB("base64", text))
        return false;
    return appendNewChild2(tag, text.getString());
}

bool ClsXml::unserializeDb(const char* tag, DataBuffer& out)
{
    out.clear();
    StringBuffer text;
    if (!getChildContentUtf8(tag, text))
        return false;
    return ContentCoding::decodeBase64ToDb(text.getString(), text.getSize(), out);
}

bool ClsXml::serializeSb(const char* tag, StringBuffer& sb)
{
    DataBuffer bytes;
    if (!bytes.append(sb))
        return false;
    StringBuffer text;
    if (sb.getSize() > 0 && !bytes.encodeDB("qp", text))
        return false;
    return appendNewChild2(tag, text.getString());
}

bool ClsXml::unserializeSb(const char* tag, StringBuffer& out)
{
    out.clear();
    StringBuffer text;
    if (!getChildContentUtf8(tag, text))
        return false;
    // An empty string is stored as an empty element and reads back as one
    // (the decoder itself refuses empty input).
    if (text.getSize() == 0)
        return true;
    DataBuffer bytes;
    ContentCoding cc;
    if (!cc.decodeQuotedPrintable(text.getString(), text.getSize(), bytes))
        return false;
    if (!out.append(bytes)) {
        out.clear();
        return false;
    }
    return true;
}

bool ClsXml::serializeInt(const char* tag, int value)
{
    StringBuffer text;
    if (!text.append(value))
        return false;
    return appendNewChild2(tag, text.getString());
}

bool ClsXml::unserializeInt(const char* tag, int& value)
{
    if (!assert_m_tree())
        return false;
    StringBuffer text;
    // An absent child reads as 0.
    getChildContentUtf8(tag, text);
    value = text.intValue();
    return true;
}

bool ClsXml::serializeBool(const char* tag, bool value)
{
    return appendNewChild2(tag, value ? "true" : "false");
}

bool ClsXml::unserializeBool(const char* tag, bool& value)
{
    StringBuffer text;
    if (!getChildContentUtf8(tag, text))
        return false;
    value = text.equals("true");
    return true;
}
