// Loading an e-mail tree from MIME: the MIME text is parsed into a MIME
// tree, normalised (a lone attachment wrapped into multipart/mixed, plain
// and HTML bodies side by side moved into multipart/alternative) and
// converted entity by entity, S/MIME layers removed and their outcome
// recorded, uuencoded files turned into attachment parts.
#include <cstring>

#include "cert/Certificate.h"
#include "cert/SystemCerts.h"
#include "core/ExtPtrArray.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "crypto/CryptoSettings2.h"
#include "email/Email2.h"
#include "email/emailHelpers.h"
#include "encoding/EncodingConvert.h"
#include "encoding/Uu.h"
#include "frame/LogBase.h"
#include "mime/BoundaryGen.h"
#include "mime/MimeMessage2.h"

namespace {

// Copies one of an entity's parameters into an optional field, which an
// empty one leaves unmade.
void copyField(const MimeMessage2& e, void (MimeMessage2::*get)(StringBuffer&) const, OptionalSb& to)
{
    StringBuffer t;
    (e.*get)(t);
    if (t.getSize())
        to.sb().append(t);
}

// Bounds the cost of the uuencode tests on large bodies. A begin line at byte 60000, for example,
// is not seen by them, so such a body is loaded as ordinary content.
constexpr unsigned kUuProbe = 50000;

// The first bytes of a body as text, for the uuencode tests.
void probeText(const DataBuffer& body, StringBuffer& out)
{
    // The smaller of the two sizes is taken, so a short or empty body is never read past its end.
    unsigned n = body.getSize() < kUuProbe ? body.getSize() : kUuProbe;
    out.appendN(reinterpret_cast<const char*>(body.getData2()), n);
}

bool hasUuMode(const StringBuffer& t)
{
    // The first search is a quick filter: "begin 6" is a prefix of the four accepted forms, so it
    // rules out most text with one scan and cannot change the answer.
    return t.containsSubstring("begin 6") &&
           (t.containsSubstring("begin 666") || t.containsSubstring("begin 600") || t.containsSubstring("begin 664") ||
            t.containsSubstring("begin 644"));
}

// Takes ownership of mime, which is deleted here whether or not an e-mail comes out, so a caller
// must not touch it afterwards. The result is null when the conversion fails.
Email2* finish(MimeMessage2* mime, bool unwrap, CryptoSettings2& cs, SystemCerts& certs, LogBase& log)
{
    // Must run before the conversion, which copies the tree's structure as it finds it. It works
    // on the root entity; nested ones are converted as they were parsed.
    Email2::loadFromMimeTextProcessing(*mime, log);
    Email2* e = Email2::createFromMimeObject2(*mime, true, unwrap, cs, log, certs);
    delete mime;
    return e;
}

}  // namespace

Email2* Email2::createFromMimeText2(StringBuffer& mime, bool clearSource, bool unwrap, CryptoSettings2& cs,
                                    SystemCerts& certs, LogBase& log, bool isUtf8)
{
    LogContextExitor ctx(log, "createFromMimeText");
    if (!mime.isValidObject())
        return nullptr;
    MimeMessage2* m = MimeMessage2::createNewObject();
    if (!m)
        return nullptr;
    m->loadMimeComplete(mime, log, isUtf8);
    // The source can be wiped only now that the parser has read it. The caller's buffer is then
    // empty, so clearSource suits callers that are done with the text.
    if (clearSource) {
        mime.secureClear();
        mime.releaseBuffer();
    }
    return finish(m, unwrap, cs, certs, log);
}

Email2* Email2::createFromMimeText2a(const char* mime, int numBytes, CryptoSettings2& cs, SystemCerts& certs,
                                     LogBase& log, bool isUtf8)
{
    LogContextExitor ctx(log, "createFromMimeText2a");
    // A negative count has to be stopped here: cast to unsigned below, -1 would become 4294967295
    // bytes to read.
    if (!mime || numBytes < 0)
        return nullptr;
    MimeMessage2* m = MimeMessage2::createNewObject();
    if (!m)
        return nullptr;
    StringBuffer clue;
    m->loadMimeComplete2(mime, (unsigned)numBytes, false, clue, log, isUtf8);
    return finish(m, true, cs, certs, log);
}

