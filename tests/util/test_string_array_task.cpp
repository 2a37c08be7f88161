// A string array returned by a task is adopted through LoadTaskResult; a
// task without such a result leaves the array as it was.
#include <gtest/gtest.h>

#include "VnStringArray.h"
#include "VnStringArrayW.h"
#include "VnTask.h"
#include "VnTaskW.h"
#include "frame/ClsLog.h"
#include "frame/ClsTask.h"
#include "util/ClsStringArray.h"

namespace {

// A finished task whose object result is obj (may be null).
ClsTask* taskWithResult(ClsBase* obj)
{
    ClsTask* t = ClsTask::createNewCls();
    if (t && obj) {
        t->setObjectResult(obj);
        obj->decRefCount();  // the task now holds the only reference
    }
    return t;
}

ClsStringArray* arrayOf(const char* a, const char* b)
{
    ClsStringArray* arr = ClsStringArray::createNewCls();
    arr->appendUtf8(a);
    arr->appendUtf8(b);
    return arr;
}

}  // namespace

TEST(StringArrayTask, NarrowFaceAdoptsTheTaskResult)
{
    VnTask task;
    task.inject(taskWithResult(arrayOf("alpha", "\xF0\x9F\x98\x80")));
    VnStringArray sa;
    sa.Append("old");
    ASSERT_TRUE(sa.LoadTaskResult(task));
    ASSERT_EQ(sa.get_Count(), 2);
    EXPECT_STREQ(sa.getString(0), "alpha");
    EXPECT_STREQ(sa.getString(1), "\xF0\x9F\x98\x80");
}

TEST(StringArrayTask, WideFaceAdoptsTheTaskResult)
{
    VnTaskW task;
    task.inject(taskWithResult(arrayOf("x", "y")));
    VnStringArrayW sa;
    ASSERT_TRUE(sa.LoadTaskResult(task));
    EXPECT_EQ(sa.get_Count(), 2);
}

TEST(StringArrayTask, NoOrForeignResultLeavesTheArrayAlone)
{
    struct Case {
        const char* name;
        ClsBase* result;
    };
    const Case cases[] = {
        {"no object result", nullptr},
        {"result of another class", ClsLog::createNewCls()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VnTask task;
        task.inject(taskWithResult(c.result));
        VnStringArray sa;
        sa.Append("kept");
        EXPECT_FALSE(sa.LoadTaskResult(task));
        ASSERT_EQ(sa.get_Count(), 1);
        EXPECT_STREQ(sa.getString(0), "kept");
    }
}
