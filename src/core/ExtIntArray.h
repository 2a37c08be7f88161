// Growable array of signed 32-bit integers. Reads out of range yield 0.
#pragma once

class ExtIntArray {
public:
    ExtIntArray();
    virtual ~ExtIntArray();

    ExtIntArray(const ExtIntArray&) = delete;
    ExtIntArray& operator=(const ExtIntArray&) = delete;

    static ExtIntArray* createNewObject();

    int getExtendSize() const { return m_extendSize; }
    void setExtendSize(int n) { m_extendSize = n; }
    int getSize() const { return m_count; }
    int* getMemoryPtr_careful() const { return m_values; }

    bool initAfterConstruct(int initialCapacity, int step);

    bool append(int v);
    bool insertAt(int i, int v);
    // Both pad with zeros until index i exists.
    bool setAt(int i, int v);
    bool addToValue(int i, int delta);

    int elementAt(int i) const;
    int lastElement() const;
    int peek() const;
    int pop();
    void deleteAt(int i);
    void removeVal(int v);
    int firstOccurance(int v) const;
    int findNext(int v, int start) const;
    int numGreaterThan(int v) const;
    void clear() { m_count = 0; }

    bool copyIntArray(const ExtIntArray& other);
    void copyTo(int* dest) const;

private:
    bool growByOne();
    bool reachIndex(int i);

    int m_extendSize;
    int m_capacity;
    int m_count;
    int* m_values;
};