Email2* Email2::createFromMimeDb(DataBuffer& mime, bool clearSource, bool unwrap, CryptoSettings2& cs,
                                 SystemCerts& certs, LogBase& log, bool isUtf8)
{
    LogContextExitor ctx(log, "createFromMimeDb");
    MimeMessage2* m = MimeMessage2::createNewObject();
    if (!m)
        return nullptr;
    // The size is taken before the zero byte is added, so the terminator is there for text
    // functions but is not counted as part of the message.
    unsigned n = mime.getSize();
    if (!mime.appendChar(0)) {
        delete m;
        return nullptr;
    }
    StringBuffer clue;
    // getData2 is called after appendChar on purpose, since growing the buffer may move its bytes.
    m->loadMimeComplete2(reinterpret_cast<const char*>(mime.getData2()), n, false, clue, log, isUtf8);
    // Takes the added zero off again, so a caller that keeps its buffer gets back the bytes it
    // passed in.
    mime.shorten(1);
    if (clearSource)
        mime.clearWithDeallocate();
    return finish(m, unwrap, cs, certs, log);
}

// Changes response in place: the POP3 framing is taken off before parsing, and the caller is left
// with the plain MIME text.
Email2* Email2::createFromPop3(StringBuffer& response, bool unwrap, CryptoSettings2& cs, SystemCerts& certs,
                               LogBase& log)
{
    LogContextExitor ctx(log, "createFromPop3");
    if (!pop3TextToMime(response)) {
        log.LogError("Memory allocation failed.");
        return nullptr;
    }
    MimeMessage2* m = MimeMessage2::createNewObject();
    if (!m)
        return nullptr;
    m->loadMimeComplete(response, log, false);
    // Has to come before the conversion, which copies the file names out of the MIME tree into the
    // e-mail.
    m->makeAttachmentFilenamesRelative(log);
    Email2* e = createFromMimeObject2(*m, true, unwrap, cs, log, certs);
    delete m;
    if (e && !e->tagOk())
        return nullptr;
    return e;
}

// Undoes the framing of a POP3 multi-line response: the closing dot line is dropped and one
// leading dot is removed from each line that has one. On false, which means memory ran out, text
// is unchanged.
bool Email2::pop3TextToMime(StringBuffer& text)
{
    const char* p = text.getString();
    unsigned n = text.getSize();
    // n becomes the length without the terminator. A lone dot line is an empty message. Otherwise
    // three bytes go and the last line keeps its own line end: "Hi\r\n.\r\n" has 7 bytes, n
    // becomes 4 and "Hi\r\n" stays.
    if (text.equals(".\r\n"))
        n = 0;
    else if (text.endsWith("\r\n.\r\n"))
        n -= 3;
    // Most messages have no line that begins with a dot: nothing is copied.
    bool any = n > 0 && p[0] == '.';
    // The bound i + 2 < n keeps the three-byte look-ahead inside the message and away from the
    // terminator.
    for (unsigned i = 0; !any && i + 2 < n; i++)
        any = p[i] == '\r' && p[i + 1] == '\n' && p[i + 2] == '.';
    if (!any) {
        // Cuts just the terminator, by 3 bytes or by 0 when there was none.
        text.shorten(text.getSize() - n);
        return true;
    }
    StringBuffer out;
    if (!out.expectNumBytes(n))
        return false;
    // start marks the first byte not yet copied. At a stuffed dot the run before it is copied and
    // start moves past the dot.
    unsigned start = 0;
    for (unsigned i = 0; i < n; i++) {
        // Line starts are judged on the source bytes, not on the output, so one dot is removed per
        // line: "..a" becomes ".a", not "a".
        bool lineStart = i == 0 || (i >= 2 && p[i - 2] == '\r' && p[i - 1] == '\n');
        if (lineStart && p[i] == '.') {
            out.appendN(p + start, i - start);
            start = i + 1;
        }
    }
    if (!out.appendN(p + start, n - start))
        return false;
    text.takeSb(out);
    return true;
}

