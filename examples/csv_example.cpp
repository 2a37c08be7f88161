// A CSV table: load text with a header row, read and change cells by column
// name, sort, and save it again with the quoting each cell needs.
#include <cstdio>

#include "VnCsv.h"

int main()
{
    std::printf("VnCsv: a CSV table read and written by row, column and column name\n");
    VnCsv csv;
    csv.put_HasColumnNames(true);
    csv.LoadFromString("city,country,population\n"
                       "Lyon,France,522250\n"
                       "\"Zurich, city\",Switzerland,443037\n"
                       "Aarhus,Denmark,290598\n");
    std::printf("%d rows of %d columns, delimiter '%s'\n", csv.get_NumRows(), csv.get_NumColumns(), csv.delimiter());
    std::printf("row 1 city: %s\n", csv.cellByName(1, "city"));

    csv.SetCellByName(2, "population", "\"about 290k\"");
    csv.SortByColumn("city", true, false);
    csv.put_Crlf(false);
    std::printf("sorted by city:\n%s", csv.saveToString());
    return 0;
}
