// Memory that runs out in a process of the program's: one line and status 1,
// where any other exception that reaches the end of a thread is a fault of
// the program's, and aborts with a core as before.
#include "base/limits.h"

#include <gtest/gtest.h>

#include <csignal>
#include <new>
#include <stdexcept>
#include <thread>

TEST(Limits, MemoryThatRunsOutEndsTheProcessWithOneLineAndOtherFaultsStillAbort)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto onAThread = [](auto fault) {
        limits::endWithALineWhenMemoryRunsOut();
        std::thread([&] { fault(); }).join();
    };
    EXPECT_EXIT(onAThread([] { throw std::bad_alloc(); }), ::testing::ExitedWithCode(1),
                "^unit_tests: ran out of memory\n$");
    EXPECT_EXIT(onAThread([] { throw std::runtime_error("a fault"); }), ::testing::KilledBySignal(SIGABRT),
                "a fault");
}
