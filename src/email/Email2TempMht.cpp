// The copy of a message written as a temporary MHT: real attachments
// removed, a plain-text body turned into HTML.
#include <cstring>

#include "core/DataBuffer.h"
#include "email/Email2.h"
#include "frame/LogBase.h"
#include "xml/HtmlHelp.h"

namespace {

// Builds the page around the text after normalising its line ends to CRLF. The numbers 24 and 20
// are the byte lengths of the two literals and must be changed along with them.
void preWrapped(const DataBuffer& text, DataBuffer& out)
{
    StringBuffer t;
    t.append(text);
    t.toCRLF();
    out.append("<html><head/><body><pre>", 24);
    out.append(t);
    out.append("</pre></body></html>", 20);
}

}  // namespace

// Works in two passes: first it removes this node's own attachments, then it descends into the
// multiparts that remain. It deletes parts for good, so it must run on a copy.
void Email2::dropAttachmentsForTempMht(const StringBuffer& html, LogBase& log, int depth)
{
    if (!tagOk() || depth > kMaxDepth)
        return;
    // Counts down because detaching a part shifts the ones after it. Removing index 2 leaves 0 and
    // 1 where they were, still to be visited.
    for (int i = getNumParts() - 1; i >= 0; --i) {
        Email2* child = getPart(i);
        if (!child || !child->tagOk())
            return;
        if (!child->isStrictAttachment(&log))
            continue;
        StringBuffer cid;
        child->getHeaderFieldUtf8("Content-ID", cid, log);
        // The header has the form <img1@host>, while HTML refers to it as cid:img1@host, so the
        // brackets must go before the search.
        cid.removeCharOccurances('<');
        cid.removeCharOccurances('>');
        cid.trim2();
        // An attachment without a Content-ID cannot be referenced this way and is removed. With an
        // empty html, none is kept on this ground.
        if (cid.getSize() > 0 && html.containsSubstring(cid.getString())) {
            log.LogInfo("Not removing attachment because Content-ID is found in HTML body.");
            log.LogDataSb("contentId", cid);
            continue;
        }
        {
            LogContextExitor ctx(log, "removingStrictAttachment");
            static const char* fields[][2] = {{"Content-Type", "contentType"},
                                              {"Content-Disposition", "contentDisposition"},
                                              {"Content-ID", "contentId"},
                                              {"Content-Location", "contentLocation"}};
            for (auto& f : fields) {
                StringBuffer v;
                child->getHeaderFieldUtf8(f[0], v, log);
                log.LogDataSb(f[1], v);
            }
        }
        delete detachPart(i);
    }
    // Also into multipart/alternative: the related enclosure of the usual
    // HTML mail sits inside one.
    for (int i = 0; i < getNumParts(); ++i) {
        Email2* child = getPart(i);
        if (child && (child->isMultipartRelated() || child->isMultipartMixed() || child->isMultipartAlternative()))
            child->dropAttachmentsForTempMht(html, log, depth + 1);
    }
}

// Returns a new tree and leaves this message unchanged; null means the clone failed. Types other
// than the two handled below come back with only their attachments removed.
Email2* Email2::cloneToMht2(const StringBuffer& html, LogBase& log)
{
    Email2* copy = clone2(log);
    if (!copy)
        return nullptr;
    copy->dropAttachmentsForTempMht(html, log, 0);
    if (copy->isMultipartAlternative()) {
        Email2* plain = copy->getAlternativeByContentType("text/plain");
        // With an HTML alternative there is nothing to convert, and without a plain-text one there
        // is nothing to convert from.
        if (copy->getAlternativeByContentType("text/html") || !plain)
            return copy;
        DataBuffer text, page;
        plain->getEffectiveBodyData(*copy, text, log);
        preWrapped(text, page);
        // The page replaces the body of the top node, so the text had to be extracted from its
        // alternative beforehand.
        copy->setBody(page, true, "text/html", "utf-8", nullptr, log);
        return copy;
    }
    if (copy->m_sbContentType.equalsIgnoreCase("text/plain")) {
        DataBuffer text, page;
        copy->getEffectiveBodyData(*copy, text, log);
        preWrapped(text, page);
        StringBuffer withMeta;
        withMeta.append(page);
        HtmlHelp::addCharsetMetaTag(withMeta, "utf-8", log);
        DataBuffer body;
        body.append(withMeta);
        copy->setBody(body, true, "text/html", "utf-8", nullptr, log);
    }
    return copy;
}
