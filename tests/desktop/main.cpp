// The desktop tests' main: GoogleTest's, and then the end of the toolkit a
// test started to draw text offscreen, while the main thread still has all
// it needs to free it.
#include "testkit/screen_text.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    screen_text::endOffscreen();
    return result;
}
