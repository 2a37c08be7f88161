// One argument or the result of an asynchronous call: a 64-bit value or an
// owned string, byte buffer or counted reference to an implementation object.
#pragma once

#include <cstdint>

#include "core/VornObject.h"

class XString;
class DataBuffer;
class ClsBase;
class _clsBaseHolder;

enum TaskArgKind {
    kTaskArgNone = 0,
    kTaskArgInt = 1,
    kTaskArgInt64 = 2,
    kTaskArgULong = 3,
    kTaskArgBool = 4,
    kTaskArgString = 5,
    kTaskArgBytes = 6,
    kTaskArgObject = 7
};

class _vnTaskArg : public VornObject {
public:
    _vnTaskArg() : m_value(0), m_ptr(nullptr), m_kind(kTaskArgNone) {}
    // Deletes the owned string, buffer or holder.
    ~_vnTaskArg() override;

    static _vnTaskArg* createNewObject();

    // Back to kind 0, freeing what was owned.
    void clearArg();
    // "void", "int", "int64", "ulong", "bool", "string", "bytes", "object".
    static const char* kindName(int kind);

    void setInt(int v);
    void setInt64(long long v);
    void setULong(unsigned long v);
    void setBool(bool v);
    // Takes ownership; null leaves kind 5 without a value.
    void setString(XString* s);
    void setBytes(DataBuffer* db);
    void setObject(_clsBaseHolder* holder);

    int getKind() const { return m_kind; }
    int getInt() const { return static_cast<int>(m_value); }
    long long getInt64() const { return m_value; }
    unsigned long getULong() const { return static_cast<unsigned long>(m_value); }
    bool getBool() const { return m_value != 0; }
    XString* getString() const;
    DataBuffer* getBytes() const;
    ClsBase* getObject() const;

private:
    long long m_value;
    VornObject* m_ptr;
    int m_kind;
};
