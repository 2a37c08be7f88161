// The e-mail tree node: construction, children, multipart kinds, the
// alternative enclosure and the alternatives list, the effective body,
// sizes, transfer encodings, the date, the Message-ID and the structure log.
#include "email/Email2.h"

#include <cstdio>
#include <cstdlib>
#include <new>

#include "cert/Certificate.h"
#include "crypto/VornRand.h"
#include "email/emailHelpers.h"
#include "frame/LogBase.h"
#include "io/DateParser.h"
#include "mime/BoundaryGen.h"

using emailutil::eqNoCase;
using emailutil::startsNoCase;

bool email2IsTextType(const StringBuffer& contentType)
{
    return contentType.beginsWith("text/");
}

Email2::Email2(bool completeMessage)
    : m_emailMagic(kEmailMagic), m_overwriteExisting(true), m_formatFlowed(false), m_idOnServer(-1),
      m_wasUnwrapped(false), m_allSignaturesValid(false), m_allDataDecrypted(false), m_numSigned(0),
      m_numEncrypted(0), m_signedWhole(false), m_sendSigned(false), m_sendEncrypted(false), m_signingCert(nullptr)
{
    m_header.m_mimeControl.m_emailFields = true;
    m_subParts.m_ownsObjects = true;
    m_toAddrs.m_ownsObjects = true;
    m_ccAddrs.m_ownsObjects = true;
    m_bccAddrs.m_ownsObjects = true;
    m_signedBy.m_ownsObjects = true;
    m_encryptedBy.m_ownsObjects = true;
    m_encryptCerts.m_ownsObjects = true;
    LogNull log;
    if (completeMessage) {
        m_header.replaceMimeFieldUtf8("MIME-Version", "1.0", log);
        resetDate(log);
        generateMessageID(log);
        _vnCharset none;
        setContentTypeUtf8("text/plain", nullptr, nullptr, nullptr, none, nullptr, nullptr, nullptr, log);
        setContentEncodingNonRecursive("7bit", log);
        m_header.replaceMimeFieldUtf8("X-Priority", "3 (Normal)", log);
    }
    minimizeMemUsage();
}

Email2::~Email2()
{
    if (m_signingCert) {
        m_signingCert->decRefCount();
        m_signingCert = nullptr;
    }
    m_encryptCerts.removeAllObjects();
    m_signedBy.removeAllObjects();
    m_encryptedBy.removeAllObjects();
    m_subParts.removeAllObjects();
    m_toAddrs.removeAllObjects();
    m_ccAddrs.removeAllObjects();
    m_bccAddrs.removeAllObjects();
    m_emailMagic = 0;
}

Email2* Email2::createNewObject()
{
    try {
        return new Email2(true);
    }
    catch (...) {
        return nullptr;
    }
}

Email2* Email2::createNewObject0()
{
    try {
        return new Email2(false);
    }
    catch (...) {
        return nullptr;
    }
}

bool Email2::isValidEmailObject() const
{
    if (!tagOk() || !isValidObject())
        return false;
    if (!m_sbContentType.isValidObject())
        return false;
    const VornObject* members[] = {&m_bodyData, &m_header,   &m_subParts, &m_toAddrs,      &m_ccAddrs,
                                   &m_bccAddrs, &m_fromAddr, &m_date,     &m_charset,      &m_signedBy,
                                   &m_encryptedBy, &m_encryptCerts, &m_htmlCharset};
    for (const VornObject* o : members) {
        if (!o->isValidObject())
            return false;
    }
    return true;
}

// ---- children and content types ----

int Email2::getNumParts() const
{
    return tagOk() ? m_subParts.getSize() : 0;
}

Email2* Email2::getPart(int i)
{
    if (!tagOk())
        return nullptr;
    return static_cast<Email2*>(m_subParts.elementAt(i));
}

const Email2* Email2::getPartConst(int i) const
{
    if (!tagOk())
        return nullptr;
    return static_cast<const Email2*>(m_subParts.elementAt(i));
}

void Email2::removeAllSubparts()
{
    if (tagOk())
        m_subParts.removeAllObjects();
}

bool Email2::addPart(Email2* part)
{
    if (!part)
        return false;
    if (!tagOk() || !m_subParts.appendObject(part)) {
        delete part;
        return false;
    }
    return true;
}

