// Callback that edits a string in place.
#pragma once

class StringBuffer;

class StringModifier {
public:
    virtual ~StringModifier() {}
    virtual void ModifyString(StringBuffer& sb) { (void)sb; }
};
