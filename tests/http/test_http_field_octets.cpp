// The fields of an HTTP response are octets (RFC 9110 5.5: obs-text is
// opaque, and HTTP has no RFC 2047 encoded words): the recording peer on
// 127.0.0.1 answers with Set-Cookie and Location fields holding encoded
// words, octets that are not UTF-8 and UTF-8 text. On the quick and the
// full road, the Cookie field of the next request carries the very octets
// that were set, a Location is followed as it was sent, and the response's
// getters show the fields as text (U+FFFD for what is not UTF-8) without
// decoding a word. The MIME and e-mail readers, where RFC 2047 belongs,
// still decode the same field.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "ClientTestSupport.h"
#include "RecordPeer.h"
#include "VnHttp.h"
#include "VnHttpProgress.h"
#include "VnString.h"
#include "VornTestSupport.h"
#include "email/ClsEmail.h"
#include "mime/ClsMime.h"

namespace {

using namespace vorn_test;

const std::string kReplacement = "\xEF\xBF\xBD";

std::string replaceAll(std::string s, const std::string& from, const std::string& to)
{
    for (size_t p = s.find(from); p != std::string::npos; p = s.find(from, p + to.size()))
        s.replace(p, from.size(), to);
    return s;
}

enum Road { kQuick, kFull };
const char* const kRoadNames[] = {"quick", "full"};

class FieldOctets : public RecordPeerSuite<FieldOctets> {
protected:
    // A GET of pathAndQuery on the peer, on a road, as a response object.
    ClsHttpResponse* get(Client& h, Road road, const std::string& pathAndQuery)
    {
        if (road == kQuick) {
            X u(peer().url(pathAndQuery));
            return h->QuickGetObj(u, nullptr);
        }
        Request req;
        X path(pathAndQuery);
        req->put_Path(path);
        X domain("127.0.0.1");
        return h->SynchronousRequest(domain, peer().port(), false, *req, nullptr);
    }
    static std::string mark()
    {
        static int n = 0;
        return "m" + std::to_string(++n);
    }
    // The request whose line holds needle, as received.
    static RecordPeer::Request requestWith(const std::string& needle)
    {
        auto got = peer().waitFor(needle);
        return got.empty() ? RecordPeer::Request{-1, "<no request>", ""} : got.back();
    }
    static std::string headerText(ClsHttpResponse& r)
    {
        XString h;
        r.get_Header(h);
        return str(h);
    }
    // The value of the first field of that name, by index.
    static std::string valueByIndex(ClsHttpResponse& r, const std::string& name)
    {
        for (int i = 0; i < r.get_NumHeaderFields(); ++i) {
            XString n, v;
            if (r.GetHeaderName(i, n) && str(n) == name && r.GetHeaderValue(i, v))
                return str(v);
        }
        return "<no field>";
    }
};

struct CookieRow {
    const char* name;
    std::string setCookie;   // the Set-Cookie value the server sends
    std::string shown;       // the field as the response's getters show it
    std::string shownValue;  // the cookie's value as GetCookieValue shows it
    const char* mimeReading; // the same field read as MIME; null: not checked
};

const std::vector<CookieRow>& cookieRows()
{
    static const std::vector<CookieRow> rows = {
        {"b_encoded_word", "a==?utf-8?B?SGk=?=", "a==?utf-8?B?SGk=?=", "=?utf-8?B?SGk=?=", "a=Hi"},
        {"q_encoded_word_of_latin1", "q=x=?iso-8859-1?Q?caf=E9?=", "q=x=?iso-8859-1?Q?caf=E9?=",
         "x=?iso-8859-1?Q?caf=E9?=", "q=xcaf\xC3\xA9"},
        {"octets_e9_ff", "b=caf\xE9\xFF", "b=caf" + kReplacement + kReplacement, "caf" + kReplacement + kReplacement,
         nullptr},
        // A lead byte without the bytes it needs, at the end and before ASCII.
        {"octet_e9_at_the_end", "d=caf\xE9", "d=caf" + kReplacement, "caf" + kReplacement, nullptr},
        {"octet_e9_before_ascii", "e=caf\xE9s", "e=caf" + kReplacement + "s", "caf" + kReplacement + "s", nullptr},
        {"utf8_character", "c=caf\xC3\xA9", "c=caf\xC3\xA9", "caf\xC3\xA9", "c=caf\xC3\xA9"},
    };
    return rows;
}

TEST_F(FieldOctets, SetCookieOctetsGoBackAsTheyCame)
{
    for (Road road : {kQuick, kFull}) {
        for (const std::string& store : {std::string("memory"), m_dir}) {
            for (const CookieRow& row : cookieRows()) {
                SCOPED_TRACE(std::string(row.name) + " on the " + kRoadNames[road] + " road, store " +
                             (store == "memory" ? "in memory" : "in a directory"));
                Client h;
                // A store of its own for each case (the memory one is the object's).
                std::string where = store;
                if (store != "memory") {
                    where += "/" + std::string(row.name) + "-" + kRoadNames[road];
                    ASSERT_EQ(::mkdir(where.c_str(), 0700), 0) << where;
                }
                X dir(where);
                h->put_CookieDir(dir);
                {
                    Resp r(get(h, road, "/setcookie?c=" + percentEncoded(row.setCookie)));
                    ASSERT_TRUE(r) << h.err();
                    ClsHttpResponse& resp = *r.operator->();
                    ASSERT_EQ(resp.get_StatusCode(), 200) << h.err();
                    EXPECT_EQ(r.header("Set-Cookie"), row.shown);
                    EXPECT_EQ(valueByIndex(resp, "Set-Cookie"), row.shown);
                    EXPECT_NE(headerText(resp).find("Set-Cookie: " + row.shown + "\r\n"), std::string::npos)
                        << headerText(resp);
                    ASSERT_EQ(resp.get_NumCookies(), 1);
                    XString value;
                    EXPECT_TRUE(resp.GetCookieValue(0, value));
                    EXPECT_EQ(str(value), row.shownValue);
                }
                std::string m = mark();
                Resp next(get(h, road, "/x?mark=" + m));
                ASSERT_TRUE(next) << h.err();
                EXPECT_EQ(requestWith("?mark=" + m + " ").field("Cookie"), row.setCookie);
            }
        }
    }
}

TEST_F(FieldOctets, TheDiskCacheKeepsTheOctets)
{
    // A cached answer is read back from the entry the quick road wrote: its
    // fields show as the fresh answer's did. (The body has 4 bytes or more:
    // a shorter one is never served from the cache.)
    for (const CookieRow& row : cookieRows()) {
        SCOPED_TRACE(row.name);
        Client h;
        X root(m_dir + "/cache");
        h->SetCacheDir(root);
        h->put_FetchFromCache(true);
        h->put_UpdateCache(true);
        std::string path = "/setcookie?b=cached&c=" + percentEncoded(row.setCookie);
        for (bool hit : {false, true}) {
            SCOPED_TRACE(hit ? "from the cache" : "from the server");
            X u(peer().url(path));
            XString body, header;
            ASSERT_TRUE(h->QuickGetStr(u, body, nullptr)) << h.err();
            EXPECT_EQ(h->get_LastWasCacheHit(), hit) << h.err();
            EXPECT_EQ(str(body), "cached");
            h->get_LastResponseHeader(header);
            EXPECT_EQ(str(header).substr(0, str(header).find("\r\nContent-Length")),
                      "Set-Cookie: " + row.shown + "\r\nContent-Type: text/plain");
            if (hit) {
                // LastHeader then shows the stored response header.
                XString last;
                h->get_LastHeader(last);
                EXPECT_EQ(str(last).substr(0, str(last).find("\r\nContent-Length")),
                          "HTTP/1.1 200 OK\r\nSet-Cookie: " + row.shown + "\r\nContent-Type: text/plain");
            }
        }
    }
}

// What the ResponseHeader event hands the application.
class HeaderWatcher : public VnHttpProgress {
public:
    ~HeaderWatcher() override { detachProgressImpl(); }
    void ProgressInfo(const char* name, const char* value) override
    {
        if (std::string(name) == "ResponseHeader")
            headers.push_back(value);
    }
    std::vector<std::string> headers;
};

TEST_F(FieldOctets, TheResponseHeaderEventIsText)
{
    for (const CookieRow& row : cookieRows()) {
        SCOPED_TRACE(row.name);
        VnHttp http;
        HeaderWatcher w;
        http.put_EventCallbackObject(&w);
        VnString body;
        ASSERT_TRUE(http.QuickGetStr(peer().url("/setcookie?c=" + percentEncoded(row.setCookie)).c_str(), body))
            << http.lastErrorText();
        ASSERT_EQ(w.headers.size(), 1u);
        EXPECT_NE(w.headers[0].find("Set-Cookie: " + row.shown + "\r\n"), std::string::npos) << w.headers[0];
        http.put_EventCallbackObject(nullptr);
    }
}

struct LocationRow {
    const char* name;
    std::string location;  // sent by the server; MARK stands for the mark
    std::string target;    // the request target the redirect is followed to
    std::string shown;     // the Location field as the getters show it
};

TEST_F(FieldOctets, LocationIsFollowedAsSent)
{
    const LocationRow rows[] = {
        {"b_encoded_word", "/dest?w==?utf-8?B?SGk=?=&mark=MARK", "/dest?w==?utf-8?B?SGk=?=&mark=MARK",
         "/dest?w==?utf-8?B?SGk=?=&mark=MARK"},
        {"octets_e9", "/dest?w=caf\xE9&mark=MARK", "/dest?w=caf%E9&mark=MARK",
         "/dest?w=caf" + kReplacement + "&mark=MARK"},
        {"utf8_character", "/dest?w=caf\xC3\xA9&mark=MARK", "/dest?w=caf%C3%A9&mark=MARK",
         "/dest?w=caf\xC3\xA9&mark=MARK"},
    };
    for (Road road : {kQuick, kFull}) {
        for (const LocationRow& row : rows) {
            SCOPED_TRACE(std::string(row.name) + " on the " + kRoadNames[road] + " road");
            std::string m = mark();
            std::string location = replaceAll(row.location, "MARK", m);
            std::string redirect = "/setcookie?to=" + percentEncoded(location);
            {
                // Not followed: the field as the getters show it.
                Client h;
                h->put_FollowRedirects(false);
                Resp r(get(h, road, redirect));
                ASSERT_TRUE(r) << h.err();
                EXPECT_EQ(r->get_StatusCode(), 302);
                EXPECT_EQ(r.header("Location"), replaceAll(row.shown, "MARK", m));
            }
            Client h;
            Resp r(get(h, road, redirect));
            ASSERT_TRUE(r) << h.err();
            EXPECT_EQ(r->get_StatusCode(), 200) << h.err();
            std::string target = replaceAll(row.target, "MARK", m);
            EXPECT_EQ(requestWith("mark=" + m + " ").line(), "GET " + target + " HTTP/1.1");
            // The URL reached is text whose request target is the one sent.
            XString final;
            r->get_FinalRedirectUrl(final);
            std::string want = "http://127.0.0.1:" + std::to_string(peer().port()) + target;
            if (std::string(row.name) == "utf8_character")
                want = replaceAll(want, "%C3%A9", "\xC3\xA9");
            EXPECT_EQ(str(final), want) << h.err();
        }
    }
}

TEST_F(FieldOctets, MimeAndEmailHeadersStillDecodeEncodedWords)
{
    for (const CookieRow& row : cookieRows()) {
        if (!row.mimeReading)
            continue;
        SCOPED_TRACE(row.name);
        std::string text = "From: a@example.org\r\nSet-Cookie: " + row.setCookie +
                           "\r\nSubject: =?utf-8?B?SGk=?=\r\n\r\nbody\r\n";
        X name("Set-Cookie");
        ClsMime* mime = ClsMime::createNewCls();
        X mimeText(text);
        ASSERT_TRUE(mime->LoadMime(mimeText));
        XString v;
        EXPECT_TRUE(mime->GetHeaderField(name, v));
        EXPECT_EQ(str(v), row.mimeReading) << "MIME";
        mime->decRefCount();

        ClsEmail* email = ClsEmail::createNewCls();
        X emailText(text);
        ASSERT_TRUE(email->SetFromMimeText(emailText));
        XString ev, subject;
        EXPECT_TRUE(email->GetHeaderField(name, ev));
        EXPECT_EQ(str(ev), row.mimeReading) << "e-mail";
        email->get_Subject(subject);
        EXPECT_EQ(str(subject), "Hi");
        email->decRefCount();
    }
}

}  // namespace
