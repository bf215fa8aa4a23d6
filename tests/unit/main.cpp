#include "vcl/Application.h"

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv)
{
    // No display: the program's windows are drawn off screen.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    // The toolkit the tests started ends as the program's does: Qt 6.11
    // frees the font faces it has read only with its application object.
    vcl::ShutdownToolkit();
    return result;
}
