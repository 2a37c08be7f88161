// An editable calendar date and time (year to second, plus whether the
// fields are UTC) and its shortest text form, seven numbers separated by
// spaces. Setters store any value; only Serialize brings fields into range.
#pragma once

#include "VnWideCharBase.h"

class ClsDtObj;
class VnString;

class VORN_EXPORT VnDtObjW : public VnWideCharBase {
public:
    VnDtObjW();
    ~VnDtObjW() override;

    // Null when memory is exhausted.
    static VnDtObjW* createNew();
    // Adopts impl and the reference that comes with it.
    void inject(ClsDtObj* impl);

    int get_Day();
    void put_Day(int v);
    int get_Month();
    void put_Month(int v);
    int get_Year();
    void put_Year(int v);
    int get_Hour();
    void put_Hour(int v);
    int get_Minute();
    void put_Minute(int v);
    int get_Second();
    void put_Second(int v);
    // Month counted from 0 and year from 1900, as in struct tm.
    int get_StructTmMonth();
    void put_StructTmMonth(int v);
    int get_StructTmYear();
    void put_StructTmYear(int v);
    bool get_Utc();
    void put_Utc(bool v);

    // Reads "year month day hour minute second utc"; a short text changes
    // only the leading fields.
    void DeSerialize(const wchar_t* text);
    // Clamps the fields into range, then writes their text.
    bool Serialize(VnString& out);
    const wchar_t* serialize();

    VnDtObjW(const VnDtObjW&) = delete;
    VnDtObjW& operator=(const VnDtObjW&) = delete;
};
