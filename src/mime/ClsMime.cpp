// The MIME object's view of its document, loading and saving MIME text and
// its XML form, the structure of the tree and the header fields.
#include "mime/ClsMime.h"

#include <memory>
#include <new>

#include "cert/Certificate.h"
#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "io/DateParser.h"
#include "mime/MimeMessage2.h"
#include "util/ClsStringArray.h"

namespace {

// Text that starts (after white space) with "--": a multipart body without
// its header. boundary receives the rest of that first line.
bool isHeadless(const char* p, unsigned n, StringBuffer& boundary)
{
    unsigned i = 0;
    while (i < n && (p[i] == ' ' || p[i] == '\t' || p[i] == '\r' || p[i] == '\n'))
        ++i;
    if (i + 2 > n || p[i] != '-' || p[i + 1] != '-')
        return false;
    unsigned s = i + 2, e = s;
    while (e < n && p[e] != '\r' && p[e] != '\n')
        ++e;
    if (e >= n)
        return false;
    boundary.clear();
    boundary.appendN(p + s, e - s);
    return true;
}

void headlessHeader(const StringBuffer& boundary, StringBuffer& out)
{
    // The boundary is the text's first line: quoted with its escapes, so
    // the parameter holds that line whole.
    out.append("Content-Type: multipart/mixed;\r\n\t");
    MimeField::appendParam(out, "boundary", boundary.getString(), true);
    out.append("\r\n");
}

}  // namespace

ClsMime::ClsMime()
    : m_unwrapExtras(true),
      m_unwrapDone(false),
      m_useXPkcs7(true),
      m_signingHashAlg(1),
      m_pkcs7CryptAlg(8),
      m_pkcs7KeyLength(128),
      m_sharedMime(nullptr),
      m_partId(0)
{
    m_classCode = kClsCodeMime;
    m_encryptCerts.m_ownsObjects = true;
}

ClsMime::~ClsMime()
{
    CritSecExitor lock(this);
    if (isValidCls())
        dispose();
}

ClsMime* ClsMime::createNewCls()
{
    ClsMime* m = new (std::nothrow) ClsMime();
    if (!m)
        return nullptr;
    m->initNew();
    if (!m->m_sharedMime) {
        m->deleteSelf();
        return nullptr;
    }
    return m;
}

ClsMime* ClsMime::createNewCls2(SharedMime* doc, long long id, bool useXPkcs7)
{
    ClsMime* m = new (std::nothrow) ClsMime();
    if (!m)
        return nullptr;
    if (doc) {
        doc->shm_incRefCount();
        m->m_sharedMime = doc;
        m->m_partId = id;
    }
    m->m_useXPkcs7 = useXPkcs7;
    return m;
}

void ClsMime::clearCertLists()
{
    m_unwrapInfo.clearLists();
    m_encryptCerts.removeAllObjects();
}

void ClsMime::dispose()
{
    if (!isValidCls())
        return;
    clearCertLists();
    if (m_sharedMime)
        m_sharedMime->shm_decRefCount();
    m_sharedMime = nullptr;
    m_partId = 0;
}

void ClsMime::initNew()
{
    CritSecExitor lock(this);
    if (m_sharedMime)
        dispose();
    long long rootId = 0;
    SharedMime* doc = SharedMime::newSharedMime(rootId);
    if (!doc)
        return;
    doc->shm_incRefCount();
    m_sharedMime = doc;
    m_partId = rootId;
}

MimeMessage2* ClsMime::lockMyPart(SharedMime*& locked, LogBase& log)
{
    locked = nullptr;
    if (!m_sharedMime)
        initNew();
    if (!m_sharedMime)
        return nullptr;
    m_sharedMime->lockMe();
    MimeMessage2* part = m_sharedMime->findPart_Careful(m_partId);
    if (!part) {
        log.LogInfo("Internal MIME part no longer exists within the MIME document.");
        // The old document's lock goes before the document is given up.
        m_sharedMime->unlockMe();
        initNew();
        if (!m_sharedMime)
            return nullptr;
        m_sharedMime->lockMe();
        part = m_sharedMime->findPart_Careful(m_partId);
        if (!part) {
            m_sharedMime->unlockMe();
            return nullptr;
        }
    }
    locked = m_sharedMime;
    return part;
}

