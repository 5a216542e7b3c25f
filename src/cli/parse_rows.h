// The rows' parsers that are more than positional words and options.
#pragma once

#include "cli/command_table.h"

namespace tw::cli::rows {

Parsed<RenameBatch> rename_batch(const Row& row, Words w);  // its "--batch" option first
// Takes the row only to fit the ParseRow shape that body_of expects; its error texts are its own.
Parsed<RenameOne> rename_one(const Row& row, Words w);
Parsed<Log> log(const Row& row, Words w);
Parsed<RemoteUpdate> remote_update(const Row& row, Words w);
Parsed<RemoteLs> remote_ls(const Row& row, Words w);
// The two shelf parsers share one body and differ only in the command type they return, which
// selects the runner.
Parsed<ShelfAdd> shelf_add(const Row& row, Words w);
Parsed<ShelfRemove> shelf_remove(const Row& row, Words w);
Parsed<QlAdd> ql_add(const Row& row, Words w);
Parsed<QlUpdate> ql_update(const Row& row, Words w);
// One parser serves both switching words, so its row must list "enable" exactly.
Parsed<QlSetEnabled> ql_set_enabled(const Row& row, Words w);
Parsed<TemplateNew> template_new(const Row& row, Words w);
Parsed<ColorAdd> color_add(const Row& row, Words w);
Parsed<ColorUpdate> color_update(const Row& row, Words w);
Parsed<ColorMove> color_move(const Row& row, Words w);
Parsed<FolderViewSet> folderview_set(const Row& row, Words w);

}  // namespace tw::cli::rows
