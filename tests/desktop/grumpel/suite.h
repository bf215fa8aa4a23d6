// What the desktop tests of Grumpel share: the helpers about the program
// (grumpel/: starting it, its menu and popups, its windows and icon, its
// clips as heard), whose checks fail the running test here, and a suite of
// tests on one rig.
#pragma once

#include "grumpel/check.h"
#include "grumpel/menu.h"
#include "grumpel/program.h"
#include "grumpel/sound.h"
#include "grumpel/windows.h"
#include "testkit/rig.h"
#include "testkit/rig_testing.h"

#include <gtest/gtest.h>

#include <exception>
#include <string>

namespace grumpel {

namespace testing {
// A helper's check that fails is a failure of the test that is running,
// placed at the helper's line.
inline const bool checksFailTheTest = (setReporter([](const std::string& what, const std::source_location& where) {
                                           ADD_FAILURE_AT(where.file_name(), int(where.line())) << what;
                                       }),
                                       true);
}  // namespace testing

// A suite of tests on one rig, started before its first test and stopped
// after its last. A rig that does not come up fails each test of the suite
// with what went wrong: GoogleTest skips every test of a suite whose
// SetUpTestSuite fails, and a skip would hide the fault. A suite's own SetUp
// begins with RigSuite::SetUp().
class RigSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite() { startRig(); }
    static void TearDownTestSuite() { stopRig(); }

    // For a suite's own SetUpTestSuite, on a rig of other components.
    static void startRig(const rig::RigOptions& options = {})
    {
        try {
            rig_ = new rig::Rig(options);
        } catch (const std::exception& e) {
            failure_ = e.what();
        }
    }
    static void stopRig()
    {
        delete rig_;
        rig_ = nullptr;
        failure_.clear();
    }

    void SetUp() override { ASSERT_TRUE(rig_) << "the rig did not start: " << failure_; }
    // The suite's rig stops after its last test: a test that failed keeps
    // what it saw now.
    void TearDown() override
    {
        try {
            if (rig_ && HasFailure())
                rig::testing::keepWhatAFailedTestSaw(*rig_);
        } catch (const std::exception&) {
        }
    }

    static rig::Rig& r() { return *rig_; }
    static rig::Desktop& desk() { return rig_->desktop(); }

    inline static rig::Rig* rig_ = nullptr;
    inline static std::string failure_;
};

}  // namespace grumpel
