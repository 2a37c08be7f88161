// The public e-mail object: construction, the tree checks, loading and
// saving the whole message (MIME text and bytes, .eml files, the XML form),
// the UIDL, size and header queries, the date properties and the
// encoded-word helpers.
#include "email/ClsEmail.h"

#include <cstring>
#include <new>

#include "core/DataBuffer.h"
#include "core/StringPair.h"
#include "email/Email2.h"
#include "email/emailHelpers.h"
#include "encoding/CharsetNaming.h"
#include "encoding/EncodingConvert.h"
#include "frame/LogBase.h"
#include "io/ClsDateTime.h"
#include "io/DateParser.h"
#include "io/FileSys.h"
#include "io/OutputFile.h"

namespace {

constexpr unsigned kSevenBitProbe = 50000;

bool first50k7bit(const StringBuffer& s)
{
    return s.is7bit(s.getSize() < kSevenBitProbe ? 0 : kSevenBitProbe);
}

}  // namespace

ClsEmail::ClsEmail()
    : m_readOnly(false), m_email(nullptr), m_prependHeaders(false), m_unpackUseRelPaths(true), m_pkcs7CryptAlg(8),
      m_pkcs7KeyLength(128), m_signingHashAlg(1)
{
    m_classCode = kClsCodeEmail;
    m_replacePatterns.m_ownsObjects = true;
    m_email = Email2::createNewObject();
}

ClsEmail::~ClsEmail()
{
    if (isValidCls()) {
        CritSecExitor lock(this);
        if (m_email && m_email->tagOk())
            delete m_email;
        m_email = nullptr;
        m_replacePatterns.removeAllObjects();
    }
}

ClsEmail* ClsEmail::createNewCls()
{
    try {
        return new ClsEmail();
    }
    catch (...) {
        return nullptr;
    }
}

ClsEmail* ClsEmail::createNewClsEm(Email2* email)
{
    ClsEmail* e = createNewCls();
    if (!e) {
        delete email;
        return nullptr;
    }
    if (email) {
        delete e->m_email;
        e->m_email = email;
    }
    return e;
}

ClsEmail* ClsEmail::createNewClsDb(DataBuffer& mime)
{
    ClsEmail* e = createNewCls();
    if (!e)
        return nullptr;
    SystemCerts* certs = e->getSystemCertsPtr();
    if (certs) {
        mime.appendChar(0);
        Email2* t = Email2::createFromMimeText2a((const char*)mime.getData2(), (int)mime.getSize() - 1,
                                                 e->m_cryptoSettings, *certs, e->m_log, false);
        mime.shorten(1);
        if (t)
            e->replaceEmail2(t);
    }
    return e;
}

// ---- internal access ----

Email2* ClsEmail::getInternalEmail4(bool& created)
{
    created = false;
    if (!isValidCls())
        return nullptr;
    if (!m_email) {
        m_email = Email2::createNewObject();
        created = m_email != nullptr;
        return m_email;
    }
    if (!m_email->tagOk()) {
        m_email = nullptr;
        return nullptr;
    }
    return m_email;
}

void ClsEmail::replaceEmail2(Email2* email)
{
    if (!email || email == m_email)
        return;
    if (m_email && m_email->tagOk())
        delete m_email;
    m_email = email;
}

bool ClsEmail::verifyEmailObject(bool, LogBase& log)
{
    if (!m_email) {
        log.LogError("No internal email object");
        return false;
    }
    if (!m_email->tagOk()) {
        log.LogError("Internal email object is corrupt.");
        m_email = nullptr;
        return false;
    }
    return true;
}

Email2* ClsEmail::checkedTree(LogBase& log)
{
    return verifyEmailObject(true, log) ? m_email : nullptr;
}

bool ClsEmail::verifyNotReadOnly(LogBase& log)
{
    if (!m_readOnly)
        return true;
    log.LogError("This email object is read-only while it is in the process of being sent...");
    return false;
}

void ClsEmail::ClearContent2()
{
    CritSecExitor lock(this);
    if (m_readOnly)
        return;
    Email2* e = Email2::createNewObject();
    if (e)
        replaceEmail2(e);
}

