#include "mime/BoundaryGen.h"

#include "core/StringBuffer.h"
#include "crypto/VornRand.h"

void BoundaryGen::generateBoundary(StringBuffer& out)
{
    generateBoundary2(out);
}

void BoundaryGen::generateBoundary2(StringBuffer& out)
{
    out.clear();
    out.appendCharN('-', 12);
    for (int i = 0; i < 12; ++i) {
        out.appendChar('0');
        out.appendChar((char)('0' + VornRand::randomInt(0, 9)));
    }
}
