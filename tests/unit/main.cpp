#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv)
{
    // No display: the program's windows are drawn off screen.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
