// The string array with wchar_t strings (32-bit, host order): the same list
// as VnStringArray. LastMethodSuccess shows what the implementation holds.
#pragma once

#include "VnWideCharBase.h"

class VnString;
class VnTaskW;
class ClsStringArray;

class VnStringArrayW : public VnWideCharBase {
public:
    VnStringArrayW();
    ~VnStringArrayW() override;

    // Null when memory is exhausted; the caller owns the result.
    static VnStringArrayW* createNew();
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
    bool Append(const wchar_t* str);
    bool AppendSerialized(const wchar_t* encoded);
    void Clear();
    bool Contains(const wchar_t* str);
    int Find(const wchar_t* str, int firstIndex);
    int FindFirstMatch(const wchar_t* pattern, int firstIndex);
    bool GetString(int index, VnString& out);
    const wchar_t* getString(int index);
    const wchar_t* string(int index);
    int GetStringLen(int index);
    void InsertAt(int index, const wchar_t* str);
    bool LastString(VnString& out);
    const wchar_t* lastString();
    bool LoadFromFile(const wchar_t* path);
    bool LoadFromFile2(const wchar_t* path, const wchar_t* charset);
    void LoadFromText(const wchar_t* text);
    bool LoadTaskResult(VnTaskW& task);
    bool Pop(VnString& out);
    const wchar_t* pop();
    void Prepend(const wchar_t* str);
    void Remove(const wchar_t* str);
    bool RemoveAt(int index);
    void ReplaceAt(int index, const wchar_t* str);
    bool SaveNthToFile(int index, const wchar_t* path);
    bool SaveToFile(const wchar_t* path);
    bool SaveToFile2(const wchar_t* path, const wchar_t* charset);
    bool SaveToText(VnString& out);
    const wchar_t* saveToText();
    bool Serialize(VnString& out);
    const wchar_t* serialize();
    void Sort(bool ascending);
    void SplitAndAppend(const wchar_t* text, const wchar_t* boundary);
    bool StrAt(int index, VnString& out);
    const wchar_t* strAt(int index);
    void Subtract(VnStringArrayW& other);
    void Union(VnStringArrayW& other);

private:
    // The implementation for a call; null on a wrong tag or none.
    ClsStringArray* sa() const;
};
