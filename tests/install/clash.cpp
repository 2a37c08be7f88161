// An application with classes of its own named DataBuffer, XString and
// Output, the names of classes inside the library, with members of the
// same signatures. The library must keep calling its own: were its
// internals exported, the dynamic linker would bind them to these and the
// library's byte arrays and strings would break.
#include <cstdio>
#include <cstring>

#include "VnByteData.h"
#include "VnCompression.h"
#include "VnString.h"

class DataBuffer {
public:
    DataBuffer();
    ~DataBuffer();
    bool append(const void* bytes, unsigned n);
    void clear();
    unsigned total;
};

class XString {
public:
    XString();
    ~XString();
    bool setFromUtf8(const char* utf8);
    const char* getUtf8();
    char text[32];
};

class Output {
public:
    Output();
    virtual ~Output();
    int opened;
};

static int g_calls = 0;

DataBuffer::DataBuffer() : total(0) { ++g_calls; }
DataBuffer::~DataBuffer() { ++g_calls; }
bool DataBuffer::append(const void*, unsigned n) { total += n; ++g_calls; return true; }
void DataBuffer::clear() { total = 0; ++g_calls; }

XString::XString() { std::strcpy(text, "app"); ++g_calls; }
XString::~XString() { ++g_calls; }
bool XString::setFromUtf8(const char* utf8)
{
    std::snprintf(text, sizeof text, "app:%s", utf8);
    ++g_calls;
    return true;
}
const char* XString::getUtf8() { ++g_calls; return text; }

Output::Output() : opened(1) { ++g_calls; }
Output::~Output() { ++g_calls; }

int main()
{
    {
        DataBuffer db;
        db.append("abc", 3);
        XString xs;
        xs.setFromUtf8("x");
        Output out;
        if (db.total != 3 || std::strcmp(xs.getUtf8(), "app:x") != 0 || out.opened != 1)
            return 1;
    }
    const int appCalls = g_calls;

    VnString s;
    s.setString("h\xC3\xA9llo");
    VnByteData bytes;
    bytes.append2("0123456789", 10);
    VnCompression zip;
    zip.put_Algorithm("deflate");
    VnByteData packed, back;
    if (!zip.CompressBytes(bytes, packed) || !zip.DecompressBytes(packed, back))
        return 2;
    if (back.getSize() != 10 || std::memcmp(back.getData(), "0123456789", 10) != 0)
        return 3;
    if (s.getNumChars() != 5 || std::strcmp(s.getString(), "h\xC3\xA9llo") != 0)
        return 4;
    // None of the library's work went through the application's classes.
    if (g_calls != appCalls)
        return 5;
    std::printf("clash: the application's DataBuffer, XString and Output and the library's are apart\n");
    return 0;
}
