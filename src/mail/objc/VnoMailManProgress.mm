#import "VnoMailManProgress.h"

@implementation VnoMailManProgress

- (void)dispose
{
}

- (void)EmailReceived:(NSString *)subject
             fromAddr:(NSString *)fromAddr
             fromName:(NSString *)fromName
           returnPath:(NSString *)returnPath
             dateTime:(NSString *)dateTime
                 uidl:(NSString *)uidl
          sizeInBytes:(NSNumber *)sizeInBytes
{
    (void)subject;
    (void)fromAddr;
    (void)fromName;
    (void)returnPath;
    (void)dateTime;
    (void)uidl;
    (void)sizeInBytes;
}

@end
