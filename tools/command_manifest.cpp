// Writes the command table as JSON for the front-end's contract test: every
// command's name and the keys of its argument object, each required or not.
//
//   command_manifest OUT.json
//
// The file is replaced only when its text changes.
#include <cstdio>
#include <string>

#include "commands/dispatch.h"
#include "support/json.h"
#include "support/os.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: command_manifest OUT.json\n");
    return 2;
  }
  tw::json::Value commands = tw::json::Value::array();
  for (const auto& c : tw::dispatch::command_table()) {
    tw::json::Value args = tw::json::Value::array();
    for (const auto& a : c.args) args.push_back({{"key", std::string(a.key)}, {"required", a.required}});
    commands.push_back({{"name", std::string(c.name)}, {"args", std::move(args)}});
  }
  const std::string text = tw::json::Value{{"commands", std::move(commands)}}.dump(2, ' ', false, tw::json::Value::error_handler_t::replace) + "\n";
  const std::string out = argv[1];
  if (auto old = tw::os::read_file(out); old && *old == text) return 0;
  tw::os::Beside how;
  how.temp = ".commands-";
  auto written = tw::os::write_beside(AT_FDCWD, out, how, [&](int fd) { return tw::os::write_all(fd, text); });
  if (!written) {
    std::fprintf(stderr, "command_manifest: cannot write %s: %s\n", out.c_str(), tw::os::error_text(written.error()).c_str());
    return 1;
  }
  return 0;
}
