// The Objective-C faces of the file-access and directory-tree classes:
// NSData and NSNumber conversions, nil on failure, nil object arguments.
#import <Foundation/Foundation.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#import "VnoDateTime.h"
#import "VnoDirTree.h"
#import "VnoFileAccess.h"
#include "VornTestSupport.h"
#include "ObjcTestSupport.h"

namespace {

NSString* ns(const std::string& utf8)
{
    return [NSString stringWithUTF8String:utf8.c_str()];
}

NSNumber* num(int v)
{
    return [NSNumber numberWithInt:v];
}

std::string bytes(NSData* d)
{
    return d ? std::string(static_cast<const char*>([d bytes]), [d length]) : std::string("(nil)");
}

class ObjcFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = vorntest::makeTempDir("vorn-files-objc");
        ASSERT_FALSE(dir.empty());
    }
    void TearDown() override { vorntest::removeTree(dir); }
    NSString* path(const std::string& name) { return ns(dir + "/" + name); }

    std::string dir;
};

}  // namespace

TEST_F(ObjcFiles, FileAccessReadsWritesAndReports)
{
    Pool pool;
    VnoFileAccess* fa = [[VnoFileAccess alloc] init];
    NSData* data = [NSData dataWithBytes:"0123456789" length:10];
    EXPECT_EQ([fa WriteEntireFile:path("ten") fileData:data], YES);
    EXPECT_EQ(bytes([fa ReadEntireFile:path("ten")]), "0123456789");
    EXPECT_EQ([fa ReadEntireFile:path("missing")], nil);
    EXPECT_EQ([[fa FileSize:path("ten")] intValue], 10);
    EXPECT_EQ([[fa FileExists3:path("ten")] intValue], 1);
    EXPECT_EQ([[fa FileExists3:path("missing")] intValue], 0);
    EXPECT_EQ([fa FileExists:ns(dir)], YES);

    // No open file: reads give nil.
    EXPECT_EQ([fa FileRead:num(4)], nil);
    EXPECT_EQ([fa OpenForRead:path("missing")], NO);
    EXPECT_EQ([[fa FileOpenError] intValue], 2);
    EXPECT_EQ(str([fa FileOpenErrorMsg]), "File not found.");
    ASSERT_EQ([fa OpenForRead:path("ten")], YES);
    EXPECT_EQ([[fa FileOpenError] intValue], 0);
    EXPECT_EQ([fa FileSeek:num(6) origin:num(0)], YES);
    EXPECT_EQ(bytes([fa FileRead:num(10)]), "6789");
    EXPECT_EQ([fa EndOfFile], YES);
    [fa FileClose];
    EXPECT_EQ([fa EndOfFile], NO);
    EXPECT_EQ([fa FileOpen:path("ten") accessMode:num(1) shareMode:num(0) createDisp:num(3) attr:num(0)], NO);

    ASSERT_EQ([fa OpenForWrite:path("text")], YES);
    EXPECT_EQ([fa AppendUtf8BOM], YES);
    EXPECT_EQ([fa AppendText:ns("\xF0\x9F\x98\x80") charset:ns("utf-8")], YES);
    EXPECT_EQ([fa FileWrite:[NSData dataWithBytes:"!" length:1]], YES);
    [fa FileClose];
    EXPECT_EQ(str([fa ReadEntireTextFile:path("text") charset:ns("utf-8")]), "\xF0\x9F\x98\x80!");
    EXPECT_EQ(str([fa ReadBinaryToEncoded:path("ten") encoding:ns("base64")]), "MDEyMzQ1Njc4OQ==");
    EXPECT_EQ([fa WriteEntireTextFile:path("t2") fileData:ns("x") charset:ns("utf-8") includePreamble:YES], YES);
    EXPECT_EQ([[fa FileSize:path("t2")] intValue], 4);
    EXPECT_EQ([[fa ReplaceStrings:path("ten") charset:ns("utf-8") existingString:ns("345")
                    replacementString:ns("-")] intValue],
              1);
    EXPECT_EQ([fa FileContentsEqual:path("ten") path2:path("ten")], YES);

    std::string tmp = str([fa GetTempFilename:ns(dir) prefix:ns("abc.dat")]);
    EXPECT_EQ(tmp.compare(0, dir.size() + 5, dir + "/abc_"), 0) << tmp;
    EXPECT_NE(str([fa CurrentDir]), "(nil)");
    [fa release];
}

TEST_F(ObjcFiles, FileAccessObjectsSplitAndTrees)
{
    Pool pool;
    VnoFileAccess* fa = [[VnoFileAccess alloc] init];
    ASSERT_EQ([fa WriteEntireFile:path("ten") fileData:[NSData dataWithBytes:"0123456789" length:10]], YES);
    VnoDateTime* when = [[[VnoDateTime alloc] init] autorelease];
    [when SetFromUnixTime:NO t:num(1600000000)];
    EXPECT_EQ([fa SetLastModified:path("ten") lastModified:when], YES);
    struct stat st;
    ASSERT_EQ(::stat((dir + "/ten").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, 1600000000);
    EXPECT_EQ([fa SetLastModified:path("ten") lastModified:nil], NO);
    EXPECT_EQ([fa SetFileTimes:path("ten") create:when lastAccess:nil lastModified:when], NO);
    EXPECT_EQ([fa SetFileTimes:path("ten") create:when lastAccess:when lastModified:when], YES);

    EXPECT_EQ([fa DirEnsureExists:path("parts/deep")], YES);
    EXPECT_EQ([fa SplitFile:path("ten") partPrefix:ns("p") partExtension:ns("bin") partSize:num(4)
                    destDir:path("parts")],
              YES);
    EXPECT_EQ([fa ReassembleFile:path("parts") partPrefix:ns("p") partExtension:ns(".bin")
                    reassembledFilename:path("joined")],
              YES);
    EXPECT_EQ(bytes([fa ReadEntireFile:path("joined")]), "0123456789");

    VnoDirTree* tree = [[VnoDirTree alloc] init];
    EXPECT_EQ([tree Recurse], YES);
    EXPECT_EQ([tree DoneIterating], YES);
    [tree setBaseDir:path("parts")];
    EXPECT_EQ(str([tree BaseDir]), dir + "/parts");
    ASSERT_EQ([tree BeginIterate], YES);
    int files = 0, dirs = 0;
    long long total = 0;
    do {
        if ([tree IsDirectory]) {
            ++dirs;
            EXPECT_EQ(str([tree RelativePath]), "deep");
        } else {
            ++files;
            total += [[tree FileSize64] longLongValue];
            EXPECT_EQ([[tree FileSize32] intValue], [[tree FileSize64] intValue]);
            EXPECT_EQ(str([tree FullPath]), dir + "/parts/" + str([tree RelativePath]));
            EXPECT_EQ(str([tree FullUncPath]), str([tree FullPath]));
        }
    } while ([tree AdvancePosition]);
    EXPECT_EQ(files, 3);
    EXPECT_EQ(dirs, 1);
    EXPECT_EQ(total, 10);
    EXPECT_EQ([tree DoneIterating], YES);
    EXPECT_EQ([tree AdvancePosition], NO);
    EXPECT_EQ([tree LastMethodSuccess], NO);
    [tree setRecurse:NO];
    EXPECT_EQ([tree Recurse], NO);
    [tree release];

    EXPECT_EQ([fa TreeDelete:path("parts")], YES);
    EXPECT_EQ([fa FileExists:path("parts")], NO);
    [fa release];
}
