// Where the tests find the shared fixtures and the programs built beside them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace test_support {

// The shared fixtures folder (../shared/fixtures beside the checkout, or what
// the build was configured with); a fresh clone may not have it.
const std::string& fixturesDir();
bool fixturesPresent();

// A fixture's path from its name relative to the fixtures folder; the file may be absent.
std::string fixture(std::string_view relative);

// Every .mdb of the jet3, jet4 and timetable fixtures, sorted; empty when they are absent.
std::vector<std::string> fixtureFiles();

// A program of this build (mdbtool, timetable-settings, crash-writer) by name.
std::string builtProgram(std::string_view name);

}  // namespace test_support
