// What the TLS server keeps to resume its clients: tickets that open only
// for the object that sealed them, unaltered, within their lifetime and
// once; TLS 1.2 sessions by id, bounded in number and age.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "RecordingLog.h"
#include "core/DataBuffer.h"
#include "tls/TlsServerSessions.h"

namespace {

struct Released {
    void operator()(TlsServerSessions* s) const
    {
        if (s)
            s->decRefCount();
    }
};
using Sessions = std::unique_ptr<TlsServerSessions, Released>;

Sessions make()
{
    RecordingLog log;
    return Sessions(TlsServerSessions::createNew(log));
}

TlsServerSessions::Session session(int64_t ageMs = 0)
{
    TlsServerSessions::Session s;
    s.version = 0x0304;
    s.suite = 0x1301;
    s.secret.append("0123456789abcdef0123456789abcdef", 32);
    s.createdMs = TlsServerSessions::nowMs() - ageMs;
    s.ageAdd = 0x01020304;
    s.clientCerts = { std::string(300, 'c'), std::string(200, 'i') };
    return s;
}

const int64_t kLifetimeMs = (int64_t)TlsServerSessions::kLifetimeSeconds * 1000;

// A ticket changed in one way, and whether it still opens.
struct TicketCase {
    const char* name;
    int64_t ageMs;
    // Byte to flip (from the end when negative), or bytes cut from the end.
    long flip;
    unsigned cut;
    bool opens;
};

void PrintTo(const TicketCase& c, std::ostream* os) { *os << c.name; }

const TicketCase kTickets[] = {
    { "Fresh", 0, 0x7fff, 0, true },
    { "NearlyExpired", kLifetimeMs - 60000, 0x7fff, 0, true },
    { "Expired", kLifetimeMs + 60000, 0x7fff, 0, false },
    { "FromTheFuture", -3600 * 1000, 0x7fff, 0, false },
    { "KeyNameChanged", 0, 3, 0, false },
    { "NonceChanged", 0, 20, 0, false },
    { "SealedBodyChanged", 0, 60, 0, false },
    { "TagChanged", 0, -1, 0, false },
    { "Cut", 0, 0x7fff, 1, false },
    { "OnlyTheKeyName", 0, 0x7fff, 100000, false },
};

class ServerTickets : public ::testing::TestWithParam<TicketCase> {};

}  // namespace

TEST_P(ServerTickets, OpenOnlyAsSealed)
{
    const TicketCase& c = GetParam();
    Sessions s = make();
    ASSERT_TRUE(s);
    RecordingLog log;
    DataBuffer ticket;
    const TlsServerSessions::Session in = session(c.ageMs);
    ASSERT_TRUE(s->sealTicket(in, ticket, log)) << log.text;
    std::string t((const char*)ticket.getData2(), ticket.getSize());
    if (c.flip != 0x7fff)
        t[c.flip < 0 ? t.size() + c.flip : (size_t)c.flip] ^= 0x01;
    t.resize(c.cut >= t.size() ? 16 : t.size() - c.cut);
    TlsServerSessions::Session out;
    std::string id;
    bool opened = s->openTicket((const unsigned char*)t.data(), (unsigned)t.size(), out, id, log);
    EXPECT_EQ(opened, c.opens) << log.text;
    if (!opened)
        return;
    EXPECT_EQ(out.version, in.version);
    EXPECT_EQ(out.suite, in.suite);
    EXPECT_TRUE(out.secret.equals(in.secret));
    EXPECT_EQ(out.createdMs, in.createdMs);
    EXPECT_EQ(out.ageAdd, in.ageAdd);
    EXPECT_EQ(out.clientCerts, in.clientCerts);
    EXPECT_FALSE(id.empty());
}

INSTANTIATE_TEST_SUITE_P(Changes, ServerTickets, ::testing::ValuesIn(kTickets),
                         [](const ::testing::TestParamInfo<TicketCase>& i) { return std::string(i.param.name); });

