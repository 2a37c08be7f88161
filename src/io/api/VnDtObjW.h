#pragma once

#include "VnWideCharBase.h"

class ClsDtObj;
class VnString;

/// An editable calendar date and time (year to second, plus whether the
/// fields are UTC) and its shortest text form, seven numbers separated by
/// spaces. Setters store any value; only Serialize brings fields into range.
class VORN_EXPORT VnDtObjW : public VnWideCharBase {
public:
    /// A date-time record with every field 0.
    VnDtObjW();
    ~VnDtObjW() override;

    /// Null when memory is exhausted.
    static VnDtObjW* createNew();
    /// Adopts impl and the reference that comes with it.
    void inject(ClsDtObj* impl);

    ///@{
    /// The day of the month, 1 to 31.
    int get_Day();
    void put_Day(int v);
    ///@}
    ///@{
    /// The month, 1 to 12.
    int get_Month();
    void put_Month(int v);
    ///@}
    ///@{
    /// The year, e.g. 2024.
    int get_Year();
    void put_Year(int v);
    ///@}
    ///@{
    /// The hour, 0 to 23.
    int get_Hour();
    void put_Hour(int v);
    ///@}
    ///@{
    /// The minute, 0 to 59.
    int get_Minute();
    void put_Minute(int v);
    ///@}
    ///@{
    /// The second, 0 to 59.
    int get_Second();
    void put_Second(int v);
    ///@}
    ///@{
    /// Month counted from 0 and year from 1900, as in struct tm.
    int get_StructTmMonth();
    void put_StructTmMonth(int v);
    int get_StructTmYear();
    void put_StructTmYear(int v);
    ///@}
    ///@{
    /// Whether the fields are UTC (true) or local time.
    bool get_Utc();
    void put_Utc(bool v);
    ///@}

    /// Reads "year month day hour minute second utc"; a short text changes
    /// only the leading fields.
    void DeSerialize(const wchar_t* text);
    ///@{
    /// Clamps the fields into a real date (the day within its month), then writes
    /// their text.
    bool Serialize(VnString& out);
    const wchar_t* serialize();
    ///@}

    ///@{
    /// Copying is not offered: pass the object by reference.
    VnDtObjW(const VnDtObjW&) = delete;
    VnDtObjW& operator=(const VnDtObjW&) = delete;
    ///@}
};
