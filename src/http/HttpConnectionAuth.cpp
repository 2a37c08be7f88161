// Answers to 401 challenges: Digest, NTLM (Type 1 then Type 3) or Basic,
// chosen from the response's WWW-Authenticate fields in that order.
#include <cstring>
#include <vector>

#include "VnSettings.h"
#include "core/DataBuffer.h"
#include "core/ExtPtrArraySb.h"
#include "core/Psdk.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "crypto/VornRand.h"
#include "crypto/vnHash.h"
#include "encoding/ContentCoding.h"
#include "frame/LogBase.h"
#include "frame/ProgressMonitor.h"
#include "http/ClsNtlm.h"
#include "http/HttpAuthChallenge.h"
#include "http/HttpConnection.h"
#include "http/HttpControl.h"
#include "http/HttpDigestMd5.h"
#include "http/HttpResult.h"
#include "http/VornUrl.h"
#include "mime/MimeHeader.h"

namespace {

// Digest hashes: SHA-256 for the SHA-256 algorithms, MD5 otherwise.
int digestHashId(const char* algorithm)
{
    StringBuffer a(algorithm ? algorithm : "");
    return a.containsSubstringNoCase("sha-256") ? 7 : 5;
}

void hexDigest(const char* text, int hashId, StringBuffer& out)
{
    DataBuffer d;
    _vnHash::doHash(reinterpret_cast<const unsigned char*>(text), (int)std::strlen(text), hashId, d);
    out.clear();
    out.appendHexDataNoWS(d.getData2(), d.getSize(), false);
    out.toLowerCase();
}

bool isSess(const char* algorithm)
{
    StringBuffer a(algorithm ? algorithm : "");
    return a.endsWithIgnoreCase("-sess");
}

// The challenges of every WWW-Authenticate field, in order (a field that
// does not parse contributes what came before the fault).
std::vector<HttpAuthChallenge> challengesOf(const MimeHeader& fields, LogBase& log)
{
    std::vector<HttpAuthChallenge> out;
    LogNull quiet;
    for (int i = 0; i < fields.getNumFields(); ++i) {
        const MimeField* f = fields.getMimeField(i);
        if (f && f->m_name.equalsIgnoreCase("WWW-Authenticate") &&
            !HttpAuthChallenge::parse(f->m_value.getString(), f->m_value.getSize(), out, log.m_verbose ? log : quiet))
            log.LogInfo("A WWW-Authenticate field does not parse whole.");
    }
    return out;
}

// The first challenge of the scheme, or null.
const HttpAuthChallenge* offering(const std::vector<HttpAuthChallenge>& challenges, const char* scheme)
{
    for (const HttpAuthChallenge& c : challenges)
        if (c.isScheme(scheme))
            return &c;
    return nullptr;
}

// The Digest algorithms computed here (an empty one means MD5): 2 for the
// SHA-256 pair, 1 for the MD5 pair, 0 for any other.
int digestStrength(const StringBuffer& algorithm)
{
    StringBuffer a(algorithm);
    a.trim2();
    if (a.equalsIgnoreCase("SHA-256") || a.equalsIgnoreCase("SHA-256-sess"))
        return 2;
    return a.getSize() == 0 || a.equalsIgnoreCase("MD5") || a.equalsIgnoreCase("MD5-sess") ? 1 : 0;
}

// RFC 7616 3.7: of several Digest challenges the first with SHA-256 is
// taken, else the first with MD5; an algorithm this client cannot compute
// is passed over.
const HttpAuthChallenge* bestDigest(const std::vector<HttpAuthChallenge>& challenges)
{
    const HttpAuthChallenge* best = nullptr;
    int bestStrength = 0;
    for (const HttpAuthChallenge& c : challenges) {
        if (!c.isScheme("Digest"))
            continue;
        StringBuffer alg;
        c.param("algorithm", alg);
        int strength = digestStrength(alg);
        if (strength > bestStrength) {
            best = &c;
            bestStrength = strength;
        }
    }
    return best;
}

// name="value" with '"' and '\' escaped (RFC 9110 5.6.4).
void appendQuoted(StringBuffer& out, const char* name, const char* value)
{
    out.append(name);
    out.append("=\"");
    for (const char* p = value ? value : ""; *p; ++p) {
        if (*p == '"' || *p == '\\')
            out.appendChar('\\');
        out.appendChar(*p);
    }
    out.appendChar('"');
}

}  // namespace

void HttpDigestMd5::CvtHex(const unsigned char* b, char* out)
{
    static const char hex[] = "0123456789abcdef";
    for (int i = 0; i < 16; ++i) {
        out[2 * i] = hex[b[i] >> 4];
        out[2 * i + 1] = hex[b[i] & 15];
    }
    out[32] = 0;
}

