// Loading the same task result into a date face twice must not add a second
// reference: the face releases only one when it goes.
#include <gtest/gtest.h>

#include "VnDateTime.h"
#include "VnDateTimeW.h"
#include "VnTask.h"
#include "VnTaskW.h"
#include "frame/ClsTask.h"
#include "io/ClsDateTime.h"

namespace {

template <class DateFace, class TaskFace>
void expectOneReferencePerHolder()
{
    ClsDateTime* dt = ClsDateTime::createNewCls();
    ASSERT_NE(dt, nullptr);
    ClsTask* t = ClsTask::createNewCls();
    ASSERT_NE(t, nullptr);
    t->setObjectResult(dt);
    dt->decRefCount();  // the task now holds the only reference
    TaskFace task;
    task.inject(t);
    {
        DateFace face;
        ASSERT_TRUE(face.LoadTaskResult(task));
        ASSERT_TRUE(face.LoadTaskResult(task));
        EXPECT_EQ(dt->getRefCount(), 2);  // the task's and the face's
    }
    EXPECT_EQ(dt->getRefCount(), 1);
}

}  // namespace

TEST(DateTimeTaskReload, NarrowFaceKeepsOneReference)
{
    expectOneReferencePerHolder<VnDateTime, VnTask>();
}

TEST(DateTimeTaskReload, WideFaceKeepsOneReference)
{
    expectOneReferencePerHolder<VnDateTimeW, VnTaskW>();
}
