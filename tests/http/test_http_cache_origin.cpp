// The disk cache as a private HTTP cache (RFC 9111), case by case against a
// scripted origin on 127.0.0.1 that logs every request: for each case the
// responses, the requests, which of them reach the origin and which carry
// validators, what the application gets (status, body, Age), and for the
// no-store cases a walk of the cache directory. The clock is supplied; no
// case waits. The areas are those of the public HTTP cache test suite:
// freshness (max-age, Expires, Date, Age), Cache-Control parsing, response
// and request directives, validation with ETag and Last-Modified, updates
// from 304, Vary, invalidation, hop-by-hop fields, status codes and
// heuristic freshness, and every road that sends a GET.
#include <gtest/gtest.h>

#include "CacheOriginSupport.h"
#include "TzScope.h"
#include "core/DataBuffer.h"
#include "io/VornSysTime.h"
#include "web/ClsCache.h"

namespace {

using namespace vorn_test;

// Fixture for the table-driven cache cases. A test builds a list of Case values and hands it to
// runCases(), which gives each case its own client, cache directory, clock and number. The
// scripted peer and its script directory are shared by the whole suite, so the case number is what
// keeps one case's scripts and stored responses apart from the next one's.
class CacheOrigin : public RecordPeerSuite<CacheOrigin> {
public:
    // Creates the script directory as a side effect, because its path is one of the arguments the
    // peer is started with. The runner gets the same path in runCases(), so both sides work on one
    // directory.
    static std::vector<std::string> peerArgs()
    {
        s_scripts = makeTempDir("vorn-cache-scripts");
        return {"--script-dir", s_scripts};
    }
    // Removes what peerArgs() created. The base class is torn down first, so the directory named
    // in the peer's arguments is deleted last.
    static void TearDownTestSuite()
    {
        RecordPeerSuite<CacheOrigin>::TearDownTestSuite();
        removeTree(s_scripts);
    }

protected:
    // Runs the cases in the order given and uses up one number for each. Tests that look into a
    // cache directory afterwards count back from s_next: after a call with three cases, s_next - 3
    // is the first and s_next - 1 the last. Adding or reordering cases in such a call therefore
    // moves the directory being inspected.
    void runCases(const std::vector<Case>& cases)
    {
        for (size_t i = 0; i < cases.size(); ++i) {
            const Case& c = cases[i];
            // Puts the case name into every failure reported from inside the runner; without it a
            // failed check would point to shared code and not to the row of the table.
            SCOPED_TRACE(c.name);
            // A new client for each case, so settings such as IgnoreNoCache or a replaced clock do
            // not leak into the next one.
            Client h;
            // The directory carries the number the case is about to get, as s_next is raised only
            // in the call to run() below. Building this name after that call would shift it by one
            // and break the tests that look for it later.
            std::string root = m_dir + "/cache" + std::to_string(s_next);
            X r(root);
            h->AddCacheRoot(r);
            // Reading and storing are separate switches and the cases need both: an early step
            // fills the cache and a later one is answered from it.
            h->put_FetchFromCache(true);
            h->put_UpdateCache(true);
            int64_t now = c.start;
            // The clock captures the variable by reference, so a change to now is seen by the next
            // cache decision. A capture by value would freeze the time at c.start, and no response
            // would ever grow stale.
            h->m_control.m_cacheClock = [&now] { return now; };
            CacheCaseRunner runner(peer(), s_scripts, m_dir);
            runner.root = root;
            // The post-increment passes the number already used for the directory name and leaves
            // s_next at the number of the next case. One test builds its URLs from that next
            // number before it calls runCases().
            runner.run(c, s_next++, h, now);
        }
    }