void ClsEmail::dotNetDispose()
{
    CritSecExitor lock(this);
    Email2* e = Email2::createNewObject();
    if (e)
        replaceEmail2(e);
}

uint32_t ClsEmail::getSendCost()
{
    CritSecExitor lock(this);
    if (!m_email || !m_email->tagOk())
        return 0;
    return (uint32_t)(((uint64_t)m_email->getSendCost() * 3) / 2);
}

void ClsEmail::get_UidlUtf8(StringBuffer& out)
{
    if (!isValidCls())
        return;
    CritSecExitor lock(this);
    LogNull quiet;
    if (m_email && m_email->tagOk())
        m_email->getUidlUtf8(out, quiet);
}

void ClsEmail::put_ReadOnly(bool on)
{
    CritSecExitor lock(this);
    m_readOnly = on;
}

bool ClsEmail::setFromNewTree(Email2* tree)
{
    if (!tree)
        return false;
    replaceEmail2(tree);
    return true;
}

// ---- loading ----

bool ClsEmail::setFromMimeText(StringBuffer& mime, bool clearSource, CryptoSettings2& cs, SystemCerts& certs,
                               bool isUtf8, LogBase& log)
{
    bool utf8 = isUtf8 && !first50k7bit(mime);
    Email2* t = Email2::createFromMimeText2(mime, clearSource, true, cs, certs, log, utf8);
    if (!t) {
        log.LogError("Failed to create email object from MIME text");
        return false;
    }
    return setFromNewTree(t);
}

bool ClsEmail::setFromMimeText_fc(StringBuffer& mime, bool clearSource, CryptoSettings2& cs, bool isUtf8,
                                  LogBase& log)
{
    SystemCerts* certs = getSystemCertsPtr();
    if (!certs)
        return false;
    return setFromMimeText(mime, clearSource, cs, *certs, isUtf8, log);
}

bool ClsEmail::setFromMimeBytes(DataBuffer& mime, const char* charset, bool clearSource, bool unwrap,
                                CryptoSettings2& cs, SystemCerts& certs, LogBase& log)
{
    if (!verifyNotReadOnly(log))
        return false;
    Email2* t = nullptr;
    if (charset && *charset) {
        log.LogData("mimeBytesCharset", charset);
        int cp = CharsetNaming::GetCodePage_p(charset);
        if (cp == 65001) {
            t = Email2::createFromMimeDb(mime, clearSource, unwrap, cs, certs, log, true);
        } else {
            DataBuffer utf8;
            EncodingConvert conv;
            conv.ChConvert2p(charset, 65001, mime.getData2(), mime.getSize(), utf8, log);
            t = Email2::createFromMimeDb(utf8, true, unwrap, cs, certs, log, true);
        }
    } else {
        t = Email2::createFromMimeDb(mime, clearSource, unwrap, cs, certs, log, false);
    }
    return setFromNewTree(t);
}

bool ClsEmail::setFromMimeBytesExt(DataBuffer& mime, const char* charset, bool clearSource, bool unwrap,
                                   LogBase& log)
{
    SystemCerts* certs = getSystemCertsPtr();
    if (!certs)
        return false;
    return setFromMimeBytes(mime, charset, clearSource, unwrap, m_cryptoSettings, *certs, log);
}

bool ClsEmail::setFromMimeMessage2(MimeMessage2& mime, LogBase& log)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "setFromMimeMessage2");
    SystemCerts* certs = getSystemCertsPtr();
    if (!certs)
        return false;
    Email2* t = Email2::createFromMimeObject2(mime, false, true, m_cryptoSettings, log, *certs);
    return setFromNewTree(t);
}

