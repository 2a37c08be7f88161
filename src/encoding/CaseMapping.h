// Simple (one-to-one) case mapping of UTF-16 units, Basic Multilingual
// Plane. Characters above U+FFFF have no case pairs here: the surrogate
// units are returned unchanged, so a pair is never split.
#pragma once

class CaseMapping {
public:
    CaseMapping() {}
    virtual ~CaseMapping() {}

    static unsigned short upperToLower(unsigned short u);
    static unsigned short lowerToUpper(unsigned short u);

    // Code-point forms (values above U+FFFF are returned unchanged).
    static unsigned int upperToLowerCp(unsigned int cp);
    static unsigned int lowerToUpperCp(unsigned int cp);
};
