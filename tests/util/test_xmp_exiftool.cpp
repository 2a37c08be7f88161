// XMP in JPEG and TIFF files against exiftool: ImageMagick makes the images
// (TIFFs of several strips and of tiles among them), exiftool writes XMP that the Xmp
// class reads and edits, and reads back what the class wrote; exiftool's
// validator finds nothing wrong with the rewritten files, and ImageMagick
// decodes the same pixels from them.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "SYSTEMTIME.h"
#include "TzScope.h"
#include "VnStringArray.h"
#include "VnString.h"
#include "VnXml.h"
#include "VnXmp.h"
#include "VornTestSupport.h"

namespace {

// One row of the table that each test runs over.
struct Format {
    const char* name;
    // ImageMagick chooses the output format by this extension, as it is part of both file names.
    const char* ext;
    // ImageMagick options of the file it makes.
    const char* convertOptions;
};

// The 12x9 image with 2 rows per strip gives five strips, the last of a single row. The tiled one
// is resized to 40x20, the "!" overriding the aspect ratio, which needs 3 x 2 = 6 tiles of 16x16.
const Format kFormats[] = {
    {"jpeg", "jpg", "-quality 90"},
    {"tiff, one strip, little-endian", "tif", "-density 72 -compress none -endian LSB"},
    {"tiff, strips of 2 rows, big-endian", "tif", "-density 72 -compress none -endian MSB -define tiff:rows-per-strip=2"},
    {"tiff, LZW", "tiff", "-density 72 -compress lzw"},
    // Tiles move with the rest of the file as strips do.
    {"tiff, tiles of 16x16", "tif", "-resize 40x20! -density 72 -compress none -define tiff:tile-geometry=16x16"},
};

// SetUp makes a fresh image and records what the validator already says of it. The tests rewrite
// that image through VnXmp, then ask the two outside tools about the result.
class XmpExiftool : public ::testing::TestWithParam<Format> {
protected:
    void SetUp() override
    {
        // A skip here leaves dir empty, and the test body is not run.
        if (access("/usr/bin/exiftool", X_OK) != 0 || access("/usr/bin/convert", X_OK) != 0)
            GTEST_SKIP() << "exiftool (libimage-exiftool-perl) and ImageMagick are needed";
        dir = vorntest::makeTempDir("vn-xmp-exif");
        in = dir + "/in." + GetParam().ext;
        out = dir + "/out." + GetParam().ext;
        run("/usr/bin/convert -size 12x9 gradient:red-blue " + std::string(GetParam().convertOptions) + " '" + in +
            "'");
        // Taken before any test changes the file, as the baseline for expectValid.
        made = warnings(in);
    }
    void TearDown() override
    {
        // TearDown also runs after a skip, when there is no directory to remove.
        if (!dir.empty())
            vorntest::removeTree(dir);
    }

    std::string run(const std::string& cmd)
    {
        // Error output is merged into the text, so it appears in the failure message, but it would
        // also become part of a value being compared. A failed command marks the test as failed
        // without ending it.
        bool ok = false;
        std::string text = vorntest::runCommand(cmd + " 2>&1", &ok);
        EXPECT_TRUE(ok) << cmd << "\n" << text;
        // Line ends are cut off so that a printed value can be compared with a plain string.
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.pop_back();
        return text;
    }
    // One tag as exiftool prints its value.
    std::string tag(const std::string& path, const std::string& name)
    {
        // -s3 prints the bare value without the tag name, and -sep joins the items of a list, so
        // two creators come out as "Ann|Bo & Co".
        return run("/usr/bin/exiftool -s3 -sep '|' -" + name + " '" + path + "'");
    }
    // %# is ImageMagick's hash of the pixel data, so files that differ only in metadata give the
    // same text.
    std::string pixels(const std::string& path) { return run("/usr/bin/convert '" + path + "' -format '%#' info:"); }
    // exiftool's validator, as warning lines.
    std::vector<std::string> warnings(const std::string& path)
    {
        std::vector<std::string> w;
        std::string v = run("/usr/bin/exiftool -validate -warning -a '" + path + "'");
        for (size_t at = 0; at < v.size();) {
            // The last line has no newline, because run has cut it off; npos then takes the rest
            // of the text and the step below ends the loop.
            size_t end = v.find('\n', at);
            std::string line = v.substr(at, end == std::string::npos ? std::string::npos : end - at);
            if (line.rfind("Warning", 0) == 0)
                w.push_back(line);
            at = end == std::string::npos ? v.size() : end + 1;
        }
        return w;
    }
    // Nothing the validator did not already say of the file ImageMagick made
    // (it finds fault with tiled TIFFs as such).
    void expectValid(const std::string& path)
    {
        // Lines are compared as whole texts, so a known warning that comes back with different
        // wording counts as new.
        for (const std::string& w : warnings(path))
            EXPECT_NE(std::find(made.begin(), made.end(), w), made.end()) << GetParam().name << ": " << w;
    }

