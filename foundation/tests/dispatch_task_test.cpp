/*
 * Drives tasks directly on the test thread, without a queue or pool, through the internal
 * TaskAccess calls. It covers what makes a task valid, how its state counts finished iterations,
 * and how the record of running tasks grows and shrinks as runs nest. As everything happens on one
 * thread, the bodies can write plain locals that are read right after.
 */
#include <gtest/gtest.h>

#include <thread>

#include "foundation/dispatch/XDispatchTask.h"
#include "foundation/dispatch/dispatch_pvt.h"

TEST(DispatchTask, DescriptionsValidityAndMove) {
    XDispatchTask once(XDispatchTaskKind::lazy, "dispatch message", 1, [] {});
    EXPECT_EQ(once.description(), "lazy onetime task 'dispatch message'");
    EXPECT_TRUE(once.isValid());

    // With a count but no body the task is invalid and its description is empty; setBody() changes
    // both.
    XDispatchTask bands(XDispatchTaskKind::compute, "imgopt_copy", 24);
    EXPECT_EQ(bands.description(), "");
    EXPECT_FALSE(bands.isValid());
    bands.setBody([](uint64_t) {});
    EXPECT_EQ(bands.description(), "compute iterative(24) task 'imgopt_copy'");
    EXPECT_TRUE(bands.isValid());

    EXPECT_FALSE(XDispatchTask(XDispatchTaskKind::lazy, "two", 2, [] {}).isValid());
    XDispatchTask zero(XDispatchTaskKind::compute, "zero", 0);
    zero.setBody([](uint64_t) {});
    EXPECT_FALSE(zero.isValid());

    // The move leaves the source without name or state, so a caller who wants the state must fetch
    // it first.
    XDispatchTask moved(std::move(bands));
    EXPECT_TRUE(moved.isValid());
    EXPECT_FALSE(bands.isValid());
    EXPECT_TRUE(bands.name().empty());
    EXPECT_TRUE(bands.description().empty());
    EXPECT_FALSE(bands.state());
}

TEST(DispatchTask, StateCountsIterationsAndWaitForZeroReturnsAtOnce) {
    XDispatchTask task(XDispatchTaskKind::compute, "t", 3);
    std::vector<uint64_t> seen;
    task.setBody([&](uint64_t i) { seen.push_back(i); });
    auto state = task.state();
    EXPECT_FALSE(state->waitFor(0));
    EXPECT_TRUE(dispatch_detail::TaskAccess::runIteration(task, XQoS::utility, 99, 2));
    EXPECT_TRUE(dispatch_detail::TaskAccess::runIteration(task, XQoS::utility, 99, 0));
    // Two of three iterations are done and nothing else can run the third, so this wait has to run
    // out.
    EXPECT_FALSE(state->waitFor(5));
    EXPECT_TRUE(dispatch_detail::TaskAccess::runIteration(task, XQoS::utility, 99, 1));
    EXPECT_TRUE(state->waitFor(0));
    EXPECT_FALSE(state->hasFailed());
    EXPECT_EQ(seen, (std::vector<uint64_t>{2, 0, 1}));
}

TEST(DispatchTask, ContextStackNestsAndUnwinds) {
    bool inOuter = false, inInner = false, computeSeen = false;
    XDispatchTask inner(XDispatchTaskKind::lazy, "inner", 1, [&] {
        // The inner run adds to the outer one's record, so both 7 and 8 match, and the lazy task
        // still sees the compute task around it.
        inInner = isRunningTaskOfQueue(7) && isRunningTaskOfQueue(8);
        computeSeen = isRunningTaskOfKind(XDispatchTaskKind::compute);
    });
    XDispatchTask outer(XDispatchTaskKind::compute, "outer", 1, [&] {
        inOuter = isRunningTaskOfQueue(7) && !isRunningTaskOfQueue(8);
        dispatch_detail::TaskAccess::runAll(inner, XQoS::utility, 8);
    });
    dispatch_detail::TaskAccess::runAll(outer, XQoS::utility, 7);
    EXPECT_TRUE(inOuter);
    EXPECT_TRUE(inInner);
    EXPECT_TRUE(computeSeen);
    EXPECT_FALSE(isRunningTaskOfQueue(7));
    EXPECT_FALSE(isRunningTaskOfKind(XDispatchTaskKind::compute));
}
