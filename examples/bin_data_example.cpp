// The BinData class: so far only the life cycle of a public object.
#include <cstdio>

#include "VnBinData.h"

int main()
{
    std::printf("VnBinData: creating, copying and disposing of a public object\n");
    VnBinData* bd = VnBinData::createNew();
    if (!bd)
        return 1;
    VnBinData copy(*bd);  // a copy has no implementation: its calls fail
    std::printf("version %s; a copy reports: %s\n", bd->version(), copy.lastErrorText());
    bd->dispose();
    delete bd;
    return 0;
}
