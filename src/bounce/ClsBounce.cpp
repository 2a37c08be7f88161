#include "bounce/ClsBounce.h"

#include <new>

#include "bounce/BounceCheck.h"
#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "core/VornCritSec.h"
#include "crypto/CryptoSettings2.h"
#include "email/ClsEmail.h"
#include "email/Email2.h"
#include "frame/LogBase.h"

namespace {

const char* const kTypeNames[16] = {
    "Not a bounce.",
    "Hard bounce",
    "Soft bounce",
    "General bounce, email address not available",
    "General bounce, email address is available",
    "Sender blocked",
    "Auto-reply or out-of-office",
    "Transient status message",
    "Subscribe request",
    "Unsubscribe request",
    "Virus notification",
    "Suspected bounce.",
    "Challenge/response",
    "Address change notification",
    "DSN relay success notification",
    "Abuse/fraud feedback report",
};

// Releases a temporary e-mail object on every path.
struct EmailRef {
    explicit EmailRef(ClsEmail* e) : email(e) {}
    ~EmailRef()
    {
        if (email)
            email->decRefCount();
    }
    EmailRef(const EmailRef&) = delete;
    EmailRef& operator=(const EmailRef&) = delete;
    ClsEmail* email;
};

}  // namespace

ClsBounce::ClsBounce() : m_bounceType(0) {}

ClsBounce::~ClsBounce() {}

ClsBounce* ClsBounce::createNewCls()
{
    return new (std::nothrow) ClsBounce();
}

const char* ClsBounce::getBounceTypeDescrip(int type)
{
    return type >= 0 && type < 16 ? kTypeNames[type] : "Undefined";
}

int ClsBounce::get_BounceType()
{
    return m_bounceType;
}

void ClsBounce::get_BounceAddress(XString& out)
{
    CritSecExitor lock(this);
    out.copyFromX(m_bounceAddress);
}

void ClsBounce::get_BounceData(XString& out)
{
    CritSecExitor lock(this);
    out.copyFromX(m_bounceData);
}

bool ClsBounce::examineTree(Email2& tree, LogBase& log)
{
    BounceCheck check;
    StringBuffer addr, data;
    int type = check.checkEmail(tree, addr, data, log);
    m_bounceType = type;
    log.LogDataLong("BounceType", type);
    log.LogDataSb("BounceAddress", addr);
    log.LogData("BounceTypeDescrip", getBounceTypeDescrip(type));
    m_bounceAddress.setFromUtf8(addr.getString());
    m_bounceData.setFromUtf8(data.getString());
    return true;
}

bool ClsBounce::examine(ClsEmail& email, LogBase& log)
{
    CritSecExitor lock(&email);
    bool created = false;
    Email2* tree = email.isValidCls() ? email.getInternalEmail4(created) : nullptr;
    if (!tree || !tree->tagOk()) {
        log.LogError("Email is empty");
        return false;
    }
    return examineTree(*tree, log);
}

bool ClsBounce::ExamineEmail(ClsEmail& email)
{
    return runMethod("ExamineEmail", [&](LogBase& log) { return examine(email, log); });
}

bool ClsBounce::ExamineMime(XString& mimeText)
{
    return runMethod("ExamineMime", [&](LogBase& log) {
        EmailRef e(ClsEmail::createNewCls());
        if (!e.email)
            return false;
        CryptoSettings2 cs;
        // The text is a document: a leading byte-order mark is not text.
        StringBuffer text(mimeText.getUtf8Document());
        if (!e.email->setFromMimeText_fc(text, true, cs, true, log))
            return false;
        return examine(*e.email, log);
    });
}

bool ClsBounce::ExamineEml(XString& emlPath)
{
    return runMethod("ExamineEml", [&](LogBase& log) {
        DataBuffer bytes;
        if (!bytes.loadFileX(emlPath, &log))
            return false;
        EmailRef e(ClsEmail::createNewCls());
        if (!e.email)
            return false;
        CryptoSettings2 cs;
        StringBuffer text;
        text.append(bytes);
        bytes.secureClear();
        if (!e.email->setFromMimeText_fc(text, true, cs, false, log))
            return false;
        return examine(*e.email, log);
    });
}
