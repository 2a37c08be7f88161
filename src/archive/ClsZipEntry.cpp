#include "archive/ClsZipEntry.h"

#include <new>

#include "archive/ZipEntryBase.h"
#include "archive/ZipEntryData.h"
#include "archive/ZipEntryMapped.h"
#include "archive/ZipSystem.h"
#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "core/VornCritSec.h"
#include "core/vn64.h"
#include "core/vnHelpers.h"
#include "encoding/ContentCoding.h"
#include "encoding/EncodingConvert.h"
#include "encoding/vnCharset.h"
#include "frame/LogBase.h"
#include "frame/ProgressMonitorPtr.h"
#include "io/ClsDateTime.h"
#include "io/DateParser.h"
#include "io/OutputDataBuffer.h"
#include "io/VornSysTime.h"

ClsZipEntry::ClsZipEntry() : m_entryId(0), m_indexHint(0), m_zipSystem(nullptr)
{
    m_classCode = kClsCodeZipEntry;
}

ClsZipEntry::~ClsZipEntry()
{
    if (m_zipSystem) {
        ZipSystem* zs = m_zipSystem;
        m_zipSystem = nullptr;
        zs->decRefCount();
    }
}

ClsZipEntry* ClsZipEntry::createNewCls()
{
    return new (std::nothrow) ClsZipEntry();
}

ClsZipEntry* ClsZipEntry::createNewZipEntry(ZipSystem* zs, uint32_t entryId, uint32_t indexHint)
{
    if (!zs)
        return nullptr;
    ClsZipEntry* e = new (std::nothrow) ClsZipEntry();
    if (!e)
        return nullptr;
    zs->incRefCount();
    e->m_zipSystem = zs;
    e->m_entryId = entryId;
    e->m_indexHint = indexHint;
    return e;
}

ZipEntryBase* ClsZipEntry::lookupEntry()
{
    if (!m_zipSystem)
        return nullptr;
    return m_zipSystem->getZipEntry2(m_entryId, m_indexHint);
}

#define ENTRY_OR(fallback)                                                                                             \
    CritSecExitor lock(this);                                                                                          \
    ZipEntryBase* e = lookupEntry();                                                                                   \
    if (!e)                                                                                                            \
    return fallback

// ---------------------------------------------------------------------------
// properties

void ClsZipEntry::get_FileName(XString& out)
{
    ENTRY_OR();
    StringBuffer sb;
    e->_get_FileNameUtf8(sb);
    out.setFromSbUtf8(sb);
}

void ClsZipEntry::put_FileName(XString& v)
{
    ENTRY_OR();
    e->put_FileName(v);
}

void ClsZipEntry::get_FileNameHex(XString& out)
{
    ENTRY_OR();
    StringBuffer sb;
    e->_get_FileNameHex(sb);
    out.setFromSbUtf8(sb);
}

void ClsZipEntry::get_Comment(XString& out)
{
    ENTRY_OR();
    StringBuffer sb;
    e->_get_Comment(sb);
    out.setFromSbUtf8(sb);
}

void ClsZipEntry::put_Comment(XString& v)
{
    ENTRY_OR();
    e->_put_Comment(v.getUtf8());
}

unsigned long ClsZipEntry::get_UncompressedLength()
{
    ENTRY_OR(0);
    return vn64::toUnsignedLong(e->_get_UncompressedLength64());
}

int64_t ClsZipEntry::get_UncompressedLength64()
{
    ENTRY_OR(0);
    return e->_get_UncompressedLength64();
}

void ClsZipEntry::get_UncompressedLengthStr(XString& out)
{
    out.clear();
    ENTRY_OR();
    StringBuffer sb;
    vn64::Int64ToString(e->_get_UncompressedLength64(), sb);
    out.setFromSbUtf8(sb);
}

unsigned long ClsZipEntry::get_CompressedLength()
{
    ENTRY_OR(0);
    return vn64::toUnsignedLong(e->_get_CompressedLength64());
}

int64_t ClsZipEntry::get_CompressedLength64()
{
    ENTRY_OR(0);
    return e->_get_CompressedLength64();
}

void ClsZipEntry::get_CompressedLengthStr(XString& out)
{
    out.clear();
    ENTRY_OR();
    StringBuffer sb;
    vn64::Int64ToString(e->_get_CompressedLength64(), sb);
    out.setFromSbUtf8(sb);
}

