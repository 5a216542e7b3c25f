// The rows' parsers that are more than positional words and options.
#pragma once

#include "cli/command_table.h"

namespace tw::cli::rows {

Parsed rename_batch(const Row& row, Words w);  // its "--batch" option first
Parsed rename_one(const Row& row, Words w);
Parsed log(const Row& row, Words w);
Parsed remote_update(const Row& row, Words w);
Parsed remote_ls(const Row& row, Words w);
Parsed shelf_add(const Row& row, Words w);
Parsed shelf_remove(const Row& row, Words w);
Parsed ql_add(const Row& row, Words w);
Parsed ql_update(const Row& row, Words w);
Parsed ql_set_enabled(const Row& row, Words w);
Parsed template_new(const Row& row, Words w);
Parsed color_add(const Row& row, Words w);
Parsed color_update(const Row& row, Words w);
Parsed color_move(const Row& row, Words w);
Parsed folderview_set(const Row& row, Words w);

}  // namespace tw::cli::rows