bool ClsEmail::loadEml2(XString& path, bool unwrap, CryptoSettings2& cs, SystemCerts& certs, LogBase& log)
{
    LogContextExitor ctx(log, "loadEml2");
    log.LogDataX("emlPath", path);
    DataBuffer data;
    if (!data.loadFileUtf8(path.getUtf8(), &log))
        return false;
    if (data.getSize() >= 4 && data.beginsWith("\xEF\xBB\xBF", 3))
        data.removeHead(3);
    Email2* t = Email2::createFromMimeDb(data, true, unwrap, cs, certs, log, false);
    return setFromNewTree(t);
}

bool ClsEmail::SetFromMimeText(XString& mime)
{
    return runMethodFrame("SetFromMimeText", false, [&](LogBase& log) {
        if (!verifyNotReadOnly(log))
            return false;
        SystemCerts* certs = getSystemCertsPtr();
        if (!certs)
            return false;
        // The text is a document: a leading byte-order mark is not text.
        StringBuffer text(mime.getUtf8Document());
        return setFromMimeText(text, false, m_cryptoSettings, *certs, true, log);
    });
}

bool ClsEmail::SetFromMimeBytes(DataBuffer& mime)
{
    return runMethod("SetFromMimeBytes", [&](LogBase& log) {
        SystemCerts* certs = getSystemCertsPtr();
        if (!certs)
            return false;
        return setFromMimeBytes(mime, nullptr, true, true, m_cryptoSettings, *certs, log);
    });
}

bool ClsEmail::SetFromMimeBytes2(DataBuffer& mime, XString& charset)
{
    return runMethod("SetFromMimeBytes", [&](LogBase& log) {
        SystemCerts* certs = getSystemCertsPtr();
        if (!certs)
            return false;
        return setFromMimeBytes(mime, charset.getUtf8(), true, true, m_cryptoSettings, *certs, log);
    });
}

bool ClsEmail::SetFromMimeText2(const char* mime, int numBytes, bool, bool isUtf8)
{
    return runMethodFrame("SetFromMimeText2", false, [&](LogBase& log) {
        if (!verifyNotReadOnly(log))
            return false;
        if (!mime || numBytes <= 0) {
            log.LogError("Invalid input arguments");
            return false;
        }
        StringBuffer copy;
        copy.appendN(mime, (unsigned)numBytes);
        copy.replaceNullsWithSpaces();
        SystemCerts* certs = getSystemCertsPtr();
        Email2* t = certs ? Email2::createFromMimeText2a(copy.getString(), (int)copy.getSize(), m_cryptoSettings,
                                                         *certs, log, isUtf8)
                          : nullptr;
        if (!t) {
            log.LogError("Failed to create email object from MIME text");
            return false;
        }
        return setFromNewTree(t);
    });
}

bool ClsEmail::LoadEml(XString& pathOrMime)
{
    return runMethod("LoadEml", [&](LogBase& log) {
        if (!verifyNotReadOnly(log))
            return false;
        SystemCerts* certs = getSystemCertsPtr();
        if (!certs)
            return false;
        const StringBuffer& s = pathOrMime.getUtf8Sb();
        if (s.getSize() <= 1000 && !s.containsSubstringNoCase("MIME-Version:"))
            return loadEml2(pathOrMime, true, m_cryptoSettings, *certs, log);
        StringBuffer scratch;
        StringBuffer text(pathOrMime.getUtf8DocumentSb(scratch));
        return setFromMimeText(text, false, m_cryptoSettings, *certs, true, log);
    });
}

// ---- saving and rendering ----

bool ClsEmail::getMimeSb3(StringBuffer& out, const char* omitPrefix, LogBase& log)
{
    if (!m_email || !m_email->tagOk())
        return true;
    m_email->assembleMimeBody2(*m_email, out, nullptr, omitPrefix, nullptr, log, 0, false, false,
                               get_VerboseLogging() || log.m_verbose);
    return true;
}

bool ClsEmail::getMimeSb(StringBuffer& out, LogBase& log)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "getMime");
    if (!m_email || !m_email->tagOk())
        return true;
    StringBuffer bounce;
    bool hadBounce = m_email->m_header.getMimeFieldUtf8("VNX-Bounce-Address", bounce, log);
    if (hadBounce)
        m_email->m_header.removeMimeField("VNX-Bounce-Address", true);
    getMimeSb3(out, nullptr, log);
    // Put back as it was: the stored text, not a new setting to check.
    if (hadBounce)
        m_email->m_header.replaceMimeFieldUtf8("VNX-Bounce-Address", bounce.getString(), log);
    return true;
}

