// The Xmp class's property operations on XMP documents (simple values,
// arrays, structures, dates, namespace prefixes, removal) and its faces: the
// LastMethodSuccess rules, dates as local time, the Async twins.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ImageFixtures.h"
#include "SYSTEMTIME.h"
#include "TzScope.h"
#include "VnByteData.h"
#include "VnStringArray.h"
#include "VnString.h"
#include "VnTask.h"
#include "VnXml.h"
#include "VnXmp.h"
#include "VnXmpW.h"
#include "VornTestSupport.h"

namespace {

std::string xmlOf(VnXml& x)
{
    VnString s;
    x.GetXml(s);
    return s.getString();
}

VnByteData bytes(const std::string& s)
{
    VnByteData d;
    d.append2(s.data(), static_cast<unsigned long>(s.size()));
    return d;
}

class XmpProps : public ::testing::Test {
protected:
    void SetUp() override
    {
        doc = xmp.NewXmp();
        ASSERT_NE(doc, nullptr);
    }
    void TearDown() override { delete doc; }

    int count(const std::string& needle)
    {
        std::string s = xmlOf(*doc);
        int n = 0;
        for (size_t at = s.find(needle); at != std::string::npos; at = s.find(needle, at + 1))
            ++n;
        return n;
    }

    VnXmp xmp;
    VnXml* doc = nullptr;
};

TEST_F(XmpProps, SimpleValueGetsOneDescriptionOfItsNamespace)
{
    EXPECT_TRUE(xmp.AddSimpleStr(*doc, "dc:format", "image/jpeg"));
    EXPECT_TRUE(xmp.AddSimpleStr(*doc, "dc:format", "image/png"));
    EXPECT_EQ(count("<rdf:Description"), 1);
    EXPECT_EQ(count("<dc:format>"), 1);
    EXPECT_NE(xmlOf(*doc).find("rdf:about=\"\""), std::string::npos);
    EXPECT_NE(xmlOf(*doc).find("xmlns:dc=\"http://purl.org/dc/elements/1.1/\""), std::string::npos);
    EXPECT_STREQ(xmp.simpleStr(*doc, "dc:format"), "image/png");
    // Another prefix, another description.
    EXPECT_TRUE(xmp.AddSimpleInt(*doc, "tiff:ImageWidth", 640));
    EXPECT_EQ(count("<rdf:Description"), 2);
    EXPECT_EQ(xmp.GetSimpleInt(*doc, "tiff:ImageWidth"), 640);
    EXPECT_EQ(xmp.GetSimpleInt(*doc, "tiff:Missing"), -1);
    EXPECT_FALSE(xmp.get_LastMethodSuccess());
    EXPECT_EQ(xmp.getSimpleStr(*doc, "dc:nothing"), nullptr);
    EXPECT_NE(std::string(xmp.lastErrorText()).find("No prop name or attribute exists."), std::string::npos);
}

TEST_F(XmpProps, AttributePropertiesAreReadAndChangedInPlace)
{
    VnXml x;
    ASSERT_TRUE(x.LoadXml("<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/"
                          "22-rdf-syntax-ns#'><rdf:Description rdf:about='' xmlns:tiff='http://ns.adobe.com/tiff/"
                          "1.0/' tiff:Make='Canon' tiff:Model='-1'/></rdf:RDF></x:xmpmeta>"));
    EXPECT_STREQ(xmp.simpleStr(x, "tiff:Make"), "Canon");
    EXPECT_TRUE(xmp.AddSimpleStr(x, "tiff:Make", "Nikon"));
    EXPECT_STREQ(xmp.simpleStr(x, "tiff:Make"), "Nikon");
    EXPECT_EQ(xmlOf(x).find("<tiff:Make>"), std::string::npos);
    // Removing the only child element keeps a description that still holds
    // properties as attributes.
    EXPECT_TRUE(xmp.AddSimpleStr(x, "tiff:Software", "v1"));
    EXPECT_TRUE(xmp.RemoveSimple(x, "tiff:Software"));
    EXPECT_STREQ(xmp.simpleStr(x, "tiff:Make"), "Nikon");
    EXPECT_TRUE(xmp.RemoveSimple(x, "tiff:Make"));
    EXPECT_EQ(xmp.simpleStr(x, "tiff:Make"), nullptr);
}

TEST_F(XmpProps, ArraysOfEachKind)
{
    struct Case {
        const char* type;
        const char* tag;
    } cases[] = {{"Bag", "rdf:Bag"}, {"rdf:Seq", "rdf:Seq"}, {"ALT", "rdf:Alt"}, {"list", "rdf:Alt"}};
    VnStringArray values;
    values.Append("one");
    values.Append("a < b & c");
    for (const Case& k : cases) {
        EXPECT_TRUE(xmp.AddArray(*doc, k.type, "dc:subject", values)) << k.type;
        EXPECT_EQ(count("<" + std::string(k.tag) + ">"), 1) << k.type << "\n" << xmlOf(*doc);
        EXPECT_EQ(count("<dc:subject>"), 1) << "replaced, not added";
        VnStringArray* got = xmp.GetArray(*doc, "dc:subject");
        ASSERT_NE(got, nullptr) << k.type;
        ASSERT_EQ(got->get_Count(), 2);
        EXPECT_STREQ(got->getString(1), "a < b & c");
        delete got;
    }
    // A simple value added to an array is one more item.
    ASSERT_TRUE(xmp.AddArray(*doc, "bag", "dc:subject", values));
    ASSERT_TRUE(xmp.AddSimpleStr(*doc, "dc:subject", "three"));
    VnStringArray* got = xmp.GetArray(*doc, "dc:subject");
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->get_Count(), 3);
    delete got;
    EXPECT_TRUE(xmp.RemoveArray(*doc, "dc:subject"));
    EXPECT_EQ(count("<rdf:Description"), 0) << "the emptied description goes too";
    // Reading a missing array adds nothing to the document.
    std::string before = xmlOf(*doc);
    EXPECT_EQ(xmp.GetArray(*doc, "photoshop:Keywords"), nullptr);
    EXPECT_EQ(xmlOf(*doc), before);
    EXPECT_TRUE(xmp.RemoveSimple(*doc, "photoshop:Nothing"));
    EXPECT_EQ(xmlOf(*doc), before);
}

