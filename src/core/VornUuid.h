// UUID-shaped random text: 16 random bytes as lower-case hex, 8-4-4-4-12.
#pragma once

class StringBuffer;

class VornUuid {
public:
    VornUuid() {}
    virtual ~VornUuid() {}

    static bool appendUuid(StringBuffer& sb);
    // raw, when not null, receives the 16 random bytes.
    static bool appendUuid2(StringBuffer& sb, unsigned char* raw);
};