bool Email2::insertPart(int i, Email2* part)
{
    if (!part)
        return false;
    if (!tagOk() || !m_subParts.insertAt(i, part)) {
        delete part;
        return false;
    }
    return true;
}

Email2* Email2::detachPart(int i)
{
    if (!tagOk() || i < 0 || i >= m_subParts.getSize())
        return nullptr;
    return static_cast<Email2*>(m_subParts.removeAt(i));
}

void Email2::getContentType(StringBuffer& out) const
{
    if (tagOk())
        out.setString(m_sbContentType);
}

void Email2::getContentType(StringBuffer& type, StringBuffer& name, StringBuffer& protocol, StringBuffer& micalg,
                            _vnCharset& charset, StringBuffer& boundary, StringBuffer& smimeType,
                            StringBuffer& subType) const
{
    if (!tagOk())
        return;
    type.setString(m_sbContentType);
    name.setString(m_sbName);
    protocol.setString(m_sbProtocol);
    if (m_sbContentType.containsSubstringNoCase("pkcs7"))
        micalg.setString(m_sbMicalg);
    else
        micalg.clear();
    charset.copy(m_charset);
    boundary.setString(m_sbBoundary);
    smimeType.setString(m_sbSmimeType);
    subType.setString(m_sbSubType);
}

Email2* Email2::findContentType(const char* type)
{
    if (!tagOk() || !type)
        return nullptr;
    // Pre-order with an explicit stack, bounded like every walk of the tree.
    Email2* stack[kMaxDepth + 1];
    int childIdx[kMaxDepth + 1];
    int top = 0;
    stack[0] = this;
    childIdx[0] = -1;
    while (top >= 0) {
        Email2* n = stack[top];
        if (childIdx[top] < 0) {
            if (n->m_sbContentType.equalsIgnoreCase(type))
                return n;
            childIdx[top] = 0;
        }
        if (top < kMaxDepth && childIdx[top] < n->m_subParts.getSize()) {
            Email2* c = n->getPart(childIdx[top]++);
            if (c && c->tagOk()) {
                ++top;
                stack[top] = c;
                childIdx[top] = -1;
            }
            continue;
        }
        --top;
    }
    return nullptr;
}

bool Email2::isMultipart() const
{
    return tagOk() && m_sbContentType.beginsWithIgnoreCase("multipart");
}

bool Email2::isMultipartMixed() const
{
    return tagOk() && (m_sbContentType.equalsIgnoreCase("multipart/mixed") ||
                       m_sbContentType.equalsIgnoreCase("multipart/x-mixed-replace"));
}

bool Email2::isMultipartAlternative() const
{
    return tagOk() && m_sbContentType.equalsIgnoreCase("multipart/alternative");
}

bool Email2::isMultipartRelated() const
{
    return tagOk() && m_sbContentType.equalsIgnoreCase("multipart/related");
}

bool Email2::isMultipartReport() const
{
    return tagOk() && m_sbContentType.equalsIgnoreCase("multipart/report");
}

bool Email2::isMultipartDigest() const
{
    return tagOk() && m_sbContentType.equalsIgnoreCase("multipart/digest");
}

bool Email2::isMultipartFax() const
{
    return tagOk() && m_sbContentType.equalsIgnoreCase("multipart/fax-message");
}

bool Email2::isMultipartSigned() const
{
    return tagOk() && m_sbContentType.equalsIgnoreCase("multipart/signed");
}

namespace {

bool isKind(const Email2& e, int kind)
{
    switch (kind) {
    case 1:
        return e.isMultipartMixed();
    case 2:
        return e.isMultipartAlternative();
    case 3:
        return e.isMultipartRelated();
    default:
        return false;
    }
}

}  // namespace

Email2* Email2::findMultipartEnclosure(int kind, int depth)
{
    if (!tagOk())
        return nullptr;
    if (isKind(*this, kind))
        return this;
    if (depth > 3)
        return nullptr;
    int n = m_subParts.getSize();
    for (int i = 0; i < n; ++i) {
        Email2* c = getPart(i);
        if (c && c->tagOk() && isKind(*c, kind))
            return c;
    }
    for (int i = 0; i < n; ++i) {
        Email2* c = getPart(i);
        if (c && c->tagOk() && c->getNumParts() > 0) {
            Email2* hit = c->findMultipartEnclosure(kind, depth + 1);
            if (hit)
                return hit;
        }
    }
    return nullptr;
}