// Brings the root entity into the shape the conversion expects: repeated address headers are
// merged first, then either a lone attachment is wrapped or the bodies of a multipart/mixed are
// paired. A message that was wrapped is not looked at for pairing.
void Email2::loadFromMimeTextProcessing(MimeMessage2& mime, LogBase& log)
{
    LogContextExitor ctx(log, "loadFromMimeTextProcessing");
    mime.collapseMultiple("to", log);
    mime.collapseMultiple("cc", log);
    mime.collapseMultiple("bcc", log);

    StringBuffer type;
    mime.getContentType(type);
    // Lower case is for the tests below alone; the type handed to the new attachment part is read
    // again further down, with its original spelling.
    type.toLowerCase();
    StringBuffer disp;
    mime.getDisposition(disp);
    // S/MIME and EDIFACT entities stay unwrapped even when marked as attachments. An S/MIME entity
    // thus remains the root, where the conversion passes it to unwrapLayers.
    if (disp.equals("attachment") && !type.beginsWith("multipart") && !type.containsSubstring("pkcs7") &&
        !type.containsSubstring("edifact")) {
        MimeMessage2* a = MimeMessage2::createNewObject();
        if (!a)
            return;
        a->setContentType("text/plain", log);
        mime.addPart(a);
        MimeMessage2* b = MimeMessage2::createNewObject();
        if (!b)
            return;
        // Whatever describes the attachment is read before the root's headers and body are
        // replaced below; after that it could no longer be recovered from mime.
        StringBuffer origType, name, filename, enc, csName;
        mime.getContentType(origType);
        mime.getName(name);
        mime.getMimeFilename(filename);
        mime.getContentEncoding(enc);
        mime.getCharset(csName);
        _vnCharset cs;
        // A declared charset wins over a detected code page. With no charset name and a detected
        // 1252, both the new text part and the attachment get 1252; with neither, cs stays unset.
        if (csName.getSize()) {
            cs.setByName(csName.getString());
        } else if (mime.getHeaderDetectedCP() > 0) {
            cs.setByCodePage(mime.getHeaderDetectedCP());
            a->setCharset(cs, log);
        }
        b->setContentType(origType.getString(), name.getSize() ? name.getString() : nullptr, nullptr, nullptr, cs,
                          nullptr, nullptr, nullptr, log);
        b->setContentDisposition("attachment", filename.getSize() ? filename.getString() : nullptr, log);
        if (enc.getSize())
            b->setContentEncoding(enc.getString(), log);
        DataBuffer body;
        mime.extractMimeBody(body, log);
        // The body is held decoded already: stored as it is.
        b->setMimeBody8Bit_2(body.getData2(), body.getSize(), cs, 743, false, log);
        mime.addPart(b);
        StringBuffer boundary;
        BoundaryGen::generateBoundary(boundary);
        _vnCharset none;
        // These two fields described the attachment and now belong to part b. Left on the root,
        // they would mark the multipart itself as an encoded attachment.
        mime.removeHeaderField("content-transfer-encoding", true, log);
        mime.removeHeaderField("content-disposition", true, log);
        mime.setContentType("multipart/mixed", nullptr, nullptr, nullptr, none, boundary.getString(), nullptr,
                            nullptr, log);
        // The bytes now live in the second part; kept here as well, the content would be in the
        // message twice.
        mime.clearMimeBody();
        mime.cacheAll(0, log);
        return;
    }
    if (!mime.isMultipartMixed())
        return;
    // Looks for one unnamed plain and one unnamed HTML part among the direct children. A part with
    // a file name counts as a file rather than as a body, even without an attachment disposition.
    bool plain = false, html = false;
    for (int i = 0; i < mime.getNumParts(); ++i) {
        MimeMessage2* p = mime.getPart(i);
        if (!p || p->isAttachment(log) || p->isMultipart())
            continue;
        StringBuffer t, f;
        p->getContentType(t);
        p->getMimeFilename(f);
        if (f.getSize())
            continue;
        plain = plain || t.equalsIgnoreCase("text/plain");
        html = html || t.equalsIgnoreCase("text/html");
    }
    if (plain && html)
        transformMmToMa(mime, log);
}

