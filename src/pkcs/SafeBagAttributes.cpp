/*
 * Gathers the attributes of a key or certificate from PEM header text and copies them between
 * objects. A second setFromPemLines on the same object overwrites the two named fields but adds to
 * m_others, so clear comes first when an object is reused.
 */
#include "pkcs/SafeBagAttributes.h"

#include "frame/LogBase.h"

SafeBagAttributes::SafeBagAttributes()
{
    m_others.m_ownsObjects = true;
}

SafeBagAttributes::~SafeBagAttributes() {}

void SafeBagAttributes::clear()
{
    m_friendlyName.clear();
    m_localKeyId.clear();
    m_others.removeAllObjects();
}

bool SafeBagAttributes::copySafeBagAttrsFrom(const SafeBagAttributes& src)
{
    // Without this test a self-copy would clear the source before reading it.
    if (&src == this)
        return true;
    clear();
    bool ok = m_friendlyName.setString(src.m_friendlyName) && m_localKeyId.append(src.m_localKeyId);
    // The append stands before "&& ok", so one failed entry does not stop the rest from being
    // copied.
    for (int i = 0; i < src.m_others.getSize(); ++i)
        ok = m_others.appendString(src.m_others.strAt(i)) && ok;
    return ok;
}

bool SafeBagAttributes::setFromPemLines(const char* text, LogBase& /*log*/)
{
    if (!text)
        return true;
    StringBuffer all(text);
    ExtPtrArraySb lines;
    lines.m_ownsObjects = true;
    all.splitByLineEndings(lines, false, false);
    bool inBag = false;
    for (int i = 0; i < lines.getSize(); ++i) {
        StringBuffer t(lines.strAt(i));
        t.trim2();
        if (t.equalsIgnoreCase("Bag Attributes")) {
            inBag = true;
            continue;
        }
        if (t.equalsIgnoreCase("Key Attributes"))
            inBag = false;
        if (!inBag || !t.containsChar(':'))
            continue;
        StringBuffer name, value;
        t.separate(':', name, value);
        name.trim2();
        value.trim2();
        if (name.equalsIgnoreCase("friendlyName")) {
            m_friendlyName.setString(value);
        }
        else if (name.equalsIgnoreCase("localKeyID")) {
            m_localKeyId.clear();
            // "01 02" becomes "0102", which decodes to the two bytes 01 and 02.
            value.removeCharOccurances(' ');
            m_localKeyId.appendEncoded(value.getString(), "hex");
        }
        else {
            m_others.appendString(t.getString());
        }
    }
    return true;
}
