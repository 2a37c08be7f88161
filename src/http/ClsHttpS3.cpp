// ClsHttp: operations on an S3-style object store, each signed with
// signature version 2 (HMAC-SHA1 over the canonical StringToSign).
#include <cstring>
#include <ctime>

#include "core/DataBuffer.h"
#include "core/ExtPtrArray.h"
#include "core/StringBuffer.h"
#include "core/StringPair.h"
#include "core/XString.h"
#include "crypto/Hmac.h"
#include "crypto/Md5.h"
#include "encoding/ContentCoding.h"
#include "encoding/UrlEncode.h"
#include "frame/LogBase.h"
#include "frame/ProgressMonitorPtr.h"
#include "http/ClsHttp.h"
#include "http/ClsHttpResponse.h"
#include "http/HttpRequest.h"
#include "http/HttpRequestBuilder.h"
#include "http/UrlObject.h"
#include "http/VornUrl.h"
#include "io/ClsDateTime.h"
#include "io/DateParser.h"
#include "io/FileDataSource.h"
#include "io/FileSys.h"
#include "util/ClsStringArray.h"
#include "xml/ClsXml.h"

namespace {

// The signing fields an S3 request wrote into the custom header set: they
// belong to that request alone and would otherwise go out with the next
// request of the object, to whatever host.
void dropSigningFields(MimeHeader& h, bool contentType)
{
    // Removing a field by name takes no heed of who wrote it, so this runs after the request has
    // gone out and before the caller's own Host field is put back. Host is not in the list because
    // the two methods that write it save the earlier value themselves.
    h.removeMimeField("Authorization", true);
    h.removeMimeField("Date", true);
    h.removeMimeField("Content-MD5", true);
    // s3Request hands the content type to binaryRequestX as an argument and passes false here, so
    // a Content-Type the application set stays. S3_DeleteMultipleObjects writes the field into the
    // shared header set and passes true to take it out again.
    if (contentType)
        h.removeMimeField("Content-Type", true);
}

// Selects the branches of s3Request: whether an object key is used, whether a listing query is
// split off the bucket, what content type is signed and which transfer method sends the request.
// The enum is local to this file, so the member function takes the value as a plain int.
enum S3Op {
    kListObjects,
    kCreateBucket,
    kDeleteBucket,
    kDeleteObject,
    kUpload,
    kDownloadMem,
    kDownloadFile,
    kExists,
};

// Gives the Content-MD5 form of a byte range: the 16 digest bytes become 24 Base64 characters
// ending in "==". The encoder appends, as its use in s3__computeSignature shows, so the output is
// cleared first. The text must have no line break, since it becomes one line of the StringToSign
// and one header value.
void md5Base64(const unsigned char* p, unsigned n, StringBuffer& out)
{
    unsigned char d[16];
    Md5 md5;
    md5.digestBytes(p, n, d);
    out.clear();
    ContentCoding::encodeBase64_noCrLf(d, 16, out);
}

// Leading '/' characters of an object name are not part of it.
void stripLeadingSlashes(XString& object)
{
    // Works on a copy and writes the result back into the caller's string. "//a/b" becomes "a/b":
    // slashes further in stay, as they separate the segments of the key. A name made up of slashes
    // alone ends up empty.
    StringBuffer o(object.getUtf8());
    while (o.beginsWith("/"))
        o.removeChunk(0, 1);
    object.setFromUtf8(o.getString());
}

// A bucket is one or more DNS labels of lower-case letters, digits and
// '-', joined by '.': it becomes the first labels of the request's host.
bool isBucketName(const StringBuffer& b)
{
    // Expects text that is already lower-case, which s3Names sees to; an upper-case letter is
    // refused. "a.b-c" passes, while "a..b", "a-.b", "a.-b", "-a" and "a." do not.
    const char* p = b.getString();
    unsigned n = b.getSize();
    if (n == 0 || n > 63)
        return false;
    for (unsigned i = 0; i < n; ++i) {
        char c = p[i];
        bool alnum = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        if (alnum)
            continue;
        // From here on the character is '-' or '.'. The order of the tests below matters: the
        // checks for the first and last position come before the neighbours p[i - 1] and p[i + 1]
        // are read, so neither read leaves the name.
        if (c != '-' && c != '.')
            return false;
        // Labels begin and end with a letter or digit.
        if (i == 0 || i + 1 == n || (c == '.' && (p[i - 1] == '.' || p[i - 1] == '-' || p[i + 1] == '-')))
            return false;
    }
    return true;
}

// The endpoint: a host name or address, optionally ":" and a port, and
// nothing that would end the authority of the URL.
bool isEndpoint(const StringBuffer& e)
{
    // The text is pasted between "://" and "/" of the request URL and into the Host field. A '/',
    // '?', '#', '@', blank or line break is refused because it would move the end of the host or
    // start something new: "host:9000" passes, "host/x" does not.
    if (e.getSize() == 0)
        return false;
    for (unsigned i = 0; i < e.getSize(); ++i) {
        char c = e.getString()[i];
        // strchr also finds the terminating zero of its list, so without the test of c a zero byte
        // inside the endpoint would count as allowed.
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  (c && std::strchr("-.:[]", c) != nullptr);
        if (!ok)
            return false;
    }
    return true;
}

// An object key in the path: unreserved characters and the '/' that
// separates its segments stay, every other byte (a '?' or '#' that would
// start a query or fragment, '%', '+', blanks, controls, UTF-8) is
// written "%XX", so that the key reaches the store as one name.
void encodeObjectKey(const char* key, StringBuffer& out)
{
    // Works on bytes, not characters: "a b?é" in UTF-8 becomes "a%20b%3F%C3%A9". The input is
    // taken as a plain name, so a '%' is encoded as well and a name that already holds "%20" comes
    // out with "%2520". The same output goes into the URL and into the signed resource, which
    // keeps the two alike.
    static const char kHex[] = "0123456789ABCDEF";
    out.clear();
    // Reading through unsigned char keeps bytes from 0x80 up positive. As signed values they would
    // give a negative index into kHex after the shift.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(key); *p; ++p) {
        unsigned char c = *p;
        bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
        if (keep) {
            out.appendChar((char)c);
        } else {
            out.appendChar('%');
            out.appendChar(kHex[c >> 4]);
            out.appendChar(kHex[c & 15]);
        }
    }
}

