// Callback that receives strings one at a time.
#pragma once

class StringConsumer {
public:
    virtual ~StringConsumer() {}
    virtual void consume(const char* s) { (void)s; }
};
