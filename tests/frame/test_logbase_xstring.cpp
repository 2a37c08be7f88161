// LogBase helpers that take the multi-form string.
#include <gtest/gtest.h>

#include "VornTestSupport.h"

#include <new>
#include <string>
#include <vector>

#include "core/XString.h"
#include "frame/LogBase.h"

namespace {

class ValueLog : public LogBase {
public:
    std::vector<std::string> values;
    bool LogData(const char*, const char* value) override
    {
        values.push_back(value ? value : "(null)");
        return true;
    }
};

TEST(LogBaseXString, LogsUtf8FormAndCutsAtMax)
{
    XString s("h\xC3\xA9llo");  // 6 bytes of UTF-8
    struct Case {
        const char* name;
        int max;
        std::string expect;
    } cases[] = {
        {"max equal to length", 6, "h\xC3\xA9llo"},
        {"max above length", 100, "h\xC3\xA9llo"},
        {"cut after a whole character", 3, "h\xC3\xA9..."},
        {"cut inside a character backs up", 2, "h..."},
        {"max 0", 0, "..."},
        {"negative max", -4, "..."},
    };
    for (const Case& c : cases) {
        ValueLog log;
        EXPECT_TRUE(log.LogStringMax("v", s, c.max)) << c.name;
        ASSERT_EQ(log.values.size(), 1u) << c.name;
        EXPECT_EQ(log.values[0], c.expect) << c.name;
    }

    ValueLog log;
    EXPECT_TRUE(log.LogDataX("v", s));
    EXPECT_EQ(log.values, std::vector<std::string>{"h\xC3\xA9llo"});
}

TEST(LogBaseXString, InvalidStringIsSkipped)
{
    if (vorntest::underSanitizer())
        GTEST_SKIP() << "calls into a destroyed object on purpose";
    alignas(XString) unsigned char storage[sizeof(XString)];
    XString* dead = new (storage) XString("gone");
    dead->~XString();  // the destructor clears the validity tag

    ValueLog log;
    EXPECT_FALSE(log.LogDataX("v", *dead));
    EXPECT_FALSE(log.LogStringMax("v", *dead, 2));
    EXPECT_TRUE(log.values.empty());
}

}  // namespace