// The Date field an S3 request carries and signs: now, as IMF-fixdate, the
// form RFC 9110 has senders write.
void requestDate(StringBuffer& out)
{
    // A caller must take this text once and use it both for the StringToSign and for the Date
    // field. Two calls could fall on either side of a second and give a signature that does not
    // match the header.
    DateParser().generateHttpDate(static_cast<int64_t>(time(nullptr)), out);
}

// Orders StringBuffer pointers by the byte values of their text, ascending. The sort passes the
// addresses of the array slots, not the elements, hence the double dereference.
class Sorter : public VornQSorter {
public:
    int qsortCompare(int, const void* a, const void* b) override
    {
        const StringBuffer* x = *static_cast<const StringBuffer* const*>(a);
        const StringBuffer* y = *static_cast<const StringBuffer* const*>(b);
        return std::strcmp(x->getString(), y->getString());
    }
};

}  // namespace

// ---- shared steps ----

bool ClsHttp::s3Names(XString& bucket, XString* object, bool stripSlashes, StringBuffer& key, LogBase& log)
{
    // Checks and normalises the names before anything is signed or sent, and leaves the encoded
    // key in key. The caller's strings are changed in place: the bucket is lower-cased, and the
    // object loses its leading slashes if stripSlashes is set. On false the reason is logged and
    // key is empty. A null object means a request on the bucket itself, for which key stays empty
    // too.
    key.clear();
    // Must come before isBucketName, which accepts no upper-case letters. The lower-cased form is
    // also what later goes into the host and the signed resource, so both use the same spelling.
    bucket.toLowerCase();
    if (!isEndpoint(m_awsEndpoint)) {
        log.LogError("AwsEndpoint is not a host name (with an optional port): nothing is sent.");
        log.LogDataQP("awsEndpoint", m_awsEndpoint.getString());
        return false;
    }
    StringBuffer b(bucket.getUtf8());
    if (!isBucketName(b)) {
        log.LogError("The bucket name is not a valid bucket name (letters, digits, '-' and '.'): nothing is sent.");
        log.LogDataQP("bucketName", b.getString());
        return false;
    }
    if (object) {
        if (stripSlashes)
            stripLeadingSlashes(*object);
        encodeObjectKey(object->getUtf8(), key);
    }
    return true;
}

// Builds the block of x-amz- lines for the StringToSign from the custom header set, which is where
// the application puts them. A field "X-Amz-Acl: private" gives "x-amz-acl:private" and a line
// feed. Every line ends in its own line feed, so s3__buildStringToSign can put the resource
// straight after the block, and an empty block adds nothing.
void ClsHttp::s3__constuctAmzHeaders(StringBuffer& out, LogBase& log)
{
    out.clear();
    MimeHeader& h = m_control.m_requestHeaders;
    ExtPtrArray names;
    // The list holds copies of the field names and frees them when it goes out of scope. Sorting
    // the copies leaves the order of the request headers alone.
    names.m_ownsObjects = true;
    for (int i = 0; i < h.getNumFields(); ++i) {
        MimeField* f = h.getMimeField(i);
        if (f && f->m_name.beginsWithIgnoreCase("x-amz-") && !f->m_name.equalsIgnoreCase("x-amz-date"))
            names.appendObject(StringBuffer::createNewSB(f->m_name));
    }
    Sorter s;
    names.sortExtArray(0, s);
    for (int i = 0; i < names.getSize(); ++i) {
        StringBuffer* n = static_cast<StringBuffer*>(names.elementAt(i));
        StringBuffer value;
        // The value is fetched by the name as stored, and only the copy made below is trimmed and
        // lower-cased for signing. The header field itself goes out unchanged.
        h.getMimeFieldUtf8(n->getString(), value);
        StringBuffer name(*n);
        name.trim2();
        name.toLowerCase();
        value.trim2();
        out.append(name);
        out.appendChar(':');
        out.append(value);
        out.appendChar('\n');
    }
    if (log.m_verbose && out.getSize() > 0)
        VornUrl::logUrl(log, "sbAmzHeaders", out.getString());
}

// Writes the text that is signed, in fixed order: verb, MD5, content type and date, each ended by
// a line feed, then the x-amz- block and the resource. A position without a value stays as an
// empty line, so a plain download reads "GET\n\n\n<date>\n/photos/a.txt". What is passed here has
// to match the headers sent later, or the store works out another signature and refuses the
// request.
void ClsHttp::s3__buildStringToSign(const char* verb, const unsigned char* body, unsigned bodyLen,
                                    const char* givenMd5, const char* contentType, const char* date,
                                    const StringBuffer& amzHeaders, const StringBuffer& resource, StringBuffer& outSts,
                                    StringBuffer& outMd5, LogBase& log)
{
    LogContextExitor ctx(log, "s3_buildStringToSign");
    outSts.clear();
    outMd5.clear();
    // Bytes at hand are digested here. An upload from a file has no bytes in memory and brings its
    // digest along as givenMd5. With neither, the line stays empty. The digest also goes back
    // through outMd5, because the caller has to send the same value as Content-MD5.
    if (body && bodyLen > 0)
        md5Base64(body, bodyLen, outMd5);
    else if (givenMd5)
        outMd5.setString(givenMd5);
    outSts.append(verb);
    outSts.appendChar('\n');
    outSts.append(outMd5);
    outSts.appendChar('\n');
    outSts.append(contentType ? contentType : "");
    outSts.appendChar('\n');
    StringBuffer amzDate;
    m_control.m_requestHeaders.getMimeFieldUtf8("x-amz-date", amzDate);
    amzDate.trim2();
    outSts.append(amzDate.getSize() ? amzDate.getString() : date);
    outSts.appendChar('\n');
    const char* a = amzHeaders.getString();
    while (*a == ' ')
        ++a;
    outSts.append(a);
    StringBuffer r(resource);
    // An object key arrives here with its blanks already encoded by encodeObjectKey, so this
    // touches only other parts of the resource, such as the sub-resource text.
    r.replaceAllOccurances(" ", "%20");
    outSts.append(r);
}