// Expects a caller that has already found both a plain and an HTML body among the direct parts.
void Email2::transformMmToMa(MimeMessage2& mime, LogBase& log)
{
    // With exactly two parts, those are the two bodies, so changing the container's type is
    // enough. The old boundary is passed on so that the entity keeps it.
    if (mime.getNumParts() == 2) {
        StringBuffer boundary;
        mime.getBoundary(boundary);
        _vnCharset none;
        mime.setContentType("multipart/alternative", nullptr, nullptr, nullptr, none, boundary.getString(), nullptr,
                            nullptr, log);
        return;
    }
    // With more parts the two bodies move into a new container: plain, html, pdf becomes
    // alternative(plain, html), pdf, and the outer type stays multipart/mixed.
    MimeMessage2* alt = MimeMessage2::createNewObject();
    if (!alt)
        return;
    alt->newMultipartAlternative(log);
    bool plain = false, html = false;
    // i advances only past parts that stay. Extracting part 0 of plain, html, pdf puts html at
    // index 0, so stepping on would skip it. The loop ends once both bodies are found.
    for (int i = 0; i < mime.getNumParts() && !(plain && html);) {
        MimeMessage2* p = mime.getPart(i);
        if (!p || p->isAttachment(log) || p->isMultipart()) {
            ++i;
            continue;
        }
        StringBuffer t;
        p->getContentType(t);
        // The flags limit the move to the first body of each type; a second text/plain stays in
        // the outer container.
        bool isPlain = !plain && t.equalsIgnoreCase("text/plain");
        bool isHtml = !html && t.equalsIgnoreCase("text/html");
        if (isPlain || isHtml) {
            alt->addPart(mime.extractPart(i));
            plain = plain || isPlain;
            html = html || isHtml;
            continue;
        }
        ++i;
    }
    // In front, so that the bodies come before the parts that stayed behind.
    mime.addPartInFront(alt);
}