// ---- loading ----

bool ClsMime::LoadMime(XString& mimeText)
{
    return runMethodFrame("LoadMime", false, [&](LogBase& log) {
        // The text is a document: a leading byte-order mark is not text.
        StringBuffer scratch;
        const StringBuffer& text = mimeText.getUtf8DocumentSb(scratch);
        StringBuffer boundary;
        StringBuffer prefixed;
        const StringBuffer* src = &text;
        if (isHeadless(text.getString(), text.getSize(), boundary)) {
            log.LogInfo("MIME has no header.  Auto-detecting boundary string (1)");
            log.LogDataSb("boundary", boundary);
            headlessHeader(boundary, prefixed);
            if (text.charAt(0) == '\n')
                prefixed.appendChar('\r');
            prefixed.append(text);
            src = &prefixed;
        }
        initNew();
        bool utf8 = !src->is7bit(100000);
        withPart(log, [&](MimeMessage2& m) { m.loadMimeComplete(*src, log, utf8); });
        log.LogInfo("Success.");
        return true;
    });
}

bool ClsMime::LoadMimeBytes(const DataBuffer& bytes)
{
    return runMethod("LoadMimeBytes", [&](LogBase& log) { return loadMimeBinary(DataBufferView(bytes), log); });
}

bool ClsMime::LoadMimeFile(XString& path)
{
    return runMethod("LoadMimeFile", [&](LogBase& log) {
        log.LogDataX("path", path);
        DataBuffer data;
        if (!data.loadFileUtf8(path.getUtf8(), &log))
            return false;
        log.LogDataUint32("numMimeBytes", data.getSize());
        return loadMimeBinary(data, log);
    });
}

bool ClsMime::loadMimeBinary(DataBuffer& bytes, LogBase& log)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "loadMimeBinary");
    DataBuffer converted;
    const DataBuffer* src = &bytes;
    if (bytes.getSize() >= 5 && bytes.byteAt(0) == 0xFF && bytes.byteAt(1) == 0xFE && bytes.byteAt(3) == 0) {
        log.LogInfo("Converting from unicode...");
        bytes.cvUnicodeToUtf8_db(converted);
        src = &converted;
    }
    StringBuffer boundary;
    DataBuffer prefixed;
    const char* p = reinterpret_cast<const char*>(src->getData2());
    unsigned n = src->getSize();
    if (p && isHeadless(p, n, boundary)) {
        log.LogInfo("MIME has no header.  Auto-detecting boundary string (2)");
        log.LogDataSb("boundary", boundary);
        StringBuffer h;
        headlessHeader(boundary, h);
        if (p[0] == '\n')
            h.appendChar('\r');
        else if (p[0] != '\r')
            h.append("\r\n");
        prefixed.append(h);
        prefixed.append(*src);
        p = reinterpret_cast<const char*>(prefixed.getData2());
        n = prefixed.getSize();
    }
    initNew();
    StringBuffer clue;
    return withPart(log, [&](MimeMessage2& m) { return m.loadMimeComplete2(p ? p : "", n, false, clue, log, false); });
}

bool ClsMime::loadMimeSb(StringBuffer& text, LogBase& log, bool allow8bit)
{
    CritSecExitor lock(this);
    initNew();
    bool utf8 = allow8bit && !text.is7bit(100000);
    withPart(log, [&](MimeMessage2& m) { m.loadMimeComplete(text, log, utf8); });
    return true;
}

