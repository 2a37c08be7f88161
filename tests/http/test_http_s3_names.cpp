// S3 names as the store reads them: an object name reaches the path as one
// key, percent-encoded ('/' still separating its segments), and its
// signature covers the path exactly as sent (the scripted peer checks it
// over what it received, python's urllib.parse reads the key back); a
// bucket or endpoint that is not a host name sends nothing from any S3
// member.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ClientTestSupport.h"
#include "io/ClsDateTime.h"
#include "util/ClsStringArray.h"

namespace {

using namespace vorn_test;

const char kAccessKey[] = "AKIAIOSFODNN7EXAMPLE";
const char kSecretKey[] = "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY";

class S3Names : public PeerSuite<S3Names> {
protected:
    // A client whose requests reach the signature-checking peer as their
    // HTTP proxy, whatever bucket host they name.
    static void s3Client(Client& h)
    {
        h.viaProxy(s_port);
        X ak(kAccessKey), sk(kSecretKey);
        h->put_AwsAccessKey(ak);
        h->put_AwsSecretKey(sk);
    }
    static int requestsFor(const std::string& needle) { return countRequests(*s_peer, needle); }
};

TEST_F(S3Names, ObjectNamesReachThePathAsOneKeySignedAsSent)
{
    struct Case {
        const char* name;
        std::string object;  // as the caller gives it
        std::string key;     // the object name the store must read
        std::string path;    // as the request line carries it
    } cases[] = {
        {"sub-resource", "report?acl", "report?acl", "report%3Facl"},
        {"version query", "report?versionId=v1", "report?versionId=v1", "report%3FversionId%3Dv1"},
        {"fragment", "a#b", "a#b", "a%23b"},
        {"plus", "a+b", "a+b", "a%2Bb"},
        {"percent", "100%", "100%", "100%25"},
        {"an escape is text", "%41", "%41", "%2541"},
        {"blank", "my file.txt", "my file.txt", "my%20file.txt"},
        {"tab", "tab\there", "tab\there", "tab%09here"},
        {"UTF-8", "caf\xC3\xA9", "caf\xC3\xA9", "caf%C3%A9"},
        {"segments", "dir/sub/x.txt", "dir/sub/x.txt", "dir/sub/x.txt"},
        {"inner double slash", "a//b", "a//b", "a//b"},
        {"leading slashes", "//lead", "lead", "lead"},
    };
    std::string file = m_dir + "/up.txt";
    writeFile(file, "file body");
    pyscript::Table rows;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Client h;
        s3Client(h);
        std::string target = " http://vornbucket.s3.amazonaws.com/" + c.path + " HTTP/1.1";
        int before = requestsFor(target);
        X bucket("vornbucket"), cs("utf-8"), ct("text/plain"), text("text body"), local(file),
            saved(m_dir + "/down.txt");
        DataBuffer body, got;
        body.append("byte body", 9);
        XString out;
        // Each member is refused by the peer (403) unless what it signed is
        // the path it sent.
        struct Member {
            const char* name;
            std::function<bool()> call;
        } members[] = {
            {"UploadBytes", [&] { X o(c.object); return h->S3_UploadBytes(body, ct, bucket, o, nullptr); }},
            {"UploadString", [&] { X o(c.object); return h->S3_UploadString(text, cs, ct, bucket, o, nullptr); }},
            {"UploadFile", [&] { X o(c.object); return h->S3_UploadFile(local, ct, bucket, o, nullptr); }},
            {"DownloadString", [&] { X o(c.object); return h->S3_DownloadString(bucket, o, cs, out, nullptr); }},
            {"DownloadFile", [&] { X o(c.object); return h->S3_DownloadFile(bucket, o, saved, nullptr); }},
            {"FileExists", [&] { X o(c.object); return h->S3_FileExists(bucket, o, nullptr) == 1; }},
            {"DeleteObject", [&] { X o(c.object); return h->S3_DeleteObject(bucket, o, nullptr); }},
            {"DownloadBytes", [&] { X o(c.object); return h->S3_DownloadBytes(bucket, o, got, nullptr); }},
        };
        for (const Member& m : members)
            EXPECT_TRUE(m.call()) << m.name << "\n" << h.err();
        EXPECT_EQ(requestsFor(target) - before, 8) << target;
        // The peer names the resource it checked the signature over.
        std::string answer = bytes(got);
        std::string resource = "resource='/vornbucket/" + c.path + "'";
        EXPECT_NE(answer.find(resource), std::string::npos) << answer;
        rows.push_back({c.path});
    }
    // The store's reading of the path: one key, the caller's.
    pyscript::Table keys = pyJudge(m_dir, "unquote", R"(
import sys, urllib.parse
write_table([[urllib.parse.unquote(r[0], encoding='utf-8', errors='strict')] for r in read_table(sys.argv[1])])
)",
                                 rows);
    ASSERT_EQ(keys.size(), rows.size());
    for (size_t i = 0; i < keys.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        ASSERT_EQ(keys[i].size(), 1u);
        EXPECT_EQ(keys[i][0], cases[i].key);
    }
}