Email2* Email2::ensureAlternativeEnclosure(LogBase& log)
{
    Email2* e = findMultipartEnclosure(2, 0);
    if (e)
        return e;
    if (!addAlternativeEnclosure(log))
        return nullptr;
    return findMultipartEnclosure(2, 0);
}

bool Email2::addAlternativeEnclosure(LogBase& log)
{
    if (!tagOk())
        return false;
    LogContextExitor ctx(log, "addAlternativeEnclosure");
    if (log.m_verbose)
        log.LogInfo("Adding an alternative MIME enclosure...");
    Email2* target = this;
    if (isMultipartMixed() && getNumParts() > 0 && getPart(0))
        target = getPart(0);
    Email2* ne = createNewObject0();
    if (!ne)
        return false;
    ne->m_formatFlowed = target->m_formatFlowed;
    ne->setContentTypeUtf8(target->m_sbContentType.getString(), target->m_sbName.getString(),
                           target->m_sbProtocol.getString(), target->m_sbMicalg.getString(), target->m_charset,
                           target->m_sbBoundary.getString(), target->m_sbSmimeType.getString(),
                           target->m_sbSubType.getString(), log);
    ne->m_bodyData.takeData(target->m_bodyData);
    ne->setContentEncodingNonRecursive(target->m_sbEncoding.getString(), log);
    if (ne->m_sbContentType.getSize() == 0)
        ne->setContentTypeUtf8("text/plain", ne->m_sbName.getString(), ne->m_sbProtocol.getString(),
                               ne->m_sbMicalg.getString(), ne->m_charset, ne->m_sbBoundary.getString(),
                               ne->m_sbSmimeType.getString(), ne->m_sbSubType.getString(), log);
    ne->m_subParts.transferPtrs(target->m_subParts);
    target->m_subParts.appendObject(ne);
    StringBuffer boundary;
    BoundaryGen::generateBoundary(boundary);
    _vnCharset none;
    target->setContentTypeUtf8("multipart/alternative", nullptr, nullptr, nullptr, none, boundary.getString(),
                               nullptr, nullptr, log);
    target->m_header.removeMimeField("Content-Transfer-Encoding", true);
    target->m_sbEncoding.clear();
    return true;
}

// ---- alternatives ----

void Email2::checkAddEmailUniqueContentType(Email2* part, ExtPtrArray& list)
{
    if (!part)
        return;
    for (int i = 0; i < list.getSize(); ++i) {
        Email2* e = static_cast<Email2*>(list.elementAt(i));
        if (!e)
            continue;
        if (e == part || e->m_sbContentType.equalsIgnoreCase(part->m_sbContentType))
            return;
    }
    list.appendPtr(part);
}

bool Email2::isNotAlternativeBody() const
{
    if (!tagOk() || m_sbContentType.beginsWithIgnoreCase("multipart/"))
        return false;
    if (!m_sbContentType.equalsIgnoreCase("message/rfc822")) {
        if (m_sbDisposition.equalsIgnoreCase("attachment"))
            return true;
        if (m_sbName.getSize() > 0 && m_sbEncoding.equalsIgnoreCase("base64"))
            return true;
        if (m_sbName.endsWithIgnoreCase(".pem"))
            return true;
        if (m_sbContentType.beginsWith("application/") &&
            (m_sbContentType.equals("application/edifact") || m_sbContentType.equals("application/smil")))
            return true;
        return false;
    }
    if (m_sbDisposition.equalsIgnoreCase("attachment")) {
        StringBuffer f(m_sbFilename);
        f.toLowerCase();
        return f.endsWith(".mht");
    }
    return false;
}

