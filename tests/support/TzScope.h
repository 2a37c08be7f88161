// Sets TZ for the length of a scope and puts the previous value back.
#pragma once

#include <cstdlib>
#include <ctime>
#include <string>

class TzScope {
public:
    explicit TzScope(const char* tz)
    {
        const char* old = std::getenv("TZ");
        m_had = old != nullptr;
        if (old)
            m_old = old;
        setenv("TZ", tz, 1);
        tzset();
    }
    ~TzScope()
    {
        if (m_had)
            setenv("TZ", m_old.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

    TzScope(const TzScope&) = delete;
    TzScope& operator=(const TzScope&) = delete;

    // Ten zones that between them have every kind of offset a date meets:
    // none, whole hours east and west with summer time, half and quarter
    // hours, a half-hour summer shift, +13:45/+12:45, -03:30 with summer
    // time, +14 and -11 (a day apart).
    static constexpr const char* kWorldZones[10] = {
        "UTC",           "America/New_York",    "Europe/Berlin",   "Asia/Kolkata",       "Asia/Kathmandu",
        "Australia/Lord_Howe", "Pacific/Chatham", "America/St_Johns", "Pacific/Kiritimati", "Pacific/Pago_Pago"};

private:
    bool m_had;
    std::string m_old;
};
