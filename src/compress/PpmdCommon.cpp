#include "compress/PpmdCommon.h"

namespace ppmd {

void fillUnitTables(unsigned char* indx2Units, unsigned char* units2Indx)
{
    unsigned int i = 0, k = 1;
    for (; i < 4; ++i, k += 1)
        indx2Units[i] = static_cast<unsigned char>(k);
    for (++k; i < 8; ++i, k += 2)
        indx2Units[i] = static_cast<unsigned char>(k);
    for (++k; i < 12; ++i, k += 3)
        indx2Units[i] = static_cast<unsigned char>(k);
    for (++k; i < kNumIndexes; ++i, k += 4)
        indx2Units[i] = static_cast<unsigned char>(k);
    for (k = i = 0; k < 128; ++k) {
        i += (indx2Units[i] < k + 1);
        units2Indx[k] = static_cast<unsigned char>(i);
    }
}

void fillQTable(unsigned char* qTable)
{
    unsigned int i = 0;
    for (; i < 5; ++i)
        qTable[i] = static_cast<unsigned char>(i);
    for (unsigned int m = 5, k = 1, step = 1; i < 260; ++i) {
        qTable[i] = static_cast<unsigned char>(m);
        if (--k == 0) {
            k = ++step;
            ++m;
        }
    }
}

}  // namespace ppmd