void Email2::enumerateAlternatives(const Email2& root, ExtPtrArray& out, int depth)
{
    if (!tagOk() || depth > kMaxDepth)
        return;
    if (this == &root && m_sbContentType.getSize() == 0 && m_sbDisposition.getSize() == 0) {
        checkAddEmailUniqueContentType(this, out);
        return;
    }
    int n = m_subParts.getSize();
    if (isMultipartMixed()) {
        for (int pass = 0; pass < 3; ++pass) {
            for (int i = 0; i < n; ++i) {
                Email2* c = getPart(i);
                if (!c || !c->tagOk())
                    continue;
                bool hit = pass == 0 ? c->isMultipartRelated()
                           : pass == 1 ? c->isMultipartAlternative()
                                       : c->isMultipartMixed();
                if (hit)
                    c->enumerateAlternatives(root, out, depth + 1);
            }
        }
        for (int i = 0; i < n; ++i) {
            Email2* c = getPart(i);
            if (!c || !c->tagOk())
                continue;
            if (c->isMultipartRelated() || c->isMultipartAlternative() || c->isMultipartMixed())
                continue;
            if (!c->isNotAlternativeBody() && c->m_sbContentType.beginsWith("text/"))
                checkAddEmailUniqueContentType(c, out);
        }
        return;
    }
    if (m_sbContentType.equalsIgnoreCase("multipart/signed")) {
        for (int i = 0; i < n; ++i) {
            Email2* c = getPart(i);
            if (c && c->tagOk() && !c->m_sbContentType.containsSubstringNoCase("pkcs7")) {
                c->enumerateAlternatives(root, out, depth + 1);
                break;
            }
        }
        return;
    }
    if (n == 0) {
        if (!isNotAlternativeBody() && m_sbContentType.beginsWith("text/"))
            checkAddEmailUniqueContentType(this, out);
        return;
    }
    if (!isMultipartAlternative() && !isMultipartRelated())
        return;
    for (int i = 0; i < n; ++i) {
        Email2* c = getPart(i);
        if (!c || !c->tagOk())
            continue;
        if (c->isMultipartAlternative() || c->isMultipartRelated())
            c->enumerateAlternatives(root, out, depth + 1);
        else if (!c->isMultipart() && !c->isNotAlternativeBody() && c->m_sbContentType.beginsWith("text/"))
            checkAddEmailUniqueContentType(c, out);
    }
    if (isMultipartAlternative()) {
        for (int i = 0; i < n; ++i) {
            Email2* c = getPart(i);
            if (c && c->tagOk() && c->isMultipartMixed())
                c->enumerateAlternatives(root, out, depth + 1);
        }
    }
}

int Email2::getNumAlternatives()
{
    if (!tagOk())
        return 0;
    ExtPtrArray list;
    enumerateAlternatives(*this, list);
    return list.getSize();
}

Email2* Email2::getAlternative(const Email2& root, int index)
{
    if (!tagOk())
        return nullptr;
    ExtPtrArray list;
    enumerateAlternatives(root, list);
    return static_cast<Email2*>(list.elementAt(index));
}

DataBuffer* Email2::getEffectiveBodyObject3(const Email2&)
{
    Email2* cur = this;
    for (int steps = 0; steps <= kMaxDepth; ++steps) {
        if (!cur || !cur->tagOk())
            return nullptr;
        int n = cur->m_subParts.getSize();
        if (cur->isMultipart() && n > 0) {
            cur = cur->getPart(0);
            continue;
        }
        if (n == 0)
            return &cur->m_bodyData;
        Email2* next = nullptr;
        for (int i = 0; i < n; ++i) {
            Email2* c = cur->getPart(i);
            if (c && c->tagOk() && c->m_subParts.getSize() == 0 && !c->isNotAlternativeBody()) {
                next = c;
                break;
            }
        }
        cur = next ? next : cur->getPart(0);
    }
    return (cur && cur->tagOk()) ? &cur->m_bodyData : nullptr;
}

void Email2::getNonMultipartBodyData(DataBuffer& out) const
{
    if (tagOk())
        out.append(m_bodyData);
}

bool Email2::getRawBodyThisPart(DataBuffer& out) const
{
    out.clear();
    return out.append(m_bodyData);
}

// ---- sizes ----

uint32_t Email2::getSize(LogBase& log) const
{
    if (!tagOk())
        return 0;
    StringBuffer v;
    if (m_header.getMimeFieldUtf8("VNZ-HeaderOnly", v, log) && v.getSize() > 0) {
        StringBuffer sz;
        m_header.getMimeFieldUtf8("VNZ-Size", sz, log);
        return (uint32_t)sz.intValue();
    }
    // Iterative: a bound on depth keeps this from recursing without end.
    uint32_t total = 0;
    const Email2* stack[kMaxDepth + 1];
    int idx[kMaxDepth + 1];
    int top = 0;
    stack[0] = this;
    idx[0] = -1;
    while (top >= 0) {
        const Email2* n = stack[top];
        if (idx[top] < 0) {
            total += n->m_bodyData.getSize() + n->m_header.getMimeHeaderSize();
            idx[top] = 0;
        }
        if (top < kMaxDepth && idx[top] < n->m_subParts.getSize()) {
            const Email2* c = n->getPartConst(idx[top]++);
            if (c && c->tagOk()) {
                ++top;
                stack[top] = c;
                idx[top] = -1;
            }
            continue;
        }
        --top;
    }
    return total;
}

