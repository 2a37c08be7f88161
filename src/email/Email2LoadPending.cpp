// The parts of loading that stand on MIME services not yet in this build:
// the e-mail XML reader and S/MIME unwrapping.
#include "email/Email2.h"
#include "frame/LogBase.h"

void Email2::unwrapLayers(MimeMessage2&, Email2&, SystemCerts&, LogBase& log)
{
    if (log.m_verbose)
        log.LogInfo("S/MIME layers are not removed: unwrapping is not in this build.");
}

Email2* Email2::createFromEmailXml(const StringBuffer&, bool, CryptoSettings2&, SystemCerts&, LogBase& log)
{
    log.LogError("Reading the e-mail XML form is not in this build.");
    return nullptr;
}

bool Email2::createListFromEmailXml(const StringBuffer&, ExtPtrArray&, CryptoSettings2&, SystemCerts&, LogBase& log)
{
    log.LogError("Reading the e-mail XML form is not in this build.");
    return false;
}
