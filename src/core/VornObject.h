// Roots of the library's internal objects: a validity-tagged base, the
// single-owner base, an id-numbered object, a boxed int and the quicksort
// comparison interface.
#pragma once

#include <cstdint>

class VornObject {
public:
    static constexpr uint32_t kMagic = 0x62CB09E3;

    VornObject();
    virtual ~VornObject();

    VornObject(const VornObject&) = delete;
    VornObject& operator=(const VornObject&) = delete;

    // Deletes obj unless its tag is wrong (then it is reported and leaked,
    // which is safer than a double free). Null does nothing.
    static void deleteObject(VornObject* obj);

    bool isValidObject() const { return m_objMagic == kMagic; }

    uint32_t m_objMagic;
};

// Base of objects with exactly one owner.
class NonRefCountedObj : public VornObject {
public:
    NonRefCountedObj() {}
    ~NonRefCountedObj() override {}

    static NonRefCountedObj* _createNewNRF();
};

// Numbered object (MIME entity nodes). Ids start at 100 and are never 0.
class VornObjectWithId : public NonRefCountedObj {
public:
    VornObjectWithId();
    ~VornObjectWithId() override;

    uint64_t getId() const { return m_id; }

    uint64_t m_id;
};

// Boxed int, so integers can live in arrays of object pointers.
class VornInt : public NonRefCountedObj {
public:
    VornInt() : m_value(0) {}
    explicit VornInt(int v) : m_value(v) {}
    ~VornInt() override {}

    static VornInt* createNewObject();
    static VornInt* createNewObject2(int v);

    int m_value;
};

// Comparison object used by vn_qsort. a and b point at array slots; the base
// behaviour treats each slot as a StringBuffer* (mode 1 ascending, 2
// descending, anything else "equal").
class VornQSorter {
public:
    VornQSorter() {}
    virtual int qsortCompare(int mode, const void* a, const void* b);
    virtual ~VornQSorter() {}
};
