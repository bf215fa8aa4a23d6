// How a helper tells that what it was asked for did not happen: the check
// goes to whoever runs the helpers. A test reports it as a failure of the
// test that is running (grumpel/suite.h sees to that), the bench as a warning (the
// default, on stderr).
#pragma once

#include <functional>
#include <source_location>
#include <string>

namespace grumpel {

using Reporter = std::function<void(const std::string& what, const std::source_location& where)>;

void setReporter(Reporter reporter);

// Reports `what` unless `ok`; returns `ok`.
bool check(bool ok, const std::string& what, std::source_location where = std::source_location::current());

}  // namespace grumpel
