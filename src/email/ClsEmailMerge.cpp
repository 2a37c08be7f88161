// Replies, forwards, copies and delivery or disposition reports made from
// the public e-mail object, and its mail-merge replacement patterns.
#include "core/StringPair.h"
#include "email/ClsEmail.h"
#include "email/Email2.h"
#include "frame/LogBase.h"
#include "mime/BoundaryGen.h"
#include "xml/ClsXml.h"

// Derives new e-mail objects from this one and keeps the pattern list used for mail merge.
// Replies, forwards and copies follow one path: the Email2 tree is duplicated, a reply or forward
// converts the duplicate, and createNewClsEm wraps it in a new ClsEmail, so the conversion works
// on the copy and not on the source. Both report kinds share one builder, which assembles a
// three-part MIME message around this e-mail's own MIME. The replacement pairs can be read by
// index or by pattern, are copied along with a clone, and are handed to the tree when a copy with
// replacements is made.
ClsEmail* ClsEmail::CreateReply()
{
    return runMethodFrame("CreateReply", false, [&](LogBase& log) -> ClsEmail* {
        if (!verifyEmailObject(true, log))
            return nullptr;
        Email2* c = m_email->clone2(log);
        if (!c)
            return nullptr;
        c->convertToReply(log);
        return createNewClsEm(c);
    });
}

// Makes a forward from a duplicate of the tree. Unlike CreateReply, it runs checkSetCharset on the
// source tree itself before cloning, and then again on the duplicate before converting it.
ClsEmail* ClsEmail::CreateForward()
{
    return runMethod("CreateForward", [&](LogBase& log) -> ClsEmail* {
        if (!verifyEmailObject(true, log))
            return nullptr;
        m_email->checkSetCharset(log);
        // charset1 and charset2 log the charset name on either side of the cloning, so a charset
        // lost in the copy shows up as a difference between the two.
        log.LogData("charset1", m_email->m_charset.getName());
        Email2* c = m_email->clone2(log);
        if (!c)
            return nullptr;
        c->checkSetCharset(log);
        log.LogData("charset2", c->m_charset.getName());
        c->convertToForward(log);
        return createNewClsEm(c);
    });
}

// Copies the tree first and then the settings that live on the wrapper. clone2 works on the Email2
// alone, so a new ClsEmail setting that clones should inherit has to be copied here as well.
ClsEmail* ClsEmail::clone(LogBase& log)
{
    LogContextExitor ctx(log, "cloneEmail");
    if (!m_email || !m_email->tagOk()) {
        log.LogError("This is an empty email object.");
        return nullptr;
    }
    Email2* c = m_email->clone2(log);
    if (!c) {
        log.LogError("Clone failed!");
        return nullptr;
    }
    ClsEmail* e = createNewClsEm(c);
    if (!e)
        return nullptr;
    // Each pair is duplicated so that both objects own their own list. With shared pointers,
    // SetReplacePattern on one object would delete a pair the other still holds. A null entry or a
    // failed allocation is skipped and the clone is still returned.
    for (int i = 0; i < m_replacePatterns.getSize(); ++i) {
        StringPair* p = static_cast<StringPair*>(m_replacePatterns.elementAt(i));
        StringPair* copy = p ? StringPair::createNewObject2(p->getKey(), p->getValue()) : nullptr;
        if (copy)
            e->m_replacePatterns.appendObject(copy);
    }
    e->m_pkcs7CryptAlg = m_pkcs7CryptAlg;
    e->m_pkcs7KeyLength = m_pkcs7KeyLength;
    e->m_signingHashAlg = m_signingHashAlg;
    e->m_prependHeaders = m_prependHeaders;
    e->m_preferredCharset.copyFromX(m_preferredCharset);
    e->m_unpackUseRelPaths = m_unpackUseRelPaths;
    e->put_VerboseLogging(get_VerboseLogging());
    return e;
}

ClsEmail* ClsEmail::Clone()
{
    return runMethodFrame("Clone", false, [&](LogBase& log) -> ClsEmail* {
        if (!verifyEmailObject(true, log))
            return nullptr;
        return clone(log);
    });
}

