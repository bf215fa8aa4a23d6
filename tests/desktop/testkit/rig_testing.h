// The rig in GoogleTest: a rig that stops while a test fails leaves behind,
// under $GRUMPEL_SCREENSHOTS (./screenshots), a picture of its screen and
// what its sink played, named after the test, and says which of its
// services had ended by themselves, to tell a fault of the program from one
// of the desktop or the sound. Included, it is in force.
#pragma once

#include "testkit/rig.h"
#include "rig/process.h"

#include <gtest/gtest.h>

#include <iostream>
#include <string>

namespace rig::testing {

inline void keepWhatAFailedTestSaw(Rig& r)
{
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    if (!info || !::testing::Test::HasFailure())
        return;
    if (const std::string gone = r.servicesGone(); !gone.empty())
        std::cout << "[rig] at the failure, of the desktop's services: " << gone;
    const std::string name =
        detail::safeName(std::string(info->test_suite_name()) + "." + info->name()) + "-at-failure";
    const auto shot = save(r.desktop().grab(), name);
    if (r.options().sound)
        r.recorder().save(shot.parent_path() / (name + ".wav"));
}

inline const bool keepsWhatAFailedTestSaw = (Rig::whenStopping(keepWhatAFailedTestSaw), true);

}  // namespace rig::testing
