// HttpRequestBuilder::addOAuth1Header: RFC 5849 signing of one request.
#include <cstring>
#include <ctime>

#include "core/DataBuffer.h"
#include "core/ExtPtrArray.h"
#include "core/StringBuffer.h"
#include "core/StringPair.h"
#include "crypto/Hmac.h"
#include "crypto/Sha1.h"
#include "crypto/VornRand.h"
#include "encoding/ContentCoding.h"
#include "frame/LogBase.h"
#include "http/HttpControl.h"
#include "http/HttpRequest.h"
#include "http/HttpRequestBuilder.h"
#include "http/OAuthRsa.h"
#include "http/VornUrl.h"

namespace {

bool unreserved(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

void addPair(ExtPtrArray& pairs, const char* key, const char* value)
{
    StringPair* p = StringPair::createNewObject2(key, value ? value : "");
    if (p)
        pairs.appendObject(p);
}

// The request's items: their names and values as text (file values read).
void addRequestItems(HttpRequest& req, ExtPtrArray& pairs, LogBase& log)
{
    for (int i = 0; i < req.get_NumParams(); ++i) {
        XString name, value;
        if (!req.getParamName(i, name) || name.isEmpty())
            continue;
        req.getParamValue(i, value, log);
        log.LogDataX("paramName", name);
        addPair(pairs, name.getUtf8(), value.getUtf8());
    }
}

}  // namespace

void HttpRequestBuilder::oauthEncode(const char* text, StringBuffer& out)
{
    static const char hex[] = "0123456789ABCDEF";
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text ? text : ""); *p; ++p) {
        if (unreserved(*p)) {
            out.appendChar((char)*p);
        } else {
            out.appendChar('%');
            out.appendChar(hex[*p >> 4]);
            out.appendChar(hex[*p & 15]);
        }
    }
}

int HttpRequestBuilder::qsortCompare(int, const void* a, const void* b)
{
    if (!a || !b)
        return 0;
    const StringPair* pa = *static_cast<const StringPair* const*>(a);
    const StringPair* pb = *static_cast<const StringPair* const*>(b);
    if (!pa || !pb)
        return 0;
    const char* ka = pa->getKey() ? pa->getKey() : "";
    const char* kb = pb->getKey() ? pb->getKey() : "";
    int c = std::strcmp(ka, kb);
    if (c != 0)
        return c;
    const char* va = pa->getValue() ? pa->getValue() : "";
    const char* vb = pb->getValue() ? pb->getValue() : "";
    return std::strcmp(va, vb);
}