// Holds the object lock throughout, so the pairs logged in the loop are the same ones passed to
// cloneAndReplace2. The result is a bare Email2 rather than a ClsEmail, and null when the object
// or its tree is not usable.
Email2* ClsEmail::cloneWithReplacements(LogBase& log)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "cloneWithReplacements");
    if (!isValidCls() || !m_email || !m_email->tagOk())
        return nullptr;
    for (int i = 0; i < m_replacePatterns.getSize(); ++i) {
        StringPair* p = static_cast<StringPair*>(m_replacePatterns.elementAt(i));
        if (!p)
            continue;
        StringBuffer line("Replacing [");
        line.append(p->getKey());
        line.append("] with [");
        line.append(p->getValue());
        line.append("]");
        log.LogInfo(line.getString());
    }
    return m_email->cloneAndReplace2(m_replacePatterns, log);
}

// Adds the parts in the order multipart/report prescribes: readable explanation, machine-readable
// status, then the message concerned. Each part is attached to top right after it is created, so
// the error paths delete top alone and count on it to release the parts it already took.
ClsEmail* ClsEmail::createReport(const char* reportType, const char* statusContentType, XString& explanation,
                                 XString& statusXml, bool headerOnly, LogBase& log)
{
    Email2* top = Email2::createNewObject0();
    if (!top)
        return nullptr;
    StringBuffer boundary;
    BoundaryGen::generateBoundary(boundary);
    _vnCharset none;
    top->m_header.replaceMimeFieldUtf8("MIME-Version", "1.0", log);
    top->setContentTypeUtf8("multipart/report", nullptr, nullptr, nullptr, none, boundary.getString(), nullptr,
                            nullptr, log);
    // Content-Type is written a second time because the call above is given no report-type. The
    // same boundary value goes into both, so the header still names the one top was set up with.
    StringBuffer ct("multipart/report; ");
    MimeField::appendParam(ct, "report-type", reportType, false);
    ct.append("; ");
    MimeField::appendParam(ct, "boundary", boundary.getString(), true);
    top->m_header.replaceMimeFieldUtf8("Content-Type", ct.getString(), log);

    // Part 1: the explanation.
    Email2* p1 = Email2::createNewObject0();
    if (!p1 || !top->addPart(p1)) {
        delete top;
        return nullptr;
    }
    const StringBuffer& ex = explanation.getUtf8Sb();
    _vnCharset utf8;
    utf8.setByCodePage(65001);
    // Pure ASCII text is labelled 7bit without a charset; anything else is declared as UTF-8 and
    // 8bit, which matches the bytes getUtf8Sb returns. "Failed" takes the first way, "Échec" the
    // second.
    bool ascii = ex.is7bit(0);
    p1->setContentTypeUtf8("text/plain", nullptr, nullptr, nullptr, ascii ? none : utf8, nullptr, nullptr, nullptr,
                           log);
    p1->setContentEncodingNonRecursive(ascii ? "7bit" : "8bit", log);
    p1->m_bodyData.append(ex);

    // Part 2: the status fields, one "name: value" line per child element.
    Email2* p2 = Email2::createNewObject0();
    if (!p2 || !top->addPart(p2)) {
        delete top;
        return nullptr;
    }
    p2->setContentTypeUtf8(statusContentType, nullptr, nullptr, nullptr, none, nullptr, nullptr, nullptr, log);
    ClsXml* xml = ClsXml::createNewCls();
    if (xml) {
        // Status XML that does not load leaves this part's body empty, and the report is still
        // built.
        if (xml->loadXml(statusXml.getUtf8Sb(), true, log)) {
            StringBuffer lines;
            int n = xml->get_NumChildren();
            // Walks the direct children in index order. A child named Action with the content
            // failed becomes "Action: failed" and a CRLF; the root's own name is not written.
            for (int i = 0; i < n; ++i) {
                XString tag, content;
                xml->GetChildTagByIndex(i, tag);
                xml->GetChildContentByIndex(i, content);
                lines.append(tag.getUtf8());
                lines.append(": ");
                lines.append(content.getUtf8());
                lines.append("\r\n");
            }
            p2->m_bodyData.append(lines);
        }
        xml->deleteSelf();
    }

    // Part 3: the message, or its header.
    Email2* p3 = Email2::createNewObject0();
    if (!p3 || !top->addPart(p3)) {
        delete top;
        return nullptr;
    }
    StringBuffer mime;
    getMimeSb3(mime, nullptr, log);
    if (headerOnly) {
        p3->setContentTypeUtf8("text/rfc822-headers", nullptr, nullptr, nullptr, none, nullptr, nullptr, nullptr,
                               log);
        // Cuts the text at the first blank line. With 1000 bytes of MIME and the blank line found
        // at 300, shorten gets 700, the number of bytes to drop, and 300 bytes of header remain.
        // If there is no blank line, the whole text is kept.
        int end = mime.indexOf("\r\n\r\n");
        if (end >= 0)
            mime.shorten(mime.getSize() - (unsigned)end);
    } else {
        p3->setContentTypeUtf8("message/rfc822", nullptr, nullptr, nullptr, none, nullptr, nullptr, nullptr, log);
    }
    p3->m_bodyData.append(mime);
    return createNewClsEm(top);
}