// Produces the whole value of the Authorization field: "AWS ", the access key, ':' and the Base64
// of the MAC. The 20 bytes of an HMAC-SHA1 give 28 characters. S3_GenerateUrl cuts the signature
// back out by counting over this prefix, so a change of the layout must be made there too.
void ClsHttp::s3__computeSignature(const StringBuffer& sts, StringBuffer& outAuth)
{
    DataBuffer mac;
    Hmac::doHMAC(reinterpret_cast<const unsigned char*>(sts.getString()), (int)sts.getSize(),
                 reinterpret_cast<const unsigned char*>(m_awsSecretKey.getString()), (int)m_awsSecretKey.getSize(), 1,
                 mac);
    outAuth.setString("AWS ");
    outAuth.append(m_awsAccessKey);
    outAuth.appendChar(':');
    ContentCoding::encodeBase64_noCrLf(mac.getData2(), mac.getSize(), outAuth);
}

// The common path of the bucket and object operations: check the names, build and sign the
// StringToSign, put the signing fields into the shared header set, send by the method that fits
// op, then restore the header set. The return value is that of the transfer; the HTTP status goes
// to statusOut and is judged by the caller. When the names are refused, false is returned and
// statusOut is not written, so callers start it at 0.
bool ClsHttp::s3Request(int op, XString& bucket, XString& object, const char* verb, DataBuffer* uploadBody,
                        const char* uploadFile, const char* givenMd5, XString& contentType, XString* textOut,
                        DataBuffer* bytesOut, XString* filePath, int* statusOut, bool bg, ProgressEvent* pev,
                        LogBase& log)
{
    bool bucketOp = op == kListObjects || op == kCreateBucket || op == kDeleteBucket;
    StringBuffer query;
    // A listing may carry its parameters behind the bucket name: "photos?prefix=a#b" is split into
    // the bucket "photos" and the query "?prefix=a%23b". This has to happen before s3Names, which
    // refuses a '?' in a bucket name.
    if (op == kListObjects) {
        StringBuffer b(bucket.getUtf8());
        const char* q = std::strchr(b.getString(), '?');
        if (q) {
            log.LogInfo("Using params...");
            query.setString(q);
            // The caller writes the listing's query as URL text; a '#' in it
            // would end the query and drop the rest.
            query.replaceAllOccurances("#", "%23");
            log.LogDataSb("params", query);
            b.chopAtFirstChar('?');
            bucket.setFromUtf8(b.getString());
        }
    }
    StringBuffer key;
    if (!s3Names(bucket, bucketOp ? nullptr : &object, true, key, log))
        return false;
    // Taken once, for both the signature and the Date field set further down.
    StringBuffer date;
    requestDate(date);
    // The resource signed is the path as sent.
    StringBuffer resource("/");
    // The bucket is named in the path of the signed resource, although the URL carries it in the
    // host. For the bucket "photos" and the key "a b.txt" the resource is "/photos/a%20b.txt",
    // while the URL has the host "photos." plus the endpoint and the path "/a%20b.txt". A
    // listing's query goes into the URL alone and is not signed.
    resource.append(bucket.getUtf8());
    resource.appendChar('/');
    resource.append(key);
    if (m_awsSubResources.getSize() > 0) {
        resource.appendChar('?');
        resource.append(m_awsSubResources);
    }
    if (op == kUpload)
        log.LogDataSb("resource", resource);
    StringBuffer amz, sts, md5, auth;
    // Reads the x-amz- fields from the header set that is sent with this request, so those fields
    // must be in place before this point; one added later would go out unsigned.
    s3__constuctAmzHeaders(amz, log);
    const unsigned char* bodyBytes = uploadBody ? uploadBody->getData2() : nullptr;
    unsigned bodyLen = uploadBody ? uploadBody->getSize() : 0;
    // What is signed is what goes out: an empty body carries no
    // Content-Type line, so none is signed either.
    bool bodyEmpty = bodyLen == 0;
    // For a file bodyLen is 0 whatever the file holds, so the size has to be asked for. A size
    // that can't be read counts as empty as well.
    if (uploadFile) {
        bool ok = false;
        bodyEmpty = FileSys::fileSizeUtf8_64(uploadFile, &log, ok) <= 0;
    }
    const char* signedType = (op == kUpload && !bodyEmpty) ? contentType.getUtf8() : "";
    s3__buildStringToSign(verb, bodyBytes, bodyLen, givenMd5, signedType, date.getString(), amz, resource, sts, md5,
                          log);
    VornUrl::logUrl(log, "stringToSign", sts.getString());
    s3__computeSignature(sts, auth);
    StringBuffer host(bucket.getUtf8());
    host.appendChar('.');
    host.append(m_awsEndpoint);
    log.LogDataSb(op == kListObjects ? "s3_hostHeader" : "Host", host);

    // The Host field is written by hand below, so the automatic one is switched off for this
    // request. The flag and any Host field of the application are kept and put back at the end. No
    // return may be added between here and that point, or the next request of the object would go
    // out with this bucket's host and signature.
    bool savedAutoHost = m_control.AddHostHeader;
    StringBuffer savedHost;
    bool hadHost = m_control.m_requestHeaders.getMimeFieldUtf8("Host", savedHost);
    m_control.AddHostHeader = false;
    MimeHeader& h = m_control.m_requestHeaders;
    HttpRequestBuilder::setHeaderField(h, "Host", host.getString(), false, log);
    HttpRequestBuilder::setHeaderField(h, "Authorization", auth.getString(), false, log);
    VornUrl::logField(log, "Authorization", "Authorization", auth.getString());
    HttpRequestBuilder::setHeaderField(h, "Date", date.getString(), false, log);
    // An upload sends the digest that was signed. The other operations signed an empty MD5 line,
    // so a Content-MD5 left in the header set must not go out with them.
    if (op == kUpload)
        HttpRequestBuilder::setHeaderField(h, "Content-MD5", md5.getString(), false, log);
    else
        h.removeMimeField("Content-MD5", true);

    StringBuffer urlText(m_s3Ssl ? "https://" : "http://");
    urlText.append(host);
    urlText.appendChar('/');
    // The query is empty or begins with '?', so it can follow the '/' directly. For creating or
    // deleting a bucket the key is empty and the URL ends at the '/'.
    if (op == kListObjects)
        urlText.append(query);
    else
        urlText.append(key);
    XString url;
    url.setFromUtf8(urlText.getString());

    bool ok = false;
    int status = 0;
    switch (op) {
    case kListObjects:
    case kCreateBucket:
    case kDeleteBucket:
    case kDeleteObject: {
        // The monitor pointer is obtained through pmp, so pmp is declared beside it and lives
        // until the request is done. The braces around the case are needed, because a jump to a
        // later case may not pass over initialised variables.
        ProgressMonitorPtr pmp;
        ProgressMonitor* pm = beginProgress(pmp, pev);
        XString text;
        ok = quickRequestStr(verb, url, text, pm, log);
        status = m_result.statusCode();
        // Copied whether or not the request succeeded, so that text which came with a failure
        // still reaches the caller.
        if (textOut)
            textOut->copyFromX(text);
        if (op == kDeleteBucket || op == kDeleteObject) {
            StringBuffer hdr;
            m_result.m_responseHeader.getHeaderUtf8(hdr);
            VornUrl::logUrl(log, "responseHeader", hdr.getString());
            log.LogDataX("responseBody", text);
        }
        break;
    }
    case kUpload: {
        XString answer;
        DataBuffer empty;
        XString noType;
        // An empty body is sent without a type, in step with the empty type line signed above. The
        // empty buffer is only there to bind the reference when the content comes from a file.
        ok = binaryRequestX("PUT", url, uploadFile, uploadBody ? *uploadBody : empty, bodyEmpty ? noType : contentType,
                            false, false, m_result, answer, bg, pev, log);
        status = m_result.statusCode();
        log.LogDataX("responseBody", answer);
        break;
    }
    case kDownloadMem:
    case kExists: {
        // An existence check passes no buffer, so whatever the transfer writes goes to a scratch
        // buffer and is dropped.
        DataBuffer scratch;
        DataBuffer& out = bytesOut ? *bytesOut : scratch;
        ok = quickRequestDb(verb, url, m_result, out, bg, pev, log);
        status = m_result.statusCode();
        break;
    }
    case kDownloadFile:
        // filePath is dereferenced without a test: whoever passes kDownloadFile must pass a path
        // as well.
        ok = downloadInner(url, *filePath, false, false, pev, log);
        status = m_result.statusCode();
        break;
    default:
        break;
    }
    // Reached after every outcome of the transfer, failed ones included, so the signature never
    // stays behind in the header set.
    dropSigningFields(h, false);
    m_control.AddHostHeader = savedAutoHost;
    if (hadHost)
        HttpRequestBuilder::setHeaderField(h, "Host", savedHost.getString(), false, log);
    else
        h.removeMimeField("Host", true);
    if (statusOut)
        *statusOut = status;
    return ok;
}