bool ClsEmail::SaveEml(XString& path)
{
    return runMethodFrame("SaveEml", false, [&](LogBase& log) {
        Email2* e = checkedTree(log);
        if (!e)
            return false;
        StringBuffer p(path.getUtf8());
        p.trim2();
        if (p.getSize() == 0) {
            log.LogError("The filename parameter is missing");
            return false;
        }
        log.LogDataSb("filename", p);
        OutputFile* f = OutputFile::createFileUtf8(p.getString(), log);
        if (!f) {
            log.LogError("Failed to create EML file.");
            return false;
        }
        StringBuffer unused;
        bool ok = e->assembleMimeBody2(*e, unused, f, nullptr, nullptr, log, 0, false, false,
                                       get_VerboseLogging());
        delete f;
        e->m_header.removeMimeField("X-Unsent", true);
        if (!ok)
            log.LogError("Failed to write EML file.");
        return ok;
    });
}

bool ClsEmail::GetMime(XString& out)
{
    return runMethodFrame("GetMime", false, [&](LogBase& log) {
        out.clear();
        StringBuffer mime;
        getMimeSb3(mime, nullptr, log);
        log.LogDataLong("mimeSize", (long)mime.getSize());
        if (first50k7bit(mime) || !m_email || !m_email->tagOk()) {
            out.setFromUtf8(mime.getString());
            return true;
        }
        LogNull quiet;
        m_email->checkSetCharset(quiet);
        StringBuffer cs;
        m_email->getCharset(cs);
        log.LogDataSb("convertFromCharset", cs);
        int cp = cs.getSize() ? CharsetNaming::GetCodePage(cs) : 0;
        if (cp == 0 || cp == 65001) {
            out.setFromUtf8(mime.getString());
            return true;
        }
        DataBuffer utf8;
        EncodingConvert conv;
        conv.EncConvert(cp, 65001, (const unsigned char*)mime.getString(), mime.getSize(), utf8, log);
        StringBuffer u;
        u.append(utf8);
        out.setFromUtf8(u.getString());
        return true;
    });
}

bool ClsEmail::GetMimeBinary(DataBuffer& out)
{
    return runMethodFrame("GetMimeBinary", false, [&](LogBase& log) {
        out.clear();
        StringBuffer mime;
        getMimeSb(mime, log);
        out.append(mime);
        return out.getSize() > 0;
    });
}

// ---- the XML form ----

bool ClsEmail::getXmlSb(bool withDeclaration, StringBuffer& out, LogBase& log)
{
    CritSecExitor lock(this);
    {
        LogContextExitor ctx(log, "getEmailAsXml");
    }
    if (!m_email || !m_email->tagOk()) {
        log.LogError("No internal email object.");
        return false;
    }
    return m_email->getEmailXml(withDeclaration, out, log);
}

bool ClsEmail::GetXml(XString& out)
{
    return runMethodFrame("GetXml", false, [&](LogBase& log) {
        out.clear();
        if (m_email && m_email->tagOk()) {
            StringBuffer xml;
            m_email->getEmailXml(true, xml, log);
            out.setFromUtf8(xml.getString());
        }
        return true;
    });
}

bool ClsEmail::SaveXml(XString& path)
{
    return runMethod("SaveXml", [&](LogBase& log) {
        Email2* e = checkedTree(log);
        if (!e)
            return false;
        StringBuffer p(path.getUtf8());
        p.trim2();
        if (p.getSize() == 0) {
            log.LogError("The filename parameter is missing");
            return false;
        }
        StringBuffer xml;
        if (!e->getEmailXml(true, xml, log))
            return false;
        return FileSys::writeFileUtf8(p.getString(), xml.getString(), xml.getSize(), &log);
    });
}

