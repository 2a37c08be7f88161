// The Objective-C face of the Bz2 class: memory and files both ways, each
// checked against the system's bzip2, nil or NO on failure, and the Async
// twins run through VnoTask.
#import <Foundation/Foundation.h>

#include <gtest/gtest.h>

#include <string>

#import "VnoBz2.h"
#import "VnoTask.h"
#include "ObjcTestSupport.h"
#include "VornTestSupport.h"

namespace {

std::string kText()
{
    std::string s;
    for (int i = 0; i < 3000; ++i)
        s += "bzip2 from the Objective-C face, line " + std::to_string(i) + "\n";
    return s;
}

NSData* dataOf(const std::string& s)
{
    return [NSData dataWithBytes:s.data() length:s.size()];
}

NSString* ns(const std::string& s)
{
    return [NSString stringWithUTF8String:s.c_str()];
}

std::string bytes(NSData* d)
{
    return d ? std::string(static_cast<const char*>([d bytes]), [d length]) : std::string("(nil)");
}

std::string fileText(const std::string& path)
{
    std::vector<unsigned char> b = vorntest::readFile(path);
    return std::string(b.begin(), b.end());
}

void writeFile(const std::string& path, const std::string& s)
{
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(s.data(), 1, s.size(), f);
    fclose(f);
}

class ObjcBz2 : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = vorntest::makeTempDir("bz2objc");
        text = kText();
        writeFile(dir + "/plain.txt", text);
        bool ok = false;
        vorntest::runCommand("bzip2 -k -c " + dir + "/plain.txt > " + dir + "/tool.bz2", &ok);
        ASSERT_TRUE(ok);
    }
    void TearDown() override { vorntest::removeTree(dir); }
    // The system's bzip2 decompresses the file to the text.
    void expectToolReads(const std::string& path)
    {
        bool ok = false;
        std::string out = vorntest::runCommand("bzip2 -d -c " + path, &ok);
        EXPECT_TRUE(ok) << path;
        EXPECT_TRUE(out == text) << path;
    }
    std::string dir, text;
};

}  // namespace

TEST_F(ObjcBz2, MemoryAndFilesBothWays)
{
    Pool pool;
    VnoBz2* bz = [[[VnoBz2 alloc] init] autorelease];
    ASSERT_NE(bz, nil);

    NSData* packed = [bz CompressMemory:dataOf(text)];
    ASSERT_NE(packed, nil) << str(bz.LastErrorText);
    EXPECT_TRUE(bz.LastMethodSuccess);
    writeFile(dir + "/mem.bz2", bytes(packed));
    expectToolReads(dir + "/mem.bz2");
    EXPECT_EQ(bytes([bz UncompressMemory:dataOf(fileText(dir + "/tool.bz2"))]), text);

    ASSERT_TRUE([bz CompressFile:ns(dir + "/plain.txt") toPath:ns(dir + "/file.bz2")]) << str(bz.LastErrorText);
    expectToolReads(dir + "/file.bz2");
    ASSERT_TRUE([bz UncompressFile:ns(dir + "/tool.bz2") toPath:ns(dir + "/file.out")]) << str(bz.LastErrorText);
    EXPECT_TRUE(fileText(dir + "/file.out") == text);

    NSData* fromFile = [bz CompressFileToMem:ns(dir + "/plain.txt")];
    ASSERT_NE(fromFile, nil);
    writeFile(dir + "/f2m.bz2", bytes(fromFile));
    expectToolReads(dir + "/f2m.bz2");
    EXPECT_EQ(bytes([bz UncompressFileToMem:ns(dir + "/tool.bz2")]), text);

    ASSERT_TRUE([bz CompressMemToFile:dataOf(text) toPath:ns(dir + "/m2f.bz2")]);
    expectToolReads(dir + "/m2f.bz2");
    ASSERT_TRUE([bz UncompressMemToFile:dataOf(fileText(dir + "/tool.bz2")) toPath:ns(dir + "/m2f.out")]);
    EXPECT_TRUE(fileText(dir + "/m2f.out") == text);
}