// Converts one entity and then its children by recursion, with depth 0 for the root. E is a
// working copy: decoding and unwrapping change it, but it still belongs to the caller. The caller
// also owns the returned e-mail, which is null if the object could not be made.
Email2* Email2::createFromMimeObject2(MimeMessage2& E, bool extractBodies, bool unwrap, CryptoSettings2& cs,
                                      LogBase& log, SystemCerts& certs, int depth)
{
    LogContextExitor ctx(log, "createFromMimeObject", depth == 0);
    StringBuffer type;
    E.getContentType(type);
    // An embedded message is kept as it is: this flag bars both the unwrapping of its layers and
    // the search for uuencoded files in its body.
    bool rfc822 = type.equalsIgnoreCase("message/rfc822");
    Email2* N = createNewObject0();
    if (!N)
        return nullptr;
    StringBuffer transfer;
    E.getContentEncoding(transfer);
    if (transfer.equalsIgnoreCase("X-UUencode")) {
        // The whole body is one uuencoded file: decoded in place, base64 from here on.
        StringBuffer text;
        text.append(E.getMimeBodyDb());
        Uu uu;
        DataBuffer decoded;
        if (uu.uu_decode2(text.getString(), true, decoded)) {
            // The encoding label changes along with the body. It is copied to the e-mail later,
            // and the old label would claim that the decoded bytes are still uuencoded. After a
            // failed decode both stay as they were.
            E.setMimeBodyBinary2(decoded.getData2(), decoded.getSize(), log);
            E.setContentEncoding("base64", log);
        } else {
            log.LogError("UU decoding of email body failed.");
        }
    }

    if (unwrap && !rfc822) {
        // Comes before the headers, type and body are read, because removing a layer can change E.
        // The type is fetched again for the same reason.
        unwrapLayers(E, *N, certs, log);
        type.clear();
        E.getContentType(type);
    }

    E.getFirstEmailAddress("From", N->m_fromAddr, log);
    StringBuffer v;
    E.getEmailAddresses("To", N->m_toAddrs, log);
    E.getEmailAddresses("Cc", N->m_ccAddrs, log);
    E.getEmailAddresses("Bcc", N->m_bccAddrs, log);
    v.clear();
    E.getHeaderFieldUtf8("Date", v, log);
    v.trim2();
    // Delivery-Date stands in when Date is missing or blank; with neither, setDate is not called.
    if (v.getSize() == 0)
        E.getHeaderFieldUtf8("Delivery-Date", v, log);
    if (v.getSize())
        N->setDate(v.getString(), log);

    N->m_header.copyMimeHeaderFrom(E.getHeaderRef(), log);
    N->m_header.m_detectedCodePage = E.getHeaderDetectedCP();
    N->m_sbContentType.setString(type);

    DataBuffer& body = E.getMimeBodyDb();
    bool decodeUu = false;
    if (!rfc822 && body.getSize()) {
        StringBuffer probe;
        probeText(body, probe);
        // With a type, or without the Has-Attach header, a known file mode is required. An untyped
        // entity with that header set to yes needs "<<" as well, but any mode starting with 6 will
        // do: "begin 640" passes here and fails hasUuMode.
        if (type.getSize()) {
            decodeUu = hasUuMode(probe);
        } else {
            StringBuffer has;
            N->m_header.getMimeFieldUtf8("X-MS-Has-Attach", has, log);
            decodeUu = has.equalsIgnoreCase("yes") ? (probe.containsSubstring("begin 6") &&
                                                      probe.containsSubstring("<<"))
                                                   : hasUuMode(probe);
        }
    }
    // Both arrays own their elements and free them on every return, so the pointers taken from
    // them below are borrowed and must not be deleted.
    ExtPtrArray uuDatas, uuNames;
    uuDatas.m_ownsObjects = true;
    uuNames.m_ownsObjects = true;
    // Kept apart from decodeUu, which is just a guess from the probe. If no file comes out, the
    // body takes the ordinary path below and nothing is lost.
    bool decoded = false;
    if (decodeUu) {
        Uu uu;
        decoded = uu.uu_decodeMultipleDb(body, uuDatas, uuNames) > 0;
    }

    copyField(E, &MimeMessage2::getDisposition, N->m_sbDisposition);
    copyField(E, &MimeMessage2::getContentEncoding, N->m_sbEncoding);
    copyField(E, &MimeMessage2::getContentId, N->m_sbContentId);
    copyField(E, &MimeMessage2::getSubType, N->m_sbSubType);
    copyField(E, &MimeMessage2::getName, N->m_sbName);
    copyField(E, &MimeMessage2::getProtocol, N->m_sbProtocol);
    copyField(E, &MimeMessage2::getMicalg, N->m_sbMicalg);
    copyField(E, &MimeMessage2::getBoundary, N->m_sbBoundary);
    copyField(E, &MimeMessage2::getSmimeType, N->m_sbSmimeType);
    copyField(E, &MimeMessage2::getMimeFilename, N->m_sbFilename);
    N->m_formatFlowed = E.getFormatFlowed();
    // Every text and message type reports its charset (text/csv as well as
    // text/plain).
    StringBuffer csName;
    if (N->m_sbContentType.beginsWithIgnoreCase("text/") || N->m_sbContentType.beginsWithIgnoreCase("message/")) {
        E.getCharset2(csName);
        // Falls back to the charset written in the Content-Type header when the entity itself
        // reports none.
        if (csName.getSize() == 0)
            N->m_header.getSubFieldUtf8("Content-Type", "charset", csName, log);
    }
    // These two names stand for no particular character set, so m_charset is left unset for them.
    if (csName.getSize() && !csName.equalsIgnoreCase("default") && !csName.equalsIgnoreCase("x-user-defined"))
        N->m_charset.setByName(csName.getString());

    StringBuffer hasAttach;
    N->m_header.getMimeFieldUtf8("X-MS-Has-Attach", hasAttach, log);
    // The entity is itself the file, so it is turned into a text/plain message that carries the
    // file as an attachment. The attachment is created first because it needs the file name that
    // is cleared a few lines down.
    if (!decoded && hasAttach.equalsIgnoreCase("yes") && !N->m_sbContentType.containsSubstringNoCase("pkcs7-mime") &&
        N->m_sbDisposition.get().equals("attachment") && N->m_sbFilename.getSize()) {
        log.LogInfo("This email has no body and is simply an attachment...");
        DataBuffer data;
        E.extractMimeBody(data, log);
        Email2* a = createAttachmentFromDataUtf8(N->m_sbFilename.getString(), nullptr, data.getData2(),
                                                 data.getSize(), log);
        N->m_header.removeMimeField("content-disposition", true);
        N->m_header.removeMimeField("content-transfer-encoding", true);
        N->m_sbDisposition.clear();
        N->m_sbFilename.clear();
        N->m_sbEncoding.clear();
        _vnCharset none;
        N->m_charset.clear();
        N->setContentTypeUtf8("text/plain", nullptr, nullptr, nullptr, none, nullptr, nullptr, nullptr, log);
        StringBuffer t;
        if (a)
            N->addAttachment(a, t, log);
    }

    N->m_sendSigned = false;
    N->m_sendEncrypted = false;
    N->m_idOnServer = -1;

    if (!decoded) {
        if (extractBodies)
            E.extractMimeBody(N->m_bodyData, log);
        else
            E.copyMimeBody(N->m_bodyData, log);
    } else {
        // Data and names are matched by index. A missing name still gives an attachment, a missing
        // data entry is skipped.
        for (int i = 0; i < uuDatas.getSize(); ++i) {
            DataBuffer* d = static_cast<DataBuffer*>(uuDatas.elementAt(i));
            StringBuffer* n = static_cast<StringBuffer*>(uuNames.elementAt(i));
            if (!d)
                continue;
            Email2* a = createAttachmentFromDataUtf8(n ? n->getString() : nullptr, nullptr, d->getData2(),
                                                     d->getSize(), log);
            StringBuffer t;
            if (a)
                N->addAttachment(a, t, log);
        }
        // The text in front of the first file becomes the plain body: for "Hello\r\nbegin 644
        // a.txt" that is the first 7 bytes. The search uses explicit lengths because the body need
        // not end in a zero byte.
        const unsigned char* p = body.getData2();
        const unsigned char* b = DataBuffer::findBytes2(p, body.getSize(), (const unsigned char*)"begin 6", 7);
        if (b) {
            DataBuffer text;
            text.append(p, (unsigned)(b - p));
            N->setBody(text, true, "text/plain", nullptr, nullptr, log);
        }
    }
    N->checkFixUnicodeHtml(log);

    // Limits the recursion, and so the stack, for deeply nested input. An entity at the limit
    // without children is converted normally; one with children is written back to MIME text and
    // added to the body data.
    if (depth >= kMaxDepth && E.getNumParts() > 0) {
        // Deeper nesting stays one unparsed leaf.
        log.LogError("MIME nesting too deep; the rest is kept as one unparsed part.");
        log.LogDataLong("depth", depth);
        DataBuffer rest;
        E.assemble2(rest, log);
        N->m_bodyData.append(rest);
        return N;
    }
    for (int i = 0; i < E.getNumParts(); ++i) {
        MimeMessage2* P = E.getPart(i);
        if (!P)
            continue;
        // A child that cannot be converted is left out and its siblings are still loaded.
        Email2* c = createFromMimeObject2(*P, extractBodies, unwrap, cs, log, certs, depth + 1);
        if (!c)
            continue;
        // An AppleDouble pair is its data fork, given as an attachment; the
        // resource fork goes.
        if (c->m_sbContentType.equalsIgnoreCase("multipart/appledouble") && c->getNumParts() >= 2) {
            // Index 1 is the second part. It has to be detached before its parent is deleted, or
            // it would be destroyed with it.
            Email2* fork = c->detachPart(1);
            delete c;
            c = fork;
            if (!c)
                continue;
            c->setContentDisposition1("attachment", log);
        }
        // The array takes the child over when the append succeeds; after a failure it still
        // belongs to this loop and has to be freed.
        if (!N->m_subParts.appendObject(c))
            delete c;
    }
    return N;
}