// Another server's ticket (another key) never opens; a ticket is taken
// once; a client chain too long to travel in a ticket gets none.
TEST(ServerTicketUse, OneServerOneUseBoundedCertificates)
{
    Sessions a = make(), b = make();
    ASSERT_TRUE(a && b);
    RecordingLog log;
    DataBuffer ticket;
    ASSERT_TRUE(a->sealTicket(session(), ticket, log));
    TlsServerSessions::Session out;
    std::string id;
    EXPECT_FALSE(b->openTicket(ticket.getData2(), ticket.getSize(), out, id, log));
    ASSERT_TRUE(a->openTicket(ticket.getData2(), ticket.getSize(), out, id, log));
    EXPECT_TRUE(a->takeTicket(id, out.createdMs));
    EXPECT_FALSE(a->takeTicket(id, out.createdMs)) << "a second connection may not take it";
    EXPECT_FALSE(a->openTicket(ticket.getData2(), ticket.getSize(), out, id, log));
    EXPECT_NE(log.text.find("a ticket resumes once"), std::string::npos) << log.text;

    TlsServerSessions::Session big = session();
    big.clientCerts = { std::string(TlsServerSessions::kMaxCertBytes, 'x') };
    EXPECT_FALSE(a->sealTicket(big, ticket, log));
    EXPECT_EQ(ticket.getSize(), 0u);
}

// TLS 1.2 sessions: found by their id within their lifetime, an id kept
// once, the oldest dropped when the store is full.
TEST(ServerSessionIds, KeptBoundedAndAged)
{
    Sessions s = make();
    ASSERT_TRUE(s);
    auto id = [](unsigned n) {
        DataBuffer d;
        d.appendUint32_be(n);
        d.appendCharN(0x5a, 28);
        return d;
    };
    TlsServerSessions::Session one = session();
    one.version = 0x0303;
    one.suite = 0xC02F;
    one.extendedMasterSecret = true;
    ASSERT_TRUE(s->storeSession(id(0), one));
    EXPECT_FALSE(s->storeSession(id(0), one)) << "an id names one session";
    TlsServerSessions::Session out;
    ASSERT_TRUE(s->findSession(id(0), out));
    EXPECT_EQ(out.suite, 0xC02F);
    EXPECT_TRUE(out.extendedMasterSecret);
    EXPECT_TRUE(out.secret.equals(one.secret));
    EXPECT_FALSE(s->findSession(id(1), out));
    EXPECT_FALSE(s->findSession(DataBuffer(), out));

    TlsServerSessions::Session old = session(kLifetimeMs + 1000);
    ASSERT_TRUE(s->storeSession(id(1), old));
    EXPECT_FALSE(s->findSession(id(1), out)) << "past its lifetime";

    // id 0 and ids 2 to the maximum fill the store; one more drops id 0.
    for (unsigned i = 2; i <= TlsServerSessions::kMaxSessions + 1; ++i)
        ASSERT_TRUE(s->storeSession(id(i), one));
    EXPECT_FALSE(s->findSession(id(0), out)) << "the oldest goes when the store is full";
    EXPECT_TRUE(s->findSession(id(2), out));
    EXPECT_TRUE(s->findSession(id(TlsServerSessions::kMaxSessions + 1), out));
    s->removeSession(id(2));
    EXPECT_FALSE(s->findSession(id(2), out));
}

// The connections a server accepts share its sessions: of threads that
// take one ticket at once exactly one gets it, and sessions kept and
// looked up side by side stay whole.
TEST(ServerSessionThreads, OneTakerAndWholeSessions)
{
    Sessions s = make();
    ASSERT_TRUE(s);
    RecordingLog log;
    DataBuffer ticket;
    ASSERT_TRUE(s->sealTicket(session(), ticket, log));
    TlsServerSessions::Session opened;
    std::string id;
    ASSERT_TRUE(s->openTicket(ticket.getData2(), ticket.getSize(), opened, id, log));
    const unsigned kThreads = 4, kEach = 200;
    std::atomic<unsigned> takers{ 0 }, whole{ 0 };
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            if (s->takeTicket(id, opened.createdMs))
                ++takers;
            RecordingLog mine;
            for (unsigned i = 0; i < kEach; ++i) {
                DataBuffer sid, sealed;
                sid.appendUint32_be(t);
                sid.appendUint32_be(i);
                TlsServerSessions::Session in = session(), out;
                in.suite = (uint16_t)(t * 1000 + i);
                std::string tid;
                if (s->storeSession(sid, in) && s->findSession(sid, out) && out.suite == in.suite &&
                    s->sealTicket(in, sealed, mine) &&
                    s->openTicket(sealed.getData2(), sealed.getSize(), out, tid, mine) && out.suite == in.suite &&
                    s->takeTicket(tid, out.createdMs))
                    ++whole;
            }
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(takers.load(), 1u);
    EXPECT_EQ(whole.load(), kThreads * kEach);
}