bool ClsMime::LoadXml(XString& xml)
{
    return runMethod("LoadXml", [&](LogBase& log) {
        StringBuffer sb(xml.getUtf8Sb());
        return loadXmlSbUtf8(sb, log);
    });
}

bool ClsMime::loadXmlSbUtf8(StringBuffer& xml, LogBase& log)
{
    CritSecExitor lock(this);
    return withPart(log, [&](MimeMessage2& m) {
        MimeMessage2* built = MimeMessage2::createMimeFromXml(xml, "mime_message", m.getUseMmMessage(), log);
        if (!built) {
            log.LogError("Failed to create MIME from XML");
            return false;
        }
        m.takeMimeMessage(*built, log);
        delete built;
        return true;
    });
}

bool ClsMime::LoadXmlFile(XString& path)
{
    return runMethodFrame("LoadXmlFile", false, [&](LogBase& log) {
        log.LogDataX("path", path);
        std::unique_ptr<StringBuffer> sb(StringBuffer::createFromFileUtf8(path.getUtf8(), &log));
        if (!sb)
            return false;
        loadXmlSbUtf8(*sb, log);
        return true;
    });
}

// ---- output ----

void ClsMime::sbMimeToXString(StringBuffer& text, XString& out, LogBase& log)
{
    if (text.containsSubstringNoCase("8bit") && !text.is7bit(50000)) {
        if (m_verboseLogging)
            log.LogInfo("This is 8bit MIME.");
        StringBuffer charset;
        if (m_sharedMime && m_sharedMime->getAssembledMime8bitCharset(charset, log) &&
            !charset.equals("utf-8")) {
            if (m_verboseLogging)
                log.LogDataSb("totalMimeCharset", charset);
            DataBuffer bytes;
            bytes.takeString(text);
            out.clear();
            out.appendFromEncodingDb(bytes, charset.getString());
            return;
        }
        if (m_verboseLogging)
            log.LogInfo("Interpreting character data as utf-8.");
    }
    out.clear();
    out.takeFromUtf8Sb(text);
}

bool ClsMime::GetMime(XString& out)
{
    return runMethodFrame("GetMime", false, [&](LogBase& log) {
        StringBuffer text;
        withPart(log, [&](MimeMessage2& m) { m.getMimeTextSb(text, log); });
        sbMimeToXString(text, out, log);
        return true;
    });
}

bool ClsMime::GetMimeBytes(DataBuffer& out)
{
    return runMethodFrame("GetMimeBytes", false, [&](LogBase& log) {
        out.clear();
        return getMimeBytes(out, log);
    });
}

bool ClsMime::getMimeBytes(DataBuffer& out, LogBase& log)
{
    CritSecExitor lock(this);
    withPart(log, [&](MimeMessage2& m) { m.getMimeTextDb(out, log); });
    return true;
}

bool ClsMime::SaveMime(XString& path)
{
    return runMethod("SaveMime", [&](LogBase& log) {
        log.LogDataX("path", path);
        DataBuffer bytes;
        withPart(log, [&](MimeMessage2& m) { m.getMimeTextDb(bytes, log); });
        return bytes.saveToFileUtf8(path.getUtf8(), &log);
    });
}

bool ClsMime::GetXml(XString& out)
{
    return runMethod("GetXml", [&](LogBase& log) {
        StringBuffer sb;
        getXmlSb(sb, log);
        out.appendSbUtf8(sb);
        return true;
    });
}

bool ClsMime::getXmlSb(StringBuffer& out, LogBase& log)
{
    CritSecExitor lock(this);
    withPart(log, [&](MimeMessage2& m) { m.getMimeXml(out, log); });
    return true;
}

bool ClsMime::SaveXml(XString& path)
{
    return runMethod("SaveXml", [&](LogBase& log) {
        log.LogDataX("path", path);
        StringBuffer sb;
        getXmlSb(sb, log);
        return sb.saveToFileUtf8(path.getUtf8(), &log);
    });
}

