// Unzipping the Zip object's entries below a directory (whole, by pattern,
// only newer, with or without the stored directories), one entry at a time,
// and the XML listing of the archive's names.
#include "archive/ClsZip.h"

#include <algorithm>
#include <vector>

#include "archive/ClsZipEntry.h"
#include "archive/ZipEntryBase.h"
#include "archive/ZipEntryInfo.h"
#include "archive/ZipEntryMapped.h"
#include "archive/ZipSystem.h"
#include "core/ExtPtrArraySb.h"
#include "core/HashMap.h"
#include "core/StringPair.h"
#include "core/VornCritSec.h"
#include "core/vnHelpers.h"
#include "frame/LogBase.h"
#include "frame/ProgressEvent.h"
#include "frame/ProgressMonitorPtr.h"
#include "io/FileSys.h"
#include "xml/TreeInfo.h"
#include "xml/TreeNode.h"

bool ClsZip::checkOverlaps(LogBase& log)
{
    return m_zipSystem->membersDisjoint(0, log);
}

bool ClsZip::memberDataSound(ZipSystem& zs, LogBase& log)
{
    if (!m_overlapsChecked)
        m_overlapsChecked = zs.membersDisjoint(m_zipId, log);
    return m_overlapsChecked;
}

bool ClsZip::unzipFromBaseDir(XString& dir, XString* pattern, bool onlyNewer, bool dropDirs, ProgressMonitorPtr& pmp,
                              ProgressEvent* progress, int& count, LogBase& log)
{
    LogContextExitor ctx(log, "unzipFromBaseDir");
    if (pmp.abortCheck()) {
        log.LogError("Unzip aborted by application");
        return false;
    }
    if (!checkOverlaps(log))
        return false;
    ZipSystem* zs = m_zipSystem;
    const int n = zs->numZipEntries();
    if (m_verboseLogging)
        log.LogDataLong("numEntries", n);
    const char* pat = pattern ? pattern->getUtf8() : nullptr;
    StringBuffer name;
    XString outPath;
    int64_t total = 0;
    for (int i = 0; i < n; ++i) {
        ZipEntryBase* e = zs->zipEntryAt(i);
        if (!e || e->isEmpty())
            continue;
        if (i % 50 == 0 && pmp.abortCheck()) {
            log.LogError("Unzip aborted by application");
            return false;
        }
        e->_get_FileNameUtf8(name);
        const int64_t csize = e->_get_CompressedLength64();
        const int64_t usize = e->_get_UncompressedLength64();
        const bool isDir = e->_get_IsDirectory();
        e->setExcludedFlag(false);
        if (onlyNewer && !isDir && !e->isMappedEntryNewer(dir)) {
            if (m_verboseLogging)
                log.LogDataSb("excludeNotNewer", name);
            e->setExcludedFlag(true);
            if (progress) {
                progress->pevSkippedForUnzip(name.getString(), csize, usize, isDir);
                progress->pevProgressInfo("skippedForUnzip", name.getString());
            }
            continue;
        }
        if (!zs->m_overwriteExisting) {
            e->buildFullUnzipPath(dir, dropDirs, outPath);
            if (FileSys::fileExistsUtf8(outPath.getUtf8(), nullptr)) {
                if (m_verboseLogging)
                    log.LogDataSb("excludeNoOverwrite", name);
                e->setExcludedFlag(true);
                if (progress) {
                    progress->pevSkippedForUnzip(name.getString(), csize, usize, isDir);
                    progress->pevProgressInfo("skippedForUnzip", name.getString());
                }
                continue;
            }
        }
        if (pat && !wildcardMatch(name.getString(), pat, false))
            continue;
        if (progress) {
            bool skip = false;
            progress->pevToBeUnzipped(name.getString(), csize, usize, isDir, skip);
            if (skip) {
                if (m_verboseLogging)
                    log.LogDataSb("excludeByCallback", name);
                e->setExcludedFlag(true);
                continue;
            }
        }
        if (!isDir)
            total = ZipEntryBase::addSizes(total, usize);
    }
    log.LogDataInt64("totalSizeToUnzip", total);
    pmp.progressReset(total, log);
    ProgressMonitor* pm = pmp.getPm();

    HashMap failedDirs(0);
    bool ok = true;
    for (int i = 0; i < n; ++i) {
        ZipEntryBase* e = zs->zipEntryAt(i);
        if (!e || e->isEmpty() || e->getExcludedFlag())
            continue;
        e->_get_FileNameUtf8(name);
        if (pat && !wildcardMatch(name.getString(), pat, false))
            continue;
        const int64_t csize = e->_get_CompressedLength64();
        const int64_t usize = e->_get_UncompressedLength64();
        const bool isDir = e->_get_IsDirectory();
        if (!e->_inflateToBaseDir(dir, dropDirs, zs->m_clearReadOnlyAttr, &failedDirs, count, pm, log,
                                  m_verboseLogging)) {
            ok = false;
        } else if (progress) {
            bool abort = false;
            progress->pevFileUnzipped(name.getString(), csize, usize, isDir, abort);
            if (abort)
                break;
            progress->pevProgressInfo("fileUnzipped", name.getString());
        }
        if (pmp.get_Aborted())
            break;
    }
    if (!pmp.get_Aborted())
        pmp.consumeRemaining(log);
    return ok;
}

