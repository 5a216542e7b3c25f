// The usage text of the console program.
#pragma once

#include <string>
#include <string_view>

namespace tw::cli {

// The usage text, its last line without a line feed.
std::string help_text(std::string_view version);

}  // namespace tw::cli
