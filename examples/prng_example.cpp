// Drawing random data from an application's own Fortuna generator: a hex
// token, a dice roll, a random PIN and a password, then its entropy pools
// exported for a later run.
#include <cstdio>

#include "VnByteData.h"
#include "VnPrng.h"
#include "VnString.h"

int main()
{
    std::printf("Random values from the Prng class:\n");
    VnPrng prng;

    // Optional: feed entropy of the application's own before the first draw.
    VnByteData seed;
    if (prng.GetEntropyBytes(32, seed)) prng.AddEntropyBytes(seed);

    const char* token = prng.genRandom(16, "hex");
    if (!token) {
        std::printf("GenRandom failed:\n%s\n", prng.lastErrorText());
        return 1;
    }
    std::printf("Session token:  %s\n", token);
    std::printf("Dice roll:      %d\n", prng.RandomInt(1, 6));
    std::printf("PIN:            %s\n", prng.randomString(6, true, false, false));
    std::printf("Password:       %s\n", prng.randomPassword(12, true, true, "!#$%", "0O1l"));
    std::printf("Entropy pools:  %s\n", prng.exportEntropy());
    return 0;
}
