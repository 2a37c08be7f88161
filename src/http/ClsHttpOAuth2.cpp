// ClsHttp: an OAuth 2.0 access token for a service account by the JWT bearer
// grant (RFC 7523): a JSON Web Token signed with RS256, posted as a form to
// the token endpoint.
#include <cstring>
#include <ctime>

#include "core/DataBuffer.h"
#include "core/ExtPtrArray.h"
#include "core/StringBuffer.h"
#include "core/StringPair.h"
#include "core/XString.h"
#include "crypto/Sha2.h"
#include "crypto/vnHash.h"
#include "encoding/ContentCoding.h"
#include "frame/LogBase.h"
#include "http/ClsHttp.h"
#include "http/ClsHttpRequest.h"
#include "http/ClsHttpResponse.h"
#include "http/OAuthRsa.h"
#include "http/UrlObject.h"
#include "cert/Certificate.h"
#include "cert/ClsCert.h"
#include "util/ClsHashtable.h"

namespace {

// The token endpoint when the claims name none.
const char kDefaultTokenEndpoint[] = "https://oauth2.googleapis.com/token";

void base64url(const unsigned char* p, unsigned n, StringBuffer& out)
{
    StringBuffer b64;
    ContentCoding::encodeBase64_noCrLf(p, n, b64);
    b64.replaceCharAnsi('+', '-');
    b64.replaceCharAnsi('/', '_');
    b64.removeCharOccurances('=');
    out.append(b64);
}

// The certificate's private key as DER, with the certificate layer's
// messages when there is none.
bool certKeyDer(ClsCert& cert, DataBuffer& der, LogBase& log)
{
    Certificate* c = cert.getCertificateDoNotDelete();
    if (!c) {
        log.LogError("No certificate");
        return false;
    }
    bool elsewhere = false;
    if (!c->getPrivateKeyAsDER(der, elsewhere, log) || der.getSize() == 0) {
        log.LogError("Failed to export private key.");
        return false;
    }
    return true;
}

}  // namespace

bool ClsHttp::G_SvcOauthAccessToken(XString& iss, XString& scope, XString& subEmail, int numSec, ClsCert& cert,
                                    XString& outToken, ProgressEvent* pev)
{
    CritSecExitor lock(this);
    outToken.clear();
    ClsHashtable* claims = ClsHashtable::createNewCls();
    if (!claims)
        return false;
    claims->addStr("iss", iss.getUtf8());
    claims->addStr("scope", scope.getUtf8());
    // The background form leaves an empty "sub" out of the table.
    if (!m_useBgThread.load() || !subEmail.isEmpty())
        claims->addStr("sub", subEmail.getUtf8());
    bool ok = svcTokenFrame("G_SvcOauthAccessToken", *claims, numSec, cert, outToken, pev);
    claims->decRefCount();
    return ok;
}

bool ClsHttp::G_SvcOauthAccessToken2(ClsHashtable& claims, int numSec, ClsCert& cert, XString& outToken,
                                     ProgressEvent* pev)
{
    CritSecExitor lock(this);
    outToken.clear();
    return svcTokenFrame("G_SvcOauthAccessToken2", claims, numSec, cert, outToken, pev);
}

bool ClsHttp::svcTokenFrame(const char* methodName, ClsHashtable& claims, int numSec, ClsCert& cert,
                            XString& outToken, ProgressEvent* pev)
{
    int bg = bgFrame(methodName, 33, [&] {
        // The table is shared by reference, the certificate copied, so the
        // caller may drop its certificate while the task runs.
        claims.incRefCount();
        if (!bgPushObject(&claims) || !bgPushInteger(numSec))
            return false;
        ClsCert* copy = cert.cloneClsCert(m_log);
        return copy && bgPushObject(copy);
    });
    if (bg != 0)
        return bg > 0;
    return g_SvcOauthAccessToken2(claims, numSec, cert, outToken, false, pev, m_log);
}