    // Set in peerArgs(), read for every runner and deleted in TearDownTestSuite(). It is static
    // because it has to outlive the fixture object, which gtest creates anew for each test.
    static inline std::string s_scripts;
    // Number of the next case, counted on through all tests of the suite. It is not reset between
    // tests, since they share the peer and the script directory and a repeated number would meet
    // the scripts of an earlier case.
    static inline int s_next = 0;
};

// Fields of a response that is fresh for one hour from the moment it is answered. The {now} mark
// follows the supplied clock: in the first freshness case the second answer is sent 3600 seconds
// after the start and is still expected with age 0 right afterwards.
const Fields kFresh = {{"Cache-Control", "max-age=3600"}, {"Date", "{now}"}};

// Puts an entry into a cache root as the store keeps it, whatever it holds.
void storeRaw(const std::string& root, const std::string& key, const DataBuffer& data)
{
    // The store is opened through an object of its own on the same root, apart from the client
    // under test, so bytes can be planted that the HTTP code would not write itself.
    ClsCache* c = ClsCache::createNewCls();
    X r(root);
    c->AddRoot(r);
    VornSysTime never;
    // The store gets a cleared time as expiry here, and no entity tag. writeOldEntry() further
    // down is the counterpart that supplies both.
    never.clear();
    LogNull log;
    // The entry is saved from a copy, which leaves the caller's const buffer as it was. The test
    // of other origins relies on that when it stores one buffer under two keys.
    DataBuffer copy;
    copy.append(data);
    // EXPECT and not ASSERT: a fatal check would return from the function at once and skip the
    // release of the cache object below.
    EXPECT_TRUE(c->saveToCache2(key.c_str(), never, "", copy, log)) << key;
    c->decRefCount();
}

// A response is fresh while its age is below its lifetime, and the cases stand on both sides of
// that edge. The waits of the steps add up: with max-age=3600, a step after 3599 seconds is served
// from the cache and one more second sends the next request to the origin. An Age of 1800 on
// arrival uses up half of the hour: 1800 + 10 gives the expected 1810, another 1789 gives 3599,
// still fresh, and the second after that is stale.
TEST_F(CacheOrigin, FreshnessFromMaxAgeExpiresDateAndAge)
{
    // A script with fewer answers than requests counts on its last answer being given again, so a
    // body that stays the same does not show who served it; cached() does. Steps without it must
    // reach the origin. In the Date cases lifetime and age both matter: Expires at now+1800 with a
    // Date of now-3600 is a lifetime of 5400 that starts at age 3600, so 1800 seconds are left;
    // the step after 1799 is a hit, the one 2 seconds later is not.
    runCases({
        {"max-age: fresh is served with its Age",
         {{"/r", {answer(200, kFresh, "one")}}},
         {get().gets(200, "one"), get().after(10).cached().gets(200, "one").aged(10)}},
        {"max-age: stale once the lifetime has passed, no validator: unconditional",
         {{"/r", {answer(200, kFresh, "one"), answer(200, kFresh, "two")}}},
         {get().gets(200, "one"), get().after(3599).cached().gets(200, "one"),
          get().after(1).gets(200, "two"), get().cached().gets(200, "two").aged(0)}},
        {"max-age=2147483648 and beyond count as 2^31 seconds",
         {{"/r", {answer(200, {{"Cache-Control", "max-age=99999999999"}}, "big")}}},
         {get().gets(200, "big"), get().after(86400 * 365).cached().gets(200, "big")}},
        {"max-age not delta-seconds makes the response stale",
         {{"/r", {answer(200, {{"Cache-Control", "max-age=-1"}}, "neg")}},
          {"/a", {answer(200, {{"Cache-Control", "max-age=3600a"}}, "suffix")}},
          {"/b", {answer(200, {{"Cache-Control", "max-age = 3600"}}, "blank")}},
          {"/c", {answer(200, {{"Cache-Control", "max-age='3600'"}}, "squote")}},
          {"/d", {answer(200, {{"Cache-Control", "max-age=3600.0"}}, "decimal")}}},
         {get().gets(200, "neg"), get().gets(200, "neg"), get("/a").gets(200, "suffix"),
          get("/a").gets(200, "suffix"), get("/b").gets(200, "blank"), get("/b").gets(200, "blank"),
          get("/c").gets(200, "squote"), get("/c").gets(200, "squote"), get("/d").gets(200, "decimal"),
          get("/d").gets(200, "decimal")}},
        {"max-age as a quoted-string and in capitals",
         {{"/r", {answer(200, {{"Cache-Control", "max-age=\"3600\""}}, "q")}},
          {"/u", {answer(200, {{"CACHE-CONTROL", "MAX-AGE=3600"}}, "u")}}},
         {get().gets(200, "q"), get().after(60).cached().gets(200, "q"), get("/u").gets(200, "u"),
          get("/u").cached().gets(200, "u")}},
        {"the first max-age counts, on one line or two",
         {{"/r", {answer(200, {{"Cache-Control", "max-age=3600, max-age=1"}}, "first")}},
          {"/s", {answer(200, {{"Cache-Control", "max-age=1, max-age=3600"}}, "stale")}},
          {"/t", {answer(200, {{"Cache-Control", "max-age=1"}, {"Cache-Control", "max-age=3600"}}, "lines")}}},
         {get().gets(200, "first"), get().after(2).cached().gets(200, "first"), get("/s").gets(200, "stale"),
          get("/s").after(2).gets(200, "stale"), get("/t").gets(200, "lines"), get("/t").after(2).gets(200, "lines")}},
        {"a max-age inside a quoted extension value is not one",
         {{"/r", {answer(200, {{"Cache-Control", "foo=\"max-age=3600\", max-age=1"}}, "ext")}},
          {"/c", {answer(200, {{"Cache-Control", "foo=\"a, max-age=1\", max-age=3600"}}, "comma")}}},
         {get().gets(200, "ext"), get().after(2).gets(200, "ext"), get("/c").gets(200, "comma"),
          get("/c").after(2).cached().gets(200, "comma")}},
        {"leading zeros in max-age count; a max-age without its value makes the response stale",
         {{"/r", {answer(200, {{"Cache-Control", "max-age=0003600"}}, "zeros")}},
          {"/n", {answer(200, {{"Cache-Control", "max-age"}}, "bare")}}},
         {get().gets(200, "zeros"), get().after(3599).cached().gets(200, "zeros"), get().after(1).gets(200, "zeros"),
          get("/n").gets(200, "bare"), get("/n").gets(200, "bare")}},
        {"max-age=0 is never served fresh; beside must-revalidate it is stored and validated",
         {{"/r", {answer(200, {{"Cache-Control", "max-age=0"}}, "zero")}},
          {"/m", {answer(200, {{"Cache-Control", "max-age=0, must-revalidate"}, {"ETag", "\"z\""}}, "mr0"),
                  answer(304, {{"ETag", "\"z\""}}, "", false)}}},
         {get().gets(200, "zero"), get().gets(200, "zero"), get("/m").gets(200, "mr0"),
          get("/m").validates("If-None-Match", "\"z\"").confirm().gets(200, "mr0")}},
        {"no-store and no-cache inside a quoted extension value are no directives",
         {{"/r", {answer(200, {{"Cache-Control", "foo=\"no-store, no-cache\", max-age=600"}}, "quoted-ext")}}},
         {get().gets(200, "quoted-ext"), get().after(60).cached().gets(200, "quoted-ext")}},
        {"s-maxage is for shared caches: a private cache reads max-age",
         {{"/r", {answer(200, {{"Cache-Control", "max-age=1, s-maxage=3600"}}, "shared")}}},
         {get().gets(200, "shared"), get().after(2).gets(200, "shared")}},
        {"Age beyond max-age: stale on arrival",
         {{"/r", {answer(200, {{"Cache-Control", "max-age=3600"}, {"Age", "7200"}}, "old")}}},
         {get().gets(200, "old"), get().gets(200, "old")}},
        {"Age counts into the current age",
         {{"/r", {answer(200, {{"Cache-Control", "max-age=3600"}, {"Age", "1800"}, {"Date", "{now}"}}, "half")}}},
         {get().gets(200, "half"), get().after(10).cached().gets(200, "half").aged(1810),
          get().after(1789).cached().gets(200, "half"), get().after(1).gets(200, "half")}},
        {"an Age that is not delta-seconds is ignored",
         {{"/r", {answer(200, {{"Cache-Control", "max-age=3600"}, {"Age", "-7200"}, {"Date", "{now}"}}, "x")}}},
         {get().gets(200, "x"), get().after(5).cached().gets(200, "x").aged(5)}},
        {"a Date in the past gives an apparent age",
         {{"/r", {answer(200, {{"Cache-Control", "max-age=3600"}, {"Date", "{now-7200}"}}, "dated")}}},
         {get().gets(200, "dated"), get().gets(200, "dated")}},
        {"Expires in the future, in the past, relative to Date, in the three HTTP-date forms",
         {{"/f", {answer(200, {{"Expires", "{now+3600}"}, {"Date", "{now}"}}, "future")}},
          {"/p", {answer(200, {{"Expires", "{now-3600}"}, {"Date", "{now}"}}, "past")}},
          {"/d", {answer(200, {{"Expires", "{now+1800}"}, {"Date", "{now-3600}"}}, "rel")}},
          {"/e", {answer(200, {{"Expires", "{now+3600}"}, {"Date", "{now+7200}"}}, "early")}},
          {"/o", {answer(200, {{"Expires", "{rfc850:now+3600}"}, {"Date", "{now}"}}, "rfc850")}},
          {"/a", {answer(200, {{"Expires", "{asctime:now+3600}"}, {"Date", "{asctime:now}"}}, "asctime")}}},
         {get("/f").gets(200, "future"), get("/f").after(3599).cached().gets(200, "future"),
          get("/p").gets(200, "past"), get("/p").gets(200, "past"), get("/d").gets(200, "rel"),
          get("/d").after(1799).cached().gets(200, "rel"), get("/d").after(2).gets(200, "rel"),
          get("/e").gets(200, "early"), get("/e").gets(200, "early"), get("/o").gets(200, "rfc850"),
          get("/o").after(60).cached().gets(200, "rfc850"), get("/a").gets(200, "asctime"),
          get("/a").after(3599).cached().gets(200, "asctime"), get("/a").after(1).gets(200, "asctime")}},
        {"Expires without a Date counts from the time of receipt; an Expires past 2038 holds",
         {{"/w", {answer(200, {{"Expires", "{now+3600}"}}, "no-date")}},
          {"/y", {answer(200, {{"Expires", "Fri, 01 Jan 2100 00:00:00 GMT"}, {"Date", "{now}"}}, "y2100")}}},
         {get("/w").gets(200, "no-date"), get("/w").after(3599).cached().gets(200, "no-date"),
          get("/w").after(1).gets(200, "no-date"), get("/y").gets(200, "y2100"),
          get("/y").after(int64_t(86400) * 365 * 20).cached().gets(200, "y2100")}},
        {"an Expires that is not a date means already expired",
         {{"/a", {answer(200, {{"Expires", "-1"}}, "minus")}},
          {"/b", {answer(200, {{"Expires", "soon"}}, "garbage")}},
          {"/c", {answer(200, {{"Expires", ""}}, "empty")}},
          {"/d", {answer(200, {{"Expires", "Thu, 32 Dec 2030 16:00:00 GMT"}}, "day32")}}},
         {get("/a").gets(200, "minus"), get("/a").gets(200, "minus"), get("/b").gets(200, "garbage"),
          get("/b").gets(200, "garbage"), get("/c").gets(200, "empty"), get("/c").gets(200, "empty"),
          get("/d").gets(200, "day32"), get("/d").gets(200, "day32")}},
        {"max-age wins over Expires",
         {{"/a", {answer(200, {{"Cache-Control", "max-age=1"}, {"Expires", "{now+3600}"}}, "short")}},
          {"/b", {answer(200, {{"Cache-Control", "max-age=3600"}, {"Expires", "{now-3600}"}}, "long")}}},
         {get("/a").gets(200, "short"), get("/a").after(2).gets(200, "short"), get("/b").gets(200, "long"),
          get("/b").cached().gets(200, "long")}},
    });
}

// Two things are checked for each case: repeated requests go to the origin, and the strings in the
// list after the steps are not found in the cache directory. Most responses also carry a max-age,
// which would make them storable if no-store were overlooked. Each case has body texts of its own,
// so a string that is found points to the response it came from.
TEST_F(CacheOrigin, NoStoreNeverReachesTheCacheDirectory)
{
    // Filler directives for the case with a very long Cache-Control line. With max-age=600 in
    // front and no-store behind, the 300 fillers make no-store directive number 302. A parser that
    // stopped at a fixed count of 256 would see the lifetime, miss the ban and store the body.
    std::string manyDirectives;
    // The separator goes in front of every name but the first, which gives "x-0, x-1" and so on up
    // to x-299, with no empty element at either end.
    for (int i = 0; i < 300; ++i)
        manyDirectives += (i ? ", x-" : "x-") + std::to_string(i);
    // Fields of a response that may be stored but is stale two seconds later and has an entity
    // tag. The two revalidation cases need this start: something must be on disk before the origin
    // answers with no-store.
    Fields v = {{"ETag", "\"v1\""}, {"Cache-Control", "max-age=1"}, {"Date", "{now}"}};
    // In the last two cases the first body is stored quite properly and has to be gone at the end,
    // so the directory must be searched after the last step and not during the case. The 304 with
    // no-store still delivers "kept-once" to the application for that one request; the entry goes
    // away with it, and the next request is an unconditional one that gets "new".
    runCases({
        {"no-store alone", {{"/r", {answer(200, {{"Cache-Control", "no-store"}}, "secret-body-1")}}},
         {get().gets(200, "secret-body-1"), get().gets(200, "secret-body-1")}, {"secret-body-1"}},
        {"no-cache, no-store", {{"/r", {answer(200, {{"Cache-Control", "no-cache, no-store"}}, "secret-body-2")}}},
         {get().gets(200, "secret-body-2"), get().gets(200, "secret-body-2")}, {"secret-body-2"}},
        {"no-store, max-age=600",
         {{"/r", {answer(200, {{"Cache-Control", "no-store, max-age=600"}}, "secret-body-3")}}},
         {get().gets(200, "secret-body-3"), get().gets(200, "secret-body-3")}, {"secret-body-3"}},
        {"private, no-store", {{"/r", {answer(200, {{"Cache-Control", "private, no-store"}}, "secret-body-4")}}},
         {get().gets(200, "secret-body-4"), get().gets(200, "secret-body-4")}, {"secret-body-4"}},
        {"two Cache-Control lines",
         {{"/r", {answer(200, {{"Cache-Control", "max-age=600"}, {"Cache-Control", "no-store"}}, "secret-body-5")}}},
         {get().gets(200, "secret-body-5"), get().gets(200, "secret-body-5")}, {"secret-body-5"}},
        {"upper case", {{"/r", {answer(200, {{"Cache-Control", "NO-STORE, MAX-AGE=600"}}, "secret-body-6")}}},
         {get().gets(200, "secret-body-6"), get().gets(200, "secret-body-6")}, {"secret-body-6"}},
        {"with an argument, and must-understand beside it",
         {{"/r", {answer(200, {{"Cache-Control", "max-age=600, no-store=\"x\""}}, "secret-body-7")}},
          {"/m", {answer(200, {{"Cache-Control", "must-understand, no-store, max-age=600"}}, "secret-body-8")}}},
         {get().gets(200, "secret-body-7"), get().gets(200, "secret-body-7"), get("/m").gets(200, "secret-body-8"),
          get("/m").gets(200, "secret-body-8")},
         {"secret-body-7", "secret-body-8"}},
        {"no-store past the 256th directive",
         {{"/r", {answer(200, {{"Cache-Control", "max-age=600, " + manyDirectives + ", no-store"}}, "secret-body-13")}}},
         {get().gets(200, "secret-body-13"), get().gets(200, "secret-body-13")},
         {"secret-body-13"}},
        {"IgnoreNoCache does not store no-store",
         {{"/r", {answer(200, {{"Cache-Control", "no-store"}}, "secret-body-9")}}},
         {get().gets(200, "secret-body-9"), get().gets(200, "secret-body-9")},
         {"secret-body-9"},
         {true}},
        {"on the full road, the download road and a full request streamed to a file",
         {{"/r", {answer(200, {{"Cache-Control", "max-age=600, no-store"}}, "secret-body-10")}}},
         {get().via(Road::Full).gets(200, "secret-body-10"), get().via(Road::Download).gets(200, "secret-body-10"),
          get().via(Road::Full).gets(200, "secret-body-10"), get().via(Road::Stream).gets(200, "secret-body-10"),
          get().via(Road::Stream).gets(200, "secret-body-10")},
         {"secret-body-10"}},
        {"a revalidation answered 304 with no-store removes the stored response",
         {{"/r", {answer(200, v, "kept-once"), answer(304, {{"Cache-Control", "no-store"}}, "", false),
                  answer(200, kFresh, "new")}}},
         {get().gets(200, "kept-once"),
          get().after(2).validates("If-None-Match", "\"v1\"").confirm().gets(200, "kept-once"),
          get().gets(200, "new")},
         {"kept-once"}},
        {"a revalidation answered 200 with no-store removes the stored response",
         {{"/r", {answer(200, v, "secret-body-11"),
                  answer(200, {{"Cache-Control", "no-store"}}, "secret-body-12")}}},
         {get().gets(200, "secret-body-11"),
          get().after(2).validates("If-None-Match", "\"v1\"").gets(200, "secret-body-12"),
          get().gets(200, "secret-body-12")},
         {"secret-body-11", "secret-body-12"}},
    });
}

// Separates three outcomes that are easy to mix up: not stored at all, stored but validated on
// every use, and stored and validated only once stale. The requests tell them apart: an entry that
// was not stored leads to a plain second request, although the first response had an ETag to
// validate with.
TEST_F(CacheOrigin, NoCacheAndMustRevalidateAreValidatedBeforeUse)
{
    // The max-stale case in numbers: the lifetime is 10 seconds, the step at 5 is a hit, and the
    // one 10 seconds later finds an age of 15. The request would accept up to 3600 seconds of
    // staleness, but must-revalidate on the response outweighs it, so the entry is validated. In
    // the qualified case a no-cache that names a field is treated like a bare one, and the 200
    // that answers the validation is what the application gets.
    runCases({
        {"no-cache beside max-age: stored, validated on every use",
         {{"/r", {answer(200, {{"Cache-Control", "no-cache, max-age=600"}, {"ETag", "\"n\""}}, "nc"),
                  answer(304, {{"ETag", "\"n\""}}, "", false)}}},
         {get().gets(200, "nc"), get().validates("If-None-Match", "\"n\"").confirm().gets(200, "nc"),
          get().validates("If-None-Match", "\"n\"").confirm().gets(200, "nc")}},
        {"no-cache in any case, qualified",
         {{"/r", {answer(200, {{"Cache-Control", "max-age=600, No-Cache=\"Set-Cookie\""}, {"ETag", "\"q\""}}, "qual"),
                  answer(200, {{"Cache-Control", "max-age=600, No-Cache=\"Set-Cookie\""}, {"ETag", "\"q2\""}},
                         "qual2")}}},
         {get().gets(200, "qual"), get().validates("If-None-Match", "\"q\"").gets(200, "qual2")}},
        {"no-cache alone is not stored (IgnoreNoCache off)",
         {{"/r", {answer(200, {{"Cache-Control", "no-cache"}, {"ETag", "\"a\""}}, "alone")}}},
         {get().gets(200, "alone"), get().gets(200, "alone")}},
        {"no-cache alone with IgnoreNoCache: stored and validated",
         {{"/r", {answer(200, {{"Cache-Control", "no-cache"}, {"ETag", "\"a\""}}, "ign"),
                  answer(304, {}, "", false)}}},
         {get().gets(200, "ign"), get().validates("If-None-Match", "\"a\"").confirm().gets(200, "ign")},
         {},
         {true}},
        {"must-revalidate once stale, also against max-stale",
         {{"/r", {answer(200, {{"Cache-Control", "max-age=10, must-revalidate"}, {"ETag", "\"m\""}, {"Date", "{now}"}},
                         "mr"),
                  answer(304, {{"Date", "{now}"}}, "", false)}}},
         {get().gets(200, "mr"), get().after(5).cached().gets(200, "mr"),
          get().after(10).with("Cache-Control", "max-stale=3600").validates("If-None-Match", "\"m\"").confirm().gets(
              200, "mr")}},
        {"the Pragma of the setting, and Expires 0, are not stored",
         {{"/p", {answer(200, {{"Pragma", "no-cache"}, {"Cache-Control", "max-age=600"}}, "pragma")}},
          {"/e", {answer(200, {{"Expires", "0"}}, "zero")}}},
         {get("/p").gets(200, "pragma"), get("/p").gets(200, "pragma"), get("/e").gets(200, "zero"),
          get("/e").gets(200, "zero")}},
    });
}

// The steps name both sides of a validation: validates() is the field the origin must receive,
// confirm() goes with a scripted 304, and gets() is what the application sees, which is the stored
// status 200 and body and not the 304. Where validates() stands without confirm(), the origin sent
// a full response and that one is delivered.
TEST_F(CacheOrigin, ValidationAndUpdatesFrom304)
{
    // A lifetime of one second lets a step after two seconds find the entry stale. X-Test has no
    // meaning to the cache; its value shows whether the fields on view are the stored ones ("one")
    // or those of the 304 ("two").
    Fields et = {{"Cache-Control", "max-age=1"}, {"ETag", "\"e1\""}, {"Date", "{now}"}, {"X-Test", "one"}};
    // Content-Length is kept when a 304 updates the entry because it describes the stored body:
    // "update" has 6 bytes, and the 999 of the 304 would not match them. The step 100 seconds
    // later is a cache hit with the new X-Test, so the update was written back. The cases on the
    // application's own conditions need a clock that starts at midnight UTC on 1 January 2026: for
    // the response without Last-Modified, a condition with exactly that time gives 304 and one a
    // second earlier gives the body.
    runCases({
        {"a strong ETag is sent back in If-None-Match; the 304 serves the stored body",
         {{"/r", {answer(200, et, "etag"), answer(304, {{"ETag", "\"e1\""}, {"Date", "{now}"}}, "", false)}}},
         {get().gets(200, "etag"), get().after(2).validates("If-None-Match", "\"e1\"").confirm().gets(200, "etag")}},
        {"a weak ETag goes back as it came",
         {{"/r", {answer(200, {{"Cache-Control", "max-age=1"}, {"ETag", "W/\"w\""}}, "weak"),
                  answer(304, {}, "", false)}}},
         {get().gets(200, "weak"), get().after(2).validates("If-None-Match", "W/\"w\"").confirm().gets(200, "weak")}},
        {"Last-Modified goes back in If-Modified-Since, as received",
         {{"/r", {answer(200, {{"Cache-Control", "max-age=1"}, {"Last-Modified", "Tue, 15 Nov 1994 12:45:26 GMT"}},
                         "lm"),
                  answer(304, {}, "", false)}}},
         {get().gets(200, "lm"),
          get().after(2).validates("If-Modified-Since", "Tue, 15 Nov 1994 12:45:26 GMT").confirm().gets(200, "lm")}},
        {"both validators together",
         {{"/r", {answer(200, {{"Cache-Control", "max-age=1"}, {"ETag", "\"b\""},
                               {"Last-Modified", "Tue, 15 Nov 1994 12:45:26 GMT"}}, "both"),
                  answer(304, {}, "", false)}}},
         {get().gets(200, "both"), get().after(2)
                                       .validates("If-None-Match", "\"b\"")
                                       .validates("If-Modified-Since", "Tue, 15 Nov 1994 12:45:26 GMT")
                                       .confirm()
                                       .gets(200, "both")}},
        {"the 304's fields replace the stored ones, on disk too; Content-Length stays",
         {{"/r", {answer(200, et, "update"),
                  answer(304, {{"ETag", "\"e1\""}, {"X-Test", "two"}, {"Cache-Control", "max-age=3600"},
                               {"Content-Length", "999"}, {"Date", "{now}"}},
                         "", false)}}},
         {get().gets(200, "update").shows("X-Test", "one"),
          get().after(2).validates("If-None-Match", "\"e1\"").confirm().gets(200, "update").shows("X-Test", "two")
              .shows("Content-Length", "6"),
          get().after(100).cached().gets(200, "update").shows("X-Test", "two").aged(100)}},
        {"a 200 to the validation replaces the stored response",
         {{"/r", {answer(200, et, "old"), answer(200, {{"Cache-Control", "max-age=600"}, {"ETag", "\"e2\""}}, "new")}}},
         {get().gets(200, "old"), get().after(2).validates("If-None-Match", "\"e1\"").gets(200, "new"),
          get().cached().gets(200, "new")}},
        {"a 304 naming another entity tag does not update the stored response",
         {{"/r", {answer(200, et, "tagged"), answer(304, {{"ETag", "\"other\""}, {"X-Test", "two"}}, "", false)}}},
         {get().gets(200, "tagged"),
          get().after(2).validates("If-None-Match", "\"e1\"").confirm().gets(200, "tagged").shows("X-Test", "one")}},
        {"stale without a validator: an unconditional request",
         {{"/r", {answer(200, {{"Cache-Control", "max-age=1"}}, "plain"), answer(200, kFresh, "again")}}},
         {get().gets(200, "plain"), get().after(2).gets(200, "again"), get().cached().gets(200, "again")}},
        {"the application's own If-None-Match is answered 304 from a fresh stored response",
         {{"/r", {answer(200, {{"Cache-Control", "max-age=600"}, {"ETag", "\"own\""}}, "own")}}},
         {get().gets(200, "own"), get().with("If-None-Match", "\"own\"").cached().gets(304, ""),
          get().with("If-None-Match", "\"else\"").cached().gets(200, "own")}},
        {"the application's own If-None-Match by weak comparison, in a list; it goes before If-Modified-Since",
         {{"/r", {answer(200, {{"Cache-Control", "max-age=600"}, {"ETag", "W/\"own\""},
                               {"Last-Modified", "Wed, 31 Dec 2025 00:00:00 GMT"}}, "own")}}},
         {get().gets(200, "own"), get().with("If-None-Match", "\"own\"").cached().gets(304, ""),
          get().with("If-None-Match", "\"a\", W/\"own\"").cached().gets(304, ""),
          get().with("If-None-Match", "*").cached().gets(304, ""),
          get().with("If-None-Match", "\"else\"").with("If-Modified-Since", "Wed, 31 Dec 2025 00:00:00 GMT").cached()
              .gets(200, "own")}},
        {"the application's own If-Modified-Since against Last-Modified, else Date, in any HTTP-date form",
         {{"/r", {answer(200, {{"Cache-Control", "max-age=600"}, {"Last-Modified", "Wed, 31 Dec 2025 00:00:00 GMT"},
                               {"Date", "{now}"}}, "lm")}},
          {"/d", {answer(200, {{"Cache-Control", "max-age=600"}, {"Date", "{now}"}}, "dated")}}},
         {get().gets(200, "lm"),
          get().with("If-Modified-Since", "Wed, 31 Dec 2025 00:00:00 GMT").cached().gets(304, ""),
          get().with("If-Modified-Since", "Wednesday, 31-Dec-25 12:00:00 GMT").cached().gets(304, "").aged(0),
          get().with("If-Modified-Since", "Tue Dec 30 23:59:59 2025").cached().gets(200, "lm"),
          get().with("If-Modified-Since", "not a date").cached().gets(200, "lm"), get("/d").gets(200, "dated"),
          get("/d").with("If-Modified-Since", "Thu, 01 Jan 2026 00:00:00 GMT").cached().gets(304, ""),
          get("/d").with("If-Modified-Since", "Wed, 31 Dec 2025 23:59:59 GMT").cached().gets(200, "dated")}},
    });
}

// Under Vary one URL can hold several stored responses, chosen by the request fields that Vary
// names. The bodies differ per variant where a mix-up would otherwise go unseen; where they are
// equal, cached() alone carries the check.
TEST_F(CacheOrigin, VaryKeepsVariantsAndMatchesTheirRequestFields)
{
    // The lifetime of 600 seconds is longer than any of these cases runs, so a request that
    // reaches the origin does so because no variant matched and not because one went stale.
    Fields al = {{"Cache-Control", "max-age=600"}, {"Vary", "Accept-Language"}};
    // In the case of eight variants the clock moves one second before each new one, which gives
    // them distinct ages and makes the oldest unambiguous. Values 1 to 8 fill the set, 9 pushes
    // out 1, and 2 is still served while 1 goes back to the origin. In the Authorization and
    // Cookie case the same values must match again although their text may not be found on disk,
    // so the comparison cannot rest on a clear-text copy.
    runCases({
        {"the same value matches, another does not, both variants are kept",
         {{"/r", {answer(200, al, "en"), answer(200, al, "de")}}},
         {get().with("Accept-Language", "en").gets(200, "en"), get().with("Accept-Language", "en").cached().gets(200, "en"),
          get().with("Accept-Language", "de").gets(200, "de"), get().with("Accept-Language", "de").cached().gets(200, "de"),
          get().with("Accept-Language", "en").cached().gets(200, "en")}},
        {"white space around commas and letter case are normalised",
         {{"/r", {answer(200, al, "norm")}}},
         {get().with("Accept-Language", "en, fr").gets(200, "norm"),
          get().with("Accept-Language", "EN ,fr").cached().gets(200, "norm")}},
        {"an absent field matches only its absence",
         {{"/r", {answer(200, al, "none"), answer(200, al, "some")}}},
         {get().omit("Accept-Language").gets(200, "none"), get().with("Accept-Language", "en").gets(200, "some"),
          get().omit("Accept-Language").cached().gets(200, "none")}},
        {"two fields, either differing",
         {{"/r", {answer(200, {{"Cache-Control", "max-age=600"}, {"Vary", "Accept-Language, X-Foo"}}, "two"),
                  answer(200, {{"Cache-Control", "max-age=600"}, {"Vary", "accept-language"}, {"VARY", "x-foo"}},
                         "three")}}},
         {get().with("Accept-Language", "en").with("X-Foo", "1").gets(200, "two"),
          get().with("Accept-Language", "en").with("X-Foo", "1").cached().gets(200, "two"),
          get().with("Accept-Language", "en").with("X-Foo", "2").gets(200, "three"),
          get().with("Accept-Language", "en").with("X-Foo", "2").cached().gets(200, "three")}},
        {"eight variants at most: the oldest goes first",
         {{"/r", {answer(200, {{"Cache-Control", "max-age=600"}, {"Vary", "X-N"}, {"Date", "{now}"}}, "n")}}},
         {get().with("X-N", "1").gets(200, "n"), get().after(1).with("X-N", "2").gets(200, "n"),
          get().after(1).with("X-N", "3").gets(200, "n"), get().after(1).with("X-N", "4").gets(200, "n"),
          get().after(1).with("X-N", "5").gets(200, "n"), get().after(1).with("X-N", "6").gets(200, "n"),
          get().after(1).with("X-N", "7").gets(200, "n"), get().after(1).with("X-N", "8").gets(200, "n"),
          get().with("X-N", "2").cached().gets(200, "n"), get().after(1).with("X-N", "9").gets(200, "n"),
          get().with("X-N", "9").cached().gets(200, "n"), get().with("X-N", "2").cached().gets(200, "n"),
          get().with("X-N", "1").gets(200, "n")}},
        {"an unsafe method removes every variant",
         {{"/r", {answer(200, al, "v")}}},
         {get().with("Accept-Language", "en").gets(200, "v"), get().with("Accept-Language", "de").gets(200, "v"),
          get().via(Road::Full).verb("POST").gets(200, "v"), get().with("Accept-Language", "en").gets(200, "v"),
          get().with("Accept-Language", "de").gets(200, "v")}},
        {"the values of the fields Vary names are not written to the cache directory",
         {{"/r", {answer(200, {{"Cache-Control", "max-age=600"}, {"Vary", "Authorization, Cookie"}}, "varied")}}},
         {get().with("Authorization", "Bearer vary-secret-token").with("Cookie", "sid=vary-secret-cookie")
              .gets(200, "varied"),
          get().with("Authorization", "Bearer vary-secret-token").with("Cookie", "sid=vary-secret-cookie")
              .cached().gets(200, "varied"),
          get().with("Authorization", "Bearer other").with("Cookie", "sid=vary-secret-cookie").gets(200, "varied")},
         {"vary-secret-token", "vary-secret-cookie"}},
        {"Vary: * never matches", {{"/r", {answer(200, {{"Cache-Control", "max-age=600"}, {"Vary", "*"}}, "star")}},
          {"/l", {answer(200, {{"Cache-Control", "max-age=600"}, {"Vary", "Accept, *"}}, "list")}}},
         {get().gets(200, "star"), get().gets(200, "star"), get("/l").gets(200, "list"), get("/l").gets(200, "list")}},
    });
}

// After a successful unsafe request the next GET must reach the origin again, for the target
// itself and for the URLs named in Location and Content-Location. The first part covers one origin
// with ordinary steps. The second part plants entries for other origins by hand, since the peer
// cannot answer for those, and then asks the store directly whether they are still there.
TEST_F(CacheOrigin, UnsafeMethodsInvalidateTargetLocationAndContentLocation)
{
    // The error case shows that the status decides: after a 500 the page is still served from the
    // cache. In the Location case "a" and "./b" are relative to /p, so they have to be resolved to
    // /a and /b in the same script directory before they match stored keys; both are requested
    // again afterwards.
    runCases({
        {"POST, PUT, DELETE and an unknown method",
         {{"/r", {answer(200, kFresh, "page")}}},
         {get().gets(200, "page"), get().cached().gets(200, "page"), get().via(Road::Full).verb("POST").gets(200, "page"),
          get().gets(200, "page"), get().cached().gets(200, "page"), get().verb("PUT").gets(200, "page"),
          get().gets(200, "page"), get().verb("DELETE").gets(200, "page"), get().gets(200, "page"),
          get().via(Road::Full).verb("M-SEARCH").gets(200, "page"), get().gets(200, "page"),
          get().cached().gets(200, "page")}},
        {"an error answer invalidates nothing",
         {{"/r", {answer(200, kFresh, "kept"), answer(500, {}, "failed")}}},
         {get().gets(200, "kept"), get().via(Road::Full).verb("POST").gets(500, "failed"),
          get().cached().gets(200, "kept")}},
        {"Location and Content-Location on the same host",
         {{"/a", {answer(200, kFresh, "a")}},
          {"/b", {answer(200, kFresh, "b")}},
          {"/p", {answer(201, {{"Location", "a"}, {"Content-Location", "./b"}}, "made")}}},
         {get("/a").gets(200, "a"), get("/b").gets(200, "b"), get("/p").via(Road::Full).verb("POST").gets(201, "made"),
          get("/a").gets(200, "a"), get("/b").gets(200, "b")}},
    });

    // The same host under another scheme or port is another origin: what
    // is stored for it stays.
    std::string base = "127.0.0.1:" + std::to_string(peer().port()) + "/script/c" + std::to_string(s_next);
    // Same host, port and path prefix as the case below, only the scheme differs. s_next has not
    // been raised yet at this point, so it is the number that case is about to get.
    const std::string otherScheme = "https://" + base + "/a";
    // Here the scheme and the host agree and only the port differs. Between them the two URLs
    // cover each part that makes another origin for the same host.
    const std::string otherPort = "http://127.0.0.1:1/script/c" + std::to_string(s_next) + "/b";
    Case other{"Location and Content-Location of another origin",
               {{"/p", {answer(201, {{"Location", otherScheme}, {"Content-Location", otherPort}}, "made")}}},
               {get("/p").via(Road::Full).verb("POST").gets(201, "made")}};
    // Hook that fills the cache root ahead of the steps. It holds the two URLs by reference; they
    // are locals of this test and outlive the runCases() call that uses it.
    other.prepare = [&](const std::string& root, const std::string&) {
        DataBuffer data;
        // The content does not matter and is not a valid stored response. The test asks only
        // whether the keys survive, and nothing requests these URLs.
        data.append("kept", 4);
        for (const std::string& key : {otherScheme, otherPort})
            storeRaw(root, key, data);
    };
    runCases({other});
    // The client of the case is gone by now, so the directory is opened again with a separate
    // cache object and the answer comes from what is on disk.
    ClsCache* c = ClsCache::createNewCls();
    // s_next - 1 is the directory of the single case just run. Another runCases() call placed in
    // between would make this point elsewhere.
    X r(m_dir + "/cache" + std::to_string(s_next - 1));
    c->AddRoot(r);
    // Both keys must still be there: the 201 named them, but it came from another origin, which
    // has no say over them.
    for (const std::string& key : {otherScheme, otherPort})
        EXPECT_TRUE(c->isCachedUtf8(key.c_str())) << key;
    c->decRefCount();
}

// Checked at two levels: the fields the application sees on a cache hit, and the raw text of the
// stored file. The second catches a field that is written to disk and merely filtered out when it
// is read.
TEST_F(CacheOrigin, HopByHopFieldsAreNeverStored)
{
    // Connection names X-Hop, which makes that otherwise ordinary field hop-by-hop for this
    // response; a fixed list of names would let it through. X-End is named nowhere and must
    // survive, so dropping every unknown field would fail as well.
    Fields hop = {{"Cache-Control", "max-age=600"}, {"Connection", "X-Hop, keep-alive"}, {"X-Hop", "1"},
                  {"Keep-Alive", "timeout=5"}, {"Proxy-Authenticate", "Basic realm=\"p\""},
                  {"Proxy-Authorization", "Basic eDp5"}, {"Proxy-Authentication-Info", "nextnonce=\"x\""},
                  {"Proxy-Connection", "keep-alive"}, {"TE", "trailers"}, {"Upgrade", "websocket"},
                  {"X-End", "kept"}};
    // The first step still shows X-Hop, since the application gets a live response with the fields
    // it came with. The removal concerns what is stored, so the fields are expected empty from the
    // second step on.
    runCases({
        {"Connection, the fields it lists, Keep-Alive, TE, the proxy fields",
         {{"/r", {answer(200, hop, "hop-body")}}},
         {get().gets(200, "hop-body").shows("X-Hop", "1"),
          get().cached().gets(200, "hop-body").shows("X-Hop", "").shows("Keep-Alive", "").shows("Connection", "")
              .shows("Proxy-Authenticate", "").shows("Proxy-Authorization", "").shows("Proxy-Authentication-Info", "")
              .shows("Proxy-Connection", "").shows("TE", "").shows("Upgrade", "").shows("X-End", "kept")}},
    });
    // Nor are they in the file.
    std::vector<std::string> files = filesHolding(m_dir + "/cache" + std::to_string(s_next - 1), "hop-body");
    // Fatal on purpose: files[0] is read next, and with an empty list that access would be
    // undefined.
    ASSERT_EQ(files.size(), 1u);
    std::string text = readText(files[0]);
    // "TE:" is searched with its colon, because two bare capitals could turn up in other text. The
    // other names are long enough to stand alone, and "Connection" also matches inside
    // Proxy-Connection.
    for (const char* f : {"X-Hop", "Keep-Alive", "Proxy-Authenticate", "Proxy-Authorization",
                          "Proxy-Authentication-Info", "Proxy-Connection", "TE:", "Upgrade", "Connection"})
        EXPECT_EQ(text.find(f), std::string::npos) << f;
    // Counter-check to the loop above: it proves that header fields are kept in the file as
    // readable text. Without it the searches would also succeed on a file that held no header
    // fields at all.
    EXPECT_NE(text.find("X-End: kept"), std::string::npos);
}

// Two sources of freshness are compared. Without an explicit lifetime only certain statuses may be
// reused, for a span derived from Last-Modified; with max-age or public the other statuses become
// reusable too.
TEST_F(CacheOrigin, StatusCodesAndHeuristicFreshness)
{
    // A day before the clock's start.
    const char* kDayBefore = "Wed, 31 Dec 2025 00:00:00 GMT";
    // Neither max-age nor Expires, so any reuse has to come from the heuristic. Last-Modified lies
    // 86400 seconds before Date, and a quarter of that is 21600 seconds, the 6 hours named in the
    // first case.
    Fields lm = {{"Last-Modified", kDayBefore}, {"Date", "{now}"}};
    // The edge of the heuristic: the step after 21599 seconds is a hit, and two seconds later, at
    // 21601, the entry is validated with its Last-Modified. The second case sends the same fields
    // with other statuses and expects every request at the origin. In the redirect case the first
    // call counts two hits, one for /from and one for /to; the repeated call follows the stored
    // 301 to the stored target without any. The bodies of 0 to 3 bytes make sure that an empty or
    // tiny body is not taken for an absent entry.
    runCases({
        {"heuristic freshness for the statuses that allow it (25% of a day: 6 h)",
         {{"/200", {answer(200, lm, "ok")}}, {"/404", {answer(404, lm, "nf")}}, {"/410", {answer(410, lm, "gone")}},
          {"/203", {answer(203, lm, "nai")}}, {"/501", {answer(501, lm, "ni")}}},
         {get("/200").gets(200, "ok"), get("/200").after(21599).cached().gets(200, "ok"),
          get("/200").after(2).validates("If-Modified-Since", kDayBefore).gets(200, "ok"), get("/404").gets(404, "nf"), get("/404").cached().gets(404, "nf"),
          get("/410").gets(410, "gone"), get("/410").cached().gets(410, "gone"), get("/203").gets(203, "nai"),
          get("/203").cached().gets(203, "nai"), get("/501").gets(501, "ni"), get("/501").cached().gets(501, "ni")}},
        {"no heuristic for the others",
         {{"/201", {answer(201, lm, "created")}}, {"/302", {answer(302, lm, "found")}},
          {"/400", {answer(400, lm, "bad")}}, {"/500", {answer(500, lm, "err")}}},
         {get("/201").gets(201, "created"), get("/201").gets(201, "created"), get("/302").gets(302, "found"),
          get("/302").gets(302, "found"), get("/400").gets(400, "bad"), get("/400").gets(400, "bad"),
          get("/500").gets(500, "err"), get("/500").gets(500, "err")},
         {},
         {false, false}},
        {"explicit freshness makes any status reusable",
         {{"/201", {answer(201, kFresh, "c")}}, {"/299", {answer(299, kFresh, "odd")}},
          {"/400", {answer(400, kFresh, "b")}}, {"/500", {answer(500, kFresh, "e")}},
          {"/pub", {answer(500, {{"Cache-Control", "public"}, {"Date", "{now}"}}, "pub")}}},
         {get("/201").gets(201, "c"), get("/201").cached().gets(201, "c"), get("/299").gets(299, "odd"),
          get("/299").cached().gets(299, "odd"), get("/400").gets(400, "b"), get("/400").cached().gets(400, "b"),
          get("/500").gets(500, "e"), get("/500").cached().gets(500, "e"), get("/pub").gets(500, "pub"),
          get("/pub").cached().gets(500, "pub")}},
        {"a stored redirect is followed from the cache",
         {{"/from", {answer(301, {{"Location", "to"}, {"Cache-Control", "max-age=600"}}, "moved")}},
          {"/to", {answer(200, kFresh, "target")}}},
         {get("/from").hits(2).gets(200, "target"), get("/from").cached().gets(200, "target")}},
        {"bodies of 0 to 3 bytes are served back",
         {{"/0", {answer(200, kFresh, "")}}, {"/1", {answer(200, kFresh, "a")}}, {"/3", {answer(200, kFresh, "abc")}},
          {"/204", {answer(204, {{"Cache-Control", "max-age=600"}}, "", false)}}},
         {get("/0").gets(200, ""), get("/0").cached().gets(200, ""), get("/1").gets(200, "a"),
          get("/1").cached().gets(200, "a"), get("/3").gets(200, "abc"), get("/3").cached().gets(200, "abc"),
          get("/204").gets(204, ""), get("/204").cached().gets(204, "")}},
    });
}

// Here the request carries the directive, and it can tighten or loosen what the stored response
// allows, for this one request. The steps that follow without a directive show what is left in the
// cache.
TEST_F(CacheOrigin, RequestDirectives)
{
    // max-stale in numbers: the lifetime is 10 and the age 20, so the response is stale by 10
    // seconds, which max-stale=60 accepts and max-stale=5 does not. The "fr" response fetched then
    // has 3600 seconds; 3000 later 600 are left, less than the 1200 of min-fresh, so the origin is
    // asked again. The max-age=0 step moves the clock by a second first, so that the age is above
    // 0. After only-if-cached got its 504, the plain request must reach the origin: the 504 itself
    // was not stored.
    runCases({
        {"no-cache and max-age=0 go to the origin",
         {{"/r", {answer(200, {{"Cache-Control", "max-age=600"}, {"ETag", "\"r\""}}, "req"),
                  answer(304, {}, "", false)}}},
         {get().gets(200, "req"), get().with("Cache-Control", "no-cache").validates("If-None-Match", "\"r\"").confirm()
                                      .gets(200, "req"),
          get().with("Pragma", "no-cache").validates("If-None-Match", "\"r\"").confirm().gets(200, "req"),
          get().after(1).with("Cache-Control", "max-age=0").validates("If-None-Match", "\"r\"").confirm().gets(200,
                                                                                                          "req"),
          get().cached().gets(200, "req")}},
        {"max-stale serves a stale response; min-fresh asks for more",
         {{"/r", {answer(200, {{"Cache-Control", "max-age=10"}, {"Date", "{now}"}}, "st"), answer(200, kFresh, "fr")}}},
         {get().gets(200, "st"), get().after(20).with("Cache-Control", "max-stale=60").cached().gets(200, "st"),
          get().with("Cache-Control", "max-stale=5").gets(200, "fr"),
          get().after(3000).with("Cache-Control", "min-fresh=1200").gets(200, "fr")}},
        {"only-if-cached: from the cache or 504, never the origin",
         {{"/r", {answer(200, kFresh, "oic")}}},
         {get().with("Cache-Control", "only-if-cached").cached().gets(504, ""), get().gets(200, "oic"),
          get().with("Cache-Control", "only-if-cached").cached().gets(200, "oic")}},
        {"a request's no-store keeps its response out",
         {{"/r", {answer(200, kFresh, "req-no-store")}}},
         {get().with("Cache-Control", "no-store").gets(200, "req-no-store"), get().gets(200, "req-no-store"),
          get().cached().gets(200, "req-no-store")}},
    });
}

// The quick, full, download and stream roads are expected to share one store: what one of them
// saved is read by another, and a validation on one refreshes the entry for the rest. Each case
// therefore ends on or passes through a road other than the one it is about, or repeats its own
// after a validation.
TEST_F(CacheOrigin, EveryRoadThatSendsAGetReadsAndUpdatesTheCache)
{
    // Lifetime of 60 seconds with an entity tag: a step 10 seconds on is a hit, and a further 60
    // bring the age to 70, which forces a validation.
    Fields et = {{"Cache-Control", "max-age=60"}, {"ETag", "\"d\""}, {"Date", "{now}"}};
    // The order of the four answers in the streamed case matters. The 304 serves the one
    // validation, "posted" goes to the POST, and the GET after it must receive "again". Had the
    // response to the POST been stored for later GETs, that step would return "posted" and send no
    // request, as the response is marked fresh for an hour.
    runCases({
        {"the full road stores and serves; the quick road reads what it stored",
         {{"/r", {answer(200, kFresh, "full")}}},
         {get().via(Road::Full).gets(200, "full"), get().via(Road::Full).cached().gets(200, "full"),
          get().cached().gets(200, "full"), get().via(Road::Download).cached().gets(200, "full")}},
        {"downloads store, serve and revalidate",
         {{"/r", {answer(200, et, "download-body"), answer(304, {{"Date", "{now}"}}, "", false)}}},
         {get().via(Road::Download).gets(200, "download-body"),
          get().via(Road::Download).after(10).cached().gets(200, "download-body"),
          get().via(Road::Download).after(60).validates("If-None-Match", "\"d\"").confirm().gets(200,
                                                                                                 "download-body"),
          get().cached().gets(200, "download-body")}},
        {"the full road revalidates",
         {{"/r", {answer(200, et, "f"), answer(304, {}, "", false)}}},
         {get().via(Road::Full).gets(200, "f"),
          get().via(Road::Full).after(61).validates("If-None-Match", "\"d\"").confirm().gets(200, "f")}},
        {"a full request streamed to a file stores, serves and revalidates; its POST invalidates",
         {{"/r", {answer(200, et, "streamed"), answer(304, {{"Date", "{now}"}}, "", false),
                  answer(200, kFresh, "posted"), answer(200, kFresh, "again")}}},
         {get().via(Road::Stream).gets(200, "streamed"),
          get().via(Road::Stream).after(10).cached().gets(200, "streamed"), get().cached().gets(200, "streamed"),
          get().via(Road::Stream).after(60).validates("If-None-Match", "\"d\"").confirm().gets(200, "streamed"),
          get().via(Road::Stream).cached().gets(200, "streamed"),
          get().via(Road::Stream).verb("POST").gets(200, "posted"), get().gets(200, "again")}},
    });
}

// Runs the same three cases across both changes, because an error of one hour has the opposite
// effect in each: in autumn a difference of local times comes out 3600 seconds short and keeps a
// response too long, in spring it comes out 3600 too long and drops it early.
TEST_F(CacheOrigin, SummerTimeChangesNothing)
{
    // Europe/Berlin leaves summer time at 01:00 UTC on 26 October 2025 (the
    // local clock goes from 03:00 back to 02:00) and enters it at 01:00 UTC
    // on 30 March 2025 (02:00 becomes 03:00). A response stored half an hour
    // before either change with two hours of freshness is fresh for exactly
    // 7200 seconds, whether it says max-age or Expires.
    TzScope berlin("Europe/Berlin");
    // Both values are 00:30 UTC on the day of the change, first 26 October and then 30 March 2025,
    // so the change falls 1800 seconds into the two hours of freshness.
    for (int64_t start : {int64_t(1761438600), int64_t(1743294600)}) {
        // The first wait already crosses the change. Measured by the local clock in spring, the
        // 3600 seconds would look like 7200 and the hit would be lost. The next waits lead to an
        // age of 7199, still fresh, and to 7200, which is not.
        Case maxAge{"max-age=7200 across the change",
                    {{"/r", {answer(200, {{"Cache-Control", "max-age=7200"}, {"Date", "{now}"}}, "summer")}}},
                    {get().gets(200, "summer"), get().after(3600).cached().gets(200, "summer").aged(3600),
                     get().after(3599).cached().gets(200, "summer").aged(7199), get().after(1).gets(200, "summer")}};
        // The same edge for a lifetime taken from two dates, Expires minus Date. This also takes
        // in the parsing of both, which must not pass through local time.
        Case expires{"Expires two hours on across the change",
                     {{"/r", {answer(200, {{"Expires", "{now+7200}"}, {"Date", "{now}"}}, "winter")}}},
                     {get().gets(200, "winter"), get().after(7199).cached().gets(200, "winter"),
                      get().after(1).gets(200, "winter")}};
        // 10500 seconds are 2 h 55 min, 3300 past the lifetime. An autumn error of one hour would
        // leave 6900, below 7200, and the response would wrongly count as fresh; the wait is
        // chosen below three hours so that this error shows.
        Case late{"not served 2 h 55 min later",
                  {{"/r", {answer(200, {{"Cache-Control", "max-age=7200"}, {"Date", "{now}"}}, "late")}}},
                  {get().gets(200, "late"), get().after(10500).gets(200, "late")}};
        // The start has to be set before the call below, since the braced list copies the cases
        // and a later change would not reach the copies.
        for (Case* c : {&maxAge, &expires, &late})
            c->start = start;
        runCases({maxAge, expires, late});
    }
}

namespace {

// An entry as the cache wrote it before: a u32 body offset, the header
// text, the body; the store's ETag and an expiry an hour ahead.
void writeOldEntry(const std::string& root, const std::string& url, const std::string& header,
                   const std::string& body, const char* etag)
{
    ClsCache* c = ClsCache::createNewCls();
    X r(root);
    c->AddRoot(r);
    DataBuffer data;
    // The offset counts from the start of the entry and so includes its own four bytes. For the
    // "abc" case below the header text is 101 bytes long: the offset is 105, and the body takes
    // bytes 105 to 107. With an empty body the offset equals the size of the entry.
    data.appendUint32_le((uint32_t)(4 + header.size()));
    data.append(header.data(), (unsigned)header.size());
    data.append(body.data(), (unsigned)body.size());
    VornSysTime expire;
    // This expiry comes from the real clock, not from the one supplied to the client, and lies a
    // day ahead. The cases still expect a validation at once, so the date kept by the store must
    // not be taken for the freshness of an old entry.
    expire.getCurrentLocal();
    expire.addDays(1);
    LogNull log;
    EXPECT_TRUE(c->saveToCache2(url.c_str(), expire, etag, data, log));
    c->decRefCount();
}

}  // namespace

// Three entries planted before the first request: an old one with a body, an old one without, and
// one that cannot be read. The first two must still be of use through their entity tag, the third
// must not disturb the request, and afterwards all three are expected to be served from the cache
// like any other.
TEST_F(CacheOrigin, EntriesOfTheEarlierLayoutAreValidatedAndRewritten)
{
    // Returns the hook for one body and tag. The inner function copies both pointers, because it
    // is called only after this outer call has returned; a capture by reference would then refer
    // to parameters that no longer exist. The string literals they point to live as long as the
    // program.
    auto old = [](const char* body, const char* etag) {
        return [=](const std::string& root, const std::string& base) {
            // The header announces chunked coding although the body behind it is plain. The first
            // case expects Transfer-Encoding to be gone once the entry is served, as it would
            // misdescribe the body. The text ends right after the length, with no line end, so the
            // offset alone marks where the body starts.
            std::string header = std::string("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nETag: ") + etag +
                                 "\r\nTransfer-Encoding: chunked\r\nContent-Length: " +
                                 std::to_string(std::strlen(body));
            // The key must equal the URL the steps request, here the script's base with /r; under
            // any other key the entry would not be found and the request would go out without a
            // validator.
            writeOldEntry(root, base + "/r", header, body, etag);
        };
    };
    // The 304 brings the lifetime the old entry lacked. With its max-age=600 and Date the entry is
    // rewritten, and the second step finds it fresh at an age of 10 without asking the origin.
    Case legacy{"an old entry is never fresh: validated, then kept in the new layout",
                {{"/r", {answer(304, {{"Cache-Control", "max-age=600"}, {"Date", "{now}"}}, "", false)}}},
                {get().validates("If-None-Match", "\"old\"").confirm().gets(200, "abc").shows("Transfer-Encoding", ""),
                 get().after(10).cached().gets(200, "abc").aged(10)}};
    legacy.prepare = old("abc", "\"old\"");
    // With no body the offset points exactly at the end of the entry. That must read as an empty
    // body and not as a damaged entry, which would show as a request without If-None-Match.
    Case empty{"an old entry with an empty body",
               {{"/r", {answer(304, {{"Cache-Control", "max-age=600"}}, "", false)}}},
               {get().validates("If-None-Match", "\"e\"").confirm().gets(200, ""), get().cached().gets(200, "")}};
    empty.prepare = old("", "\"e\"");
    // The first step expects an ordinary request and the body of the origin; the second proves
    // that the unreadable entry was overwritten and did not stay in the way.
    Case damaged{"a damaged entry is ignored and replaced",
                 {{"/r", {answer(200, kFresh, "fresh")}}},
                 {get().gets(200, "fresh"), get().cached().gets(200, "fresh")}};
    damaged.prepare = [](const std::string& root, const std::string& base) {
        DataBuffer data;
        // The entry begins with the same four letters that mark the new layout, so it is rejected
        // for what follows them and not at the first look. The length is passed because of the
        // zero bytes inside the literal; 16 takes in its closing zero as well.
        data.append("VnHC\x01\x05\0\0garbage", 16);
        storeRaw(root, base + "/r", data);
    };
    // The old entry with a body has to stay first in this list: the search below looks in
    // directory s_next - 3, which after three cases is that of the first.
    runCases({legacy, empty, damaged});
    // The rewritten entry reads in the new layout.
    std::vector<std::string> files = filesHolding(m_dir + "/cache" + std::to_string(s_next - 3), "VnHC");
    // One file and not two: the entry was rewritten under its key, with no second one beside it in
    // the new layout.
    EXPECT_EQ(files.size(), 1u);
}

}  // namespace