namespace {

uint32_t sendCostR(const Email2& e, int depth)
{
    uint32_t sum = e.m_bodyData.getSize() + e.m_header.getSendCost();
    if (depth < Email2::kMaxDepth) {
        for (int i = 0; i < e.getNumParts(); ++i) {
            const Email2* c = e.getPartConst(i);
            if (c && c->tagOk())
                sum += sendCostR(*c, depth + 1);
        }
    }
    if (e.m_sendSigned)
        sum += 2000;
    if (e.m_sendEncrypted)
        sum = (uint32_t)(((uint64_t)sum * 100) / 80);
    return sum;
}

}  // namespace

uint32_t Email2::getSendCost() const
{
    if (!tagOk())
        return 0;
    return sendCostR(*this, 0);
}

void Email2::minimizeMemUsage()
{
    if (!tagOk())
        return;
    m_sbContentType.minimizeMemoryUsage();
    OptionalSb* optional[] = {&m_sbDisposition, &m_sbEncoding,  &m_sbContentId, &m_sbName,   &m_sbProtocol,
                              &m_sbMicalg,      &m_sbBoundary,  &m_sbSmimeType, &m_sbFilename, &m_sbSubType};
    for (OptionalSb* sb : optional)
        sb->minimizeMemoryUsage();
}

void Email2::setIdOnServer(int id)
{
    if (tagOk())
        m_idOnServer = id;
}

void Email2::getContentEncoding(StringBuffer& out) const
{
    if (tagOk())
        out.setString(m_sbEncoding);
}

bool Email2::setContentEncodingNonRecursive(const char* value, LogBase& log)
{
    if (!tagOk())
        return false;
    StringBuffer v(value ? value : "");
    v.trim2();
    if (!m_header.replaceMimeFieldUtf8("Content-Transfer-Encoding", v.getString(), log))
        return false;
    m_sbEncoding.setString(v);
    return true;
}

namespace {

bool takesEncoding(const Email2& e)
{
    return e.m_sbContentType.beginsWith("text/") || e.m_sbContentType.containsSubstringNoCase("edifact");
}

void setEncodingBelow(Email2& e, const char* value, LogBase& log, int depth)
{
    if (depth > Email2::kMaxDepth)
        return;
    for (int i = 0; i < e.getNumParts(); ++i) {
        Email2* c = e.getPart(i);
        if (!c || !c->tagOk())
            continue;
        if (takesEncoding(*c))
            c->setContentEncodingNonRecursive(value, log);
        setEncodingBelow(*c, value, log, depth + 1);
    }
}

}  // namespace

bool Email2::setContentEncodingRecursive(const char* value, LogBase& log)
{
    if (!tagOk())
        return false;
    // The header's own rule decides, before any node changes.
    MimeField probe;
    if (!probe.setMfContents("Content-Transfer-Encoding", value ? value : "", m_header.m_mimeControl, log))
        return false;
    if (takesEncoding(*this)) {
        setContentEncodingNonRecursive(value, log);
    } else {
        m_sbEncoding.setString(value ? value : "");
        m_sbEncoding.trim2();
    }
    setEncodingBelow(*this, value, log, 1);
    return true;
}

void Email2::setEncodingViaCodePage(int codePage, int, LogBase& log)
{
    if (!tagOk())
        return;
    setContentEncodingNonRecursive(codePage == 20127 ? "7bit" : "quoted-printable", log);
}

bool Email2::getUidlUtf8(StringBuffer& out, LogBase& log) const
{
    if (!tagOk())
        return false;
    return m_header.getMimeFieldUtf8("X-UIDL", out, log);
}

// ---- date and Message-ID ----