bool ClsMime::GetEntireHead(XString& out)
{
    return runMethodFrame("GetEntireHead", false, [&](LogBase& log) {
        StringBuffer sb;
        getEntireHeadSb(sb, log);
        out.clear();
        out.takeFromUtf8Sb(sb);
        return true;
    });
}

void ClsMime::getEntireHeadSb(StringBuffer& out, LogBase& log)
{
    CritSecExitor lock(this);
    withPart(log, [&](MimeMessage2& m) { m.getQBEncodedHeader(out, log); });
}

bool ClsMime::GetEntireBody(XString& out)
{
    return runMethodFrame("GetEntireBody", false, [&](LogBase& log) {
        StringBuffer sb;
        withPart(log, [&](MimeMessage2& m) { m.assembleToSb(sb, log); });
        sbMimeToXString(sb, out, log);
        return true;
    });
}

// ---- structure ----

int ClsMime::get_NumParts()
{
    CritSecExitor lock(this);
    // Clears the log, opens the context and writes the entry lines.
    LogContextExitor ctx(this, "NumParts");
    int n = withPart(m_log, [&](MimeMessage2& m) { return m.getNumParts(); });
    if (m_verboseLogging)
        m_log.LogDataLong("NumParts", n);
    return n;
}

ClsMime* ClsMime::GetPart(int index)
{
    return runMethod("GetPart", [&](LogBase& log) { return getPart(index, log); });
}

ClsMime* ClsMime::getPart(int index, LogBase& log)
{
    CritSecExitor lock(this);
    long long id = withPart(log, [&](MimeMessage2& m) -> long long {
        MimeMessage2* p = m.getPart(index);
        if (!p) {
            log.LogError("Failed to get MIME message part");
            log.LogDataLong("num_parts", m.getNumParts());
            log.LogDataLong("requested_part_index", index);
            return 0;
        }
        return (long long)p->getId();
    });
    // The new view is made once the document's lock is left: the new
    // object's own lock is never taken under it.
    return id ? createNewCls2(m_sharedMime, id, m_useXPkcs7) : nullptr;
}

bool ClsMime::readOtherMime(ClsMime& other, DataBuffer& out)
{
    LogNull quiet;
    return other.getMimeBytes(out, quiet);
}

bool ClsMime::AppendPart(ClsMime& part)
{
    // The other object is read before this one is locked, so two objects
    // appending each other cannot wait on each other.
    DataBuffer text;
    bool have = part.isValidCls() && readOtherMime(part, text);
    return runMethodFrame("AppendPart", false, [&](LogBase& log) {
        if (!have) {
            log.LogError("MIME part is null.");
            return false;
        }
        return appendMimeText(text, log);
    });
}

bool ClsMime::appendPart(ClsMime* part, LogBase& log)
{
    if (!part) {
        log.LogError("MIME part is null.");
        return false;
    }
    DataBuffer text;
    readOtherMime(*part, text);
    CritSecExitor lock(this);
    return appendMimeText(text, log);
}

// A copy of MIME text becomes the last sub-part; an entity that is not
// multipart is first made the only part of a new multipart/mixed.
bool ClsMime::appendMimeText(DataBuffer& text, LogBase& log)
{
    bool multipart = withPart(log, [&](MimeMessage2& m) {
        if (m.isMultipart())
            return true;
        log.LogData("content-type", m.getContentType());
        return false;
    });
    if (!multipart) {
        log.LogInfo("Not already multipart, therefore changing to multipart/mixed...");
        prepareToAddPart(log);
    }
    return withPart(log, [&](MimeMessage2& m) {
        MimeMessage2* p = MimeMessage2::createNewObject();
        if (!p)
            return false;
        bool ok = p->loadMimeCompleteDb(text, log);
        m.addPart(p);
        return ok;
    });
}

