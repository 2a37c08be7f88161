// Loading an e-mail tree from MIME text: waits for the MIME entity parser.
#include "email/Email2.h"
#include "frame/LogBase.h"

namespace {

Email2* noParser(LogBase& log)
{
    log.LogError("The MIME parser is not available in this build.");
    return nullptr;
}

}  // namespace

Email2* Email2::createFromMimeText2(StringBuffer&, bool, bool, CryptoSettings2&, SystemCerts&, LogBase& log, bool)
{
    return noParser(log);
}

Email2* Email2::createFromMimeText2a(const char*, int, CryptoSettings2&, SystemCerts&, LogBase& log, bool)
{
    return noParser(log);
}

Email2* Email2::createFromMimeDb(DataBuffer&, bool, bool, CryptoSettings2&, SystemCerts&, LogBase& log, bool)
{
    return noParser(log);
}

Email2* Email2::createFromPop3(StringBuffer&, bool, CryptoSettings2&, SystemCerts&, LogBase& log)
{
    return noParser(log);
}

Email2* Email2::createFromMimeObject2(MimeMessage2&, bool, bool, CryptoSettings2&, LogBase& log, SystemCerts&, int)
{
    return noParser(log);
}

Email2* Email2::createFromEmailXml(const StringBuffer&, bool, CryptoSettings2&, SystemCerts&, LogBase& log)
{
    return noParser(log);
}

bool Email2::createListFromEmailXml(const StringBuffer&, ExtPtrArray&, CryptoSettings2&, SystemCerts&, LogBase& log)
{
    noParser(log);
    return false;
}
