// Message sets: ids gathered one by one, written in the compact sequence-set
// form IMAP commands carry, and read back from such a text.
#include <cstdio>
#include <initializer_list>

#include "VnMessageSet.h"

int main()
{
    std::printf("VnMessageSet: ids and their compact IMAP form\n");
    VnMessageSet set;
    for (int id : {1, 2, 3, 5, 8, 9, 10})
        set.InsertId(id);
    std::printf("UIDs: %s, compact: %s\n", set.toCommaSeparatedStr(), set.toCompactString());
    VnMessageSet back;
    back.put_HasUids(false);
    if (back.FromCompactString("4:7, 12")) {
        std::printf("read \"4:7, 12\": %d sequence numbers, contains 6: %s\n", back.get_Count(),
                    back.ContainsId(6) ? "yes" : "no");
    }
    std::printf("a range too wide is refused: %s\n", back.FromCompactString("1:900000") ? "accepted" : "refused");
    return 0;
}