void ClsMime::prepareToAddPart(LogBase& log)
{
    DataBuffer text;
    withPart(log, [&](MimeMessage2& m) { m.getMimeTextDb(text, log); });
    MimeMessage2* child = MimeMessage2::createNewObject();
    if (!child)
        return;
    child->loadMimeCompleteDb(text, log);
    initNew();
    withPart(log, [&](MimeMessage2& m) {
        m.newMultipartMixed(log);
        m.addPart(child);
    });
}

bool ClsMime::RemovePart(int index)
{
    return runMethodFrame("RemovePart", false, [&](LogBase& log) {
        withPart(log, [&](MimeMessage2& m) { m.removePart(index, log); });
        return true;
    });
}

bool ClsMime::NewMultipartMixed()
{
    return runMethodFrame("NewMultipartMixed", false, [&](LogBase& log) {
        withPart(log, [&](MimeMessage2& m) { m.newMultipartMixed(log); });
        return true;
    });
}

bool ClsMime::NewMultipartAlternative()
{
    return runMethodFrame("NewMultipartAlternative", false, [&](LogBase& log) {
        withPart(log, [&](MimeMessage2& m) { m.newMultipartAlternative(log); });
        return true;
    });
}

bool ClsMime::NewMultipartRelated()
{
    return runMethodFrame("NewMultipartRelated", false, [&](LogBase& log) {
        withPart(log, [&](MimeMessage2& m) { m.newMultipartRelated(log); });
        return true;
    });
}

bool ClsMime::NewMultipartReport(XString& reportType)
{
    return runMethodFrame("NewMultipartReport", false, [&](LogBase& log) {
        withPart(log, [&](MimeMessage2& m) { m.newMultipartReport(reportType.getUtf8(), log); });
        return true;
    });
}

bool ClsMime::NewMessageRfc822(ClsMime& msg)
{
    XString text;
    if (msg.isValidCls())
        msg.GetMime(text);
    return runMethodFrame("NewMessageRfc822", false, [&](LogBase& log) {
        withPart(log, [&](MimeMessage2& m) { m.newMessageRfc822(text, log); });
        return true;
    });
}

bool ClsMime::convertToMultipart(int kind, LogBase& log)
{
    return withPart(log, [&](MimeMessage2& m) {
        // The fields themselves move, as they are: a name read from a
        // message need not be one a program may give.
        ExtPtrArraySb names;
        names.m_ownsObjects = true;
        ExtPtrArray fields;
        fields.m_ownsObjects = true;
        MimeHeader& header = m.getHeaderRef();
        for (int i = 0; i < header.getNumFields(); ++i) {
            MimeField* f = header.getMimeField(i);
            if (!f || f->nameEquals("content-type") || f->nameEquals("content-disposition") ||
                f->nameEquals("content-transfer-encoding"))
                continue;
            MimeField* copy = f->cloneMimeField();
            if (copy && !fields.appendObject(copy))
                delete copy;
            names.appendString(f->m_name.getString());
        }
        for (int i = 0; i < names.getSize(); ++i)
            m.removeHeaderField(names.sbAt(i)->getString(), true, log);
        DataBuffer text;
        m.getMimeTextDb(text, log);
        if (kind == 1)
            m.newMultipartMixed(log);
        else
            m.newMultipartAlternative(log);
        MimeMessage2* child = MimeMessage2::createNewObject();
        if (child)
            child->loadMimeCompleteDb(text, log);
        for (int i = 0; i < fields.getSize(); ++i)
            header.appendMimeField(static_cast<MimeField*>(fields.elementAt(i)));
        fields.removeAll();
        m.moveHeaderToBottom("Content-Type", log);
        if (child)
            m.addPart(child);
        return true;
    });
}

bool ClsMime::ConvertToMultipartMixed()
{
    return runMethodFrame("ConvertToMultipartMixed", false, [&](LogBase& log) {
        convertToMultipart(1, log);
        return true;
    });
}

bool ClsMime::ConvertToMultipartAlt()
{
    return runMethodFrame("ConvertToMultipartAlt", false, [&](LogBase& log) {
        convertToMultipart(2, log);
        return true;
    });
}

