// Starting external programs detached from this process: an argument list
// and a working folder, never a shell.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/os.h"

namespace tw::spawn {

// The first `folder/name` for which `accept` holds, over the folders of a
// PATH-style list in order. Empty and relative entries are skipped: they
// name whatever folder the process happens to run in.
std::optional<std::string> search_path(std::string_view list, std::string_view name,
                                       const std::function<bool(const std::string&)>& accept);

// The file to execute for a program text: a text holding "/" as is (a
// relative one made absolute against this process's current folder, not
// the new working folder); a bare name is looked up in the absolute
// folders of "PATH" ("/usr/bin:/bin" when unset) as an executable regular
// file. ENOENT when nothing is found.
os::Result<std::string> resolve_program(const std::string& program);

// Starts `program` (argv[0] as given, then `args`) in the folder `cwd` and
// returns once it has been executed, without waiting for it to end. The
// program runs in a session of its own with default signal handling, stdin
// from /dev/null, stdout and stderr shared with this process, and no other
// descriptor of ours. It is never a child of this process (a double fork),
// so nothing is left to reap. Fails with the errno of the step that failed
// (the lookup, the working folder, or the exec itself); a NUL byte in any
// text is EINVAL.
os::Result<void> start_detached(const std::string& program, const std::vector<std::string>& args,
                                const std::string& cwd);

// Marks a variable this process set in its environment for its own helper
// processes alone (the web engine's tuning): programs it starts, and the
// program itself when it starts again, get the environment without it.
void keep_from_children(std::string name);

// This process's environment without the variables kept from children, as
// execve takes it (null-terminated; the texts are environ's own).
std::vector<char*> child_environment();

}  // namespace tw::spawn
