// The e-mail XML form: root "mime_message", each entity a "header" element
// (one child per field, addresses broken up, Content-Type and
// Content-Disposition parameters as attributes) and a "body" element
// holding "subpart" children or the transfer-encoded body text.
#include "email/Email2.h"
#include "frame/LogBase.h"
#include "xml/ClsXml.h"

bool Email2::getEmailXml(bool withDeclaration, StringBuffer& out, LogBase& log)
{
    if (!tagOk())
        return false;
    safeguardBodies(log);
    ClsXml* xml = ClsXml::createNewCls();
    if (!xml)
        return false;
    xml->put_TagUtf8("mime_message");
    getEmailXmlR(*xml, log);
    xml->put_EmitXmlDecl(withDeclaration);
    bool ok = xml->getXml(false, out, log);
    xml->deleteSelf();
    return ok;
}

bool Email2::getEmailXmlBody(ClsXml& body, LogBase& log, int depth)
{
    for (int i = 0; i < getNumParts(); ++i) {
        Email2* c = getPart(i);
        if (!c || !c->tagOk())
            continue;
        ClsXml* sub = body.newChild("subpart", "");
        if (!sub)
            return false;
        ClsXml* mm = sub->newChild("mime_message", "");
        sub->deleteSelf();
        if (!mm)
            return false;
        bool ok = c->getEmailXmlR(*mm, log, depth + 1);
        mm->deleteSelf();
        if (!ok)
            return false;
    }
    return true;
}

bool Email2::getEmailXmlR(ClsXml& node, LogBase& log, int depth)
{
    if (!tagOk())
        return false;
    LogContextExitor ctx(log, "getEmailXml");
    // Bytes with a NUL go out as base64, which the reader decodes only when
    // the header says so.
    if (m_bodyData.containsChar(0) && !m_sbEncoding.equalsIgnoreCase("base64") &&
        !m_sbEncoding.equalsIgnoreCase("quoted-printable"))
        setContentEncodingNonRecursive("base64", log);
    _vnCharset cs;
    cs.copy(m_charset);
    if (!m_header.mimeHeaderToXml(node, cs, log))
        return false;
    ClsXml* body = node.newChild("body", "");
    if (!body)
        return false;
    bool ok = true;
    if (depth < kMaxDepth) {
        ok = getEmailXmlBody(*body, log, depth);
    } else if (getNumParts() > 0) {
        log.LogError("MIME nesting too deep; the parts below are not written.");
        log.LogDataLong("depth", depth);
    }
    if (ok && m_bodyData.getSize() > 0) {
        if (!m_sbEncoding.equalsIgnoreCase("base64") && !m_sbEncoding.equalsIgnoreCase("quoted-printable"))
            body->put_Cdata(true);
        StringBuffer text;
        getMimeBodyEncodedUtf8(text, log);
        body->put_ContentUtf8(text.getString());
    }
    body->deleteSelf();
    return ok;
}
