// Byte-level transcoders between KS C 5601 in EUC form (code page 949
// bytes) and 7-bit ISO-2022-KR (ESC $ ) C header, SO/SI shifts). They
// append to the output and never fail.
#pragma once

class DataBuffer;

class Korean {
public:
    Korean() {}
    virtual ~Korean() {}

    void KscToIso2022(const unsigned char* p, int n, DataBuffer& out);
    void Iso2022ToKsc(const unsigned char* p, int n, DataBuffer& out);
};
