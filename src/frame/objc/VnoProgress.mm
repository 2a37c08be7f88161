#import "VnoProgress.h"

#include <new>

#include "VnObject.h"
#include "VnoConvert.h"

@implementation VnoProgress

- (id)init
{
    self = [super init];
    if (self)
        m_obj = new (std::nothrow) VnObject();
    return self;
}

- (void)dealloc
{
    delete m_obj;
    m_obj = nullptr;
    [super dealloc];
}

- (void)dispose
{
}

- (NSString *)stringWithUtf8:(const char *)text
{
    return VnoConvert::stringWithUtf8(text, m_obj);
}

@end
