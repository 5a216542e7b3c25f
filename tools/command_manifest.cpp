// Writes the command table as JSON for the front-end: every command's name,
// the keys of its argument object (each required or not, with its JSON form)
// and the form of its reply, and every record those forms name with its
// fields (support/json_shape.h). The page's record types are generated from
// it, and its contract test checks the calls against it.
//
//   command_manifest OUT.json
//
// The file is replaced only when its text changes.
#include <cstdio>
#include <string>

#include "commands/dispatch.h"
#include "support/json_value.h"
#include "support/os.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: command_manifest OUT.json\n");
    return 2;
  }
  using tw::json::Value;
  Value commands = Value::array();
  Value records = Value::object();
  for (const auto& c : tw::dispatch::command_table()) {
    Value args = Value::array();
    for (const auto& a : c.args) {
      Value arg = Value::object();
      arg["key"] = std::string(a.key);
      arg["required"] = a.required;
      arg["type"] = a.shape(records);
      args.push_back(std::move(arg));
    }
    Value row = Value::object();
    row["name"] = std::string(c.name);
    row["args"] = std::move(args);
    row["reply"] = c.reply(records);
    commands.push_back(std::move(row));
  }
  Value manifest = Value::object();
  manifest["commands"] = std::move(commands);
  manifest["records"] = std::move(records);
  const std::string text = manifest.dump(2, ' ', false, Value::error_handler_t::replace) + "\n";
  const std::string out = argv[1];
  if (auto old = tw::os::read_file(out); old && *old == text) return 0;
  tw::os::Beside how;
  how.temp = ".commands-";
  auto written = tw::os::write_beside(AT_FDCWD, out, how, [&](int fd) { return tw::os::write_all(fd, text); });
  if (!written) {
    std::fprintf(stderr, "command_manifest: cannot write %s: %s\n", out.c_str(),
                 tw::os::error_text(written.error()).c_str());
    return 1;
  }
  return 0;
}