bool ClsEmail::setFromXmlText(XString& xml, LogBase& log)
{
    SystemCerts* certs = getSystemCertsPtr();
    if (!certs)
        return false;
    Email2* t = Email2::createFromEmailXml(xml.getUtf8Sb(), true, m_cryptoSettings, *certs, log);
    if (!t)
        return false;
    t->clearBccFromHeader();
    return setFromNewTree(t);
}

bool ClsEmail::loadXml(XString& path, LogBase& log)
{
    LogContextExitor ctx(log, "loadEmailXml");
    log.LogDataX("xmlFilePath", path);
    StringBuffer* text = StringBuffer::createFromFileUtf8(path.getUtf8(), &log);
    if (!text)
        return false;
    SystemCerts* certs = getSystemCertsPtr();
    Email2* t = certs ? Email2::createFromEmailXml(*text, false, m_cryptoSettings, *certs, log) : nullptr;
    delete text;
    if (!t)
        return false;
    t->clearBccFromHeader();
    return setFromNewTree(t);
}

bool ClsEmail::SetFromXmlText(XString& xml)
{
    return runMethod("SetFromXmlText", [&](LogBase& log) {
        return verifyEmailObject(true, log) && setFromXmlText(xml, log);
    });
}

bool ClsEmail::LoadXmlString(XString& xml)
{
    return runMethod("LoadXmlString", [&](LogBase& log) {
        return verifyEmailObject(true, log) && setFromXmlText(xml, log);
    });
}

bool ClsEmail::LoadXml(XString& path)
{
    return runMethod("LoadXml", [&](LogBase& log) { return verifyEmailObject(true, log) && loadXml(path, log); });
}

// ---- queries ----

void ClsEmail::get_Uidl(XString& out)
{
    out.clear();
    StringBuffer s;
    get_UidlUtf8(s);
    out.setFromUtf8(s.getString());
}

bool ClsEmail::UidlEquals(ClsEmail& other)
{
    StringBuffer mine, theirs;
    other.get_UidlUtf8(theirs);
    if (theirs.getSize() == 0)
        return false;
    get_UidlUtf8(mine);
    return mine.equals(theirs);
}

int ClsEmail::get_Size()
{
    CritSecExitor lock(this);
    if (!m_email || !m_email->tagOk())
        return 0;
    LogNull quiet;
    StringBuffer v;
    if (m_email->m_header.getMimeFieldUtf8("vnx-imap-totalsize", v, quiet))
        return v.intValue();
    return (int)m_email->getSize(quiet);
}

void ClsEmail::get_Header(XString& out)
{
    CritSecExitor lock(this);
    m_log.ClearLog();
    LogContextExitor ctx(m_log, "Header");
    logVornVersion();
    out.clear();
    if (m_email && m_email->tagOk()) {
        StringBuffer h;
        m_email->getQBEncodedMimeHeader(h, m_log, false);
        out.setFromUtf8(h.getString());
    }
}

int ClsEmail::GetImapUid()
{
    CritSecExitor lock(this);
    m_log.ClearLog();
    LogContextExitor ctx(m_log, "GetImapUid");
    logVornVersion();
    LogBase& log = m_log;
    if (!verifyEmailObject(true, log))
        return 0;
    int result = -1;
    StringBuffer uid, isUid;
    if (!m_email->m_header.getMimeFieldUtf8("vnx-imap-uid", uid, log)) {
        log.LogError("No vnx-imap-uid header field is present.");
    } else if (!m_email->m_header.getMimeFieldUtf8("vnx-imap-isUid", isUid, log)) {
        log.LogError("No vnx-imap-isUid header found.");
    } else if (!isUid.equalsIgnoreCase("YES")) {
        log.LogError("This email was fetched by sequence number and therefore no UID is available.");
    } else {
        result = uid.intValue();
    }
    if (result < 0)
        log.LogError("No IMAP UID found within email object.");
    return result;
}

// ---- dates ----

