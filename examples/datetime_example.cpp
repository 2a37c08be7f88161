// Reading an RFC 822 date, as e-mail and HTTP headers carry it, and
// printing the same instant in the other forms the date-time class knows.
#include <cstdio>

#include "SYSTEMTIME.h"
#include "VnDateTime.h"
#include "VnDtObj.h"
#include "VnString.h"

int main()
{
    std::printf("VnDateTime, VnDtObj: parse, convert and format a date\n");
    VnDateTime dt;
    const char* header = "Mon, 15 Jan 2024 13:45:30 +0100";
    if (!dt.SetFromRfc822(header)) {
        std::printf("Could not parse the date:\n%s\n", dt.lastErrorText());
        return 1;
    }
    std::printf("Parsed:            %s\n", header);

    // Each getter takes local (true) or GMT (false).
    VnString rfc;
    dt.GetAsRfc822(false, rfc);
    std::printf("RFC 822, GMT:      %s\n", rfc.getUtf8());
    std::printf("RFC 822, local:    %s\n", dt.getAsRfc822(true));
    std::printf("Unix time:         %lld\n", dt.GetAsUnixTime64(false));
    std::printf(".NET ticks:        %lld\n", dt.GetAsDateTimeTicks(false));
    std::printf("OLE date:          %.6f\n", dt.GetAsOleDate(false));
    std::printf("MS-DOS date/time:  0x%04X 0x%04X\n", (unsigned)dt.GetDosDateHigh(false),
                (unsigned)dt.GetDosDateLow(false));
    std::printf("Serialized:        %s\n", dt.serialize());

    _SYSTEMTIME st;
    dt.GetAsSystemTime(false, st);
    std::printf("SYSTEMTIME (GMT):  %04u-%02u-%02u %02u:%02u:%02u, day of week %u\n", st.wYear, st.wMonth,
                st.wDay, st.wHour, st.wMinute, st.wSecond, st.wDayOfWeek);

    // A date object holds the calendar fields for editing.
    VnDtObj* fields = dt.GetDtObj(false);
    if (!fields)
        return 1;
    fields->put_Day(fields->get_Day() + 1);
    dt.SetFromDtObj(*fields);
    delete fields;
    std::printf("One day later:     %s\n", dt.getAsRfc822(false));

    dt.AddDays(-1);
    std::printf("Back again, local: %s\n", dt.getAsRfc822(true));
    return 0;
}
