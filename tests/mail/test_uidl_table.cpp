// The POP3 session's UIDL table: a UIDL for each message number and the
// number for each UIDL, through index growth, repeated UIDLs and repeated
// numbers, checked against a std::map model.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "core/StringBuffer.h"
#include "mail/UidlTable.h"

namespace {

std::string uidlOf(const UidlTable& t, int num)
{
    StringBuffer sb;
    return t.uidlOf(num, sb) ? std::string(sb.getString()) : std::string("<none>");
}

}  // namespace

TEST(UidlTable, LookupsBothWaysMatchAModel)
{
    struct Add {
        const char* uidl;
        int num;
    };
    // A UIDL met again moves to its new number; a number listed again takes
    // the later UIDL; the earlier UIDL of a number keeps pointing at it.
    const Add adds[] = {{"aaa", 1}, {"bbb", 2}, {"aaa", 3}, {"ccc", 2}, {"x", 0}, {"long-uidl-with-dashes", 7}};
    UidlTable t;
    std::map<std::string, int> byUidl;
    std::map<int, std::string> byNum;
    for (const Add& a : adds) {
        ASSERT_TRUE(t.add(a.uidl, (unsigned)std::strlen(a.uidl), a.num)) << a.uidl;
        byUidl[a.uidl] = a.num;
        byNum[a.num] = a.uidl;
    }
    for (const auto& [u, n] : byUidl)
        EXPECT_EQ(t.msgNumOf(u.c_str()), n) << u;
    for (int n = 0; n < 9; ++n)
        EXPECT_EQ(uidlOf(t, n), byNum.count(n) ? byNum[n] : "<none>") << n;
    EXPECT_EQ(t.msgNumOf("aa"), -1) << "a prefix is not the UIDL";
    EXPECT_EQ(t.msgNumOf("aaaa"), -1);
    EXPECT_EQ(t.msgNumOf(nullptr), -1);
    EXPECT_EQ(uidlOf(t, -1), "<none>");
    EXPECT_FALSE(t.add("", 0, 4));
    EXPECT_FALSE(t.add("neg", 3, -1));

    t.clear();
    EXPECT_TRUE(t.isEmpty());
    EXPECT_EQ(t.msgNumOf("aaa"), -1);
    EXPECT_EQ(uidlOf(t, 1), "<none>");
}

TEST(UidlTable, ManyEntriesThroughIndexGrowth)
{
    UidlTable t;
    const int n = 200000;
    for (int i = 1; i <= n; ++i) {
        std::string u = "uid-" + std::to_string(i * 7919 % 1000003);
        ASSERT_TRUE(t.add(u.c_str(), (unsigned)u.size(), i));
    }
    for (int i = 1; i <= n; i += 997) {
        std::string u = "uid-" + std::to_string(i * 7919 % 1000003);
        EXPECT_EQ(t.msgNumOf(u.c_str()), i);
        EXPECT_EQ(uidlOf(t, i), u);
    }
    EXPECT_EQ(t.msgNumOf("uid-none"), -1);
}
