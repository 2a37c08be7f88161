// A table of texts by key: the claims an OAuth2 service-account call takes.
#include <cstdio>

#include "VnHashtable.h"

int main()
{
    std::printf("VnHashtable: text values by text key\n");
    VnHashtable claims;
    claims.AddStr("iss", "reporting@example-project.iam.example");
    claims.AddStr("scope", "https://www.example.com/auth/analytics.readonly");
    claims.AddInt("lifetime", 3600);
    std::printf("iss = %s\n", claims.lookupStr("iss"));
    std::printf("lifetime + 60 = %d\n", claims.LookupInt("lifetime") + 60);
    std::printf("has sub: %s\n", claims.Contains("sub") ? "yes" : "no");
    claims.Remove("scope");
    std::printf("scope after Remove: %s\n", claims.lookupStr("scope") ? "still there" : "gone");
    return 0;
}
