// Related items of the e-mail tree: the pictures and style sheets of an
// HTML body inside a multipart/related enclosure, found by Content-ID or
// Content-Location.
#include <cstring>

#include "core/VornUuid.h"
#include "email/Email2.h"
#include "email/emailHelpers.h"
#include "frame/LogBase.h"
#include "io/FileSys.h"
#include "mime/BoundaryGen.h"

Email2* Email2::relatedEnclosure()
{
    if (!tagOk())
        return nullptr;
    if (isMultipartRelated())
        return this;
    return findMultipartEnclosure(3, 0);
}

int Email2::getNumRelatedItems(LogBase&)
{
    Email2* enc = relatedEnclosure();
    if (!enc || enc->getNumParts() == 0)
        return 0;
    return enc->getNumParts() - 1;
}

Email2* Email2::getRelatedItem(int index, LogBase&)
{
    Email2* enc = relatedEnclosure();
    if (!enc || index < 0)
        return nullptr;
    int seen = -1;
    for (int i = 0; i < enc->getNumParts(); ++i) {
        Email2* c = enc->getPart(i);
        if (!c)
            continue;
        if (seen == index)
            return c;
        ++seen;
    }
    return nullptr;
}

void Email2::setRelatedHeader(int index, const char* name, const char* value, LogBase& log)
{
    Email2* item = getRelatedItem(index, log);
    if (item)
        item->setHeaderField(name, value, log);
}

void Email2::dropRelatedItem(int index, LogBase&)
{
    Email2* enc = relatedEnclosure();
    if (!enc || index < 0)
        return;
    int pos = -1;
    for (int i = 0; i < enc->getNumParts(); ++i) {
        Email2* c = enc->getPart(i);
        if (!c)
            continue;
        if (!c->tagOk())
            return;
        if (pos == index) {
            delete enc->detachPart(i);
            return;
        }
        ++pos;
    }
}

void Email2::dropRelatedItems()
{
    Email2* enc = relatedEnclosure();
    if (!enc || enc->getNumParts() == 0)
        return;
    Email2* first = enc->detachPart(0);
    enc->m_subParts.removeAllObjects();
    if (first)
        enc->m_subParts.appendObject(first);
}

bool Email2::generateContentId(LogBase& log)
{
    if (!tagOk())
        return false;
    StringBuffer uuid;
    bool ok = VornUuid::appendUuid(uuid) && uuid.getSize() > 0;
    StringBuffer id("<CID-");
    id.append(uuid);
    id.appendChar('@');
    emailutil::hostWord(id);
    id.appendChar('>');
    LogNull quiet;
    setContentId(id.getString(), quiet);
    if (log.m_verbose)
        log.LogDataSb("generatedContentId", id);
    return ok;
}

namespace {

void relatedTypeFromName(const char* name, StringBuffer& out)
{
    const char* dot = std::strrchr(name, '.');
    if (!dot) {
        out.setString("application/octet-stream");
        return;
    }
    StringBuffer ext(dot + 1);
    ext.toLowerCase();
    Email2::getTypeFromExtension(ext.getString(), out);
}

void finalPart(const char* path, StringBuffer& out)
{
    const char* slash = std::strrchr(path, '/');
    const char* back = std::strrchr(path, '\\');
    out.setString(slash ? slash + 1 : (back ? back + 1 : path));
}

// The common steps of the four creators. An unknown extension leaves the
// new node's text/plain in place.
Email2* newRelated(const char* nameForType, const char* contentType, const char* nameParam, LogBase& log)
{
    Email2* e = Email2::newContentOnlyPart(log);
    if (!e)
        return nullptr;
    StringBuffer type;
    if (contentType)
        type.setString(contentType);
    else
        relatedTypeFromName(nameForType, type);
    _vnCharset none;
    e->setContentTypeUtf8(type.getSize() ? type.getString() : nullptr, nameParam, nullptr, nullptr, none, nullptr,
                          nullptr, nullptr, log);
    e->setContentEncodingNonRecursive(type.beginsWithIgnoreCaseN("text", 4) ? "quoted-printable" : "base64", log);
    return e;
}

bool loadRelatedFile(Email2* e, const char* path, const char* ctxName, LogBase& log)
{
    LogContextExitor ctx(log, ctxName);
    return e->m_bodyData.loadFileUtf8(path, &log);
}

bool relatedFileExists(const char* path, LogBase& log)
{
    if (!path || !*path)
        return false;
    if (!FileSys::fileExistsUtf8(path, nullptr)) {
        log.LogData("filename", path);
        log.LogError("File does not exist, or cannot open file.");
        return false;
    }
    return true;
}

}  // namespace