TEST_F(XmpProps, StructuresWithAndWithoutInnerDescription)
{
    for (bool inner : {true, false}) {
        VnXml* d = xmp.NewXmp();
        xmp.put_StructInnerDescrip(inner);
        EXPECT_TRUE(xmp.AddStructProp(*d, "xmpMM:DerivedFrom", "stRef:documentID", "uuid:1"));
        EXPECT_TRUE(xmp.AddStructProp(*d, "xmpMM:DerivedFrom", "stRef:instanceID", "uuid:2"));
        EXPECT_STREQ(xmp.structValue(*d, "xmpMM:DerivedFrom", "stRef:documentID"), "uuid:1");
        std::string s = xmlOf(*d);
        EXPECT_EQ(s.find("rdf:parseType=\"Resource\"") != std::string::npos, !inner) << s;
        VnStringArray* names = xmp.GetStructPropNames(*d, "xmpMM:DerivedFrom");
        ASSERT_NE(names, nullptr);
        ASSERT_EQ(names->get_Count(), 2);
        EXPECT_STREQ(names->getString(0), "stRef:documentID");
        delete names;
        EXPECT_TRUE(xmp.RemoveStructProp(*d, "xmpMM:DerivedFrom", "stRef:documentID"));
        EXPECT_EQ(xmp.structValue(*d, "xmpMM:DerivedFrom", "stRef:documentID"), nullptr);
        EXPECT_FALSE(xmp.RemoveStructProp(*d, "xmpMM:Other", "stRef:documentID"));
        EXPECT_TRUE(xmp.RemoveStruct(*d, "xmpMM:DerivedFrom"));
        EXPECT_EQ(xmp.GetStructPropNames(*d, "xmpMM:DerivedFrom"), nullptr);
        delete d;
    }
}

TEST_F(XmpProps, RegisteredPrefixesAndTheBuiltInTable)
{
    xmp.AddNsMapping("foo", "http://example.test/foo/");
    xmp.AddNsMapping("bar", "http://example.test/foo/");
    xmp.AddNsMapping("dc", "http://example.test/not-dc/");
    EXPECT_TRUE(xmp.get_LastMethodSuccess());
    ASSERT_TRUE(xmp.AddSimpleStr(*doc, "foo:x", "1"));
    ASSERT_TRUE(xmp.AddSimpleStr(*doc, "bar:y", "2"));
    ASSERT_TRUE(xmp.AddSimpleStr(*doc, "dc:title", "3"));
    ASSERT_TRUE(xmp.AddSimpleStr(*doc, "xmpMM:DocumentID", "4"));
    std::string s = xmlOf(*doc);
    EXPECT_NE(s.find("xmlns:foo=\"http://example.test/foo/\""), std::string::npos);
    EXPECT_NE(s.find("xmlns:bar=\"http://example.test/foo/\""), std::string::npos);
    EXPECT_NE(s.find("xmlns:dc=\"http://purl.org/dc/elements/1.1/\""), std::string::npos);
    EXPECT_NE(s.find("xmlns:xmpMM=\"http://ns.adobe.com/xap/1.0/mm/\""), std::string::npos);
    xmp.RemoveNsMapping("foo");
    ASSERT_TRUE(xmp.AddSimpleStr(*doc, "foo2:z", "5"));
    EXPECT_NE(xmlOf(*doc).find("xmlns:foo2=\"\""), std::string::npos);
}

