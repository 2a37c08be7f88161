// The report parts of delivery status notifications (RFC 3464), read
// receipts (RFC 8098) and feedback reports (RFC 5965), and the messages
// attached to bounces.
#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "email/Email2.h"
#include "frame/LogBase.h"
#include "mime/MimeHeader.h"

namespace {

// MIME type names are case-insensitive, so Message/Delivery-Status has to match as well.
bool isReportType(const StringBuffer& type)
{
    return type.equalsIgnoreCase("message/delivery-status") ||
           type.equalsIgnoreCase("message/disposition-notification") ||
           type.equalsIgnoreCase("message/feedback-report");
}

// Depth-first search that tests a node before its children, so the first match in document order
// wins. The result still belongs to the searched tree.
Email2* findPartR(Email2* e, bool (*test)(const StringBuffer&), int depth)
{
    if (!e || !e->tagOk() || depth > Email2::kMaxDepth)
        return nullptr;
    if (test(e->contentType()))
        return e;
    for (int i = 0; i < e->getNumParts(); ++i)
        if (Email2* r = findPartR(e->getPart(i), test, depth + 1))
            return r;
    return nullptr;
}

}  // namespace

Email2* Email2::findPartOfType(bool (*test)(const StringBuffer& contentType))
{
    return findPartR(this, test, 0);
}

Email2* Email2::findReportPart()
{
    return findPartOfType(isReportType);
}

bool Email2::getDeliveryStatusContent(StringBuffer& out, LogBase& log)
{
    out.clear();
    Email2* part = findReportPart();
    if (!part) {
        log.LogError("No message/delivery-status MIME part found (3)");
        return false;
    }
    out.append(part->bodyData());
    if (out.getSize() == 0) {
        log.LogError("Delivery-status information is empty");
        return false;
    }
    return true;
}

// Looks up one field by parsing the whole report body as a MIME header block. A field whose value
// is empty gives false.
bool Email2::getDeliveryStatusInfo(const char* name, StringBuffer& out, LogBase& log)
{
    out.clear();
    Email2* part = findReportPart();
    if (!part) {
        log.LogError("No message/delivery-status MIME part found (1)");
        return false;
    }
    StringBuffer text;
    text.append(part->bodyData());
    if (text.getSize() == 0) {
        log.LogError("Delivery-status information is empty");
        return false;
    }
    // The groups of fields are separated by empty lines; read them as one
    // block so that the per-recipient fields are found too.
    text.replaceAllOccurances("\r\n", "\n");
    // One pass can leave pairs behind: four newlines become two, then one. The replacement
    // therefore repeats until it finds nothing.
    while (text.replaceAllOccurances("\n\n", "\n"))
        ;
    // A leading empty line would end the header block before its first field.
    while (text.beginsWith("\n"))
        text.removeChunk(0, 1);
    text.replaceAllOccurances("\n", "\r\n");
    text.append("\r\n");
    MimeHeader h;
    StringBuffer clue;
    h.loadMimeHeaderText(text.getString(), nullptr, 65001, clue, log);
    return h.getMimeFieldUtf8(name, out) && out.getSize() > 0;
}

// The counter is shared by the whole recursion and must start at 0 for a zero-based index. With
// index 1, the first message compares 0 and is passed over, and the second compares 1 and is
// returned. Messages nested inside an attached message are not counted.
Email2* Email2::getAttachedMessage(int index, int& counter, CryptoSettings2& cs, SystemCerts& certs, LogBase& log,
                                   int depth)
{
    if (!tagOk() || depth > kMaxDepth)
        return nullptr;
    for (int i = 0; i < getNumParts(); ++i) {
        Email2* p = getPart(i);
        if (!p || !p->tagOk())
            continue;
        if (p->m_sbContentType.equalsIgnoreCase("message/rfc822")) {
            if (counter++ != index)
                continue;
            StringBuffer mime;
            mime.append(p->m_bodyData);
            // Parses the attachment into a new tree, separate from this one. If that yields null,
            // the enclosing loops go on, but the counter is already past the index, so no other
            // message takes its place.
            return createFromMimeText2(mime, true, false, cs, certs, log, false);
        }
        if (p->isMultipartMixed() || p->isMultipartReport()) {
            if (Email2* found = p->getAttachedMessage(index, counter, cs, certs, log, depth + 1))
                return found;
        }
    }
    return nullptr;
}