// The message date in the asked form; false, out cleared (all zero), when
// the message has no Date field that names a date, which is logged with the
// field's text.
bool ClsEmail::messageDate(bool local, VornSysTime& out, LogBase& log)
{
    out.clear();
    VornSysTime t;
    if (!m_email || !m_email->tagOk() || !m_email->getDate(t)) {
        log.LogError("The message has no date.");
        if (m_email && m_email->tagOk()) {
            StringBuffer field;
            LogNull quiet;
            m_email->m_header.getMimeFieldUtf8("Date", field, quiet);
            log.LogDataSb("dateText", field);
        }
        return false;
    }
    if (log.m_verbose)
        log.LogSystemTime("rawSysTime", t);
    if (local)
        t.toLocalSysTime();
    else
        t.toGmtSysTime();
    if (log.m_verbose)
        log.LogSystemTime(local ? "localSysTime" : "gmtSysTime", t);
    out.copyFrom(t);
    return true;
}

void ClsEmail::get_EmailDate(VornSysTime& out)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(m_log, "get_EmailDate");
    messageDate(false, out, m_log);
}

void ClsEmail::get_LocalDate(VornSysTime& out)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(m_log, "get_LocalDate");
    messageDate(true, out, m_log);
}

// RFC 5322 section 3.3 form with a numeric zone, "+0000" for UTC.
void ClsEmail::setMailDate(VornSysTime& value, LogBase& log)
{
    StringBuffer text;
    DateParser().generateMailDate(value, text);
    m_email->setDate(text.getString(), log);
}

void ClsEmail::putDateCommon(VornSysTime& value, LogBase& log)
{
    log.LogSystemTime("dateTime", value);
    if (!m_email || !m_email->tagOk())
        return;
    setMailDate(value, log);
}

void ClsEmail::put_EmailDate(VornSysTime& value)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(m_log, "put_EmailDate");
    putDateCommon(value, m_log);
}

void ClsEmail::put_LocalDate(VornSysTime& value)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(m_log, "put_LocalDate");
    putDateCommon(value, m_log);
}

void ClsEmail::dateStr(bool local, XString& out)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(m_log, local ? "get_LocalDateStr" : "get_EmailDateStr");
    out.clear();
    VornSysTime t;
    if (!messageDate(local, t, m_log))
        return;
    StringBuffer s;
    DateParser().generateMailDate(t, s);
    out.setFromUtf8(s.getString());
}

void ClsEmail::get_EmailDateStr(XString& out)
{
    dateStr(false, out);
}

void ClsEmail::get_LocalDateStr(XString& out)
{
    dateStr(true, out);
}

void ClsEmail::put_EmailDateStr(XString& text)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(m_log, "put_EmailDateStr");
    VornSysTime t;
    if (t.setFromRfc822String(text.getUtf8(), m_log))
        put_EmailDate(t);
}

void ClsEmail::put_LocalDateStr(XString& text)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(m_log, "put_LocalDateStr");
    VornSysTime t;
    if (t.setFromRfc822String(text.getUtf8(), m_log))
        put_LocalDate(t);
}

ClsDateTime* ClsEmail::GetDt()
{
    CritSecExitor lock(this);
    LogContextExitor ctx(m_log, "GetDt");
    VornSysTime t;
    if (!messageDate(false, t, m_log))
        return nullptr;
    ClsDateTime* dt = ClsDateTime::createNewCls();
    if (!dt)
        return nullptr;
    dt->setFromVornSysTime(t);
    return dt;
}

bool ClsEmail::SetDt(ClsDateTime& dt)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(m_log, "SetDt");
    VornSysTime t;
    t.copyFrom(dt.getVornSysTime());
    m_log.LogSystemTime("dateTime", t);
    if (!m_email || !m_email->tagOk())
        return false;
    setMailDate(t, m_log);
    return true;
}

int ClsEmail::get_NumDaysOld()
{
    CritSecExitor lock(this);
    if (!m_email || !m_email->tagOk())
        return -9999;
    VornSysTime t;
    if (!m_email->getDate(t))
        return -9999;
    DateParser dp;
    return dp.getNumDaysOld(t);
}

