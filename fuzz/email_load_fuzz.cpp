// The e-mail loader fed arbitrary MIME bytes: parsing, normalising and
// conversion into the e-mail tree, then the walks every loaded message
// meets (alternatives, attachments, related items, bodies, rendering, the
// XML form and reading it back). Every input must end without a fault.
#include <cstddef>
#include <cstdint>

#include "cert/SystemCerts.h"
#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "crypto/CryptoSettings2.h"
#include "email/Email2.h"
#include "frame/LogBase.h"
#include "io/vnFilePath.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static SystemCerts* certs = new SystemCerts();
    LogNull log;
    CryptoSettings2 cs;
    DataBuffer mime;
    mime.append(data, (unsigned)size);
    Email2* e = Email2::createFromMimeDb(mime, false, true, cs, *certs, log, size % 2 == 1);
    if (!e)
        return 0;
    e->getNumAlternatives();
    e->getNumAttachments(log);
    e->getNumRelatedItems(log);
    DataBuffer body;
    e->getPlainTextBodyUtf8(*e, body, log);
    body.clear();
    e->getHtmlBodyUtf8(*e, body, log);
    StringBuffer name;
    Email2* a = e->getAttachment(0);
    if (a) {
        a->getFilenameUtf8(name, log);
        _vnFilePath::MakeFileNameFit(name);
    }
    StringBuffer out;
    e->assembleMimeBody2(*e, out, nullptr, nullptr, nullptr, log, 0, false, false, false);
    StringBuffer xml;
    e->getEmailXml(false, xml, log);
    Email2* back = Email2::createFromEmailXml(xml, false, cs, *certs, log);
    delete back;
    delete e;
    return 0;
}