// ---- internal operations ----

bool ClsHttp::s3_ListBuckets(XString& out, bool, ProgressEvent* pev, LogBase& log)
{
    // Not routed through s3Request, because there is no bucket: the host is the bare endpoint and
    // the signed resource starts as "/". The endpoint is therefore checked here, and the early
    // return has to close the log context itself, just as the normal end does.
    CritSecExitor lock(this);
    enterContextBase2("S3_ListBuckets", log);
    if (!isEndpoint(m_awsEndpoint)) {
        log.LogError("AwsEndpoint is not a host name (with an optional port): nothing is sent.");
        log.LogDataQP("awsEndpoint", m_awsEndpoint.getString());
        logSuccessFailure2(false, log);
        log.LeaveContext();
        return false;
    }
    StringBuffer date;
    requestDate(date);
    StringBuffer amz, sts, md5, auth;
    s3__constuctAmzHeaders(amz, log);
    StringBuffer resource("/");
    if (m_awsSubResources.getSize() > 0) {
        resource.appendChar('?');
        resource.append(m_awsSubResources);
    }
    s3__buildStringToSign("GET", nullptr, 0, nullptr, "", date.getString(), amz, resource, sts, md5, log);
    s3__computeSignature(sts, auth);
    MimeHeader& h = m_control.m_requestHeaders;
    // The MD5 line was signed empty, so a Content-MD5 field set earlier must not go out with this
    // request.
    h.removeMimeField("Content-MD5", true);
    HttpRequestBuilder::setHeaderField(h, "Authorization", auth.getString(), false, log);
    HttpRequestBuilder::setHeaderField(h, "Date", date.getString(), false, log);
    StringBuffer u(m_s3Ssl ? "https://" : "http://");
    u.append(m_awsEndpoint);
    u.appendChar('/');
    XString url;
    url.setFromUtf8(u.getString());
    ProgressMonitorPtr pmp;
    ProgressMonitor* pm = beginProgress(pmp, pev);
    bool ok = quickRequestStr("GET", url, out, pm, log);
    dropSigningFields(h, false);
    if (ok)
        log.LogDataX("responseBody", out);
    logSuccessFailure2(ok, log);
    log.LeaveContext();
    return ok;
}

bool ClsHttp::s3_ListBucketObjects(XString& bucket, XString& out, bool bg, ProgressEvent* pev, LogBase& log)
{
    CritSecExitor lock(this);
    enterContextBase2("S3_ListBucketObjects", log);
    // Cleared first, so that a refused bucket name leaves an empty result and not the text of an
    // earlier call.
    out.clear();
    XString none, noType;
    int status = 0;
    bool ok = s3Request(kListObjects, bucket, none, "GET", nullptr, nullptr, nullptr, noType, &out, nullptr, nullptr,
                        &status, bg, pev, log);
    // The transfer can succeed and still bring back an error document, so the listing counts only
    // with status 200. The text stays in out either way.
    ok = ok && status == 200;
    logSuccessFailure2(ok, log);
    log.LeaveContext();
    return ok;
}

bool ClsHttp::s3_CreateBucket(XString& bucket, bool bg, ProgressEvent* pev, LogBase& log)
{
    CritSecExitor lock(this);
    enterContextBase2("S3_CreateBucket", log);
    XString none, noType;
    bool ok = s3Request(kCreateBucket, bucket, none, "PUT", nullptr, nullptr, nullptr, noType, nullptr, nullptr,
                        nullptr, nullptr, bg, pev, log);
    logSuccessFailure2(ok, log);
    log.LeaveContext();
    return ok;
}

bool ClsHttp::s3_DeleteBucket(XString& bucket, bool bg, ProgressEvent* pev, LogBase& log)
{
    CritSecExitor lock(this);
    enterContextBase2("S3_DeleteBucket", log);
    XString none, noType;
    int status = 0;
    // The return value is left aside, as the status alone decides: 204 means deleted. If the names
    // were refused, status is still 0 and the result is false.
    s3Request(kDeleteBucket, bucket, none, "DELETE", nullptr, nullptr, nullptr, noType, nullptr, nullptr, nullptr,
              &status, bg, pev, log);
    bool ok = status == 204;
    logSuccessFailure2(ok, log);
    log.LeaveContext();
    return ok;
}