TEST_F(S3Names, ListingQueryAndBucketCaseKeepTheirMeaning)
{
    Client h;
    s3Client(h);
    // The listing's query is URL text of the caller's (its case kept, a '#'
    // escaped rather than ending it); the bucket is lower-cased.
    X bucket("VornBucket?prefix=Dir/A b#c&max-keys=2");
    XString out;
    ASSERT_TRUE(h->S3_ListBucketObjects(bucket, out, nullptr)) << h.err();
    EXPECT_EQ(str(bucket), "vornbucket");
    EXPECT_NE(str(out).find("resource='/vornbucket/'"), std::string::npos) << str(out);
    EXPECT_EQ(requestsFor(" http://vornbucket.s3.amazonaws.com/?prefix=Dir/A%20b%23c&max-keys=2 HTTP/1.1"), 1);

    ClsStringArray* names = ClsStringArray::createNewCls();
    X a("report?acl");
    names->Append(a);
    X mixed("My-Bucket-1");
    Resp r(h->S3_DeleteMultipleObjects(mixed, *names, nullptr));
    names->decRefCount();
    ASSERT_TRUE(r) << h.err();
    EXPECT_EQ(r->get_StatusCode(), 200);
    EXPECT_EQ(requestsFor("REQ POST http://my-bucket-1.s3.amazonaws.com/?delete HTTP/1.1"), 1);
}

TEST_F(S3Names, PresignedUrlSignsTheEncodedPath)
{
    Client h;
    X ak(kAccessKey), sk(kSecretKey);
    h->put_AwsAccessKey(ak);
    h->put_AwsSecretKey(sk);
    ClsDateTime* when = ClsDateTime::createNewCls();
    when->SetFromCurrentSystemTime();
    X bucket("vornbucket"), path("report?acl #1");
    XString url;
    ASSERT_TRUE(h->S3_GenerateUrl(bucket, path, *when, url)) << h.err();
    when->decRefCount();
    EXPECT_EQ(str(url).rfind("https://vornbucket.s3.amazonaws.com/report%3Facl%20%231?AWSAccessKeyId=", 0), 0u)
        << str(url);
    // The store recomputes the signature over the path of the URL as it
    // arrives and reads one key from it.
    pyscript::Table got = pyJudge(m_dir, "presigned", R"(
import sys, base64, hashlib, hmac, urllib.parse
out = []
for url, secret in read_table(sys.argv[1]):
    u = urllib.parse.urlsplit(url)
    q = dict(urllib.parse.parse_qsl(u.query))
    sts = 'GET\n\n\n%s\n/%s%s' % (q['Expires'], u.netloc.split('.')[0], u.path)
    sig = base64.b64encode(hmac.new(secret.encode(), sts.encode(), hashlib.sha1).digest()).decode()
    out.append([str(sig == q['Signature']), urllib.parse.unquote(u.path[1:]), q['AWSAccessKeyId']])
write_table(out)
)",
                                {{str(url), kSecretKey}});
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], (std::vector<std::string>{"True", "report?acl #1", kAccessKey}));
}

