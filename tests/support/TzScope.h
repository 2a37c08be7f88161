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

private:
    bool m_had;
    std::string m_old;
};