ClsEmail* ClsEmail::CreateDsn(XString& explanation, XString& statusXml, bool headerOnly)
{
    return runMethod("CreateDsn", [&](LogBase& log) {
        return createReport("delivery-status", "message/delivery-status", explanation, statusXml, headerOnly, log);
    });
}

ClsEmail* ClsEmail::CreateMdn(XString& explanation, XString& statusXml, bool headerOnly)
{
    return runMethod("CreateMdn", [&](LogBase& log) {
        return createReport("disposition-notification", "message/disposition-notification", explanation,
                            statusXml, headerOnly, log);
    });
}

// Keeps at most one pair per pattern: a pair with the same key is deleted and the new one goes to
// the end. Indexes can therefore shift: with A, B and C set, setting A again gives B, C, A. An
// empty replacement is accepted, an empty pattern is not.
bool ClsEmail::SetReplacePattern(XString& pattern, XString& replacement)
{
    return runMethod("SetReplacePattern", [&](LogBase& log) {
        if (!verifyNotReadOnly(log))
            return false;
        if (pattern.isEmpty()) {
            log.LogError("Pattern is empty");
            return false;
        }
        log.LogDataX("pattern", pattern);
        log.LogDataX("replace_string", replacement);
        for (int i = 0; i < m_replacePatterns.getSize(); ++i) {
            StringPair* p = static_cast<StringPair*>(m_replacePatterns.elementAt(i));
            if (p && pattern.getUtf8Sb().equals(p->getKey())) {
                // removeAt hands the detached pair back, so it has to be deleted here. One match
                // is enough, because this method lets no second pair with the same key into the
                // list.
                delete m_replacePatterns.removeAt(i);
                break;
            }
        }
        StringPair* p = StringPair::createNewObject2(pattern.getUtf8(), replacement.getUtf8());
        return p && m_replacePatterns.appendObject(p);
    });
}

// The index follows the current list order, which SetReplacePattern can change. An index outside
// the list is recognised by elementAt giving null, and out is then left empty.
bool ClsEmail::GetReplacePattern(int index, XString& out)
{
    return runMethod("GetReplacePattern", [&](LogBase& log) {
        out.clear();
        StringPair* p = static_cast<StringPair*>(m_replacePatterns.elementAt(index));
        if (!p) {
            log.LogError("No pattern at the specified index");
            log.LogDataLong("index", index);
            return false;
        }
        out.setFromUtf8(p->getKey());
        return true;
    });
}

bool ClsEmail::GetReplaceString(int index, XString& out)
{
    return runMethod("GetReplaceString", [&](LogBase& log) {
        out.clear();
        StringPair* p = static_cast<StringPair*>(m_replacePatterns.elementAt(index));
        if (!p) {
            log.LogError("No pattern at the specified index");
            log.LogDataLong("index", index);
            return false;
        }
        out.setFromUtf8(p->getValue());
        return true;
    });
}

// An unknown pattern fails, whereas success with an empty result means the pattern is set to be
// replaced by nothing. Callers need the return value to tell the two apart.
bool ClsEmail::GetReplaceString2(XString& pattern, XString& out)
{
    return runMethod("GetReplaceString2", [&](LogBase& log) {
        out.clear();
        if (pattern.isEmpty()) {
            log.LogError("Pattern is empty");
            return false;
        }
        for (int i = 0; i < m_replacePatterns.getSize(); ++i) {
            StringPair* p = static_cast<StringPair*>(m_replacePatterns.elementAt(i));
            if (p && pattern.getUtf8Sb().equals(p->getKey())) {
                out.setFromUtf8(p->getValue());
                return true;
            }
        }
        log.LogError("Pattern not found");
        log.LogDataX("pattern", pattern);
        return false;
    });
}