bool ClsHttp::s3_DeleteObject(XString& bucket, XString& object, bool bg, ProgressEvent* pev, LogBase& log)
{
    CritSecExitor lock(this);
    enterContextBase2("S3_DeleteObject", log);
    XString noType;
    int status = 0;
    s3Request(kDeleteObject, bucket, object, "DELETE", nullptr, nullptr, nullptr, noType, nullptr, nullptr, nullptr,
              &status, bg, pev, log);
    // The same rule as for deleting a bucket: any status but 204, a 200 among them, is reported as
    // failure.
    bool ok = status == 204;
    logSuccessFailure2(ok, log);
    log.LeaveContext();
    return ok;
}

bool ClsHttp::s3_UploadFile(XString& path, XString& contentType, XString& bucket, XString& object, bool bg,
                            ProgressEvent* pev, LogBase& log)
{
    CritSecExitor lock(this);
    enterContextBase2("S3_UploadFile", log);
    log.LogDataX("bucketName", bucket);
    log.LogDataX("objectName", object);
    log.LogDataX("contentType", contentType);
    log.LogDataX("localFilePath", path);
    bool ok = false;
    bool found = false;
    // Called for the found flag alone; the size is not used. If the file is not found, nothing is
    // hashed or sent and the call fails.
    FileSys::fileSizeUtf8_64(path.getUtf8(), &log, found);
    StringBuffer fileMd5;
    if (found) {
        FileDataSource src;
        if (src.openDataSourceFileUtf8(path.getUtf8(), log)) {
            ProgressMonitorPtr pmp(pev, (uint32_t)get_HeartbeatMs(), (uint32_t)get_PercentDoneScale(), 0);
            unsigned char d[16];
            Md5 md5;
            // The digest has to be known before the request starts, since it is part of the
            // signature and of the headers. The file is therefore read twice, once here and once
            // when it is sent, and must not change in between. The monitor covers this first pass,
            // so the application can abort it.
            if (md5.digestDataSource(src, pmp.getPm(), log, d, nullptr)) {
                ContentCoding::encodeBase64_noCrLf(d, 16, fileMd5);
                log.LogDataSb("fileMd5", fileMd5);
                ok = true;
            } else {
                log.LogError("Digest MD5 aborted by application");
            }
            // Closed before s3Request is given the same path and opens the file again for sending.
            src.closeFileDataSource();
        }
    }
    if (ok) {
        m_control.m_percentDoneOnResponse = false;
        int status = 0;
        ok = s3Request(kUpload, bucket, object, "PUT", nullptr, path.getUtf8(), fileMd5.getString(), contentType,
                       nullptr, nullptr, nullptr, &status, bg, pev, log);
        ok = ok && status == 200;
    }
    logSuccessFailure2(ok, log);
    log.LeaveContext();
    return ok;
}

bool ClsHttp::s3_UploadBytes(DataBuffer& content, XString& contentType, XString& bucket, XString& object, bool bg,
                             ProgressEvent* pev, LogBase& log)
{
    CritSecExitor lock(this);
    enterContextBase2("S3_UploadBytes", log);
    log.LogDataX("bucketName", bucket);
    log.LogDataX("objectName", object);
    log.LogDataX("contentType", contentType);
    log.LogDataLong("numBytes", (long)content.getSize());
    m_control.m_percentDoneOnResponse = false;
    int status = 0;
    // Passes no digest: s3__buildStringToSign works it out from these bytes.
    bool ok = s3Request(kUpload, bucket, object, "PUT", &content, nullptr, nullptr, contentType, nullptr, nullptr,
                        nullptr, &status, bg, pev, log);
    ok = ok && status == 200;
    logSuccessFailure2(ok, log);
    log.LeaveContext();
    return ok;
}

bool ClsHttp::s3_UploadString(XString& content, XString& charset, XString& contentType, XString& bucket,
                              XString& object, bool bg, ProgressEvent* pev, LogBase& log)
{
    CritSecExitor lock(this);
    enterContextBase2("S3_UploadString", log);
    log.LogDataX("bucketName", bucket);
    log.LogDataX("objectName", object);
    log.LogDataX("contentType", contentType);
    log.LogDataX("charset", charset);
    DataBuffer bytes;
    // The text is converted before anything is signed, since digest and length refer to the bytes
    // sent and not to the characters: "é" is two bytes in UTF-8 and one in ISO-8859-1. If the
    // conversion fails, nothing is sent.
    bool ok = ClsBase::prepInputString2(charset.getUtf8(), content, bytes, false, false, log);
    if (!ok) {
        log.LogDataLong("NumCharsIn", (long)content.getNumChars());
        log.LogDataX("Charset", charset);
        log.LogDataLong("ConvertedToNumBytes", (long)bytes.getSize());
    } else {
        log.LogDataLong("numBytesToUpload", (long)bytes.getSize());
        m_control.m_percentDoneOnResponse = false;
        int status = 0;
        ok = s3Request(kUpload, bucket, object, "PUT", &bytes, nullptr, nullptr, contentType, nullptr, nullptr,
                       nullptr, &status, bg, pev, log);
        ok = ok && status == 200;
    }
    logSuccessFailure2(ok, log);
    log.LeaveContext();
    return ok;
}

bool ClsHttp::s3_DownloadFile(XString& bucket, XString& object, XString& path, bool bg, ProgressEvent* pev,
                              LogBase& log)
{
    CritSecExitor lock(this);
    enterContextBase2("S3_DownloadFile", log);
    XString noType;
    int status = 0;
    bool ok = s3Request(kDownloadFile, bucket, object, "GET", nullptr, nullptr, nullptr, noType, nullptr, nullptr,
                        &path, &status, bg, pev, log);
    ok = status == 200;
    logSuccessFailure2(ok, log);
    log.LeaveContext();
    return ok;
}

