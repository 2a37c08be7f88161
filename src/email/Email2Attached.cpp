// Attached messages (message/rfc822 entities) and report parts of an
// e-mail tree: counting, finding, attaching and removing them, and the
// final recipients of a delivery-status notification (RFC 3464). Attached
// messages and report parts are looked for among the direct children of
// the first multipart/mixed or multipart/report node reached.
#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "crypto/CryptoSettings2.h"
#include "email/Email2.h"
#include "encoding/vnCharset.h"
#include "frame/LogBase.h"
#include "mime/MimeHeader.h"
#include "util/ClsStringArray.h"

namespace {

// Once one of these two types is reached, the walks below look at its direct children and go no
// deeper. Other multiparts are descended through.
bool isContainer(const Email2& e) { return e.isMultipartMixed() || e.isMultipartReport(); }

// The first message/delivery-status part in pre-order, else the first
// message/disposition-notification, else the first message/feedback-report.
Email2* deliveryStatusPart(Email2& root)
{
    static const char* const kTypes[] = {"message/delivery-status", "message/disposition-notification",
                                         "message/feedback-report"};
    for (const char* type : kTypes)
        if (Email2* p = root.findContentType(type))
            return p;
    return nullptr;
}

// The report body with its groups of fields joined into one header block.
bool deliveryStatusHeader(Email2& root, const char* notFound, MimeHeader& header, LogBase& log)
{
    // Works in three steps: pick the report part, take its effective body, parse that text as a
    // MIME header. header is filled only on a true return, and both failures are logged.
    Email2* part = deliveryStatusPart(root);
    if (!part) {
        log.LogError(notFound);
        return false;
    }
    DataBuffer body;
    part->getEffectiveBodyData(root, body, log);
    if (body.getSize() == 0) {
        log.LogError("Delivery-status information is empty");
        return false;
    }
    StringBuffer text;
    text.append(body);
    // Report fields come in groups parted by blank lines, and a blank line ends a MIME header. "A:
    // 1", blank, "B: 2" becomes two adjacent fields, so the fields of later groups are parsed too.
    text.replaceAllOccurances("\r\n\r\n", "\r\n");
    StringBuffer clue;
    header.loadMimeHeaderText(text.getString(), nullptr, 65001, clue, log);
    return true;
}

}  // namespace

bool Email2::isAttachedMessage() const { return tagOk() && m_sbContentType.equalsIgnoreCase("message/rfc822"); }

// Attached messages also begin with "message/", so they are ruled out first. A part is therefore
// counted as a message or as a report, not both.
bool Email2::isReportPart() const
{
    if (!tagOk() || isAttachedMessage())
        return false;
    return m_sbContentType.beginsWithIgnoreCase("message/") ||
           m_sbContentType.beginsWithIgnoreCase("text/rfc822-headers");
}

// Returns 1 for a node that is itself an attached message, the number of matching direct children
// for a container, and the sum over the children otherwise. A mixed node holding text and two
// messages gives 2. Past kMaxDepth a branch counts as 0.
int Email2::getNumAttachedMessages(LogBase& log, int depth)
{
    if (!tagOk() || depth > kMaxDepth)
        return 0;
    log.LogDataSb("contentType", m_sbContentType);
    if (isAttachedMessage()) {
        log.LogInfo("Found message attachment.");
        return 1;
    }
    int n = 0;
    if (isContainer(*this)) {
        for (int i = 0; i < getNumParts(); i++) {
            Email2* p = getPart(i);
            if (!p || !p->tagOk())
                continue;
            log.LogDataSb("contentType", p->m_sbContentType);
            if (p->isAttachedMessage()) {
                log.LogInfo("Found attached message.");
                n++;
            }
        }
        // Returning here keeps messages nested deeper inside a container's children out of the
        // count. findAttachedMessage stops at the same level, so indexes and counts agree.
        return n;
    }
    for (int i = 0; i < getNumParts(); i++)
        if (Email2* p = getPart(i))
            n += p->getNumAttachedMessages(log, depth + 1);
    return n;
}

// count runs through the whole recursion and is not reset here, so the caller starts it at 0. With
// index 1 and two messages, the first raises count to 1 and the second matches, leaving 2. After a
// null return from such a start, count is the number of messages passed.
Email2* Email2::findAttachedMessage(int index, int& count, int depth)
{
    if (!tagOk() || depth > kMaxDepth)
        return nullptr;
    if (isAttachedMessage())
        return count++ == index ? this : nullptr;
    if (isContainer(*this)) {
        for (int i = 0; i < getNumParts(); i++) {
            Email2* p = getPart(i);
            // The order of the tests matters: count may advance only for a child that is an
            // attached message.
            if (p && p->isAttachedMessage() && count++ == index)
                return p;
        }
        return nullptr;
    }
    for (int i = 0; i < getNumParts(); i++) {
        Email2* p = getPart(i);
        if (Email2* found = p ? p->findAttachedMessage(index, count, depth + 1) : nullptr)
            return found;
    }
    return nullptr;
}

// Returns the result of createFromMimeDb, not the node inside this tree. Null means that no
// message has that index, or that nothing was built from its bytes.
Email2* Email2::getAttachedMessageUnwrapped(int index, int& count, CryptoSettings2& cs, SystemCerts& certs,
                                            LogBase& log)
{
    LogContextExitor ctx(log, "getAttachedMessage");
    Email2* node = findAttachedMessage(index, count, 0);
    if (!node)
        return nullptr;
    DataBuffer body;
    // A node with child parts supplies its effective body. A leaf holds the message's MIME text
    // directly in m_bodyData.
    if (node->getNumParts() > 0)
        node->getEffectiveBodyData(*this, body, log);
    else
        body.append(node->m_bodyData);
    return createFromMimeDb(body, true, true, cs, certs, log, false);
}

