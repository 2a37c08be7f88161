// The Objective-C faces of Rss and Atom: views as VnoRss and VnoAtom
// objects, dates as NSDate, counts as NSNumber, nil for what is absent.
#import <Foundation/Foundation.h>

#include <gtest/gtest.h>

#include <string>

#import "VnoAtom.h"
#import "VnoRss.h"
#include "ObjcTestSupport.h"

TEST(ObjcRss, ViewsAndDates)
{
    Pool pool;
    VnoRss* rss = [[[VnoRss alloc] init] autorelease];
    [rss NewRss];
    EXPECT_EQ([rss.NumChannels intValue], 0);
    VnoRss* ch = [rss AddNewChannel];
    ASSERT_NE(ch, nil);
    [ch SetString:@"title" value:@"Caf\u00e9"];
    NSDate* when = [NSDate dateWithTimeIntervalSince1970:1709634030];
    [ch SetDate:@"pubDate" dateTime:when];
    EXPECT_EQ(str([ch GetString:@"title"]), "Caf\xC3\xA9");
    EXPECT_EQ([[ch GetDate:@"pubDate"] timeIntervalSince1970], 1709634030);
    EXPECT_EQ(str([ch GetDateStr:@"pubDate"]), "Tue, 05 Mar 2024 10:20:30 GMT");
    EXPECT_EQ([rss.NumChannels intValue], 1);
    EXPECT_EQ([rss GetChannel:[NSNumber numberWithInt:1]], nil);
    EXPECT_EQ(str([ch MGetString:@"title" index:[NSNumber numberWithInt:1]]), "(nil)");
    EXPECT_NE(str([rss ToXmlString]).find("<title>Caf\xC3\xA9</title>"), std::string::npos);
}

TEST(ObjcAtom, ElementsAndEntries)
{
    Pool pool;
    VnoAtom* atom = [[[VnoAtom alloc] init] autorelease];
    [atom NewFeed];
    EXPECT_EQ([[atom AddElement:@"title" value:@"t"] intValue], 0);
    [atom AddEntry:@"<entry><title>e</title></entry>"];
    EXPECT_EQ([atom.NumEntries intValue], 1);
    VnoAtom* e = [atom GetEntry:[NSNumber numberWithInt:0]];
    ASSERT_NE(e, nil);
    EXPECT_EQ(str([e GetElement:@"title" index:[NSNumber numberWithInt:0]]), "e");
    NSDate* when = [NSDate dateWithTimeIntervalSince1970:1709634030];
    [e AddElementDate:@"updated" dateTime:when];
    EXPECT_EQ(str([e GetElement:@"updated" index:[NSNumber numberWithInt:0]]), "2024-03-05T10:20:30Z");
    EXPECT_EQ([[e GetElementDate:@"updated" index:[NSNumber numberWithInt:0]] timeIntervalSince1970], 1709634030);
    EXPECT_EQ([e GetElementDate:@"absent" index:[NSNumber numberWithInt:0]], nil);
    EXPECT_EQ(str([atom GetElement:@"absent" index:[NSNumber numberWithInt:0]]), "(nil)");
}
