// A list of strings: unique, sorted, searched, serialized and set operations.
#include <cstdio>

#include "VnStringArray.h"

int main()
{
    std::printf("VnStringArray: an ordered list of strings\n");
    VnStringArray fruit;
    fruit.put_Unique(true);
    fruit.SplitAndAppend("pear,apple,fig,apple,kiwi", ",");
    fruit.Sort(true);
    for (int i = 0; i < fruit.get_Count(); ++i)
        std::printf("  %d: %s\n", i, fruit.getString(i));
    std::printf("fig at %d, first match of \"*i*\" at %d\n", fruit.Find("fig", 0),
                fruit.FindFirstMatch("*i*", 0));

    VnStringArray gone;
    gone.Append("fig");
    fruit.Subtract(gone);
    const char* ser = fruit.serialize();
    std::printf("serialized without fig: %s\n", ser ? ser : "");
    VnStringArray copy;
    copy.AppendSerialized(ser);
    std::printf("read back: %d strings, last %s\n", copy.get_Count(), copy.lastString());
    return 0;
}