int ClsZipEntry::get_CompressionLevel()
{
    ENTRY_OR(0);
    return e->_get_CompressionLevel();
}

void ClsZipEntry::put_CompressionLevel(int v)
{
    ENTRY_OR();
    e->_put_CompressionLevel(v);
}

int ClsZipEntry::get_CompressionMethod()
{
    ENTRY_OR(0);
    return e->_get_CompressionMethod();
}

void ClsZipEntry::put_CompressionMethod(int v)
{
    ENTRY_OR();
    e->_put_CompressionMethod(v);
}

unsigned long ClsZipEntry::get_Crc()
{
    ENTRY_OR(0);
    return e->_get_Crc();
}

bool ClsZipEntry::get_IsDirectory()
{
    ENTRY_OR(false);
    return e->_get_IsDirectory();
}

bool ClsZipEntry::get_TextFlag()
{
    ENTRY_OR(false);
    return e->getTextFlag();
}

void ClsZipEntry::put_TextFlag(bool v)
{
    ENTRY_OR();
    e->setTextFlag(v);
}

int ClsZipEntry::get_EntryType()
{
    ENTRY_OR(0);
    return e->getEntryType();
}

unsigned long ClsZipEntry::get_EntryID()
{
    ENTRY_OR(0);
    return e->getEntryId();
}

void ClsZipEntry::get_FileDateTime(VornSysTime& out)
{
    ENTRY_OR();
    e->_get_LocalFileDateTime(out);
}

void ClsZipEntry::put_FileDateTime(VornSysTime& v)
{
    ENTRY_OR();
    e->_put_LocalFileDateTime(v);
}

void ClsZipEntry::get_FileDateTimeStr(XString& out)
{
    ENTRY_OR();
    VornSysTime t;
    e->_get_LocalFileDateTime(t);
    StringBuffer sb;
    DateParser dp;
    dp.generateDateRFC822(t, sb);
    out.setFromSbUtf8(sb);
}

void ClsZipEntry::put_FileDateTimeStr(XString& v)
{
    ENTRY_OR();
    m_log.ClearLog();
    LogContextExitor ctx(m_log, "put_FileDateTimeStr");
    VornSysTime t;
    DateParser dp;
    if (dp.parseRFC822Date(v.getUtf8(), t, m_log))
        e->_put_LocalFileDateTime(t);
}

// ---------------------------------------------------------------------------
// walking

ClsZipEntry* ClsZipEntry::NextEntry()
{
    CritSecExitor lock(this);
    if (!m_zipSystem)
        return nullptr;
    uint32_t nextId = 0, nextIndex = 0;
    if (!m_zipSystem->getNextEntry(m_entryId, m_indexHint, nextId, nextIndex))
        return nullptr;
    return createNewZipEntry(m_zipSystem, nextId, nextIndex);
}

