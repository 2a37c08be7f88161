#include "frame/VnoDates.h"

#include "io/VornFileTime.h"
#include "io/VornSysTime.h"

void VnoDates::localFromUnix(int64_t secondsGmt, _SYSTEMTIME& out)
{
    VornFileTime ft;
    ft.m_seconds = secondsGmt;
    VornSysTime st;
    ft.toSystemTime_gmt(st);
    st.toLocalSysTime();
    st.toSYSTEMTIME(out);
}

int64_t VnoDates::unixFromLocal(const _SYSTEMTIME& in)
{
    VornSysTime st;
    st.fromSYSTEMTIME(in, true);
    return st.toUnixTime_gmt64();
}
