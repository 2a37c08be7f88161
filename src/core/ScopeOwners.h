// Scope owners: each frees what it holds when the scope ends.
#pragma once

#include "core/VornObject.h"

class ClsBase;
class StringBuffer;

class ObjectOwner {
public:
    ObjectOwner() : m_obj(nullptr) {}
    virtual ~ObjectOwner();
    ObjectOwner(const ObjectOwner&) = delete;
    ObjectOwner& operator=(const ObjectOwner&) = delete;

    VornObject* m_obj;
};

// Releases one reference of an implementation object (ClsBase::deleteSelf).
class _clsOwner {
public:
    _clsOwner() : m_cls(nullptr) {}
    virtual ~_clsOwner();
    _clsOwner(const _clsOwner&) = delete;
    _clsOwner& operator=(const _clsOwner&) = delete;

    ClsBase* m_cls;
};

class ByteArrayOwner : public VornObject {
public:
    ByteArrayOwner() : m_data(nullptr) {}
    explicit ByteArrayOwner(unsigned char* p) : m_data(p) {}
    ~ByteArrayOwner() override;

    unsigned char* m_data;
};

class Utf8StringOwner {
public:
    Utf8StringOwner() : m_str(nullptr) {}
    virtual ~Utf8StringOwner();
    Utf8StringOwner(const Utf8StringOwner&) = delete;
    Utf8StringOwner& operator=(const Utf8StringOwner&) = delete;

    // Moves the buffer's text out (the buffer is left empty).
    void takeUtf8String(StringBuffer& sb);
    void copyUtf8String(const StringBuffer& sb);
    void clear();
    const char* getUtf8() const { return m_str; }

    char* m_str;
};

// Placeholder type; never instantiated by the library.
class RegKey {
public:
    RegKey() {}
    virtual ~RegKey() {}
};