// Splits text that contains uuencoded files: the text before the first file becomes the plain
// body, the first .htm file the HTML alternative, the others attachments. False means no begin
// line was found and email is untouched; true is returned even if a later section cannot be
// decoded.
bool Email2::splitOutlookHtmlUU(StringBuffer& text, Email2& email, LogBase& log)
{
    static const char* const kBegins[] = {"begin 666", "begin 644", "begin 664", "begin 600"};
    auto findBegin = [&](const char* from) -> const char* {
        for (const char* b : kBegins) {
            const char* p = std::strstr(from, b);
            if (p)
                return p;
        }
        return nullptr;
    };
    const char* s = text.getString();
    const char* begin = findBegin(s);
    if (!begin)
        return false;
    StringBuffer lead;
    lead.appendN(s, (unsigned)(begin - s));
    lead.trim2();
    DataBuffer leadBytes;
    int cp = email.m_charset.getCodePage();
    // Code page 0 means none is set and 65001 is UTF-8; in both cases the bytes can be used
    // without conversion.
    if (cp == 0 || cp == 65001) {
        leadBytes.append(lead);
    } else {
        EncodingConvert conv;
        conv.EncConvert(cp, 65001, (const unsigned char*)lead.getString(), lead.getSize(), leadBytes, log);
    }
    email.setBody(leadBytes, true, "text/plain", nullptr, nullptr, log);
    bool htmlAdded = false;
    while (begin) {
        // The newline is part of the pattern so that "end" inside a file name or a data line does
        // not close the section.
        const char* end = std::strstr(begin, "\nend");
        if (!end)
            break;
        StringBuffer section;
        // The 4 covers "\nend", so the decoder gets one complete file and none of the text behind
        // it.
        section.appendN(begin, (unsigned)(end + 4 - begin));
        Uu uu;
        DataBuffer data;
        // Stops at the first bad section; the body and the files added so far stay in the e-mail.
        if (!uu.uu_decode2(section.getString(), true, data))
            break;
        StringBuffer name(uu.uu_getFilename());
        // ".htm" also matches ".html". Once one HTML body is set, further HTML files are added as
        // attachments.
        if (!htmlAdded && name.containsSubstring(".htm")) {
            email.addAlternativeBody(data, true, "text/html", nullptr, nullptr, log);
            htmlAdded = true;
        } else {
            StringBuffer t;
            email.addDataAttachmentUtf8(name.getString(), nullptr, data.getData2(), data.getSize(), t, log);
        }
        // Searching on from behind the end line guarantees progress; the section just handled
        // cannot be found again.
        begin = findBegin(end + 4);
    }
    return true;
}