bool Email2::setDate(const char* text, LogBase& log)
{
    if (!tagOk())
        return false;
    StringBuffer t(text ? text : "");
    if (!m_header.replaceMimeFieldUtf8("Date", t.getString(), log))
        return false;
    // A field that names no date leaves the message without one, never the
    // time at which it was set; the reader logs why.
    DateParser dp;
    VornSysTime d;
    m_hasDate = dp.parseRFC822Date(t.getString(), d, log);
    if (m_hasDate)
        m_date.copyFrom(d);
    else
        m_date.clear();
    return true;
}

void Email2::resetDate(LogBase& log)
{
    if (!tagOk())
        return;
    StringBuffer now;
    DateParser dp;
    dp.generateCurrentDateRFC822(now);
    setDate(now.getString(), log);
}

bool Email2::getDate(VornSysTime& out) const
{
    if (!tagOk() || !m_hasDate)
        return false;
    out.copyFrom(m_date);
    return true;
}

bool Email2::generateMessageID(LogBase& log)
{
    if (!tagOk())
        return false;
    DataBuffer r;
    if (!VornRand::randomBytes(20, r) || r.getSize() < 20) {
        r.clear();
        if (!VornRand::randomBytes(20, r) || r.getSize() < 20) {
            log.LogError("Failed to generate random bytes for email Message-ID");
            return false;
        }
    }
    bool allZero = true;
    for (unsigned i = 0; i < 20; ++i)
        allZero = allZero && r.byteAt(i) == 0;
    if (allZero) {
        r.clear();
        if (!VornRand::randomBytes(20, r) || r.getSize() < 20) {
            log.LogError("Failed to generate random bytes for email Message-ID.");
            return false;
        }
    }
    StringBuffer id("<");
    StringBuffer hex;
    DataBuffer::toHexString2(r.getData2(), 20, hex);
    hex.toUpperCase();
    id.append(hex);
    id.appendChar('@');
    emailutil::hostWord(id);
    id.appendChar('>');
    setHeaderField("Message-ID", id.getString(), log);
    return true;
}

namespace {

void logStructureR(Email2& e, StringBuffer& scratch, LogBase& log, int depth)
{
    StringBuffer ctxName(e.m_sbContentType);
    ctxName.replaceAllOccurances("/", "_");
    LogContextExitor ctx(log, ctxName.getString());
    scratch.clear();
    e.getFromFullUtf8(scratch, log);
    if (scratch.getSize())
        log.LogDataSb("From", scratch);
    scratch.clear();
    if (e.m_header.getMimeFieldUtf8("Subject", scratch, log) && scratch.getSize())
        log.LogDataSb("Subject", scratch);
    if (e.m_sbEncoding.getSize())
        log.LogDataSb("ContentTransferEncoding", e.m_sbEncoding);
    if (e.m_sbFilename.getSize())
        log.LogDataSb("Filename", e.m_sbFilename);
    if (e.m_sbName.getSize())
        log.LogDataSb("Name", e.m_sbName);
    log.LogDataLong("bodySize", (long)e.m_bodyData.getSize());
    if (depth >= Email2::kMaxDepth)
        return;
    for (int i = 0; i < e.getNumParts(); ++i) {
        Email2* c = e.getPart(i);
        if (c && c->tagOk())
            logStructureR(*c, scratch, log, depth + 1);
    }
}

}  // namespace

void Email2::logEmailStructure(StringBuffer& scratch, LogBase& log)
{
    if (tagOk())
        logStructureR(*this, scratch, log, 0);
}

void Email2::updateContentType(LogBase& log)
{
    rebuildContentType(nullptr, nullptr, nullptr, nullptr, nullptr, log);
}

// ---- filter terms ----

void Email2::supplyTermValue(const char* term, StringBuffer& value)
{
    if (!tagOk() || !term)
        return;
    if (eqNoCase(term, "body")) {
        DataBuffer* b = getEffectiveBodyObject3(*this);
        if (b)
            value.append(*b);
        return;
    }
    LogNull log;
    m_header.getMimeFieldUtf8(term, value, log);
}

void Email2::setSendSigned(bool on)
{
    if (tagOk())
        m_sendSigned = on;
}

void Email2::setSendEncrypted(bool on)
{
    if (tagOk())
        m_sendEncrypted = on;
}

void Email2::setOverwriteExisting(bool on)
{
    if (tagOk())
        m_overwriteExisting = on;
}
