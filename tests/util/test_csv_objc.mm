// The Objective-C face of the CSV grid: NSString cells, NSNumber indexes and
// counts, BOOL flags, nil for a missing cell, and the shared log members.
#import <Foundation/Foundation.h>

#include <gtest/gtest.h>

#include <string>

#include "VnCsv.h"
#import "VnoCsv.h"
#include "ObjcTestSupport.h"

namespace {

NSNumber* num(int v) { return [NSNumber numberWithInt:v]; }

}  // namespace

TEST(ObjcCsv, LoadsEditsAndSaves)
{
    Pool pool;
    VnoCsv* csv = [[[VnoCsv alloc] init] autorelease];
    EXPECT_EQ(str(csv.Delimiter), ",");
    EXPECT_TRUE(csv.Crlf);
    csv.HasColumnNames = YES;
    EXPECT_TRUE([csv LoadFromString:@"id;name\nAnn;7\nBob;8"]);
    EXPECT_TRUE(csv.LastMethodSuccess);
    EXPECT_EQ(str(csv.Delimiter), ";");
    EXPECT_EQ([csv.NumRows intValue], 2);
    EXPECT_EQ([csv.NumColumns intValue], 2);
    EXPECT_EQ(str([csv GetCell:num(1) col:num(0)]), "Bob");
    EXPECT_EQ(str([csv GetCellByName:num(0) columnName:@"name"]), "7");
    EXPECT_EQ([csv GetCellByName:num(0) columnName:@"nope"], nil);
    EXPECT_NE(str(csv.LastErrorText).find("Column not found."), std::string::npos);
    EXPECT_EQ([csv GetCell:num(9) col:num(0)], nil);
    EXPECT_EQ([[csv GetIndex:@"name"] intValue], 1);
    EXPECT_EQ([[csv GetNumCols:num(0)] intValue], 2);
    EXPECT_TRUE([csv SetCell:num(2) col:num(1) content:@"caf\u00e9; bar"]);
    EXPECT_TRUE([csv SetCellByName:num(2) columnName:@"id" content:@"Cy"]);
    EXPECT_TRUE([csv RowMatches:num(2) matchPattern:@"cy*" bCaseSensitive:NO]);
    EXPECT_FALSE([csv RowMatches:num(2) matchPattern:@"cy*" bCaseSensitive:YES]);
    EXPECT_TRUE([csv SortByColumn:@"id" bAscending:NO bCaseSensitive:YES]);
    EXPECT_EQ(str([csv GetColumnName:num(1)]), "name");
    EXPECT_TRUE([csv SetColumnName:num(2) columnName:@"extra"]);
    EXPECT_EQ(str([csv SaveToString]), "id;name;extra\r\nCy;\"caf\xc3\xa9; bar\"\r\nBob;8\r\nAnn;7\r\n");
    EXPECT_TRUE([csv DeleteColumnByName:@"name"]);
    EXPECT_TRUE([csv DeleteRow:num(0)]);
    EXPECT_FALSE([csv DeleteColumn:num(-1)]);
    csv.Crlf = NO;
    EXPECT_EQ(str([csv SaveToString]), "id;extra\nBob\nAnn\n");
}

TEST(ObjcCsv, Files)
{
    Pool pool;
    char tmpl[] = "/tmp/vn-csv-objc-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    NSString* path = [NSString stringWithFormat:@"%s/t.csv", tmpl];
    VnoCsv* csv = [[[VnoCsv alloc] init] autorelease];
    csv.Delimiter = @"|";
    EXPECT_TRUE([csv SetCell:num(0) col:num(0) content:@"\u20ac"]);
    EXPECT_TRUE([csv SaveFile2:path charset:@"windows-1252"]);
    VnoCsv* back = [[[VnoCsv alloc] init] autorelease];
    back.Delimiter = @"|";
    EXPECT_TRUE([back LoadFile2:path charset:@"windows-1252"]);
    EXPECT_EQ(str([back GetCell:num(0) col:num(0)]), "\xe2\x82\xac");
    EXPECT_FALSE([back LoadFile:@"/nonexistent/x.csv"]);
    EXPECT_FALSE(back.LastMethodSuccess);
    unlink([path UTF8String]);
    rmdir(tmpl);
}