void HttpDigestMd5::digestCalcHA1(const char* algorithm, const char* user, const char* realm, const char* password,
                                  const char* nonce, const char* cnonce, StringBuffer& outHex)
{
    int id = digestHashId(algorithm);
    StringBuffer a1(user);
    a1.appendChar(':');
    a1.append(realm);
    a1.appendChar(':');
    a1.append(password);
    hexDigest(a1.getString(), id, outHex);
    a1.secureClear();
    if (isSess(algorithm)) {
        StringBuffer s(outHex);
        s.appendChar(':');
        s.append(nonce);
        s.appendChar(':');
        s.append(cnonce);
        hexDigest(s.getString(), id, outHex);
    }
}

void HttpDigestMd5::digestCalcResponse(const char* algorithm, const char* ha1Hex, const char* nonce, const char* nc,
                                       const char* cnonce, const char* qop, const char* method, const char* uri,
                                       StringBuffer& outHex)
{
    int id = digestHashId(algorithm);
    StringBuffer a2(method);
    a2.appendChar(':');
    a2.append(uri);
    StringBuffer ha2;
    hexDigest(a2.getString(), id, ha2);
    StringBuffer r(ha1Hex);
    r.appendChar(':');
    r.append(nonce);
    r.appendChar(':');
    if (qop && *qop) {
        r.append(nc);
        r.appendChar(':');
        r.append(cnonce);
        r.appendChar(':');
        r.append(qop);
        r.appendChar(':');
    }
    r.append(ha2);
    hexDigest(r.getString(), id, outHex);
}

bool HttpDigestMd5::calculateResponse(const char* algorithm, const char* nonce, const char* user, const char* realm,
                                      const char* password, const char* method, const char* qop, const char* uri,
                                      StringBuffer& outCnonce, StringBuffer& outResponse, LogBase& log)
{
    DataBuffer rnd;
    if (!VornRand::randomBytes2(8, rnd, log))
        return false;
    outCnonce.clear();
    outCnonce.appendHexDataNoWS(rnd.getData2(), 8, false);
    outCnonce.toLowerCase();
    StringBuffer ha1;
    digestCalcHA1(algorithm, user, realm, password, nonce, outCnonce.getString(), ha1);
    digestCalcResponse(algorithm, ha1.getString(), nonce, "00000001", outCnonce.getString(), qop, method, uri,
                       outResponse);
    ha1.secureClear();
    return true;
}

bool HttpDigestMd5::calculateResponseHdr(const char* user, const char* password, const char* method,
                                         const char* uri, const char* challenge, StringBuffer& outValue, LogBase& log)
{
    LogContextExitor ctx(log, "calcDigestAuthHeader");
    log.LogData("WwwAuthenticate", challenge);
    outValue.clear();
    std::vector<HttpAuthChallenge> challenges;
    std::string text(challenge ? challenge : "");
    // The value of a field, or a whole "WWW-Authenticate: ..." line.
    if (text.compare(0, 17, "WWW-Authenticate:") == 0)
        text.erase(0, 17);
    HttpAuthChallenge::parse(text.data(), text.size(), challenges, log);
    const HttpAuthChallenge* digest = bestDigest(challenges);
    if (!digest) {
        log.LogError(offering(challenges, "Digest") ? "Unsupported algorithm for HTTP digest authentication."
                                                    : "No Digest challenge.");
        return false;
    }
    return calculateResponseHdr(user, password, method, uri, *digest, outValue, log);
}

bool HttpDigestMd5::calculateResponseHdr(const char* user, const char* password, const char* method,
                                         const char* uri, const HttpAuthChallenge& challenge, StringBuffer& outValue,
                                         LogBase& log)
{
    {
        LogContextExitor pctx(log, "params");
        log.LogData("login", user);
        log.LogData("httpMethod", method);
        log.LogData("httpUri", uri);
    }
    outValue.clear();
    StringBuffer realm, nonce, algorithm, qop, opaque;
    challenge.param("realm", realm);
    challenge.param("nonce", nonce);
    challenge.param("algorithm", algorithm);
    challenge.param("qop", qop);
    challenge.param("opaque", opaque);
    log.LogDataSb("realm", realm);
    log.LogDataSb("nonce", nonce);
    log.LogDataSb("algorithm", algorithm);
    log.LogDataSb("qop", qop);
    algorithm.trim2();
    if (digestStrength(algorithm) == 0) {
        log.LogError("Unsupported algorithm for HTTP digest authentication.");
        return false;
    }
    if (algorithm.getSize() == 0)
        algorithm.setString("MD5");
    if (qop.getSize() > 0 && !qop.equalsIgnoreCase("auth")) {
        // A list of options (RFC 7616 "auth,auth-int") is answered with auth.
        ExtPtrArraySb opts;
        opts.m_ownsObjects = true;
        StringBuffer list(qop);
        list.splitAndTrim(opts, ',', false, false);
        bool haveAuth = false;
        for (int i = 0; i < opts.getSize(); ++i)
            haveAuth = haveAuth || (opts.sbAt(i) && opts.sbAt(i)->equalsIgnoreCase("auth"));
        if (!haveAuth) {
            log.LogError("Unsupported qop for HTTP digest authentication.");
            return false;
        }
        qop.setString("auth");
    }
    StringBuffer cnonce, response;
    if (!calculateResponse(algorithm.getString(), nonce.getString(), user, realm.getString(), password, method,
                           qop.getString(), uri, cnonce, response, log))
        return false;
    const char* const params[][2] = {{"username", user},
                                     {"realm", realm.getString()},
                                     {"nonce", nonce.getString()},
                                     {"uri", uri},
                                     {"algorithm", algorithm.getString()},
                                     {"response", response.getString()}};
    outValue.append("Digest");
    for (const auto& p : params) {
        outValue.append(&p == params ? " " : ", ");
        appendQuoted(outValue, p[0], p[1]);
    }
    if (qop.getSize() > 0) {
        outValue.append(", qop=\"");
        outValue.append(qop);
        outValue.append("\", nc=00000001, cnonce=\"");
        outValue.append(cnonce);
        outValue.appendChar('"');
    }
    if (opaque.getSize() > 0) {
        outValue.append(", ");
        appendQuoted(outValue, "opaque", opaque.getString());
    }
    VornUrl::logField(log, "AuthorizationHdr", "Authorization", outValue.getString());
    return true;
}

