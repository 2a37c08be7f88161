#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "VnDtObj.h"
#include "VnDtObjW.h"
#include "VnString.h"

namespace {

std::string ser(VnDtObj& d)
{
    const char* s = d.serialize();
    return s ? s : "";
}

TEST(DtObjClass, NewObjectAndClamping)
{
    VnDtObj d;
    EXPECT_EQ(ser(d), "1900 1 1 0 0 0 0");
    d.put_Month(13);
    d.put_Day(0);
    d.put_Year(10000);
    d.put_Hour(-1);
    d.put_Minute(60);
    d.put_Second(99);
    EXPECT_EQ(d.get_Month(), 13);  // stored unchecked until Serialize
    EXPECT_EQ(ser(d), "9999 12 1 0 59 59 0");
    EXPECT_EQ(d.get_Month(), 12);
    EXPECT_EQ(d.get_Day(), 1);
}

TEST(DtObjClass, StructTmFields)
{
    VnDtObj d;
    d.put_StructTmYear(124);
    d.put_StructTmMonth(0);
    EXPECT_EQ(d.get_Year(), 2024);
    EXPECT_EQ(d.get_Month(), 1);
    d.put_Month(12);
    EXPECT_EQ(d.get_StructTmMonth(), 11);
    EXPECT_EQ(d.get_StructTmYear(), 124);
}

TEST(DtObjClass, DeSerializeCases)
{
    struct Case {
        const char* name;
        const char* text;
        int year, month, day, hour;
        bool utc;
    };
    const std::vector<Case> cases = {
        {"short text keeps leading fields", "2024 1 15", 2024, 1, 15, 0, false},
        {"nonzero flag is utc", "2024 1 15 12 45 0 5", 2024, 1, 15, 12, true},
        {"zero flag is local", "2024 1 15 12 45 0 0", 2024, 1, 15, 12, false},
        {"no range check", "2024 13 40 25 0 0 0", 2024, 13, 40, 25, false},
        {"garbage changes nothing", "abc", 1900, 1, 1, 0, false},
        {"empty", "", 1900, 1, 1, 0, false},
    };
    for (const Case& c : cases) {
        VnDtObj d;
        d.put_Utc(true);
        d.DeSerialize(c.text);
        EXPECT_EQ(d.get_Year(), c.year) << c.name;
        EXPECT_EQ(d.get_Month(), c.month) << c.name;
        EXPECT_EQ(d.get_Day(), c.day) << c.name;
        EXPECT_EQ(d.get_Hour(), c.hour) << c.name;
        EXPECT_EQ(d.get_Utc(), c.utc) << c.name;
        EXPECT_TRUE(d.get_LastMethodSuccess()) << c.name;
    }
}

TEST(DtObjClass, WideFace)
{
    VnDtObjW d;
    d.DeSerialize(L"2024 13 40 25 0 0 1");
    EXPECT_EQ(d.get_Day(), 40);
    EXPECT_EQ(std::wstring(d.serialize()), L"2024 12 31 23 0 0 1");
}

}  // namespace