ClsStringArray* ClsMime::ExtractPartsToFiles(XString& dirPath)
{
    return runMethod("ExtractPartsToFiles", [&](LogBase& log) -> ClsStringArray* {
        log.LogBracketed("dirPath", dirPath.getUtf8());
        ExtPtrArray paths;
        paths.m_ownsObjects = true;
        withPart(log, [&](MimeMessage2& m) { m.extractPartsToFiles(paths, dirPath, log); });
        ClsStringArray* sa = ClsStringArray::createNewCls();
        if (!sa)
            return nullptr;
        sa->put_Unique(true);
        for (int i = 0; i < paths.getSize(); ++i) {
            StringBuffer* p = static_cast<StringBuffer*>(paths.elementAt(i));
            if (p)
                sa->appendUtf8N(p->getString(), p->getSize());
        }
        return sa;
    });
}

// ---- header fields ----

bool ClsMime::SetHeaderField(XString& name, XString& value)
{
    return runMethodFrame("SetHeaderField", false, [&](LogBase& log) {
        return withPart(log, [&](MimeMessage2& m) {
            return m.addReplaceHeaderFieldUtf8(name.getUtf8(), value.getUtf8(), log);
        });
    });
}

bool ClsMime::AddHeaderField(XString& name, XString& value)
{
    return runMethodFrame("AddHeaderField", false, [&](LogBase& log) {
        return withPart(log, [&](MimeMessage2& m) {
            return m.addHeaderFieldUtf8(name.getUtf8(), value.getUtf8(), true, log);
        });
    });
}

void ClsMime::RemoveHeaderField(XString& name, bool allOccurrences)
{
    runMethodFrame("RemoveHeaderField", false, [&](LogBase& log) {
        log.LogDataX("fieldName", name);
        log.LogDataLong("allOccurances", allOccurrences ? 1 : 0);
        withPart(log, [&](MimeMessage2& m) { m.removeHeaderField(name.getUtf8(), allOccurrences, log); });
        return true;
    });
}

bool ClsMime::GetHeaderField(XString& name, XString& out)
{
    return runMethod("GetHeaderField", [&](LogBase& log) {
        log.LogDataX("fieldName", name);
        out.clear();
        StringBuffer v;
        bool found = withPart(log, [&](MimeMessage2& m) { return m.getHeaderFieldUtf8(name.getUtf8(), v, log); });
        log.LogDataSb("fieldValue", v);
        out.appendSbUtf8(v);
        return found;
    });
}

bool ClsMime::GetHeaderFieldName(int index, XString& out)
{
    return runMethodFrame("GetHeaderFieldName", false, [&](LogBase& log) {
        StringBuffer v;
        withPart(log, [&](MimeMessage2& m) { m.getHeaderFieldName(index, v, log); });
        out.clear();
        out.appendSbUtf8(v);
        return true;
    });
}

bool ClsMime::GetHeaderFieldValue(int index, XString& out)
{
    return runMethodFrame("GetHeaderFieldValue", false, [&](LogBase& log) {
        StringBuffer v;
        withPart(log, [&](MimeMessage2& m) { m.getHeaderFieldValue(index, v, log); });
        out.clear();
        out.appendSbUtf8(v);
        return true;
    });
}

int ClsMime::get_NumHeaderFields()
{
    CritSecExitor lock(this);
    return withPart(m_log, [&](MimeMessage2& m) { return m.getNumHeaderFields(); });
}

bool ClsMime::GetHeaderFieldAttribute(XString& name, XString& attrName, XString& out)
{
    return runMethodFrame("GetHeaderFieldAttribute", false, [&](LogBase& log) {
        out.clear();
        StringBuffer v;
        bool found = withPart(
            log, [&](MimeMessage2& m) { return m.getSubFieldUtf8(name.getUtf8(), attrName.getUtf8(), v, log); });
        out.appendSbUtf8(v);
        return found;
    });
}

