// The console program's argument parser: the first word (and a family's
// second) selects a row of the command table, whose parser reads the rest.
// Words are compared whole and case-sensitively; an option's value is
// always the next word, taken as it is. The parser touches nothing outside
// its arguments.
#pragma once

#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command.h"

namespace tw::cli {

// The command of the arguments after the program path, or the error text
// to print (a plain text, no code).
std::expected<CliCommand, std::string> parse_args(std::span<const std::string> args);

// The families with sub-commands, each given the words after the family
// word; none gives the family's missing-sub-command text.
std::expected<CliCommand, std::string> parse_family(std::string_view family, std::span<const std::string> words);
std::expected<Remote, std::string> parse_remote(std::span<const std::string> words);
std::expected<Shelf, std::string> parse_shelf(std::span<const std::string> words);
std::expected<Ql, std::string> parse_ql(std::span<const std::string> words);
std::expected<Template, std::string> parse_template(std::span<const std::string> words);
std::expected<Color, std::string> parse_color(std::span<const std::string> words);
std::expected<Shortcut, std::string> parse_shortcut(std::span<const std::string> words);
std::expected<Group, std::string> parse_group(std::span<const std::string> words);
std::expected<FolderViewCmd, std::string> parse_folderview(std::span<const std::string> words);
std::expected<Preset, std::string> parse_preset(std::span<const std::string> words);
std::expected<Fav, std::string> parse_fav(std::span<const std::string> words);

}  // namespace tw::cli
