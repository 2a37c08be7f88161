// Several Async calls run one after the other as a task chain.
#include <cstdio>

#include "VnByteData.h"
#include "VnCompression.h"
#include "VnTask.h"
#include "VnTaskChain.h"

int main()
{
    std::printf("VnTaskChain: tasks run in order on the thread pool\n");
    VnCompression deflate, bz2;
    deflate.put_Algorithm("deflate");
    bz2.put_Algorithm("bz2");
    VnByteData data;
    data.appendCharN('x', 50000);

    VnTaskChain chain;
    VnTask* t1 = deflate.CompressBytesAsync(data);
    VnTask* t2 = bz2.CompressBytesAsync(data);
    if (!t1 || !t2 || !chain.Append(*t1) || !chain.Append(*t2) || !chain.Run() || !chain.Wait(20000)) {
        std::printf("%s\n", chain.lastErrorText());
        return 1;
    }
    std::printf("chain %s with %d tasks\n", chain.status(), chain.get_NumTasks());
    VnTask* tasks[] = {t1, t2};
    const char* names[] = {"deflate", "bz2"};
    for (int i = 0; i < 2; ++i) {
        VnByteData out;
        tasks[i]->GetResultBytes(out);
        std::printf("  %s: %s, %lu bytes\n", names[i], tasks[i]->status(), out.getSize());
        delete tasks[i];
    }
    return 0;
}