bool ClsMime::get_UseMmDescription()
{
    CritSecExitor lock(this);
    return withPart(m_log, [&](MimeMessage2& m) { return m.getUseMmMessage(); });
}

void ClsMime::put_UseMmDescription(bool on)
{
    CritSecExitor lock(this);
    withPart(m_log, [&](MimeMessage2& m) { m.setUseMmMessage(on); });
}

void ClsMime::get_CurrentDateTime(XString& out)
{
    CritSecExitor lock(this);
    StringBuffer sb;
    DateParser dp;
    dp.generateCurrentDateRFC822(sb);
    out.clear();
    out.appendSbUtf8(sb);
}

// ---- media-type tests ----

namespace {

bool typeIs(MimeMessage2& m, const char* t)
{
    return StringBuffer(m.getContentType()).equalsIgnoreCase(t);
}

bool typeBegins(MimeMessage2& m, const char* t)
{
    return StringBuffer(m.getContentType()).beginsWithIgnoreCase(t);
}

}  // namespace

bool ClsMime::IsMultipart()
{
    CritSecExitor lock(this);
    // Clears the log, opens the context and writes the entry lines.
    LogContextExitor ctx(this, "IsMultipart");
    bool b = withPart(m_log, [&](MimeMessage2& m) { return m.isMultipart(); });
    if (m_verboseLogging)
        m_log.LogDataLong("isMultipart", b ? 1 : 0);
    return b;
}

bool ClsMime::IsAttachment()
{
    CritSecExitor lock(this);
    // Clears the log, opens the context and writes the entry lines.
    LogContextExitor ctx(this, "IsAttachment");
    return withPart(m_log, [&](MimeMessage2& m) { return m.isAttachment(m_log); });
}

bool ClsMime::IsPlainText()
{
    CritSecExitor lock(this);
    return withPart(m_log, [](MimeMessage2& m) { return typeIs(m, "text/plain"); });
}

bool ClsMime::IsHtml()
{
    CritSecExitor lock(this);
    return withPart(m_log, [](MimeMessage2& m) { return typeIs(m, "text/html"); });
}

bool ClsMime::IsXml()
{
    CritSecExitor lock(this);
    return withPart(m_log, [](MimeMessage2& m) { return typeIs(m, "text/xml") || typeIs(m, "application/xml"); });
}

bool ClsMime::IsText()
{
    CritSecExitor lock(this);
    return withPart(m_log, [](MimeMessage2& m) { return typeBegins(m, "text/"); });
}

bool ClsMime::IsApplicationData()
{
    CritSecExitor lock(this);
    return withPart(m_log, [](MimeMessage2& m) { return typeBegins(m, "application/"); });
}

bool ClsMime::IsImage()
{
    CritSecExitor lock(this);
    return withPart(m_log, [](MimeMessage2& m) { return typeBegins(m, "image/"); });
}

bool ClsMime::IsAudio()
{
    CritSecExitor lock(this);
    return withPart(m_log, [](MimeMessage2& m) { return typeBegins(m, "audio/"); });
}

bool ClsMime::IsVideo()
{
    CritSecExitor lock(this);
    return withPart(m_log, [](MimeMessage2& m) { return typeBegins(m, "video/"); });
}

bool ClsMime::IsMultipartMixed()
{
    CritSecExitor lock(this);
    return withPart(m_log, [](MimeMessage2& m) { return m.isMultipartMixed(); });
}

bool ClsMime::IsMultipartAlternative()
{
    CritSecExitor lock(this);
    return withPart(m_log, [](MimeMessage2& m) { return m.isMultipartAlternative(); });
}

bool ClsMime::IsMultipartRelated()
{
    CritSecExitor lock(this);
    return withPart(m_log, [](MimeMessage2& m) { return m.isMultipartRelated(); });
}