int ClsZip::unzipCommon(const char* method, XString& dir, XString* pattern, bool onlyNewer, bool dropDirs,
                        ProgressEvent* progress, bool& ok)
{
    CritSecExitor lock(this);
    ok = false;
    int count = 0;
    try {
        XString d;
        d.copyFromX(dir);
        d.trim();
        if (d.isEmpty())
            d.setFromUtf8(".");
        m_log.ClearLog();
        if (progress) {
            progress->pevUnzipBegin();
            progress->pevProgressInfo("unzipBegin", "unzipBegin");
        }
        {
            LogContextExitor ctx(this, method);
            m_log.LogDataLong("oemCodePage", static_cast<long>(m_zipSystem->m_oemCodePage));
            m_log.LogDataX("unzipDir", d);
            if (pattern)
                m_log.LogDataX("matchPattern", *pattern);
            m_log.LogDataLong("onlyNewer", onlyNewer ? 1 : 0);
            m_log.LogDataLong("ignoreZipDirs", dropDirs ? 1 : 0);
            ProgressMonitorPtr pmp(progress, static_cast<uint32_t>(m_heartbeatMs),
                                   static_cast<uint32_t>(m_percentDoneScale), 0);
            ok = unzipFromBaseDir(d, pattern, onlyNewer, dropDirs, pmp, progress, count, m_log);
            m_log.LogDataLong("numUnzipped", count);
            if (!ok)
                m_log.LogError("Not all files extracted successfully.");
            logSuccessFailure(ok);
        }
    } catch (...) {
        m_log.LogError("Memory allocation failed.");
        ok = false;
    }
    if (progress) {
        progress->pevUnzipEnd();
        progress->pevProgressInfo("unzipEnd", "unzipEnd");
    }
    return count;
}

int ClsZip::Unzip(XString& dir, ProgressEvent* progress)
{
    bool ok = false;
    return unzipCommon("Unzip", dir, nullptr, false, false, progress, ok);
}

int ClsZip::UnzipInto(XString& dir, ProgressEvent* progress)
{
    bool ok = false;
    return unzipCommon("UnzipInto", dir, nullptr, false, true, progress, ok);
}

int ClsZip::UnzipNewer(XString& dir, ProgressEvent* progress)
{
    bool ok = false;
    return unzipCommon("UnzipNewer", dir, nullptr, true, false, progress, ok);
}

int ClsZip::UnzipMatching(XString& dir, XString& pattern, bool, ProgressEvent* progress)
{
    bool ok = false;
    return unzipCommon("UnzipMatching", dir, &pattern, false, false, progress, ok);
}

int ClsZip::UnzipMatchingInto(XString& dir, XString& pattern, bool, ProgressEvent* progress)
{
    bool ok = false;
    return unzipCommon("UnzipMatchingInto", dir, &pattern, false, true, progress, ok);
}

bool ClsZip::Extract(XString& dir, ProgressEvent* progress)
{
    bool ok = false;
    unzipCommon("Extract", dir, nullptr, false, false, progress, ok);
    return ok;
}

bool ClsZip::ExtractInto(XString& dir, ProgressEvent* progress)
{
    bool ok = false;
    unzipCommon("ExtractInto", dir, nullptr, false, true, progress, ok);
    return ok;
}

bool ClsZip::ExtractNewer(XString& dir, ProgressEvent* progress)
{
    bool ok = false;
    unzipCommon("ExtractNewer", dir, nullptr, true, false, progress, ok);
    return ok;
}

bool ClsZip::ExtractMatching(XString& dir, XString& pattern, ProgressEvent* progress)
{
    bool ok = false;
    unzipCommon("ExtractMatching", dir, &pattern, false, false, progress, ok);
    return ok;
}

bool ClsZip::ExtractMatchingInto(XString& dir, XString& pattern, ProgressEvent* progress)
{
    bool ok = false;
    unzipCommon("ExtractMatchingInto", dir, &pattern, false, true, progress, ok);
    return ok;
}

bool ClsZip::ExtractOne(ClsZipEntry& entry, XString& dir, ProgressEvent* progress)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "ExtractOne");
    ProgressMonitorPtr pmp(progress, static_cast<uint32_t>(m_heartbeatMs), static_cast<uint32_t>(m_percentDoneScale),
                           entry.get_UncompressedLength64());
    bool ok = entry.extract(false, dir, pmp.getPm(), m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsZip::GetDirectoryAsXML(XString& out)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "GetDirectoryAsXML");
    out.clear();
    TreeNode* root = TreeNode::createRoot("zip_contents");
    if (!root)
        return true;
    const int n = m_zipSystem->numZipEntries();
    StringBuffer name;
    ExtPtrArraySb parts;
    parts.m_ownsObjects = true;
    for (int i = 0; i < n; ++i) {
        ZipEntryBase* e = m_zipSystem->zipEntryAt(i);
        if (!e || e->isEmpty())
            continue;
        e->_get_FileNameUtf8(name);
        if (name.getSize() && name.lastChar() == '/')
            name.shorten(1);
        parts.removeAllObjects();
        name.split(parts, '/', true, true);
        const int k = parts.getSize();
        if (k == 0)
            continue;
        const bool isDir = e->_get_IsDirectory();
        const int dirParts = isDir ? k : k - 1;
        TreeNode* node = root;
        for (int j = 0; j < dirParts && node; ++j) {
            StringPair attr("name", parts.strAt(j));
            node = node->checkInsertAscending("dir", &attr);
        }
        if (node && !isDir)
            node->insertAscending("file", parts.strAt(k - 1));
    }
    StringBuffer xml;
    root->createXML(false, xml, 0, 0, false);
    out.setFromSbUtf8(xml);
    VornObject::deleteObject(root->m_treeInfo);
    return true;
}
