#pragma once

#import <Foundation/Foundation.h>

#import "VnoBaseProgress.h"

/// The Objective-C delegate of the MailMan class (VnoMailMan): subclass it and override the events
/// wanted. Beside the events of VnoBaseProgress it receives EmailReceived each time a blocking POP3
/// call has fetched a message or its header. Every default does nothing and leaves the out flags
/// NO; only a flag set to exactly YES aborts.
@interface VnoMailManProgress : VnoBaseProgress

/// Does nothing; for symmetry with the public classes.
- (void)dispose;
/// A message (or only its header) was fetched over POP3: its subject, sender address and name,
/// Return-Path, the Date field as written, its UIDL and its size in bytes.
- (void)EmailReceived:(NSString *)subject
             fromAddr:(NSString *)fromAddr
             fromName:(NSString *)fromName
           returnPath:(NSString *)returnPath
             dateTime:(NSString *)dateTime
                 uidl:(NSString *)uidl
          sizeInBytes:(NSNumber *)sizeInBytes;

@end
