#include "shell/bridge.h"

#include <optional>
#include <utility>

#include "commands/dispatch.h"
#include "commands/listings_ahead.h"
#include "shell/context.h"
#include "shell/tables.h"
#include "support/tuning.h"

namespace tw::bridge {

namespace {

constexpr std::string_view kOkHead = "{\"ok\":true,\"value\":";
constexpr std::string_view kTablesHead = "{\"ok\":true,\"tables\":true,\"value\":";
constexpr std::string_view kErrorHead = "{\"ok\":false,\"error\":";

Answer malformed(std::string_view reason) { return Answer{failure(reason), true}; }
// The reply's text is wrapped where it lies, without another copy of it.
Answer answer(dispatch::Reply r) {
  r.json.insert(0, !r.ok ? kErrorHead : r.tables ? kTablesHead : kOkHead);
  r.json += '}';
  return Answer{std::move(r.json), false};
}

bool may(const Port& port, std::string_view label, std::string_view op) {
  return !port.allowed || port.allowed(label, op);
}

// Runs the page's window operation `op` on `w`: null (the flag for
// "isMaximized") or the window's error text.
dispatch::Reply window_op(Window& w, std::string_view op) {
  if (op == "isMaximized") {
    auto m = w.is_maximized();
    return m ? dispatch::Reply{true, *m ? "true" : "false"} : dispatch::Reply{false, json::quote(m.error())};
  }
  std::expected<void, std::string> r;
  if (op == "minimize") r = w.minimize();
  else if (op == "toggleMaximize") r = w.toggle_maximize();
  else if (op == "close") r = w.close();
  else if (op == "startDragging") r = w.start_dragging();
  else r = std::unexpected("unknown window operation: " + std::string(op));
  return r ? dispatch::Reply{true, "null"} : dispatch::Reply{false, json::quote(r.error())};
}

// Hands a checked call to the dispatcher.
void dispatch_call(const Port& port, dispatch::Call call, const std::string& label, Respond respond) {
  call.window = label;
  if (port.tables_from) call.write_reply = tables::replies(port.tables_from);
  const std::string name = call.name;
  // Shared so that a refused call can still answer through it.
  auto shared = std::make_shared<Respond>(std::move(respond));
  call.respond = [shared](dispatch::Reply r) { (*shared)(answer(r)); };
  if (!dispatch::command_dispatcher(port.app, std::move(call)))
    (*shared)(Answer{failure(dispatch::not_found_text(name)), false});
}

// The member `key` when it is a text.
std::optional<std::string> text_member(const std::vector<json::Member>& members, std::string_view key) {
  const json::Member* m = json::find_member(members, key);
  if (!m) return std::nullopt;
  auto t = json::read<std::string>(m->text);
  return t ? std::optional<std::string>(std::move(*t)) : std::nullopt;
}

// Hands the page's call on with its arguments as text: they stay text
// until each row's key is decoded from it.
void invoke(const Port& port, const std::vector<json::Member>& message, const std::string& label, Respond respond) {
  auto name = text_member(message, "cmd");
  if (!name) return respond(malformed("cmd must be a string"));
  dispatch::Call call;
  call.name = std::move(*name);
  const json::Member* args = json::find_member(message, "args");
  if (args && args->text != "null") {
    if (args->text.front() != '{') return respond(malformed("args must be an object"));
    call.args = std::string(args->text);
  }
  dispatch_call(port, std::move(call), label, std::move(respond));
}

void handle_members(const Port& port, std::string_view kind, std::string_view text,
                    const std::expected<std::vector<json::Member>, std::string>& members, const std::string& label,
                    Respond respond) {
  if (!members) return respond(malformed("malformed bridge message"));
  if (kind == "invoke") return invoke(port, *members, label, std::move(respond));
  // The other messages are small: as a value.
  auto message = json::parse(text);
  handle(port, kind, message ? *message : json::Value(), label, std::move(respond));
}

void emit(const Port& port, const json::Value& message, const std::string& label, Respond respond) {
  if (!message.contains("event") || !message["event"].is_string()) return respond(malformed("event must be a string"));
  if (!may(port, label, "emit")) return respond(Answer{failure(not_allowed_text("event.emit", label)), false});
  json::Value payload = message.contains("payload") ? message["payload"] : json::Value();
  if (port.broadcast) port.broadcast(message["event"].get<std::string>(), json::write(payload));
  respond(Answer{envelope(true, "null"), false});
}

void window(const Port& port, const json::Value& message, const std::string& label, Respond respond) {
  if (!message.contains("op") || !message["op"].is_string()) return respond(malformed("op must be a string"));
  const std::string op = message["op"].get<std::string>();
  if (!may(port, label, op)) return respond(Answer{failure(not_allowed_text("window." + op, label)), false});
  std::shared_ptr<Window> w = port.window ? port.window(label) : nullptr;
  if (!w) return respond(Answer{failure("window not found"), false});
  respond(answer(window_op(*w, op)));
}

// The first screenful of a listing read ahead for exactly these arguments
// of "list_dir_cmd" ({"args": {path, showHidden, sortBy, sortDir}}), or null:
// the page shows it while the command's whole reply is on its way. Nothing
// is taken, recorded or logged; the command still runs for the listing.
void head(const Port& port, const json::Value& message, Respond respond) {
  const json::Value* a = message.contains("args") ? &message["args"] : nullptr;
  if (!a || !a->is_object() || !a->contains("path") || !(*a)["path"].is_string() || !a->contains("showHidden") ||
      !(*a)["showHidden"].is_boolean() || !a->contains("sortBy") || !(*a)["sortBy"].is_string() ||
      !a->contains("sortDir") || !(*a)["sortDir"].is_string())
    return respond(malformed("head: args must hold path, showHidden, sortBy and sortDir"));
  ListingArgs args{(*a)["path"].get<std::string>(), (*a)["showHidden"].get<bool>(), (*a)["sortBy"].get<std::string>(),
                   (*a)["sortDir"].get<std::string>()};
  auto reads = port.app ? port.app->try_state<ListingsAhead>() : nullptr;
  if (!reads) return respond(Answer{envelope(true, "null"), false});
  // The read may still run: waited for on a worker, not the main thread.
  port.app->runtime().spawn_blocking(
      [reads, args = std::move(args), from = port.tables_from, respond = std::move(respond)] {
        auto listing = reads->head(args, tuning::kHeadRows, tuning::kHeadWait);
        if (!listing) return respond(Answer{envelope(true, "null"), false});
        const dispatch::ReplyWriter writer = from ? tables::replies(from) : dispatch::ReplyWriter{};
        respond(answer(dispatch::ok_reply(*listing, &writer)));
      });
}

}  // namespace

std::string envelope(bool ok, std::string_view json) {
  return (ok ? "{\"ok\":true,\"value\":" : "{\"ok\":false,\"error\":") + std::string(json) + "}";
}

std::string failure(std::string_view text) { return envelope(false, json::quote(text)); }

std::string not_allowed_text(std::string_view permission, std::string_view label) {
  return std::string(permission) + " not allowed on window " + std::string(label);
}

bool context_allows(std::string_view label, std::string_view op) {
  std::optional<std::string_view> perm = op == "emit"     ? context::kEmitPermission
                                         : op == "listen" ? context::kListenPermission
                                                          : context::window_permission(op);
  return perm && context::allowed(label, *perm);
}

void handle(const Port& port, std::string_view kind, const json::Value& message, const std::string& label,
            Respond respond) {
  if (!message.is_object()) return respond(malformed("malformed bridge message"));
  if (kind == "invoke") {
    // The call travels as text, as the page's own does.
    const std::string text = json::write(message);
    return handle_members(port, kind, text, json::members(text), label, std::move(respond));
  }
  if (kind == "emit") return emit(port, message, label, std::move(respond));
  if (kind == "window") return window(port, message, label, std::move(respond));
  if (kind == "head") return head(port, message, std::move(respond));
  respond(malformed("unknown bridge message: " + std::string(kind)));
}

void handle_text(const Port& port, std::string_view text, const std::string& label, Respond respond) {
  auto members = json::members(text);
  auto kind = members ? text_member(*members, "kind") : std::nullopt;
  if (!kind) return respond(malformed("malformed bridge message"));
  handle_members(port, *kind, text, members, label, std::move(respond));
}

void handle_text(const Port& port, std::string_view kind, std::string_view text, const std::string& label,
                 Respond respond) {
  handle_members(port, kind, text, json::members(text), label, std::move(respond));
}

}  // namespace tw::bridge