bool HttpRequestBuilder::addOAuth1Header(HttpControl& control, const char* fullUrl, const char* verb,
                                         HttpRequest* request, StringBuffer& out, LogBase& log)
{
    LogContextExitor ctx(log, "addOAuth1Header");
    OAuth1Params& o = control.m_oauth1;
    const char* url = fullUrl ? fullUrl : "";

    o.m_timestamp.clear();
    o.m_timestamp.appendInt64((long long)std::time(nullptr));
    log.LogDataSb("oauth_timestamp", o.m_timestamp);

    DataBuffer nonceSeed;
    nonceSeed.append(o.m_timestamp);
    if (!VornRand::randomBytes2(32, nonceSeed, log))
        return false;
    nonceSeed.appendStr(url);
    DataBuffer digest;
    Sha1::sha1_db(nonceSeed, digest);
    o.m_nonce.secureClear();
    ContentCoding::encodeBase64_noCrLf(digest.getData2(), digest.getSize(), o.m_nonce);
    log.LogDataSb("oauth_nonce", o.m_nonce);

    if (o.m_consumerKey.getSize())
        log.LogDataSb("oauth_consumer_key", o.m_consumerKey);
    if (o.m_realm.getSize())
        log.LogDataSb("oauth_realm", o.m_realm);
    if (o.m_verifier.getSize())
        log.LogDataSb("oauth_verifier", o.m_verifier);
    if (o.m_callback.getSize() == 0)
        o.m_callback.setString("oob");
    log.LogDataSb("oauth_callback", o.m_callback);
    if (o.m_sigMethod.getSize() == 0)
        o.m_sigMethod.setString("HMAC-SHA1");
    log.LogDataSb("oauth_signature_method", o.m_sigMethod);
    VornUrl::logUrl(log, "fullUrl", url);

    ExtPtrArray pairs;
    pairs.m_ownsObjects = true;
    {
        LogContextExitor qctx(log, "uriQueryParams");
        HttpRequest scratch;
        scratch.setFromFullUrlUtf8(url, true, log);
        addRequestItems(scratch, pairs, log);
    }
    if (request) {
        bool formEncoded = request->isContentType("application/x-www-form-urlencoded");
        // RFC 5849 3.4.1.3.1: the items a GET (or any body-less request)
        // carries in its query are query parameters and are signed too.
        bool inQuery = request->paramsGoInQuery(log);
        if (formEncoded || inQuery) {
            LogContextExitor bctx(log, inQuery ? "queryItemParams" : "entityBodyParams");
            addRequestItems(*request, pairs, log);
        } else {
            log.LogInfo("Request is not application/x-www-form-urlencoded");
        }
    } else {
        log.LogInfo("No HTTP request entity-body params...");
    }
    if (o.m_consumerKey.getSize())
        addPair(pairs, "oauth_consumer_key", o.m_consumerKey.getString());
    addPair(pairs, "oauth_nonce", o.m_nonce.getString());
    addPair(pairs, "oauth_timestamp", o.m_timestamp.getString());
    addPair(pairs, "oauth_signature_method", o.m_sigMethod.getString());
    if (o.m_verifier.getSize())
        addPair(pairs, "oauth_verifier", o.m_verifier.getString());
    if (o.m_token.getSize())
        addPair(pairs, "oauth_token", o.m_token.getString());
    if (o.m_callback.getSize())
        addPair(pairs, "oauth_callback", o.m_callback.getString());
    addPair(pairs, "oauth_version", "1.0");

    for (int i = 0; i < pairs.getSize(); ++i) {
        StringPair* p = static_cast<StringPair*>(pairs.elementAt(i));
        StringBuffer k, v;
        oauthEncode(p->getKey(), k);
        oauthEncode(p->getValue(), v);
        p->getKeyBuf()->setString(k);
        p->getValueBuf()->setString(v);
    }
    HttpRequestBuilder sorter;
    pairs.sortExtArray(0, sorter);
    {
        LogContextExitor sctx(log, "sortedParams");
        for (int i = 0; i < pairs.getSize(); ++i)
            log.LogData("oauth_hdr", static_cast<StringPair*>(pairs.elementAt(i))->getKey());
    }

    StringBuffer baseUri;
    if (!VornUrl::getOAuthBaseStringUri(url, baseUri)) {
        log.LogError("Failed to get base string URI");
        VornUrl::logUrl(log, "fullUrl", url);
        return false;
    }
    StringBuffer baseUriEnc;
    oauthEncode(baseUri.getString(), baseUriEnc);
    log.LogDataSb("baseStringURI", baseUri);
    log.LogDataSb("baseStringURI_encoded", baseUriEnc);

    StringBuffer normalized;
    for (int i = 0; i < pairs.getSize(); ++i) {
        StringPair* p = static_cast<StringPair*>(pairs.elementAt(i));
        if (i > 0)
            normalized.appendChar('&');
        normalized.append(p->getKey());
        normalized.appendChar('=');
        normalized.append(p->getValue());
    }
    StringBuffer normalizedEnc;
    oauthEncode(normalized.getString(), normalizedEnc);
    log.LogDataSb("normalizedParams", normalized);
    log.LogDataSb("normalizedParams_encoded", normalizedEnc);

    StringBuffer base(verb ? verb : "");
    base.appendChar('&');
    base.append(baseUriEnc);
    base.appendChar('&');
    base.append(normalizedEnc);
    log.LogDataSb("signatureBaseString", base);

    StringBuffer sig;
    if (o.m_sigMethod.equals("HMAC-SHA1")) {
        StringBuffer key;
        oauthEncode(o.m_consumerSecret.getString(), key);
        key.appendChar('&');
        oauthEncode(o.m_tokenSecret.getString(), key);
        DataBuffer mac;
        Hmac::doHMAC(reinterpret_cast<const unsigned char*>(base.getString()), (int)base.getSize(),
                     reinterpret_cast<const unsigned char*>(key.getString()), (int)key.getSize(), 1, mac);
        key.secureClear();
        ContentCoding::encodeBase64_noCrLf(mac.getData2(), mac.getSize(), sig);
    } else if (o.m_sigMethod.equals("RSA-SHA1")) {
        DataBuffer sha;
        Sha1::sha1_sb(base, sha);
        if (o.m_rsaKey.getSize() == 0) {
            log.LogError("No RSA key has been provided for OAUTH RSA-SHA1.");
            return false;
        }
        DataBuffer sigBytes;
        if (!OAuthRsa::signSha1Digest(o.m_rsaKey, sha, sigBytes, log))
            return false;
        ContentCoding::encodeBase64_noCrLf(sigBytes.getData2(), sigBytes.getSize(), sig);
    } else if (o.m_sigMethod.equals("PLAINTEXT")) {
        log.LogError("Unrecognized OAUTH PLAINTEXT method not yet implemented");
        return false;
    } else {
        log.LogError("Unrecognized OAUTH signature method");
        return false;
    }
    o.m_signature.secureClear();
    o.m_signature.setString(sig);

    auto quoted = [&](const char* name, const StringBuffer& value, bool comma) {
        if (comma)
            out.append(", ");
        out.append(name);
        out.append("=\"");
        oauthEncode(value.getString(), out);
        out.appendChar('"');
    };
    out.append("OAuth");
    if (o.m_realm.getSize()) {
        out.append(" realm=\"");
        oauthEncode(o.m_realm.getString(), out);
        out.append("\",");
    }
    out.appendChar(' ');
    quoted("oauth_signature_method", o.m_sigMethod, false);
    if (o.m_consumerKey.getSize())
        quoted("oauth_consumer_key", o.m_consumerKey, true);
    if (o.m_token.getSize())
        quoted("oauth_token", o.m_token, true);
    if (o.m_verifier.getSize())
        quoted("oauth_verifier", o.m_verifier, true);
    quoted("oauth_signature", sig, true);
    quoted("oauth_timestamp", o.m_timestamp, true);
    quoted("oauth_nonce", o.m_nonce, true);
    if (o.m_callback.getSize())
        quoted("oauth_callback", o.m_callback, true);
    out.append(", oauth_version=\"1.0\"");
    return true;
}
