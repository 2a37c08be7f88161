// An NTLMv2 exchange between two NTLM objects, one as the client and one as
// the server: Type 1, the server's Type 2 challenge, the client's Type 3
// answer, and what the server reads from it.
#include <cstdio>
#include <string>

#include "VnNtlm.h"

int main()
{
    std::printf("Ntlm example: a client and a server exchange NTLM messages\n");
    VnNtlm client;
    client.put_UserName("alice");
    client.put_Password("wonderland");
    client.put_Domain("EXAMPLE");
    client.put_Workstation("LAPTOP");
    client.put_NtlmVersion(2);

    VnNtlm server;
    server.put_TargetName("EXAMPLE");
    server.put_NetBiosDomainName("EXAMPLE");
    server.put_NetBiosComputerName("FILESRV");
    server.put_DnsDomainName("example.com");

    std::string type1 = client.genType1();
    std::printf("Type 1: %s\n", type1.c_str());
    const char* t2 = server.genType2(type1.c_str());
    if (!t2) {
        std::printf("GenType2 failed:\n%s\n", server.lastErrorText());
        return 1;
    }
    std::string type2 = t2;
    std::printf("Type 2: %s\n%s", type2.c_str(), server.parseType2(type2.c_str()));
    const char* t3 = client.genType3(type2.c_str());
    if (!t3) {
        std::printf("GenType3 failed:\n%s\n", client.lastErrorText());
        return 1;
    }
    std::string type3 = t3;
    std::printf("Type 3: %s\n", type3.c_str());
    if (server.LoadType3(type3.c_str()))
        std::printf("server read user %s of domain %s from workstation %s\n", server.userName(), server.domain(),
                    server.workstation());
    return 0;
}
