// Reading a secret from standard input: one line, never echoed on a terminal.
#pragma once

#include <optional>
#include <string>

namespace timetable::settings_tool {

// Whether standard input is a terminal (then prompts are useful).
bool inputIsTerminal();

// One line of standard input without its line end. On a terminal, prompt goes
// to standard error and echo is off while the line is typed. Throws
// std::runtime_error for input that is not a single line or is too long.
std::string readSecretLine(const char* prompt);

// Overwrites the characters of a secret before it is released.
void scrub(std::string& secret);

}  // namespace timetable::settings_tool