TEST_F(XmpProps, DatesAreWrittenInUtc)
{
    TzScope tz("America/New_York");
    _SYSTEMTIME local{};
    local.wYear = 2024;
    local.wMonth = 1;
    local.wDay = 2;
    local.wHour = 3;
    local.wMinute = 4;
    local.wSecond = 5;
    // 03:04:05 in New York is 08:04:05 UTC.
    EXPECT_STREQ(xmp.dateToString(local), "2024-01-02T08:04:05Z");
    ASSERT_TRUE(xmp.AddSimpleDate(*doc, "xmp:CreateDate", local));
    EXPECT_STREQ(xmp.simpleStr(*doc, "xmp:CreateDate"), "2024-01-02T08:04:05Z");
    _SYSTEMTIME back{};
    ASSERT_TRUE(xmp.GetSimpleDate(*doc, "xmp:CreateDate", back));
    EXPECT_EQ(back.wHour, 3);
    EXPECT_EQ(back.wDay, 2);
    _SYSTEMTIME parsed{};
    ASSERT_TRUE(xmp.StringToDate("2024-06-01T12:00:00+02:00", parsed));
    EXPECT_EQ(parsed.wHour, 6);   // 10:00 UTC in New York's summer time
}

TEST(XmpFaces, PacketsThroughTheFacesAndTheirTasks)
{
    std::string img = imgfix::jpeg({imgfix::app1(imgfix::kXmpId, imgfix::packet(
                                        "<rdf:Description rdf:about='' xmlns:dc='http://purl.org/dc/elements/1.1/'>"
                                        "<dc:format>image/jpeg</dc:format></rdf:Description>"))});
    VnXmp xmp;
    EXPECT_TRUE(xmp.LoadFromBuffer(bytes(img), "jpg"));
    EXPECT_TRUE(xmp.get_LastMethodSuccess());
    EXPECT_EQ(xmp.get_NumEmbedded(), 1);
    VnXml* d = xmp.GetEmbedded(0);
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(xmp.get_LastMethodSuccess());
    EXPECT_STREQ(xmp.simpleStr(*d, "dc:format"), "image/jpeg");
    ASSERT_TRUE(xmp.AddSimpleStr(*d, "dc:format", "image/x-test"));
    delete d;
    EXPECT_EQ(xmp.GetEmbedded(3), nullptr);
    EXPECT_FALSE(xmp.RemoveEmbedded(3));
    EXPECT_NE(std::string(xmp.lastErrorText()).find("No XMP at this index"), std::string::npos);

    VnTask* t = xmp.SaveToBufferAsync();
    ASSERT_NE(t, nullptr);
    ASSERT_TRUE(t->Run());
    ASSERT_TRUE(t->Wait(20000));
    EXPECT_TRUE(t->get_TaskSuccess());
    VnByteData out;
    ASSERT_TRUE(t->GetResultBytes(out));
    delete t;
    std::string saved(reinterpret_cast<const char*>(out.getData()), out.getSize());
    EXPECT_NE(saved.find("<dc:format>image/x-test</dc:format>"), std::string::npos);

    VnXmpW w;
    VnXmp again;
    VnTask* lt = again.LoadFromBufferAsync(out, "jpeg");
    ASSERT_NE(lt, nullptr);
    ASSERT_TRUE(lt->Run());
    ASSERT_TRUE(lt->Wait(20000));
    EXPECT_TRUE(lt->GetResultBool());
    delete lt;
    EXPECT_EQ(again.get_NumEmbedded(), 1);
    EXPECT_TRUE(w.LoadFromBuffer(out, L"jpg"));
    EXPECT_EQ(w.get_NumEmbedded(), 1);
    EXPECT_FALSE(w.LoadAppFile(L"picture.png"));
}

}  // namespace
