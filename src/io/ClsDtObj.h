// An editable calendar record (year to second plus a UTC flag) and its
// seven-number text form. No member locks or logs: one thread at a time.
#pragma once

#include "frame/ClsBase.h"

class XString;

class ClsDtObj : public ClsBase {
public:
    ClsDtObj();
    ~ClsDtObj() override;

    // Null when memory is exhausted.
    static ClsDtObj* createNewCls();

    int get_Day() const { return m_day; }
    void put_Day(int v) { m_day = v; }
    int get_Month() const { return m_month; }
    void put_Month(int v) { m_month = v; }
    int get_Year() const { return m_year; }
    void put_Year(int v) { m_year = v; }
    int get_Hour() const { return m_hour; }
    void put_Hour(int v) { m_hour = v; }
    int get_Minute() const { return m_minute; }
    void put_Minute(int v) { m_minute = v; }
    int get_Second() const { return m_second; }
    void put_Second(int v) { m_second = v; }
    bool get_Utc() const { return m_utc; }
    void put_Utc(bool v) { m_utc = v; }

    // Month counted from 0 and year from 1900, as in struct tm.
    int get_StructTmMonth() const { return m_month - 1; }
    void put_StructTmMonth(int m) { m_month = m + 1; }
    int get_StructTmYear() const { return m_year - 1900; }
    void put_StructTmYear(int y) { m_year = y + 1900; }

    // Clamps the fields into range in place, then writes
    // "year month day hour minute second utc".
    bool Serialize(XString& out);
    // True only when all seven numbers were read; fields read before a
    // short text ends keep their new values.
    bool DeSerialize(XString& text);

    void dotNetDispose() override {}

    int m_month;
    int m_day;
    int m_year;
    int m_hour;
    int m_minute;
    int m_second;
    bool m_utc;
};
