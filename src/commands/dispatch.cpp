/*
 * Finds a command's row by name, runs it and gives the reply to the call's responder.
 * command_dispatcher looks the name up in a map built once over the static table and passes the
 * row to run_command, which runs it on the spot or in a runtime task. Both ways go through run,
 * which turns an exception from decoding or from the body into an error reply.
 */
#include "commands/dispatch.h"

#include <exception>
#include <optional>
#include <unordered_map>

namespace tw::dispatch {

std::string not_found_text(std::string_view name) { return "Command " + std::string(name) + " not found"; }

std::string missing_key_text(std::string_view name, std::string_view key) {
  std::string n(name), k(key);
  return "invalid args `" + k + "` for command `" + n + "`: command " + n + " missing required key " + k;
}

std::string invalid_arg_text(std::string_view name, std::string_view key, std::string_view message) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(name) + "`: " + std::string(message);
}

namespace {

const std::unordered_map<std::string_view, const Command*>& index() {
  static const auto* idx = [] {
    auto* m = new std::unordered_map<std::string_view, const Command*>();
    for (const auto& c : command_table()) m->emplace(c.name, &c);
    return m;
  }();
  return *idx;
}

// Runs the handler; an escaping exception is logged and still answered.
Reply run(const Command& cmd, const AppHandle& app, const Call& call) {
  try {
    // A call without arguments has empty text, which is not a JSON object, so it is read as {}; a
    // command whose keys are all optional then still runs.
    auto members = json::members(call.args.empty() ? std::string_view("{}") : std::string_view(call.args));
    if (!members) return Reply{false, json::quote("args must be an object")};
    Ctx ctx{app, cmd.name, *members, call.window, call.write_reply};
    return cmd.handler(ctx);
  } catch (const std::exception& e) {
    log::error("tarnwick::commands", "command panicked", {{"command", std::string(cmd.name)}, {"error", e.what()}});
    return Reply{false, json::quote(std::string("command ") + std::string(cmd.name) + " failed: " + e.what())};
  } catch (...) {
    log::error("tarnwick::commands", "command panicked", {{"command", std::string(cmd.name)}});
    return Reply{false, json::quote(std::string("command ") + std::string(cmd.name) + " failed")};
  }
}

}  // namespace

bool command_dispatcher(const AppHandle& app, Call call) {
  auto it = index().find(call.name);
  // The responder is left uncalled for an unknown name; answering is then up to the caller.
  if (it == index().end()) return false;
  run_command(*it->second, app, std::move(call));
  return true;
}

void run_command(const Command& cmd, const AppHandle& app, Call call) {
  if (cmd.runs == Runs::Main) {
    Reply r = run(cmd, app, call);
    // Called outside run's try, so an exception from the responder does not produce a second
    // reply.
    call.respond(std::move(r));
    return;
  }
  // The row outlives the task: tables are static.
  app->runtime().spawn([app, call = std::move(call), &cmd]() mutable {
    Reply r = run(cmd, app, call);
    call.respond(std::move(r));
  });
}

}  // namespace tw::dispatch