void ClsEmail::GenerateMessageID(bool keepExisting)
{
    CritSecExitor lock(this);
    if (!m_email || !m_email->tagOk())
        return;
    LogNull quiet;
    bool had = m_email->m_header.hasField("Message-ID");
    if (had && !keepExisting)
        m_email->m_header.removeMimeField("Message-ID", true);
    if (!had || !keepExisting)
        m_email->generateMessageID(m_log);
}

bool ClsEmail::get_ReturnReceipt()
{
    CritSecExitor lock(this);
    if (!m_email || !m_email->tagOk())
        return false;
    LogNull quiet;
    StringBuffer v;
    if (m_email->m_header.getMimeFieldUtf8("VNX-ReturnReceipt", v, quiet) && v.equals("YES"))
        return true;
    v.clear();
    m_email->m_header.getMimeFieldUtf8("Disposition-Notification-To", v, quiet);
    return v.getSize() > 0;
}

void ClsEmail::put_ReturnReceipt(bool on)
{
    CritSecExitor lock(this);
    if (!m_email || !m_email->tagOk())
        return;
    LogNull quiet;
    if (on) {
        m_email->setHeaderField("VNX-ReturnReceipt", "YES", quiet);
    } else {
        m_email->m_header.removeMimeField("VNX-ReturnReceipt", true);
        m_email->m_header.removeMimeField("Disposition-Notification-To", true);
    }
}

void ClsEmail::get_FileDistList(XString& out)
{
    CritSecExitor lock(this);
    out.clear();
    if (!m_email || !m_email->tagOk())
        return;
    LogNull quiet;
    StringBuffer v;
    m_email->m_header.getMimeFieldUtf8("VNX-FileDistList", v, quiet);
    out.setFromUtf8(v.getString());
}

void ClsEmail::put_FileDistList(XString& path)
{
    CritSecExitor lock(this);
    if (!m_email || !m_email->tagOk())
        return;
    LogNull quiet;
    StringBuffer p(path.getUtf8());
    p.trim2();
    if (p.getSize() == 0)
        m_email->m_header.removeMimeField("VNX-FileDistList", true);
    else
        m_email->setHeaderField("VNX-FileDistList", p.getString(), quiet);
}

// ---- encoded words ----

bool ClsEmail::encodeWord(bool q, DataBuffer& bytes, XString& charset, XString& out)
{
    out.clear();
    const char* cs = charset.getUtf8();
    if (!*cs)
        cs = "utf-8";
    StringBuffer word;
    if (q)
        Email2::qEncodeData(bytes.getData2(), (long)bytes.getSize(), cs, word);
    else
        Email2::bEncodeData(bytes.getData2(), (long)bytes.getSize(), cs, word);
    out.setFromUtf8(word.getString());
    return true;
}

bool ClsEmail::QEncodeBytes(const DataBuffer& data, XString& charset, XString& out)
{
    return encodeWord(true, DataBufferView(data), charset, out);
}

bool ClsEmail::BEncodeBytes(const DataBuffer& data, XString& charset, XString& out)
{
    return encodeWord(false, DataBufferView(data), charset, out);
}

namespace {

void textInCharset(XString& text, XString& charset, DataBuffer& out, LogBase& log)
{
    int cp = charset.isEmpty() ? 0 : CharsetNaming::GetCodePage_p(charset.getUtf8());
    const StringBuffer& u = text.getUtf8Sb();
    if (cp == 0 || cp == 65001) {
        out.append(u);
        return;
    }
    EncodingConvert conv;
    conv.EncConvert(65001, cp, (const unsigned char*)u.getString(), u.getSize(), out, log);
}

}  // namespace

bool ClsEmail::QEncodeString(XString& text, XString& charset, XString& out)
{
    DataBuffer bytes;
    textInCharset(text, charset, bytes, m_log);
    return encodeWord(true, bytes, charset, out);
}

bool ClsEmail::BEncodeString(XString& text, XString& charset, XString& out)
{
    DataBuffer bytes;
    textInCharset(text, charset, bytes, m_log);
    return encodeWord(false, bytes, charset, out);
}