bool ClsHttp::s3_DownloadBytes(XString& bucket, XString& object, DataBuffer& out, bool bg, ProgressEvent* pev,
                               LogBase& log)
{
    CritSecExitor lock(this);
    enterContextBase2("S3_DownloadBytes", log);
    // Emptied before the names are checked, so a refused call leaves no bytes of an earlier
    // download.
    out.clear();
    XString noType;
    int status = 0;
    bool ok = s3Request(kDownloadMem, bucket, object, "GET", nullptr, nullptr, nullptr, noType, nullptr, &out, nullptr,
                        &status, bg, pev, log);
    ok = ok && status == 200;
    logSuccessFailure2(ok, log);
    log.LeaveContext();
    return ok;
}

bool ClsHttp::s3_DownloadString(XString& bucket, XString& object, XString& charset, XString& out, bool bg,
                                ProgressEvent* pev, LogBase& log)
{
    CritSecExitor lock(this);
    enterContextBase2("S3_DownloadString", log);
    out.clear();
    DataBuffer bytes;
    XString noType;
    int status = 0;
    bool ok = s3Request(kDownloadMem, bucket, object, "GET", nullptr, nullptr, nullptr, noType, nullptr, &bytes,
                        nullptr, &status, bg, pev, log);
    ok = ok && status == 200;
    // Decoded only after a 200. Otherwise the bytes may be the store's error document, which must
    // not pass for the object's text; out then stays empty.
    if (ok) {
        log.LogDataLong("numContentBytes", (long)bytes.getSize());
        // The object is a document: a leading byte-order mark is not text.
        out.appendDocumentFromEncodingDb(bytes, charset.getUtf8());
        log.LogDataLong("numChars", (long)out.getNumChars());
    }
    logSuccessFailure2(ok, log);
    log.LeaveContext();
    return ok;
}

int ClsHttp::s3_FileExists(XString& bucket, XString& object, bool bg, ProgressEvent* pev, LogBase& log)
{
    CritSecExitor lock(this);
    enterContextBase2("S3_FileExists", log);
    XString noType;
    int status = 0;
    s3Request(kExists, bucket, object, "HEAD", nullptr, nullptr, nullptr, noType, nullptr, nullptr, nullptr, &status,
              bg, pev, log);
    // Three results: -1 when there is no status, which includes refused names, 1 for 200 to 399
    // and 0 for the rest. A 404 gives 0, and a redirect such as 301 counts as existing. The log
    // reports success for 0 too, because the question was answered.
    int r = status == 0 ? -1 : (status >= 200 && status <= 399 ? 1 : 0);
    logSuccessFailure2(r >= 0, log);
    log.LeaveContext();
    return r;
}

// ---- public frames ----

bool ClsHttp::S3_ListBuckets(XString& outXml, ProgressEvent* pev)
{
    // The lock is taken here and again in s3_ListBuckets on the same object and thread, so it has
    // to be one that its holder can take twice. The other public methods with a lower-case
    // counterpart rely on this as well.
    CritSecExitor lock(this);
    // A result of 0 lets the call go on here. Anything else ends it at once: above 0 is reported
    // as true, below 0 as false. In the background case outXml is not touched by this frame.
    int bg = bgFrame("S3_ListBuckets", 25, [] { return true; });
    if (bg != 0)
        return bg > 0;
    return s3_ListBuckets(outXml, false, pev, m_log);
}

bool ClsHttp::S3_ListBucketObjects(XString& bucketName, XString& outXml, ProgressEvent* pev)
{
    CritSecExitor lock(this);
    // The lambda pushes the call's inputs. Output arguments such as outXml are not pushed, here or
    // in the other frames.
    int bg = bgFrame("S3_ListBucketObjects", 24, [&] { return bgPushXString(bucketName); });
    if (bg != 0)
        return bg > 0;
    return s3_ListBucketObjects(bucketName, outXml, false, pev, m_log);
}

bool ClsHttp::S3_CreateBucket(XString& bucketName, ProgressEvent* pev)
{
    CritSecExitor lock(this);
    int bg = bgFrame("S3_CreateBucket", 29, [&] { return bgPushXString(bucketName); });
    if (bg != 0)
        return bg > 0;
    return s3_CreateBucket(bucketName, false, pev, m_log);
}

bool ClsHttp::S3_DeleteBucket(XString& bucketName, ProgressEvent* pev)
{
    CritSecExitor lock(this);
    int bg = bgFrame("S3_DeleteBucket", 19, [&] { return bgPushXString(bucketName); });
    if (bg != 0)
        return bg > 0;
    return s3_DeleteBucket(bucketName, false, pev, m_log);
}

bool ClsHttp::S3_UploadFile(XString& localFilePath, XString& contentType, XString& bucketName, XString& objectName,
                            ProgressEvent* pev)
{
    CritSecExitor lock(this);
    // The arguments are pushed in the order of the parameter list, and && stops at the first push
    // that fails. Keep this order when changing the signature, and push any new input too.
    int bg = bgFrame("S3_UploadFile", 27, [&] {
        return bgPushXString(localFilePath) && bgPushXString(contentType) && bgPushXString(bucketName) &&
               bgPushXString(objectName);
    });
    if (bg != 0)
        return bg > 0;
    return s3_UploadFile(localFilePath, contentType, bucketName, objectName, false, pev, m_log);
}

bool ClsHttp::S3_UploadBytes(const DataBuffer& content, XString& contentType, XString& bucketName, XString& objectName,
                             ProgressEvent* pev)
{
    CritSecExitor lock(this);
    int bg = bgFrame("S3_UploadBytes", 26, [&] {
        return bgPushBinaryData(content) && bgPushXString(contentType) && bgPushXString(bucketName) &&
               bgPushXString(objectName);
    });
    if (bg != 0)
        return bg > 0;
    // The inner method takes a non-const DataBuffer reference, so the const content is passed
    // through a view. That temporary lives until the call returns.
    return s3_UploadBytes(DataBufferView(content), contentType, bucketName, objectName, false, pev, m_log);
}

bool ClsHttp::S3_UploadString(XString& content, XString& charset, XString& contentType, XString& bucketName,
                              XString& objectName, ProgressEvent* pev)
{
    CritSecExitor lock(this);
    int bg = bgFrame("S3_UploadString", 28, [&] {
        return bgPushXString(content) && bgPushXString(charset) && bgPushXString(contentType) &&
               bgPushXString(bucketName) && bgPushXString(objectName);
    });
    if (bg != 0)
        return bg > 0;
    return s3_UploadString(content, charset, contentType, bucketName, objectName, false, pev, m_log);
}

