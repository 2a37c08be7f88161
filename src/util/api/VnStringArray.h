// An ordered list of strings (const char*, UTF-8 or the ANSI code page by
// Utf8). Stored strings can be trimmed, have their line ends made CRLF or
// LF, and kept free of duplicates. Many other classes return their lists of
// texts as one of these.
#pragma once

#include "VnMultiByteBase.h"

class VnString;
class VnTask;
class ClsStringArray;

class VnStringArray : public VnMultiByteBase {
public:
    VnStringArray();
    ~VnStringArray() override;

    // Null when memory is exhausted; the caller owns the result.
    static VnStringArray* createNew();
    // Adopts an implementation object (a ClsStringArray) and the reference
    // that comes with it, in place of the one held.
    void inject(void* impl);

    // ---- properties ----
    int get_Count();
    int get_Length();
    bool get_Crlf();
    void put_Crlf(bool b);
    bool get_Trim();
    void put_Trim(bool b);
    bool get_Unique();
    void put_Unique(bool b);

    // ---- methods ----
    bool Append(const char* str);
    bool AppendSerialized(const char* encoded);
    void Clear();
    bool Contains(const char* str);
    int Find(const char* str, int firstIndex);
    int FindFirstMatch(const char* pattern, int firstIndex);
    bool GetString(int index, VnString& out);
    const char* getString(int index);
    const char* string(int index);
    int GetStringLen(int index);
    void InsertAt(int index, const char* str);
    bool LastString(VnString& out);
    const char* lastString();
    bool LoadFromFile(const char* path);
    bool LoadFromFile2(const char* path, const char* charset);
    void LoadFromText(const char* text);
    bool LoadTaskResult(VnTask& task);
    bool Pop(VnString& out);
    const char* pop();
    void Prepend(const char* str);
    void Remove(const char* str);
    bool RemoveAt(int index);
    void ReplaceAt(int index, const char* str);
    bool SaveNthToFile(int index, const char* path);
    bool SaveToFile(const char* path);
    bool SaveToFile2(const char* path, const char* charset);
    bool SaveToText(VnString& out);
    const char* saveToText();
    bool Serialize(VnString& out);
    const char* serialize();
    void Sort(bool ascending);
    void SplitAndAppend(const char* text, const char* boundary);
    bool StrAt(int index, VnString& out);
    const char* strAt(int index);
    void Subtract(VnStringArray& other);
    void Union(VnStringArray& other);

private:
    // The implementation for a call; null on a wrong tag or none.
    ClsStringArray* sa() const;
};
