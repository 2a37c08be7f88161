// Loading the same task result into a face twice must not add a second
// reference: the face releases only one when it goes, so the array would
// never be freed.
#include <gtest/gtest.h>

#include "VnStringArray.h"
#include "VnStringArrayW.h"
#include "VnTask.h"
#include "VnTaskW.h"
#include "frame/ClsTask.h"
#include "util/ClsStringArray.h"

namespace {

template <class ArrayFace, class TaskFace>
void expectOneReferencePerHolder()
{
    ClsStringArray* arr = ClsStringArray::createNewCls();
    ASSERT_NE(arr, nullptr);
    arr->appendUtf8("only");
    ClsTask* t = ClsTask::createNewCls();
    ASSERT_NE(t, nullptr);
    t->setObjectResult(arr);
    arr->decRefCount();  // the task now holds the only reference
    TaskFace task;
    task.inject(t);
    {
        ArrayFace sa;
        ASSERT_TRUE(sa.LoadTaskResult(task));
        ASSERT_TRUE(sa.LoadTaskResult(task));
        EXPECT_EQ(sa.get_Count(), 1);
        EXPECT_EQ(arr->getRefCount(), 2);  // the task's and the face's
    }
    EXPECT_EQ(arr->getRefCount(), 1);
}

}  // namespace

TEST(StringArrayTaskReload, NarrowFaceKeepsOneReference)
{
    expectOneReferencePerHolder<VnStringArray, VnTask>();
}

TEST(StringArrayTaskReload, WideFaceKeepsOneReference)
{
    expectOneReferencePerHolder<VnStringArrayW, VnTaskW>();
}