bool ClsHttp::S3_DownloadFile(XString& bucketName, XString& objectName, XString& localFilePath, ProgressEvent* pev)
{
    CritSecExitor lock(this);
    int bg = bgFrame("S3_DownloadFile", 22, [&] {
        return bgPushXString(bucketName) && bgPushXString(objectName) && bgPushXString(localFilePath);
    });
    if (bg != 0)
        return bg > 0;
    return s3_DownloadFile(bucketName, objectName, localFilePath, false, pev, m_log);
}

bool ClsHttp::S3_DownloadBytes(XString& bucketName, XString& objectName, DataBuffer& out, ProgressEvent* pev)
{
    CritSecExitor lock(this);
    int bg = bgFrame("S3_DownloadBytes", 21, [&] { return bgPushXString(bucketName) && bgPushXString(objectName); });
    if (bg != 0)
        return bg > 0;
    return s3_DownloadBytes(bucketName, objectName, out, false, pev, m_log);
}

bool ClsHttp::S3_DownloadString(XString& bucketName, XString& objectName, XString& charset, XString& out,
                                ProgressEvent* pev)
{
    CritSecExitor lock(this);
    int bg = bgFrame("S3_DownloadString", 23,
                     [&] { return bgPushXString(bucketName) && bgPushXString(objectName) && bgPushXString(charset); });
    if (bg != 0)
        return bg > 0;
    return s3_DownloadString(bucketName, objectName, charset, out, false, pev, m_log);
}

int ClsHttp::S3_FileExists(XString& bucketName, XString& objectName, ProgressEvent* pev)
{
    CritSecExitor lock(this);
    int bg = bgFrame("S3_FileExists", 32, [&] { return bgPushXString(bucketName) && bgPushXString(objectName); });
    // This method returns a number, not a bool: 2 says that the call was handed to the background
    // and the answer is not known yet, -1 that this failed. 0 and 1 come only from s3_FileExists.
    if (bg != 0)
        return bg > 0 ? 2 : -1;
    return s3_FileExists(bucketName, objectName, false, pev, m_log);
}

bool ClsHttp::S3_DeleteObject(XString& bucketName, XString& objectName, ProgressEvent* pev)
{
    CritSecExitor lock(this);
    int bg = bgFrame("S3_DeleteObject", 20, [&] { return bgPushXString(bucketName) && bgPushXString(objectName); });
    if (bg != 0)
        return bg > 0;
    return s3_DeleteObject(bucketName, objectName, false, pev, m_log);
}

// Deletes many objects with one signed POST whose body lists the names. It builds and signs the
// request itself, as the body, the "?delete" resource and the returned response object do not fit
// s3Request. The response passes to the caller, who has to release it. Null means that the request
// could not be prepared or gave no response. A response that is not null says nothing about the
// deletions: its status and body are left for the caller to read.
ClsHttpResponse* ClsHttp::S3_DeleteMultipleObjects(XString& bucketName, ClsStringArray& objectNames,
                                                   ProgressEvent* pev)
{
    CritSecExitor lock(this);
    enterContextBase2("S3_DeleteMultipleObjects", m_log);
    m_log.LogDataX("bucketName", bucketName);
    StringBuffer noKey;
    // No object is passed, since the names travel in the body and not in the path; noKey only
    // fills the parameter.
    if (!s3Names(bucketName, nullptr, false, noKey, m_log)) {
        logSuccessFailure(false);
        m_log.LeaveContext();
        return nullptr;
    }
    // The Delete document: Quiet, then one Object per name.
    ClsXml* xml = ClsXml::createNewCls();
    if (!xml) {
        logSuccessFailure(false);
        m_log.LeaveContext();
        return nullptr;
    }
    xml->put_TagUtf8("Delete");
    xml->appendNewChild2("Quiet", "true");
    int n = objectNames.get_Count();
    for (int i = 0; i < n; ++i) {
        XString item;
        objectNames.getString(i, item);
        StringBuffer s(item.getUtf8());
        ClsXml* obj = xml->newChild("Object", "");
        if (!obj)
            continue;
        // A name may carry a version: a.txt;VersionId="v1" gives the Key "a.txt" and the VersionId
        // "v1". The split is at the first ';'. Without "VersionId=" in the text a ';' is part of
        // the name, so "a;b.txt" stays one key. The keys are not passed through encodeObjectKey,
        // because they are XML text here and not a URL path.
        const char* semi = std::strchr(s.getString(), ';');
        if (semi && s.containsSubstring("VersionId=")) {
            StringBuffer key, rest(semi + 1), name, value;
            key.appendN(s.getString(), (unsigned)(semi - s.getString()));
            obj->appendNewChild2("Key", key.getString());
            rest.splitAttrValue(name, value, false);
            value.trim2();
            // At least two characters are required, because a lone quote would be both the first
            // and the last character and be removed twice. The closing quote is cut before the
            // opening one.
            if (value.getSize() >= 2 && value.charAt(0) == '"' && value.lastChar() == '"') {
                value.shorten(1);
                value.removeChunk(0, 1);
            }
            obj->appendNewChild2("VersionId", value.getString());
        } else {
            obj->appendNewChild2("Key", s.getString());
        }
        obj->deleteSelf();
    }
    XString bodyText;
    // The text is taken before the tree is released on the next line; from there on only bodyText
    // is used.
    xml->GetXml(bodyText);
    xml->deleteSelf();
    m_log.LogDataX("xmlBody", bodyText);
    DataBuffer body;
    // This one buffer is digested for the signature and then handed to the request, so the signed
    // bytes and the sent bytes can't differ.
    body.appendStr(bodyText.getUtf8());
    StringBuffer date, amz, sts, md5, auth;
    requestDate(date);
    StringBuffer resource("/");
    resource.append(bucketName.getUtf8());
    // "?delete" belongs to the signed resource and must match the path given to the request below:
    // "/photos/?delete" is signed for the bucket "photos", and "/?delete" is sent to its host.
    resource.append("/?delete");
    s3__constuctAmzHeaders(amz, m_log);
    // The content type signed here must be the same text as the Content-Type field set below.
    s3__buildStringToSign("POST", body.getData2(), body.getSize(), nullptr, "application/xml", date.getString(), amz,
                          resource, sts, md5, m_log);
    m_log.LogDataSb("stringToSign", sts);
    s3__computeSignature(sts, auth);
    StringBuffer host(bucketName.getUtf8());
    host.appendChar('.');
    host.append(m_awsEndpoint);
    m_log.LogDataSb("Host", host);
    // As in s3Request, the Host setting and field are saved now and put back after the request,
    // whether or not the URL could be loaded.
    bool savedAutoHost = m_control.AddHostHeader;
    StringBuffer savedHost;
    bool hadHost = m_control.m_requestHeaders.getMimeFieldUtf8("Host", savedHost);
    MimeHeader& h = m_control.m_requestHeaders;
    HttpRequestBuilder::setHeaderField(h, "Host", host.getString(), false, m_log);
    HttpRequestBuilder::setHeaderField(h, "Authorization", auth.getString(), false, m_log);
    VornUrl::logField(m_log, "Authorization", "Authorization", auth.getString());
    HttpRequestBuilder::setHeaderField(h, "Date", date.getString(), false, m_log);
    HttpRequestBuilder::setHeaderField(h, "Content-MD5", md5.getString(), false, m_log);
    HttpRequestBuilder::setHeaderField(h, "Content-Type", "application/xml", false, m_log);
    m_control.AddHostHeader = false;
    HttpRequest req;
    req.setRequestVerb("POST");
    req.setPathUtf8("/?delete");
    req.setAltBody(body);
    UrlObject u;
    StringBuffer urlText(m_s3Ssl ? "https://" : "http://");
    urlText.append(host);
    urlText.appendChar('/');
    ClsHttpResponse* r = nullptr;
    // The URL holds just scheme, host and "/", and serves to get host, port and the TLS flag. The
    // path with "?delete" comes from the request object. finalizeRequestHeader runs after the
    // signing fields are set, so they are in the header set by then.
    if (u.loadHttpUrlUtf8(urlText.getString(), m_log)) {
        finalizeRequestHeader(req, u.m_host.getString(), u.m_port, u.m_ssl, m_log);
        // A body of up to 5120 bytes sets the flag, a larger one clears it. The upload methods
        // always clear it.
        m_control.m_percentDoneOnResponse = body.getSize() < 5121;
        r = fullRequestC(u, req, false, pev, m_log);
    }
    // True, because this method put its own Content-Type into the shared header set; left there,
    // it would go out with later requests.
    dropSigningFields(h, true);
    m_control.AddHostHeader = savedAutoHost;
    if (hadHost)
        HttpRequestBuilder::setHeaderField(h, "Host", savedHost.getString(), false, m_log);
    else
        h.removeMimeField("Host", true);
    StringBuffer hdr;
    m_result.m_responseHeader.getHeaderUtf8(hdr);
    // For the log only: the header of the returned response is preferred, and that of m_result
    // serves when there is none.
    if (r) {
        hdr.clear();
        r->GetResult().m_responseHeader.getHeaderUtf8(hdr);
    }
    VornUrl::logUrl(m_log, "responseHeader", hdr.getString());
    logSuccessFailure(r != nullptr);
    m_log.LeaveContext();
    return r;
}

