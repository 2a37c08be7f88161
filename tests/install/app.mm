// The Objective-C faces from an installed prefix: an Xml document read
// through VnoXml, its returned child autoreleased by the pool.
#import <Foundation/Foundation.h>

#import "VnoXml.h"

int main()
{
    NSAutoreleasePool *pool = [[NSAutoreleasePool alloc] init];
    VnoXml *xml = [[VnoXml alloc] init];
    int rc = 0;
    if (![xml LoadXml:@"<r><a>objc</a></r>"])
        rc = 1;
    VnoXml *child = [xml FindChild:@"a"];
    if (rc == 0 && (!child || ![[child Content] isEqualToString:@"objc"]))
        rc = 2;
    if (rc == 0)
        printf("app_objc: %s\n", [[child Content] UTF8String]);
    [xml release];
    [pool release];
    return rc;
}
