// Diffie-Hellman with the Dh class: two parties on the 2048-bit MODP group
// exchange their E values and reach the same K.
#include <cstdio>
#include <cstring>

#include "VnDh.h"

int main()
{
    std::printf("Diffie-Hellman agreement with the Dh class:\n");
    VnDh alice, bob;
    alice.UseKnownPrime(4);  // RFC 3526 group 14, 2048 bits
    bob.SetPG(alice.p(), alice.get_G());
    const char* ea = alice.createE(256);
    const char* eb = bob.createE(256);
    if (!ea || !eb) {
        std::printf("CreateE failed:\n%s\n", alice.lastErrorText());
        return 1;
    }
    std::printf("Alice's E: %.32s...\n", ea);
    std::printf("Bob's E:   %.32s...\n", eb);
    const char* ka = alice.findK(eb);
    const char* kb = bob.findK(ea);
    std::printf("Alice's K: %.32s...\n", ka);
    std::printf("Bob's K:   %.32s...\n", kb);
    std::printf("Agreed:    %s\n", ka && kb && std::strcmp(ka, kb) == 0 ? "yes" : "no");
    return 0;
}