TEST_F(ObjcBz2, FailuresAreNilOrNo)
{
    Pool pool;
    VnoBz2* bz = [[[VnoBz2 alloc] init] autorelease];
    NSData* notBz2 = dataOf("this is not bzip2 data at all");
    EXPECT_EQ([bz UncompressMemory:notBz2], nil);
    EXPECT_FALSE(bz.LastMethodSuccess);
    EXPECT_FALSE([bz UncompressMemToFile:notBz2 toPath:ns(dir + "/bad.out")]);
    EXPECT_FALSE([bz CompressFile:ns(dir + "/missing.txt") toPath:ns(dir + "/x.bz2")]);
    EXPECT_EQ([bz CompressFileToMem:ns(dir + "/missing.txt")], nil);
    EXPECT_EQ([bz UncompressFileToMem:ns(dir + "/plain.txt")], nil);
    EXPECT_FALSE([bz UncompressFile:ns(dir + "/plain.txt") toPath:ns(dir + "/y.out")]);
    EXPECT_NE(str(bz.LastErrorText).find("UncompressFile"), std::string::npos);
}

TEST_F(ObjcBz2, AsyncTwinsDeliverTheirResults)
{
    Pool pool;
    VnoBz2* bz = [[[VnoBz2 alloc] init] autorelease];
    auto run = [](VnoTask* t) {
        EXPECT_NE(t, nil);
        if (!t)
            return false;
        EXPECT_TRUE([t Run]);
        EXPECT_TRUE([t Wait:[NSNumber numberWithInt:30000]]);
        return true;
    };
    NSData* in = dataOf(text);
    VnoTask* t = [bz CompressMemoryAsync:in];
    ASSERT_TRUE(run(t));
    NSData* packed = [t GetResultBytes];
    ASSERT_NE(packed, nil);
    EXPECT_EQ(bytes([bz UncompressMemory:packed]), text);

    t = [bz UncompressMemoryAsync:packed];
    ASSERT_TRUE(run(t));
    EXPECT_EQ(bytes([t GetResultBytes]), text);

    t = [bz CompressFileAsync:ns(dir + "/plain.txt") toPath:ns(dir + "/a.bz2")];
    ASSERT_TRUE(run(t));
    EXPECT_TRUE([t GetResultBool]);
    expectToolReads(dir + "/a.bz2");

    t = [bz UncompressFileAsync:ns(dir + "/tool.bz2") toPath:ns(dir + "/a.out")];
    ASSERT_TRUE(run(t));
    EXPECT_TRUE([t GetResultBool]);
    EXPECT_TRUE(fileText(dir + "/a.out") == text);

    t = [bz CompressFileToMemAsync:ns(dir + "/plain.txt")];
    ASSERT_TRUE(run(t));
    EXPECT_EQ(bytes([bz UncompressMemory:[t GetResultBytes]]), text);

    t = [bz UncompressFileToMemAsync:ns(dir + "/tool.bz2")];
    ASSERT_TRUE(run(t));
    EXPECT_EQ(bytes([t GetResultBytes]), text);

    t = [bz CompressMemToFileAsync:in toPath:ns(dir + "/b.bz2")];
    ASSERT_TRUE(run(t));
    EXPECT_TRUE([t GetResultBool]);
    expectToolReads(dir + "/b.bz2");

    t = [bz UncompressMemToFileAsync:dataOf(fileText(dir + "/tool.bz2")) toPath:ns(dir + "/b.out")];
    ASSERT_TRUE(run(t));
    EXPECT_TRUE([t GetResultBool]);
    EXPECT_TRUE(fileText(dir + "/b.out") == text);

    // A failed call: the task says so and carries no bytes.
    t = [bz UncompressMemoryAsync:dataOf("not bzip2")];
    ASSERT_TRUE(run(t));
    EXPECT_FALSE(t.TaskSuccess);
    EXPECT_EQ([[t GetResultBytes] length], 0u);
}
