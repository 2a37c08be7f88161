// The Objective-C face: VnoXml and VnoStringArray with Foundation types;
// returned objects are autoreleased.
#import <Foundation/Foundation.h>

#import "VnoStringArray.h"
#import "VnoXml.h"

int main()
{
    NSAutoreleasePool *pool = [[NSAutoreleasePool alloc] init];
    printf("VnoXml, VnoStringArray: the Objective-C face\n");
    VnoXml *xml = [[VnoXml alloc] init];
    if (![xml LoadXml:@"<menu><item price=\"3\">tea</item><item price=\"4\">coffee</item></menu>"]) {
        printf("%s\n", [[xml LastErrorText] UTF8String]);
        return 1;
    }
    VnoStringArray *names = [[VnoStringArray alloc] init];
    VnoXml *item = [xml FirstChild];  // autoreleased
    while (item) {
        [names Append:[item Content]];
        printf("%s costs %s\n", [[item Content] UTF8String], [[item GetAttrValue:@"price"] UTF8String]);
        item = [item NextSibling];
    }
    printf("%d items; NumChildren %d\n", [[names Count] intValue], [[xml NumChildren] intValue]);
    NSData *bytes = [xml GetBinaryContent:NO decryptFlag:NO password:@""];
    printf("binary content of the root: %lu bytes\n", (unsigned long)[bytes length]);
    [names release];
    [xml release];
    [pool release];
    return 0;
}