bool Email2::getAttachedMessageAttr(int index, int& count, const char* field, const char* attr, LogBase& log,
                                    StringBuffer& out)
{
    out.clear();
    Email2* node = findAttachedMessage(index, count, 0);
    // The lookup comes before the null checks, so count advances even when field or attr is null.
    if (!node || !field || !attr)
        return false;
    StringBuffer f(field), a(attr);
    // The file name comes from the node's own member, while other attributes are read from the
    // header field. An empty value gives false, just like a missing one.
    if (f.equalsIgnoreCase("Content-Disposition") && a.equalsIgnoreCase("filename"))
        out.append(node->m_sbFilename);
    else
        node->m_header.getSubFieldUtf8(field, attr, out, log);
    return out.getSize() > 0;
}

Email2* Email2::createRfc822AttachedMessage(DataBuffer& mime, LogBase& log)
{
    Email2* n = createNewObject();
    if (!n)
        return nullptr;
    static const char* const kDropped[] = {"Date", "X-Mailer", "X-Priority", "MIME-Version", "Message-ID",
                                           "Content-transfer-encoding"};
    // These fields describe a top-level message or its encoding and do not belong on the part that
    // wraps one. The attached message keeps its own copies inside mime.
    for (const char* name : kDropped)
        n->removeHeaderField(name);
    _vnCharset none;
    n->setContentTypeUtf8("message/rfc822", nullptr, nullptr, nullptr, none, nullptr, nullptr, nullptr, log);
    n->setBodyDb(mime);
    return n;
}

bool Email2::attachMessage(DataBuffer& mime, LogBase& log)
{
    if (!tagOk())
        return false;
    Email2* n = createRfc822AttachedMessage(mime, log);
    StringBuffer type;
    return n && addAttachment(n, type, log);
}

// A node cannot detach itself from its parent, so a root that is an attached message yields false.
// Removal happens in the container that holds the message as a direct child.
bool Email2::removeAttachedMessage(int index, int depth)
{
    if (!tagOk() || depth > kMaxDepth || isAttachedMessage())
        return false;
    if (isContainer(*this)) {
        int seen = 0;
        for (int i = 0; i < getNumParts(); i++) {
            Email2* p = getPart(i);
            if (!p || !p->isAttachedMessage())
                continue;
            if (seen++ == index) {
                // Detach first, then delete, so that the parent no longer lists the part when it
                // is destroyed. The loop ends at once because the later children have moved down
                // by one.
                VornObject::deleteObject(detachPart(i));
                return true;
            }
        }
        return false;
    }
    for (int i = 0; i < getNumParts(); i++) {
        Email2* p = getPart(i);
        if (p && p->removeAttachedMessage(index, depth + 1))
            return true;
    }
    return false;
}

bool Email2::removeAttachedMessages()
{
    // Index 0 is asked for each time, since a removal makes the next message the new first one.
    // The loop ends when a pass removes nothing.
    while (removeAttachedMessage(0, 0))
        ;
    return false;
}

// Follows the same stopping rule as getNumAttachedMessages, with isReportPart as the test.
int Email2::getNumReports(int depth)
{
    if (!tagOk() || depth > kMaxDepth)
        return 0;
    if (isReportPart())
        return 1;
    int n = 0;
    if (isContainer(*this)) {
        for (int i = 0; i < getNumParts(); i++) {
            Email2* p = getPart(i);
            if (p && p->isReportPart())
                n++;
        }
        return n;
    }
    for (int i = 0; i < getNumParts(); i++)
        if (Email2* p = getPart(i))
            n += p->getNumReports(depth + 1);
    return n;
}

bool Email2::getReport(int index, StringBuffer& out, int depth)
{
    // Only the outermost call clears out. The recursive calls pass a depth above 0 and leave it
    // alone.
    if (depth == 0)
        out.clear();
    if (!tagOk() || depth > kMaxDepth)
        return false;
    if (isReportPart()) {
        // A node that is itself a report has just the one, so an index other than 0 fails.
        if (index != 0)
            return false;
        out.append(m_bodyData);
        return true;
    }
    if (isContainer(*this)) {
        int seen = 0;
        for (int i = 0; i < getNumParts(); i++) {
            Email2* p = getPart(i);
            if (p && p->isReportPart() && seen++ == index) {
                out.append(p->m_bodyData);
                return true;
            }
        }
        return false;
    }
    for (int i = 0; i < getNumParts(); i++) {
        Email2* p = getPart(i);
        if (p && p->getReport(index, out, depth + 1))
            return true;
    }
    return false;
}

// Returns true once a report was found and parsed, even if it names no recipient. Recipients are
// appended to out, which is not cleared.
bool Email2::getDsnFinalRecipients(ClsStringArray& out, LogBase& log)
{
    if (!tagOk())
        return false;
    MimeHeader header;
    if (!deliveryStatusHeader(*this, "No message/delivery-status MIME part found (2)", header, log))
        return false;
    for (int i = 0; i < header.getNumFields(); i++) {
        StringBuffer name, value;
        // The groups were joined into one header, so a report on three recipients yields three
        // such fields here and three entries in out.
        if (!header.getFieldNameUtf8(i, name, log) || !name.equalsIgnoreCase("final-recipient"))
            continue;
        header.getFieldValueUtf8(i, value, log);
        // The address type is cut off and the rest trimmed: "RFC822; user" becomes "user".
        value.replaceFirstOccurance("RFC822;", "");
        value.trim2();
        out.appendUtf8(value.getString());
    }
    return true;
}
