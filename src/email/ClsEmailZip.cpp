// Packing all attachments of the public e-mail object into one ZIP
// attachment, and unpacking ZIP attachments into their entries.
#include "archive/BasicZip.h"
#include "core/DataBuffer.h"
#include "email/ClsEmail.h"
#include "email/Email2.h"
#include "frame/LogBase.h"

namespace {

bool isZipName(StringBuffer name)
{
    name.toLowerCase();
    name.trim2();
    const char* dot = name.findLastChar('.');
    return name.containsSubstring(".zip") && dot && StringBuffer(dot).equals(".zip");
}

}  // namespace

bool ClsEmail::ZipAttachments(XString& zipName)
{
    return runMethod("ZipAttachments", [&](LogBase& log) {
        if (!verifyEmailObject(true, log) || !verifyNotReadOnly(log))
            return false;
        int n = m_email->getNumAttachments(log);
        if (n == 0)
            return true;
        StringBuffer name(zipName.getUtf8());
        name.trim2();
        if (name.getSize() == 0)
            name.setString("attach.zip");
        log.LogDataSb("ZipFilename", name);
        log.LogDataLong("NumAttachments", n);
        BasicZip* zip = BasicZip::createNewObject();
        if (!zip)
            return false;
        for (int i = 0; i < n; ++i) {
            Email2* a = m_email->getAttachment(i);
            if (!a)
                continue;
            StringBuffer fn;
            a->getFilenameUtf8(fn, log);
            if (zip->appendData(fn.getString(), a->m_bodyData.getData2(), a->m_bodyData.getSize(), log)) {
                log.LogDataSb("zippingAttachment", fn);
            } else {
                log.LogError("Failed to add file to Zip archive");
                log.LogDataSb("failed_filename", fn);
            }
        }
        m_email->dropAttachments();
        DataBuffer bytes;
        bool ok = zip->writeToMemory(bytes, nullptr, log);
        delete zip;
        if (!ok) {
            log.LogError("Failed to write Zip to memory");
            return false;
        }
        StringBuffer type;
        if (!m_email->addDataAttachmentUtf8(name.getString(), nullptr, bytes.getData2(), bytes.getSize(), type, log)) {
            log.LogError("Failed to set Zip as an attachment");
            return false;
        }
        return true;
    });
}

bool ClsEmail::UnzipAttachments()
{
    return runMethod("UnzipAttachments", [&](LogBase& log) {
        if (!verifyEmailObject(true, log) || !verifyNotReadOnly(log))
            return false;
        int n = m_email->getNumAttachments(log);
        bool ok = true;
        for (int i = 0; i < n; ++i) {
            Email2* a = m_email->getAttachment(i);
            if (!a)
                continue;
            StringBuffer fn;
            a->getFilenameUtf8(fn, log);
            if (!isZipName(fn))
                continue;
            BasicZip* zip = BasicZip::createNewObject();
            if (!zip)
                return false;
            if (!zip->openFromMemory(a->m_bodyData.getData2(), a->m_bodyData.getSize(), log)) {
                ok = false;
                delete zip;
                continue;
            }
            for (int k = 0; k < zip->get_NumEntries(); ++k) {
                if (zip->isDirectoryEntry(k))
                    continue;
                DataBuffer data;
                if (!zip->inflateEntryToDb(k, data, nullptr, log)) {
                    ok = false;
                    continue;
                }
                if (data.getSize() == 0)
                    continue;
                StringBuffer entryName;
                zip->getEntryFilename(k, entryName);
                Email2* part = Email2::createAttachmentFromDataUtf8(entryName.getString(), nullptr, data.getData2(),
                                                                    data.getSize(), log);
                StringBuffer type;
                if (part)
                    m_email->addAttachment(part, type, log);
            }
            delete zip;
        }
        for (int i = 0; i < n;) {
            Email2* a = m_email->getAttachment(i);
            StringBuffer fn;
            if (a)
                a->getFilenameUtf8(fn, log);
            if (a && isZipName(fn)) {
                m_email->dropSingleAttachment(i, log);
                --n;
                continue;
            }
            ++i;
        }
        return ok;
    });
}