// Builds a link that lets its holder fetch one object until the given time, and sends nothing. The
// signature covers the expiry time in place of a date and travels in the query instead of in a
// header. outUrl is empty whenever the result is false.
bool ClsHttp::S3_GenerateUrl(XString& bucketName, XString& path, ClsDateTime& expire, XString& outUrl)
{
    CritSecExitor lock(this);
    enterContextBase2("S3_GenerateUrl", m_log);
    outUrl.clear();
    m_log.LogDataX("bucketName", bucketName);
    m_log.LogDataX("path", path);
    StringBuffer key;
    // Leading slashes are kept here, unlike in s3Request: the path "/a.txt" is signed as the key
    // "/a.txt" and gives a URL with "//a.txt".
    bool ok = s3Names(bucketName, &path, false, key, m_log);
    if (ok && (m_awsAccessKey.getSize() == 0 || m_awsSecretKey.getSize() == 0)) {
        m_log.LogError("AwsAccessKey and AwsSecretKey properties must be set.");
        ok = false;
    }
    if (ok) {
        StringBuffer expiry;
        // Seconds since 1970 as text. The same text is signed and written as Expires, since the
        // store recomputes the signature from the value in the URL.
        expiry.append((unsigned)expire.GetAsUnixTime(false));
        // The MD5 and content type lines are empty, as a plain GET sends neither. For the bucket
        // "photos", the key "a.txt" and the expiry 2000000000 the text is
        // "GET\n\n\n2000000000\n/photos/a.txt". No x-amz- fields are signed, because whoever opens
        // the link would not send them.
        StringBuffer sts("GET\n\n\n");
        sts.append(expiry);
        sts.append("\n/");
        sts.append(bucketName.getUtf8());
        sts.appendChar('/');
        sts.append(key);
        StringBuffer auth;
        s3__computeSignature(sts, auth);
        // Skips "AWS " with its 4 characters, the access key and the ':'. For an access key of 20
        // characters the signature starts at offset 25. The pointer looks into auth, which must
        // stay unchanged while it is used.
        const char* sig = auth.getString() + 4 + m_awsAccessKey.getSize() + 1;
        StringBuffer encodedSig, encodedKeyId;
        // Base64 may contain '+', '/' and '=', which have a meaning of their own in a query; a
        // '+', for one, is often read as a blank. They are written as "%2B", "%2F" and "%3D".
        UrlEncode::urlEncodeRfc3986(reinterpret_cast<const unsigned char*>(sig), (unsigned)std::strlen(sig),
                                    encodedSig);
        UrlEncode::urlEncodeRfc3986(reinterpret_cast<const unsigned char*>(m_awsAccessKey.getString()),
                                    m_awsAccessKey.getSize(), encodedKeyId);
        StringBuffer url("https://");
        url.append(bucketName.getUtf8());
        url.appendChar('.');
        url.append(m_awsEndpoint);
        url.appendChar('/');
        // The key was encoded by s3Names and is the same text that was signed; encoding it again
        // would turn each '%' into "%25" and break the match.
        url.append(key);
        url.append("?AWSAccessKeyId=");
        url.append(encodedKeyId);
        url.append("&Expires=");
        url.append(expiry);
        url.append("&Signature=");
        url.append(encodedSig);
        outUrl.setFromUtf8(url.getString());
    }
    logSuccessFailure(ok);
    m_log.LeaveContext();
    return ok;
}
