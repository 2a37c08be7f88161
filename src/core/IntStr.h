// An integer with a string, for pointer arrays.
#pragma once

#include "core/StringBuffer.h"
#include "core/VornObject.h"

class IntStr : public NonRefCountedObj {
public:
    IntStr() : m_value(0) {}
    ~IntStr() override {}

    static IntStr* createNewObject();

    int m_value;
    StringBuffer m_str;
};