    // dir stays empty until the temporary directory exists, which TearDown relies on.
    std::string dir, in, out;
    std::vector<std::string> made;
};

TEST_P(XmpExiftool, ExiftoolsXmpReadsHereAndEditsReadThere)
{
    // Giving Subject twice makes a list of two items. The EXIF and GPS tags are there to give a
    // TIFF sub-IFDs, which the save must carry along.
    run("/usr/bin/exiftool -q -overwrite_original -XMP-dc:Title=Sunset -XMP-dc:Subject=sea -XMP-dc:Subject=sky "
        "-XMP-xmp:Rating=4 -XMP-xmpMM:DocumentID=xmp.did:1234 '-EXIF:DateTimeOriginal=2023:07:08 09:10:11' "
        "-EXIF:UserComment=hello -GPSLatitude=10.5 -GPSLatitudeRef=N '" +
        in + "'");
    // exiftool has just rewritten the input, so the baseline is taken again from the file that
    // will be loaded.
    made = warnings(in);
    VnXmp xmp;
    ASSERT_TRUE(xmp.LoadAppFile(in.c_str())) << xmp.lastErrorText();
    ASSERT_EQ(xmp.get_NumEmbedded(), 1);
    VnXml* doc = xmp.GetEmbedded(0);
    ASSERT_NE(doc, nullptr) << xmp.lastErrorText();
    EXPECT_STREQ(xmp.simpleStr(*doc, "xmp:Rating"), "4");
    EXPECT_STREQ(xmp.simpleStr(*doc, "xmpMM:DocumentID"), "xmp.did:1234");
    VnStringArray* subject = xmp.GetArray(*doc, "dc:subject");
    ASSERT_NE(subject, nullptr) << xmp.lastErrorText();
    ASSERT_EQ(subject->get_Count(), 2);
    EXPECT_STREQ(subject->getString(0), "sea");
    EXPECT_STREQ(subject->getString(1), "sky");
    // The test owns the arrays returned by GetArray and deletes them itself.
    delete subject;
    VnStringArray* title = xmp.GetArray(*doc, "dc:title");
    ASSERT_NE(title, nullptr);
    EXPECT_STREQ(title->getString(0), "Sunset");
    delete title;

    VnStringArray creators;
    creators.Append("Ann");
    // The ampersand has to be escaped in the XML and come back as a plain character.
    creators.Append("Bo & Co");
    ASSERT_TRUE(xmp.AddArray(*doc, "seq", "dc:creator", creators));
    ASSERT_TRUE(xmp.AddSimpleStr(*doc, "photoshop:City", "Oslo"));
    // Rating already exists with the value 4, so this must replace it instead of adding a second
    // one.
    ASSERT_TRUE(xmp.AddSimpleStr(*doc, "xmp:Rating", "5"));
    // The subject is a list already, so the same call adds an item to it: sea and sky become sea,
    // sky and sun.
    ASSERT_TRUE(xmp.AddSimpleStr(*doc, "dc:subject", "sun"));
    ASSERT_TRUE(xmp.AddStructProp(*doc, "xmpMM:DerivedFrom", "stRef:documentID", "uuid:abc"));
    _SYSTEMTIME when{};
    when.wYear = 2024;
    when.wMonth = 1;
    when.wDay = 2;
    when.wHour = 3;
    when.wMinute = 4;
    when.wSecond = 5;
    {
        // The time zone is fixed while the date is written, so the result ends in Z wherever the
        // test runs.
        TzScope utc("UTC");
        ASSERT_TRUE(xmp.AddSimpleDate(*doc, "xmp:CreateDate", when));
    }
    // doc is deleted before the save, yet the edits must be in the saved file.
    delete doc;
    ASSERT_TRUE(xmp.SaveAppFile(out.c_str())) << xmp.lastErrorText();

    EXPECT_EQ(tag(out, "XMP-dc:Creator"), "Ann|Bo & Co");
    EXPECT_EQ(tag(out, "XMP-dc:Subject"), "sea|sky|sun");
    EXPECT_EQ(tag(out, "XMP-dc:Title"), "Sunset");
    EXPECT_EQ(tag(out, "XMP-photoshop:City"), "Oslo");
    EXPECT_EQ(tag(out, "XMP-xmp:Rating"), "5");
    // exiftool names a field of a structure by joining both names, here DerivedFrom and
    // DocumentID.
    EXPECT_EQ(tag(out, "XMP-xmpMM:DerivedFromDocumentID"), "uuid:abc");
    EXPECT_EQ(tag(out, "XMP-xmp:CreateDate"), "2024:01:02 03:04:05Z");
    // The EXIF and GPS directories (a TIFF's sub-IFDs) come along.
    EXPECT_EQ(tag(out, "EXIF:DateTimeOriginal"), "2023:07:08 09:10:11");
    EXPECT_EQ(tag(out, "EXIF:UserComment"), "hello");
    EXPECT_EQ(tag(out, "GPS:GPSLatitudeRef"), "North");
    expectValid(out);
    EXPECT_EQ(pixels(out), pixels(in)) << GetParam().name;
}

TEST_P(XmpExiftool, PacketAppendedHereReadsThere)
{
    VnXmp xmp;
    ASSERT_TRUE(xmp.LoadAppFile(in.c_str())) << xmp.lastErrorText();
    EXPECT_EQ(xmp.get_NumEmbedded(), 0);
    VnXml* doc = xmp.NewXmp();
    ASSERT_TRUE(xmp.AddSimpleStr(*doc, "dc:format", "image/x-test"));
    ASSERT_TRUE(xmp.AddSimpleInt(*doc, "tiff:ImageWidth", 12));
    // Writes the structure without an inner description, unlike the test above; exiftool must read
    // both forms alike.
    xmp.put_StructInnerDescrip(false);
    ASSERT_TRUE(xmp.AddStructProp(*doc, "xmpMM:DerivedFrom", "stRef:instanceID", "uuid:def"));
    ASSERT_TRUE(xmp.Append(*doc));
    // The document is gone before the save, so what Append took in must be usable without it.
    delete doc;
    // Saved over the file it came from.
    ASSERT_TRUE(xmp.SaveAppFile(in.c_str())) << xmp.lastErrorText();
    EXPECT_EQ(tag(in, "XMP-dc:Format"), "image/x-test");
    EXPECT_EQ(tag(in, "XMP-tiff:ImageWidth"), "12");
    EXPECT_EQ(tag(in, "XMP-xmpMM:DerivedFromInstanceID"), "uuid:def");
    expectValid(in);

    // And dropped again: exiftool finds no XMP left, the pixels stay.
    std::string before = pixels(in);
    // A new object reads the file just saved, so the packet it removes is one that was written by
    // the class.
    VnXmp again;
    ASSERT_TRUE(again.LoadAppFile(in.c_str()));
    ASSERT_EQ(again.get_NumEmbedded(), 1);
    ASSERT_TRUE(again.RemoveAllEmbedded());
    ASSERT_TRUE(again.SaveAppFile(out.c_str()));
    // -XMP:all prints nothing when no XMP tag is left, so the expected output is empty.
    EXPECT_EQ(run("/usr/bin/exiftool -s3 -XMP:all '" + out + "'"), "");
    EXPECT_EQ(pixels(out), before);
    expectValid(out);
}

INSTANTIATE_TEST_SUITE_P(Formats, XmpExiftool, ::testing::ValuesIn(kFormats),
                         [](const ::testing::TestParamInfo<Format>& i) {
                             // A test name may hold only letters, digits and underscores, so other
                             // characters are replaced: "tiff, LZW" becomes "tiff__LZW". The names
                             // in kFormats must still differ after this.
                             std::string n;
                             for (const char* p = i.param.name; *p; ++p)
                                 n += (std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_');
                             return n;
                         });

}  // namespace
