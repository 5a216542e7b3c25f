// The bridge core both transports share (the web view's script messages and
// the test host's HTTP endpoints): a page's message turned into a command
// call, a shell event or a window operation, the permission check of the
// shell's own operations, and the reply envelope every answer travels in.
// The transports only carry texts, so both treat every message alike.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "services/app.h"
#include "support/record_io.h"

namespace tw::bridge {

// A reply as the transports carry it to the page:
// {"ok":true,"value":JSON} or {"ok":false,"error":JSON}.
std::string envelope(bool ok, std::string_view json);
// A failure carrying a plain text.
std::string failure(std::string_view text);

// The shell's text for a permission ("window.minimize", "event.emit") the
// calling window does not hold.
std::string not_allowed_text(std::string_view permission, std::string_view label);

// Whether a page in window `label` may use the shell operation `op`: a
// window operation ("minimize", "toggleMaximize", "close", "isMaximized",
// "startDragging"), sending events ("emit") or hearing them ("listen").
using Policy = std::function<bool(std::string_view label, std::string_view op)>;

// The policy of the application context's permission set.
bool context_allows(std::string_view label, std::string_view op);

// What the core needs of its transport.
struct Port {
  AppHandle app;
  Policy allowed;  // empty: every operation is allowed
  // The window by label, or null.
  std::function<std::shared_ptr<Window>(std::string_view label)> window;
  // Delivers an event (payload as JSON text) to every listening page.
  std::function<void(std::string_view event, std::string payload_json)> broadcast;
  // Replies' lists of at least this many records as tables, which the
  // page's bridge turns back into lists; 0: never (shell/tables.h).
  size_t tables_from = 0;
};

// The answer to one message. `malformed` when the message itself was
// refused for its shape, before anything ran (the test host answers those
// with 400); the envelope then carries the reason as text.
struct Answer {
  std::string envelope;
  bool malformed = false;
};
using Respond = std::function<void(Answer)>;

// Handles one message of the page in window `label`: "invoke" ({"cmd":
// text, "args": object, absent or null for none}), "emit" ({"event": text,
// "payload": any}) or "window" ({"op": text}). Answers exactly once, from a
// worker thread for a command that runs as a task.
void handle(const Port& port, std::string_view kind, const json::Value& message, const std::string& label,
            Respond respond);

// The same for a message that names its own kind ({"kind": "invoke", ...}),
// as the web view's messages do; `text` is parsed as a page's call is (a
// repeated key keeps its last value).
void handle_text(const Port& port, std::string_view text, const std::string& label, Respond respond);
// The same for a message of the given kind, as the test host's requests carry.
void handle_text(const Port& port, std::string_view kind, std::string_view text, const std::string& label,
                 Respond respond);

}  // namespace tw::bridge
