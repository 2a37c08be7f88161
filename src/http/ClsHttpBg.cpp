// The background thread's side of the HTTP client: the entry of each task
// code reads the pushed arguments by position, runs the inner operation with
// the background log and no progress event, and leaves the results in the
// Bg properties.
#include <new>

#include "core/VornCritSec.h"
#include "http/ClsHttp.h"
#include "http/ClsHttpRequest.h"
#include "http/ClsHttpResponse.h"
#include "cert/ClsCert.h"
#include "util/ClsHashtable.h"

namespace {

// A request object rebuilt from its pushed XML form; null when it cannot be
// made.
ClsHttpRequest* requestFromXml(XString* xml)
{
    if (!xml)
        return nullptr;
    ClsHttpRequest* req = ClsHttpRequest::createNewCls();
    if (!req)
        return nullptr;
    req->FromXml(*xml);
    return req;
}

}  // namespace

void ClsHttp::runBgTask()
{
    CritSecExitor lock(this);
    m_bgSuccess.store(false);
    m_bgResultString.clear();
    m_bgResultData.clear();
    LogBase& log = m_bgLog;
    bool bg = true;
    ProgressEvent* pev = nullptr;

    // Stores the task's response object (or none) and reports whether one
    // was made.
    auto storeObj = [&](ClsHttpResponse* r, XString* domainFrom, bool isDomain) {
        if (r && domainFrom) {
            if (isDomain)
                r->put_Domain(domainFrom->getUtf8());
            else
                r->setDomainFromUrl(domainFrom->getUtf8(), log);
        }
        setBgResponseObject(r);
        m_bgSuccess.store(r != nullptr);
    };

    try {
        XString* s0 = bgGetArgXString(0);
        XString* s1 = bgGetArgXString(1);
        switch (m_bgTaskCode) {
        case 1:
            if (s0 && s1)
                m_bgSuccess.store(download(*s0, *s1, bg, pev, log));
            break;
        case 2:
            if (s0)
                m_bgSuccess.store(quickGetStr(*s0, m_bgResultString, bg, pev, log));
            break;
        case 3:
            if (s0 && s1)
                m_bgSuccess.store(downloadAppend(*s0, *s1, bg, pev, log));
            break;
        case 4:
            storeObj(s0 ? getHead(*s0, bg, pev, log) : nullptr, s0, false);
            break;
        case 5:
        case 8: {
            DataBuffer* body = bgGetArgDataBuffer(1);
            XString* ct = bgGetArgXString(2);
            if (s0 && body && ct) {
                bool md5 = bgGetArgBool(3);
                bool gz = bgGetArgBool(4);
                bool ok = m_bgTaskCode == 5
                              ? postBinary(*s0, *body, *ct, md5, gz, m_bgResultString, bg, pev, log)
                              : putBinary(*s0, *body, *ct, md5, gz, m_bgResultString, bg, pev, log);
                m_bgSuccess.store(ok);
            }
            break;
        }
        case 6: {
            ClsHttpRequest* req = s0 ? requestFromXml(s1) : nullptr;
            ClsHttpResponse* r = req ? postUrlEncoded(*s0, *req, bg, pev, log) : nullptr;
            if (req)
                req->decRefCount();
            storeObj(r, s0, false);
            break;
        }
        case 7: {
            XString* cs = bgGetArgXString(2);
            storeObj(s0 && s1 && cs ? postXml(*s0, *s1, *cs, bg, pev, log) : nullptr, s0, false);
            break;
        }
        case 9: {
            XString* cs = bgGetArgXString(2);
            XString* ct = bgGetArgXString(3);
            if (s0 && s1 && cs && ct)
                m_bgSuccess.store(putText(*s0, *s1, *cs, *ct, bgGetArgBool(4), bgGetArgBool(5), m_bgResultString, bg,
                                          pev, log));
            break;
        }
        case 10:
            if (s0)
                m_bgSuccess.store(quickDeleteStr(*s0, m_bgResultString, bg, pev, log));
            break;
        case 11:
            if (s0)
                m_bgSuccess.store(quickGet(*s0, m_bgResultData, bg, pev, log));
            break;
        case 12:
            storeObj(s0 ? quickGetObj(*s0, bg, pev, log) : nullptr, s0, false);
            break;
        case 13:
            if (s0)
                m_bgSuccess.store(quickPutStr(*s0, m_bgResultString, bg, pev, log));
            break;
        case 14:
            if (s0 && s1)
                m_bgSuccess.store(resumeDownload(*s0, *s1, bg, pev, log));
            break;
        case 15: {
            ClsHttpRequest* req = s0 ? requestFromXml(bgGetArgXString(3)) : nullptr;
            ClsHttpResponse* r =
                req ? synchronousRequest(*s0, bgGetArgInt(1), bgGetArgBool(2), *req, bg, pev, log) : nullptr;
            if (req)
                req->decRefCount();
            storeObj(r, s0, true);
            break;
        }
        case 16:
        case 17:
            if (s0 && s1)
                m_bgSuccess.store(m_bgTaskCode == 16 ? xmlRpc(*s0, *s1, m_bgResultString, bg, pev, log)
                                                     : xmlRpcPut(*s0, *s1, m_bgResultString, bg, pev, log));
            break;
        case 19:
            if (s0)
                m_bgSuccess.store(s3_DeleteBucket(*s0, bg, pev, log));
            break;
        case 20:
            if (s0 && s1)
                m_bgSuccess.store(s3_DeleteObject(*s0, *s1, bg, pev, log));
            break;
        case 21:
            if (s0 && s1)
                m_bgSuccess.store(s3_DownloadBytes(*s0, *s1, m_bgResultData, bg, pev, log));
            break;
        case 22: {
            XString* path = bgGetArgXString(2);
            if (s0 && s1 && path)
                m_bgSuccess.store(s3_DownloadFile(*s0, *s1, *path, bg, pev, log));
            break;
        }
        case 23: {
            XString* cs = bgGetArgXString(2);
            if (s0 && s1 && cs)
                m_bgSuccess.store(s3_DownloadString(*s0, *s1, *cs, m_bgResultString, bg, pev, log));
            break;
        }
        case 24:
            if (s0)
                m_bgSuccess.store(s3_ListBucketObjects(*s0, m_bgResultString, bg, pev, log));
            break;
        case 25:
            m_bgSuccess.store(s3_ListBuckets(m_bgResultString, bg, pev, log));
            break;
        case 26: {
            DataBuffer* body = bgGetArgDataBuffer(0);
            XString* ct = bgGetArgXString(1);
            XString* bucket = bgGetArgXString(2);
            XString* obj = bgGetArgXString(3);
            if (body && ct && bucket && obj)
                m_bgSuccess.store(s3_UploadBytes(*body, *ct, *bucket, *obj, bg, pev, log));
            break;
        }
        case 27: {
            XString* bucket = bgGetArgXString(2);
            XString* obj = bgGetArgXString(3);
            if (s0 && s1 && bucket && obj)
                m_bgSuccess.store(s3_UploadFile(*s0, *s1, *bucket, *obj, bg, pev, log));
            break;
        }
        case 28: {
            XString* ct = bgGetArgXString(2);
            XString* bucket = bgGetArgXString(3);
            XString* obj = bgGetArgXString(4);
            if (s0 && s1 && ct && bucket && obj)
                m_bgSuccess.store(s3_UploadString(*s0, *s1, *ct, *bucket, *obj, bg, pev, log));
            break;
        }
        case 29:
            if (s0)
                m_bgSuccess.store(s3_CreateBucket(*s0, bg, pev, log));
            break;
        case 30: {
            XString* enc = bgGetArgXString(2);
            if (s0 && s1 && enc)
                m_bgSuccess.store(downloadHash(*s0, *s1, *enc, m_bgResultString, bg, pev, log));
            break;
        }
        case 31: {
            XString* json = bgGetArgXString(2);
            storeObj(s0 && s1 && json ? postJson(*s0, *s1, *json, bg, pev, log) : nullptr, s0, false);
            break;
        }
        case 32:
            m_bgResultInt.store(s0 && s1 ? s3_FileExists(*s0, *s1, bg, pev, log) : -1);
            break;
        case 33: {
            ClsBase* claims = bgGetArgObject(0);
            ClsBase* cert = bgGetArgObject(2);
            if (claims && cert)
                m_bgSuccess.store(g_SvcOauthAccessToken2(*static_cast<ClsHashtable*>(claims), bgGetArgInt(1),
                                                         *static_cast<ClsCert*>(cert), m_bgResultString, bg, pev,
                                                         log));
            if (claims)
                claims->decRefCount();
            if (cert)
                cert->decRefCount();
            break;
        }
        case 34:
        case 35: {
            XString* url = bgGetArgXString(1);
            if (m_bgTaskCode == 34) {
                DataBuffer* body = bgGetArgDataBuffer(2);
                XString* ct = bgGetArgXString(3);
                storeObj(s0 && url && body && ct
                             ? pBinary(*s0, *url, *body, *ct, bgGetArgBool(4), bgGetArgBool(5), bg, pev, log)
                             : nullptr,
                         url, false);
            } else {
                XString* text = bgGetArgXString(2);
                XString* cs = bgGetArgXString(3);
                XString* ct = bgGetArgXString(4);
                storeObj(s0 && url && text && cs && ct ? pText(*s0, *url, *text, *cs, *ct,
                                                             bgGetArgBool(5), bgGetArgBool(6), bg, pev, log)
                                                     : nullptr,
                         url, false);
            }
            break;
        }
        default:
            break;
        }
    } catch (...) {
        m_bgSuccess.store(false);
    }
    m_bgRunning.store(false);
    m_bgFinished.store(true);
}