bool ClsHttp::g_SvcOauthAccessToken2(ClsHashtable& claims, int numSec, ClsCert& cert, XString& outToken, bool bg,
                                     ProgressEvent* pev, LogBase& log)
{
    CritSecExitor lock(this);
    enterContextBase2("G_SvcOauthAccessToken2", log);
    outToken.clear();
    StringBuffer iss, scope, sub, aud;
    bool haveIss = claims.lookupStr("iss", iss);
    bool haveScope = claims.lookupStr("scope", scope);
    if (!haveIss)
        log.LogError("Missing iss param");
    if (!haveScope)
        log.LogError("Missing scope param");
    claims.lookupStr("sub", sub);
    claims.lookupStr("aud", aud);
    if (aud.getSize() == 0)
        aud.setString(kDefaultTokenEndpoint);
    if (!haveIss || !haveScope) {
        log.LogError("Missing required params");
        log.LeaveContext();
        return false;
    }
    log.LogDataSb("iss", iss);
    log.LogDataSb("scope", scope);
    log.LogDataSb("sub", sub);
    log.LogDataSb("aud", aud);

    const char header[] = "{\"alg\":\"RS256\",\"typ\":\"JWT\"}";
    StringBuffer header64;
    base64url(reinterpret_cast<const unsigned char*>(header), (unsigned)std::strlen(header), header64);
    log.LogDataSb("jwtHeader64", header64);
    long long iat = (long long)std::time(nullptr);
    StringBuffer claimSet("{\"iss\":\"");
    claimSet.append(iss);
    claimSet.append("\",\"scope\":\"");
    claimSet.append(scope);
    claimSet.append("\",\"aud\":\"");
    claimSet.append(aud);
    claimSet.appendChar('"');
    if (sub.getSize() > 0) {
        claimSet.append(",\"sub\":\"");
        claimSet.append(sub);
        claimSet.appendChar('"');
    }
    claimSet.append(",\"exp\":");
    claimSet.appendInt64(iat + numSec);
    claimSet.append(",\"iat\":");
    claimSet.appendInt64(iat);
    claimSet.appendChar('}');
    log.LogDataSb("jwtClaimSet", claimSet);
    StringBuffer token(header64);
    token.appendChar('.');
    base64url(reinterpret_cast<const unsigned char*>(claimSet.getString()), claimSet.getSize(), token);

    DataBuffer digest, sig, keyDer;
    _vnHash::doHash(reinterpret_cast<const unsigned char*>(token.getString()), (int)token.getSize(), 7, digest);
    bool ok = false;
    if (!certKeyDer(cert, keyDer, log)) {
        logSuccessFailure2(false, log);
        log.LeaveContext();
        return false;
    }
    bool signedOk = OAuthRsa::signSha256Digest(keyDer, digest, sig, log);
    keyDer.secureClear();
    if (!signedOk) {
        log.LogError("Failed to sign string.");
    } else {
        token.appendChar('.');
        base64url(sig.getData2(), sig.getSize(), token);
        UrlObject u;
        if (u.loadHttpUrlUtf8(aud.getString(), log)) {
            ClsHttpRequest* req = ClsHttpRequest::createNewCls();
            if (req) {
                req->setFromUrlUtf8(u.m_url.getString(), false);
                XString post, ct;
                post.setFromUtf8("POST");
                req->put_HttpVerb(post);
                req->setHeaderFieldUtf8("Content-Type", "application/x-www-form-urlencoded");
                req->addParam("grant_type", "urn:ietf:params:oauth:grant-type:jwt-bearer", log);
                req->addParam("assertion", token.getString(), log);
                ClsHttpResponse* r = fullRequestC(u, req->getModel(), bg, pev, log);
                if (r) {
                    XString body;
                    r->getBodyStr(body, log);
                    const char* text = body.getUtf8();
                    const char* name = std::strstr(text, "\"access_token\"");
                    if (!name) {
                        log.LogError("access_token not found.");
                        // A body without the token is the server's reason.
                        if (log.m_verbose)
                            log.LogDataX("responseBody", body);
                    } else {
                        const char* q = std::strchr(name + 14, '"');
                        if (q) {
                            const char* e = std::strchr(q + 1, '"');
                            StringBuffer t;
                            t.appendN(q + 1, e ? (unsigned)(e - q - 1) : (unsigned)std::strlen(q + 1));
                            outToken.appendUtf8(t.getString());
                        }
                    }
                    outToken.trim2();
                    ok = !outToken.isEmpty();
                    r->deleteSelf();
                }
                req->deleteSelf();
            }
        }
    }
    logSuccessFailure2(ok, log);
    log.LeaveContext();
    return ok;
}