Email2* Email2::createRelatedFromFileUtf8(const char* path, const char* contentType, LogBase& log)
{
    if (!relatedFileExists(path, log))
        return nullptr;
    StringBuffer fin;
    finalPart(path, fin);
    Email2* e = newRelated(path, contentType, fin.getString(), log);
    if (!e)
        return nullptr;
    if (!e->generateContentId(log))
        log.LogError("Failed to generate Content-ID for related item (1)");
    if (!loadRelatedFile(e, path, "loadIntoRelatedBody", log)) {
        delete e;
        return nullptr;
    }
    return e;
}

Email2* Email2::createRelatedFromFileNoCid(const char* path, const char* htmlName, LogBase& log)
{
    if (!relatedFileExists(path, log))
        return nullptr;
    const char* n = htmlName ? htmlName : "";
    Email2* e = newRelated(path, nullptr, n, log);
    if (!e)
        return nullptr;
    e->setContentDispositionUtf8("inline", n, log);
    e->m_header.replaceMimeFieldUtf8("Content-Location", n, log);
    if (!loadRelatedFile(e, path, "loadIntoRelatedBody2", log)) {
        delete e;
        return nullptr;
    }
    return e;
}

Email2* Email2::createRelatedFromDataUtf8(const char* name, const char* contentType, DataBuffer& bytes,
                                          LogBase& log)
{
    if (!name || !*name)
        return nullptr;
    Email2* e = newRelated(name, contentType, name, log);
    if (!e)
        return nullptr;
    if (!e->generateContentId(log))
        log.LogError("Failed to generate Content-ID for related item (2)");
    e->m_bodyData.append(bytes);
    return e;
}

Email2* Email2::createRelatedFromDataNoCid(const char* name, DataBuffer& bytes, LogBase& log)
{
    if (!name || !*name)
        return nullptr;
    Email2* e = newRelated(name, nullptr, name, log);
    if (!e)
        return nullptr;
    e->setContentDispositionUtf8("inline", name, log);
    e->m_header.replaceMimeFieldUtf8("Content-Location", name, log);
    e->m_bodyData.append(bytes);
    return e;
}

void Email2::convertToMultipartRelated(Email2* item, LogBase& log)
{
    if (!item)
        return;
    if (!tagOk()) {
        delete item;
        return;
    }
    Email2* ne = newContentOnlyPart(log);
    if (!ne) {
        delete item;
        return;
    }
    ne->setContentTypeUtf8(m_sbContentType.getString(), m_sbName.getString(), m_sbProtocol.getString(),
                           m_sbMicalg.getString(), m_charset, m_sbBoundary.getString(), m_sbSmimeType.getString(),
                           m_sbSubType.getString(), log);
    ne->setContentEncodingNonRecursive(m_sbEncoding.getString(), log);
    StringBuffer formerType(m_sbContentType);
    ne->m_subParts.transferPtrs(m_subParts);
    if (!ne->isMultipart())
        ne->m_bodyData.takeData(m_bodyData);
    m_bodyData.clear();
    bool dropped = formerType.equalsIgnoreCase("text/plain") && ne->m_bodyData.getSize() == 0 &&
                   ne->getNumParts() == 0;
    if (dropped)
        delete ne;
    else
        m_subParts.appendObject(ne);
    addPart(item);
    StringBuffer boundary;
    BoundaryGen::generateBoundary(boundary);
    _vnCharset none;
    m_charset.clear();
    // The type parameter names the root part (RFC 2387); a dropped empty text
    // part is no root.
    setContentTypeUtf8("multipart/related", nullptr, nullptr, nullptr, none, boundary.getString(), nullptr,
                       dropped ? nullptr : formerType.getString(), log);
    m_header.removeMimeField("Content-Transfer-Encoding", true);
    m_sbEncoding.clear();
}

void Email2::addRelatedContent(Email2* item, LogBase& log)
{
    if (!item)
        return;
    if (!tagOk()) {
        delete item;
        return;
    }
    Email2* enc = relatedEnclosure();
    if (enc) {
        enc->addPart(item);
        return;
    }
    if (!isMultipartMixed()) {
        convertToMultipartRelated(item, log);
        return;
    }
    Email2* rel = createEmptyMultipartRelated(log);
    if (!rel) {
        delete item;
        return;
    }
    int pick = -1;
    for (int i = 0; i < getNumParts() && pick < 0; ++i) {
        Email2* c = getPart(i);
        if (c && c->isMultipartAlternative())
            pick = i;
    }
    for (int i = 0; i < getNumParts() && pick < 0; ++i) {
        Email2* c = getPart(i);
        if (c && !c->isMultipart())
            pick = i;
    }
    if (pick >= 0)
        rel->addPart(detachPart(pick));
    rel->addPart(item);
    insertPart(0, rel);
}