TEST_F(S3Names, BucketsAndEndpointsThatAreNoHostSendNothing)
{
    std::string file = m_dir + "/up.txt";
    writeFile(file, "file body");
    const char kBucket[] = "The bucket name is not a valid bucket name";
    const char kEndpoint[] = "AwsEndpoint is not a host name";
    struct Case {
        const char* name;
        std::string bucket;
        std::string endpoint;
        const char* logged;
    } cases[] = {
        {"host and path", "evil.test/steal?", "", kBucket},
        {"user information", "a@evil.test", "", kBucket},
        {"port", "a:80", "", kBucket},
        {"blank", "a b", "", kBucket},
        // (The listing takes the text from a '?' on as its query.)
        {"query", "a?b", "", kBucket},
        {"underscore", "a_b", "", kBucket},
        {"empty", "", "", kBucket},
        {"leading hyphen", "-a", "", kBucket},
        {"trailing dot", "a.", "", kBucket},
        {"empty label", "a..b", "", kBucket},
        {"line break", "b\r\nX-Evil: 1", "", kBucket},
        {"UTF-8", "caf\xC3\xA9", "", kBucket},
        {"backslash", "a\\b", "", kBucket},
        {"endpoint with a path", "vornbucket", "s3.test/evil?", kEndpoint},
        {"endpoint with user information", "vornbucket", "me@s3.test", kEndpoint},
    };
    int before = requestsFor("REQ ");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Client h;
        s3Client(h);
        if (!c.endpoint.empty()) {
            X e(c.endpoint);
            h->put_AwsEndpoint(e);
        }
        X cs("utf-8"), ct("text/plain"), text("t"), local(file), saved(m_dir + "/down.txt");
        DataBuffer body, got;
        body.append("b", 1);
        XString out;
        ClsDateTime* when = ClsDateTime::createNewCls();
        when->SetFromCurrentSystemTime();
        ClsStringArray* names = ClsStringArray::createNewCls();
        struct Member {
            const char* name;
            std::function<bool(XString&, XString&)> call;
        } members[] = {
            {"ListBucketObjects", [&](XString& b, XString&) { return h->S3_ListBucketObjects(b, out, nullptr); }},
            {"CreateBucket", [&](XString& b, XString&) { return h->S3_CreateBucket(b, nullptr); }},
            {"DeleteBucket", [&](XString& b, XString&) { return h->S3_DeleteBucket(b, nullptr); }},
            {"UploadFile", [&](XString& b, XString& o) { return h->S3_UploadFile(local, ct, b, o, nullptr); }},
            {"UploadBytes", [&](XString& b, XString& o) { return h->S3_UploadBytes(body, ct, b, o, nullptr); }},
            {"UploadString",
             [&](XString& b, XString& o) { return h->S3_UploadString(text, cs, ct, b, o, nullptr); }},
            {"DownloadFile", [&](XString& b, XString& o) { return h->S3_DownloadFile(b, o, saved, nullptr); }},
            {"DownloadBytes", [&](XString& b, XString& o) { return h->S3_DownloadBytes(b, o, got, nullptr); }},
            {"DownloadString",
             [&](XString& b, XString& o) { return h->S3_DownloadString(b, o, cs, out, nullptr); }},
            {"FileExists", [&](XString& b, XString& o) { return h->S3_FileExists(b, o, nullptr) != -1; }},
            {"DeleteObject", [&](XString& b, XString& o) { return h->S3_DeleteObject(b, o, nullptr); }},
            {"DeleteMultipleObjects",
             [&](XString& b, XString&) {
                 Resp r(h->S3_DeleteMultipleObjects(b, *names, nullptr));
                 return (bool)r;
             }},
            {"GenerateUrl",
             [&](XString& b, XString& o) {
                 XString u;
                 bool ok = h->S3_GenerateUrl(b, o, *when, u);
                 return ok || !u.isEmpty();
             }},
        };
        for (const Member& m : members) {
            if (c.bucket == "a?b" && std::string(m.name) == "ListBucketObjects")
                continue;
            X b(c.bucket), o("obj");
            EXPECT_FALSE(m.call(b, o)) << m.name;
            std::string err = h.err();
            EXPECT_NE(err.find(c.logged), std::string::npos) << m.name << "\n" << err;
        }
        if (!c.endpoint.empty()) {
            EXPECT_FALSE(h->S3_ListBuckets(out, nullptr));
            EXPECT_NE(h.err().find(kEndpoint), std::string::npos);
        }
        names->decRefCount();
        when->decRefCount();
    }
    EXPECT_EQ(requestsFor("REQ "), before);
}

}  // namespace