bool HttpConnection::computeAuthorization(const char* target, const char* verb, HttpResult& result,
                                          HttpControl& control, bool secondLeg, StringBuffer& outValue,
                                          ProgressMonitor* pm, LogBase& log)
{
    LogContextExitor ctx(log, "computeAuthorization");
    outValue.clear();
    if (result.statusCode() != 401) {
        log.LogError("Expected a response status of 401...");
        return false;
    }
    if (control.Password.isEmpty()) {
        log.LogError("Password is empty.");
        return false;
    }
    std::vector<HttpAuthChallenge> challenges = challengesOf(result.m_responseHeader.m_fields, log);
    if (offering(challenges, "Digest")) {
        if (pm)
            pm->progressInfo("HttpAuth", "Starting Digest Authentication");
        LogContextExitor dctx(log, "calcDigestAuthHeader");
        const HttpAuthChallenge* digest = bestDigest(challenges);
        if (!digest) {
            log.LogError("Unsupported algorithm for HTTP digest authentication.");
            return false;
        }
        XString user;
        user.copyFromX(control.Login);
        return HttpDigestMd5::calculateResponseHdr(user.getAnsi(), control.Password.getUtf8(), verb, target, *digest,
                                                   outValue, log);
    }
    const HttpAuthChallenge* ntlm = offering(challenges, "NTLM");
    if (ntlm && !control.Login.isEmpty()) {
        ClsNtlm* engine = ClsNtlm::createNewCls();
        if (!engine)
            return false;
        struct Release {
            ClsNtlm* p;
            ~Release() { p->decRefCount(); }
        } release{engine};
        engine->put_UserName(control.Login);
        engine->put_Password(control.Password);
        engine->put_Domain(control.LoginDomain);
        engine->put_NtlmVersion(VnSettings::m_defaultNtlmVersion);
        StringBuffer computer;
        Psdk::getComputerName(computer);
        if (computer.getSize() > 0) {
            XString ws;
            ws.setFromUtf8(computer.getString());
            engine->put_Workstation(ws);
        }
        XString msg;
        if (!secondLeg) {
            if (!engine->genType1(msg, log))
                return false;
        } else {
            StringBuffer challenge;
            challenge.appendN(ntlm->m_token68.data(), (unsigned)ntlm->m_token68.size());
            if (challenge.getSize() == 0) {
                log.LogError("No NTLM Type 2 message in the challenge.");
                return false;
            }
            XString type2;
            type2.setFromUtf8(challenge.getString());
            if (!engine->genType3(type2, msg, log))
                return false;
        }
        outValue.append("NTLM ");
        outValue.append(msg.getUtf8());
        return true;
    }
    for (const char* unsupported : {"NTLM", "Negotiate", "Kerberos"}) {
        if (offering(challenges, unsupported)) {
            log.LogData("notSupported", unsupported);
            return false;
        }
    }
    if (offering(challenges, "Basic")) {
        if (pm)
            pm->progressInfo("HttpAuth", "Server requests Basic Authentication");
        StringBuffer creds(control.Login.getUtf8());
        creds.appendChar(':');
        creds.append(control.Password.getUtf8());
        outValue.append("Basic ");
        ContentCoding::encodeBase64_noCrLf(creds.getString(), creds.getSize(), outValue);
        creds.secureClear();
        return true;
    }
    log.LogError("No useful WWW-Authenticate response header was found.");
    return false;
}
