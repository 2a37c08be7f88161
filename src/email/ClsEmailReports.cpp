// The e-mail object's attached messages and report parts: counting and
// extracting enclosed messages, their carrier's header attributes,
// attaching raw MIME as a message, and the fields of delivery-status
// notifications.
#include "core/DataBuffer.h"
#include "email/ClsEmail.h"
#include "email/Email2.h"
#include "frame/LogBase.h"
#include "util/ClsStringArray.h"

// Gives access to the messages enclosed in this e-mail and to the fields of its delivery reports.
// The methods check that the tree is usable, leave the search to Email2 and convert what it finds
// into public types. Those that run through runMethod get the tree from checkedTree, while the
// count properties and the removal methods take the lock themselves and test m_email directly.
// Without a usable tree the result is zero, false, null or no action, depending on the method.
int ClsEmail::get_NumAttachedMessages()
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "NumAttachedMessages");
    return m_email && m_email->tagOk() ? m_email->getNumAttachedMessages(m_log) : 0;
}

// Returns the enclosed message as a new ClsEmail. The certificate store is required even for a
// plain message, because the search takes it by reference for unwrapping S/MIME layers.
ClsEmail* ClsEmail::GetAttachedMessage(int index)
{
    return runMethod("GetAttachedMessage", [&](LogBase& log) -> ClsEmail* {
        Email2* tree = checkedTree(log);
        SystemCerts* certs = getSystemCertsPtr();
        if (!tree || !certs)
            return nullptr;
        int count = 0;
        Email2* msg = tree->getAttachedMessageUnwrapped(index, count, m_cryptoSettings, *certs, log);
        if (!msg) {
            log.LogError("Attached message index out of range.");
            log.LogDataLong("index", index);
            // Counting could write lines of its own into the middle of this error report, so it
            // logs to a LogNull and just the total is recorded.
            LogNull quiet;
            log.LogDataLong("num_attached_msgs", tree->getNumAttachedMessages(quiet));
            return nullptr;
        }
        // If no wrapper could be made, nothing has taken over msg and it is released here;
        // otherwise it belongs to the wrapper.
        ClsEmail* e = ClsEmail::createNewClsEm(msg);
        if (!e)
            VornObject::deleteObject(msg);
        return e;
    });
}

bool ClsEmail::GetAttachedMessageAttr(int index, XString& field, XString& attr, XString& out)
{
    // Cleared before runMethod starts, so that a failure at any point leaves no value from an
    // earlier call in out.
    out.clear();
    return runMethod("GetAttachedMessageAttr", [&](LogBase& log) {
        Email2* tree = checkedTree(log);
        if (!tree)
            return false;
        int count = 0;
        StringBuffer v;
        if (!tree->getAttachedMessageAttr(index, count, field.getUtf8(), attr.getUtf8(), log, v)) {
            log.LogDataX("fieldName", field);
            log.LogDataX("attrName", attr);
            return false;
        }
        out.setFromUtf8(v.getString());
        return true;
    });
}

bool ClsEmail::GetAttachedMessageFilename(int index, XString& out)
{
    XString field, attr;
    field.setFromUtf8("Content-Disposition");
    attr.setFromUtf8("filename");
    return GetAttachedMessageAttr(index, field, attr, out);
}

bool ClsEmail::AttachMessage(const DataBuffer& mime)
{
    return runMethod("AttachMessage", [&](LogBase& log) {
        Email2* tree = checkedTree(log);
        // The tests run from left to right, so a read-only e-mail is refused before attachMessage
        // sees the bytes.
        return tree && verifyNotReadOnly(log) && tree->attachMessage(DataBufferView(mime), log);
    });
}

// A read-only or empty e-mail is left as it is without an error, so a caller who must know the
// outcome has to compare NumAttachedMessages before and after.
void ClsEmail::RemoveAttachedMessage(int index)
{
    CritSecExitor lock(this);
    if (!m_readOnly && m_email && m_email->tagOk())
        m_email->removeAttachedMessage(index, 0);
}

void ClsEmail::RemoveAttachedMessages()
{
    CritSecExitor lock(this);
    if (!m_readOnly && m_email && m_email->tagOk())
        m_email->removeAttachedMessages();
}

int ClsEmail::get_NumReports()
{
    CritSecExitor lock(this);
    return m_email && m_email->tagOk() ? m_email->getNumReports() : 0;
}

bool ClsEmail::GetReport(int index, XString& out)
{
    out.clear();
    return runMethod("GetReport", [&](LogBase& log) {
        Email2* tree = checkedTree(log);
        StringBuffer text;
        if (!tree || !tree->getReport(index, text))
            return false;
        out.setFromUtf8(text.getString());
        return true;
    });
}

bool ClsEmail::GetDeliveryStatusInfo(XString& field, XString& out)
{
    out.clear();
    return runMethod("GetDeliveryStatusInfo", [&](LogBase& log) {
        Email2* tree = checkedTree(log);
        StringBuffer v;
        if (!tree || !tree->getDeliveryStatusInfo(field.getUtf8(), v, log))
            return false;
        out.setFromUtf8(v.getString());
        return true;
    });
}

// Null means there was no usable tree or no array could be created. The outcome of the lookup
// itself is not turned into null, so an e-mail that names no recipients still gives an array,
// which the caller has to release.
ClsStringArray* ClsEmail::GetDsnFinalRecipients()
{
    return runMethod("GetDsnFinalRecipients", [&](LogBase& log) -> ClsStringArray* {
        Email2* tree = checkedTree(log);
        if (!tree)
            return nullptr;
        ClsStringArray* a = ClsStringArray::createNewCls();
        if (a)
            tree->getDsnFinalRecipients(*a, log);
        return a;
    });
}