ClsZipEntry* ClsZipEntry::NextMatchingEntry(XString& pattern)
{
    CritSecExitor lock(this);
    if (!m_zipSystem)
        return nullptr;
    uint32_t id = m_entryId, hint = m_indexHint;
    uint32_t nextId = 0, nextIndex = 0;
    StringBuffer name;
    while (m_zipSystem->getNextEntry(id, hint, nextId, nextIndex)) {
        ZipEntryBase* e = m_zipSystem->zipEntryAt(static_cast<int>(nextIndex));
        if (!e)
            return nullptr;
        e->_get_FileNameUtf8(name);
        if (wildcardMatch(name.getString(), pattern.getUtf8(), false))
            return createNewZipEntry(m_zipSystem, nextId, nextIndex);
        id = nextId;
        hint = nextIndex;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------
// reading

bool ClsZipEntry::inflate(DataBuffer& out, ProgressMonitor* pm, LogBase& log)
{
    ZipEntryBase* e = lookupEntry();
    if (!e)
        return false;
    LogContextExitor ctx(log, "inflateToOutput");
    OutputDataBuffer sink(&out);
    return e->_inflateToOutput(sink, pm, log, m_verboseLogging);
}

bool ClsZipEntry::Inflate(DataBuffer& out, ProgressEvent* progress)
{
    CritSecExitor lock(this);
    out.clearWithDeallocate();
    ZipEntryBase* e = lookupEntry();
    if (!e)
        return false;
    LogContextExitor ctx(this, "Inflate");
    ProgressMonitorPtr pmp(progress, static_cast<uint32_t>(m_heartbeatMs), static_cast<uint32_t>(m_percentDoneScale),
                           e->_get_UncompressedLength64());
    bool ok = inflate(out, pmp.getPm(), m_log);
    if (!ok)
        out.clearWithDeallocate();
    logSuccessFailure(ok);
    return ok;
}

bool ClsZipEntry::extract(bool discardPaths, XString& dir, ProgressMonitor* pm, LogBase& log)
{
    ZipEntryBase* e = lookupEntry();
    if (!e || !m_zipSystem)
        return false;
    if (!m_zipSystem->getMappedZipMemory(e->getZipId()))
        return false;
    LogContextExitor ctx(log, "inflateToBaseDir");
    int count = 0;
    return e->_inflateToBaseDir(dir, discardPaths, false, nullptr, count, pm, log, m_verboseLogging);
}

bool ClsZipEntry::extractMethod(const char* method, bool discardPaths, XString& dir, ProgressEvent* progress)
{
    CritSecExitor lock(this);
    ZipEntryBase* e = lookupEntry();
    if (!e)
        return false;
    LogContextExitor ctx(this, method);
    ProgressMonitorPtr pmp(progress, static_cast<uint32_t>(m_heartbeatMs), static_cast<uint32_t>(m_percentDoneScale),
                           e->_get_UncompressedLength64());
    bool ok = extract(discardPaths, dir, pmp.getPm(), m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsZipEntry::Extract(XString& dir, ProgressEvent* progress)
{
    return extractMethod("Extract", false, dir, progress);
}

bool ClsZipEntry::ExtractInto(XString& dir, ProgressEvent* progress)
{
    return extractMethod("ExtractInto", true, dir, progress);
}

bool ClsZipEntry::UnzipToString(int lineEnding, XString& charset, XString& out, ProgressEvent* progress)
{
    CritSecExitor lock(this);
    ZipEntryBase* e = lookupEntry();
    if (!e)
        return false;
    LogContextExitor ctx(this, "UnzipToString");
    ProgressMonitorPtr pmp(progress, static_cast<uint32_t>(m_heartbeatMs), static_cast<uint32_t>(m_percentDoneScale),
                           e->_get_UncompressedLength64());
    DataBuffer bytes;
    if (!inflate(bytes, pmp.getPm(), m_log)) {
        logSuccessFailure(false);
        return false;
    }
    m_log.LogDataUint32("numBytesUnzipped", bytes.getSize());
    _vnCharset cs;
    cs.setByName(charset.isEmpty() ? "ansi" : charset.getUtf8());
    DataBuffer utf8;
    if (cs.getCodePage() == 65001) {
        utf8.takeData(bytes);
    } else {
        EncodingConvert conv;
        conv.ChConvert2p(charset.isEmpty() ? "ansi" : charset.getUtf8(), 65001, bytes.getData2(), bytes.getSize(),
                         utf8, m_log);
    }
    utf8.appendChar(0);
    StringBuffer sb;
    sb.takeFromDb(utf8);
    if (lineEnding == 1)
        sb.toLF();
    else if (lineEnding == 2)
        sb.toCRLF();
    // Straight into the UTF-8 store: a byte-order mark in the data stays.
    out.clear();
    out.getUtf8Sb_rw().takeSb(sb);
    logSuccessFailure(true);
    return true;
}

bool ClsZipEntry::getCompressedData(const char* method, DataBuffer& out, LogBase& log)
{
    ZipEntryBase* e = lookupEntry();
    if (!e)
        return false;
    if (e->getEntryType() != ZipEntryBase::kMapped) {
        log.LogError("Must be an entry within an opened zip archive.");
        return false;
    }
    (void)method;
    return static_cast<ZipEntryMapped*>(e)->copyCompressed(out, log);
}

bool ClsZipEntry::Copy(DataBuffer& out)
{
    out.clear();
    return runMethod("Copy", [&](LogBase& log) { return getCompressedData("Copy", out, log); });
}

bool ClsZipEntry::CopyToBase64(XString& out)
{
    out.clear();
    return runMethod("CopyToBase64", [&](LogBase& log) {
        DataBuffer bytes;
        if (!getCompressedData("CopyToBase64", bytes, log))
            return false;
        StringBuffer sb;
        if (bytes.getSize())
            ContentCoding::encodeBase64_noCrLf(bytes.getData2(), bytes.getSize(), sb);
        out.setFromSbUtf8(sb);
        return true;
    });
}

bool ClsZipEntry::CopyToHex(XString& out)
{
    out.clear();
    return runMethod("CopyToHex", [&](LogBase& log) {
        DataBuffer bytes;
        if (!getCompressedData("CopyToHex", bytes, log))
            return false;
        StringBuffer sb;
        bytes.toHexString(sb);
        out.setFromSbUtf8(sb);
        return true;
    });
}

// ---------------------------------------------------------------------------
// replacing the content

bool ClsZipEntry::replaceData(DataBuffer& data, bool take, LogBase& log)
{
    ZipEntryBase* old = lookupEntry();
    if (!old)
        return false;
    StringBuffer name;
    old->_get_FileNameUtf8(name);
    log.LogDataSb("filePath", name);
    ZipEntryData* fresh = take ? ZipEntryData::createDataZipEntryUtf8(m_zipSystem, old->getZipId(), name.getString(),
                                                                      data, log)
                               : ZipEntryData::createDataZipEntryUtf8(m_zipSystem, old->getZipId(), name.getString(),
                                                                      data.getData2(), data.getSize(), log);
    if (!fresh)
        return false;
    if (!m_zipSystem->replaceEntry(old, fresh)) {
        VornObject::deleteObject(fresh);
        return false;
    }
    VornObject::deleteObject(old);
    return true;
}

bool ClsZipEntry::convertText(XString& text, XString& charset, DataBuffer& out, LogBase& log)
{
    _vnCharset cs;
    cs.setByName(charset.isEmpty() ? "ansi" : charset.getUtf8());
    return ClsBase::prepInputString(cs, text, out, false, true, true, log);
}

bool ClsZipEntry::ReplaceData(const DataBuffer& data)
{
    return runMethod("ReplaceData", [&](LogBase& log) { return replaceData(DataBufferView(data), false, log); });
}

bool ClsZipEntry::ReplaceString(XString& text, XString& charset)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "ReplaceString");
    DataBuffer bytes;
    if (!convertText(text, charset, bytes, m_log)) {
        // prepInputString has logged "Failed." and closed the context.
        ctx.m_log = nullptr;
        return false;
    }
    bool ok = replaceData(bytes, false, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsZipEntry::AppendData(const DataBuffer& data, ProgressEvent* progress)
{
    CritSecExitor lock(this);
    ZipEntryBase* e = lookupEntry();
    if (!e)
        return false;
    LogContextExitor ctx(this, "AppendData");
    ProgressMonitorPtr pmp(progress, static_cast<uint32_t>(m_heartbeatMs), static_cast<uint32_t>(m_percentDoneScale),
                           e->_get_UncompressedLength64());
    DataBuffer content;
    bool ok = inflate(content, pmp.getPm(), m_log) && content.append(data) && replaceData(content, true, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsZipEntry::AppendString(XString& text, XString& charset, ProgressEvent* progress)
{
    CritSecExitor lock(this);
    ZipEntryBase* e = lookupEntry();
    if (!e)
        return false;
    LogContextExitor ctx(this, "AppendString");
    DataBuffer bytes;
    if (!convertText(text, charset, bytes, m_log)) {
        ctx.m_log = nullptr;
        return false;
    }
    ProgressMonitorPtr pmp(progress, static_cast<uint32_t>(m_heartbeatMs), static_cast<uint32_t>(m_percentDoneScale),
                           e->_get_UncompressedLength64());
    DataBuffer content;
    bool ok = inflate(content, pmp.getPm(), m_log) && content.append(bytes) && replaceData(content, true, m_log);
    logSuccessFailure(ok);
    return ok;
}

// ---------------------------------------------------------------------------
// date objects

ClsDateTime* ClsZipEntry::GetDt()
{
    ENTRY_OR(nullptr);
    ClsDateTime* dt = ClsDateTime::createNewObject();
    if (!dt)
        return nullptr;
    e->_get_LocalFileDateTime(dt->getVornSysTime());
    return dt;
}

void ClsZipEntry::SetDt(ClsDateTime& dt)
{
    ENTRY_OR();
    e->_put_LocalFileDateTime(dt.getVornSysTime());
}
