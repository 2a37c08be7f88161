// The BinData class: so far only the life cycle of a public object.
#include <cstdio>

#include "VnBinData.h"

// Public objects cannot be copied: they are passed by reference.
static void report(VnBinData& bd)
{
    std::printf("version %s\n", bd.version());
}

int main()
{
    std::printf("VnBinData: creating, passing and disposing of a public object\n");
    VnBinData* bd = VnBinData::createNew();
    if (!bd)
        return 1;
    report(*bd);
    bd->dispose();
    delete bd;
    return 0;
}
