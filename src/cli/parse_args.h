// The console program's argument parser: the first word (and a family's
// second) selects a row of the command table, whose parser reads the rest.
// Words are compared whole and case-sensitively; an option's value is
// always the next word, taken as it is. The parser touches nothing outside
// its arguments.
#pragma once

#include <expected>
#include <span>
#include <string>

#include "cli/command.h"

namespace tw::cli {

// The command of the arguments after the program path with the row that
// runs it, or the error text to print (a plain text, no code).
std::expected<Command, std::string> parse_args(std::span<const std::string> args);

}  // namespace tw::cli
