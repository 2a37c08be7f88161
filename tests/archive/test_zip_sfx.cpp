// The self-extractor settings record: its defaults as XML, a document that
// lacks a setting, and the preset unzip directory.
#include <gtest/gtest.h>

#include "archive/SfxConfig.h"
#include "core/XString.h"
#include "zip_test_util.h"

using namespace ziptest;

namespace {

// Walks one SfxConfig from its constructed state through its setters to a replaced XML document,
// so each check depends on the calls made before it.
TEST(SfxConfigRecord, DefaultsXmlAndPresetDirectory)
{
    SfxConfig c;
    XString xml;
    c.get_XmlConfig(xml);
    const std::string x = xml.getUtf8();
    for (const char* tag : {"<AutoTemp>0</AutoTemp>", "<DeleteAfterSetup>0</DeleteAfterSetup>", "<ShowFin>0</ShowFin>",
                            "<ShowMain>1</ShowMain>", "<ShowProgress>1</ShowProgress>",
                            "<WaitForSetup>1</WaitForSetup>", "<Encryption>0</Encryption>",
                            "<KeyLength>128</KeyLength>", "<SfxConfig>"})
        EXPECT_NE(x.find(tag), std::string::npos) << tag << "\n" << x;
    EXPECT_EQ(x.find("MainTitle"), std::string::npos);
    EXPECT_TRUE(c.get_ShowMain());
    EXPECT_FALSE(c.HasPresetUnzipDir());
    // AutoTemp alone counts as a preset directory. It is switched off again so that the next true
    // answer can come only from UnzipDir.
    c.put_AutoTemp(true);
    EXPECT_TRUE(c.HasPresetUnzipDir());
    c.put_AutoTemp(false);
    XS d("/opt/app");
    c.put_UnzipDir(d);
    EXPECT_TRUE(c.HasPresetUnzipDir());
    XString got;
    XS name("UnzipDir");
    EXPECT_TRUE(c.GetExeConfigParam(name, got));
    EXPECT_STREQ(got.getUtf8(), "/opt/app");

    // Loading replaces the record instead of merging into it: ShowMain was 1 by default, yet reads
    // false once the document omits it, and KeyLength goes from 128 to 0.
    XS lacking("<SfxConfig><ShowFin>1</ShowFin></SfxConfig>");
    c.put_XmlConfig(lacking);
    EXPECT_FALSE(c.get_ShowMain());
    EXPECT_TRUE(c.get_ShowFin());
    EXPECT_EQ(c.GetExeConfigParamInt("KeyLength"), 0);
}

}  // namespace
