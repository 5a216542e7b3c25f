// The command mechanism: a call by name with one JSON object of arguments,
// decoded by key and type in the row's order, run on the main thread or as
// a task, and answered exactly once with the JSON reply or error.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "commands/cmd_error.h"
#include "services/app.h"
#include "support/json_shape.h"
#include "support/json_value.h"
#include "support/log.h"

namespace tw::dispatch {

// The JSON text of a reply value (ok) or of the rejection value.
struct Reply {
  bool ok = false;
  std::string json;
  bool tables = false;  // `json` holds tables of the window's transport
};
using Responder = std::function<void(Reply)>;

// Writes a success's value, handed over as what writes it into a writer.
// A transport installs its own (the window's: long lists as tables, which
// its page turns back); without one, the value's plain JSON.
using ReplyWriter = std::function<Reply(const std::function<void(json::Writer&)>& value)>;

struct Call {
  std::string name;
  // The page's argument object as its checked text; empty: no arguments.
  // Each key of a row is decoded straight from its member's text.
  std::string args;
  std::string window = "main";
  Responder respond;        // called exactly once, possibly from a worker thread
  ReplyWriter write_reply;  // none: plain JSON
};

enum class Runs { Main, Task };

struct Ctx {
  const AppHandle& app;
  std::string_view name;
  const std::vector<json::Member>& args;  // the argument object's members
  const std::string& window;
  const ReplyWriter& write_reply;  // Call::write_reply
};

using Handler = std::function<Reply(const Ctx&)>;

// The JSON form of a value (json_shape.h), adding the records it meets.
using ShapeOf = json::Value (*)(json::Value& records);

// One key of a command's argument object, as the page must send it.
struct ArgSpec {
  std::string_view key;
  bool required = true;
  ShapeOf shape = nullptr;
};

struct Command {
  std::string_view name;
  Runs runs;
  Handler handler;
  std::vector<ArgSpec> args;  // in the row's order; injected values are none
  ShapeOf reply = nullptr;    // the form of the value a success answers with
};

// The shell's text for a name the table does not hold.
std::string not_found_text(std::string_view name);

// Handles one call: false when the name is not in the table (the caller
// then rejects with `not_found_text`). Synchronous commands are answered
// before it returns; task commands are handed to the runtime.
bool command_dispatcher(const AppHandle& app, Call call);
// Runs one row for a call: on this thread, or as a task of the runtime.
void run_command(const Command& cmd, const AppHandle& app, Call call);

// The table of every command (defined in command_table.cpp).
const std::vector<Command>& command_table();

// ---- argument kinds ---------------------------------------------------------

// Integer types of the table with their reader names.
struct Count {};  // unsigned count ("usize")

template <class T>
struct ArgType {
  using type = T;
  static T read(json::Source& s) {
    T v{};
    json::Codec<T>::read(s, v);
    return v;
  }
};
template <>
struct ArgType<Count> {
  using type = uint64_t;
  static uint64_t read(json::Source& s) { return json::read_integer<uint64_t>(s, "usize"); }
};
template <class T>
struct ArgType<std::optional<T>> {
  using type = std::optional<typename ArgType<T>::type>;
  static type read(json::Source& s) {
    if (s.peek() == json::Kind::Null) {
      s.take_null();
      return type{};
    }
    return type{ArgType<T>::read(s)};
  }
};

// One argument from its member's text, worded as over a parsed value. The
// text reader refuses a repeated key inside a record; where the text repeats
// one, the value as the page's call has it (a repeated key keeps its last
// value) decides. Otherwise the text's answer stands: it also names a whole
// number beyond 64 bits as written, which a parsed value holds only as a
// double.
template <class T>
std::expected<typename ArgType<T>::type, std::string> decode(std::string_view text) {
  auto read = [](json::Source& s) { return ArgType<T>::read(s); };
  auto r = json::read_with(text, read, false);
  if (r || !json::repeats_a_key(text)) return r;
  auto v = json::parse(text);
  if (!v) return std::unexpected(std::move(v).error());
  return json::decode_with(*v, read);
}

// The form an argument of kind T is read in: its codec's, but for the
// table's own kinds (counts, secrets), which say theirs.
template <class T>
struct ArgShape {
  static json::Value of(json::Value& r) { return json::shape_of<T>(r); }
};
template <>
struct ArgShape<Count> {
  static json::Value of(json::Value&) { return json::form("integer"); }
};
template <class T>
struct ArgShape<std::optional<T>> {
  static json::Value of(json::Value& r) { return json::form("nullable", ArgShape<T>::of(r)); }
};

template <class T>
struct Key {
  const char* key;
  using type = typename ArgType<T>::type;
  static constexpr bool optional = false;
};
template <class T>
struct Key<std::optional<T>> {
  const char* key;
  using type = typename ArgType<std::optional<T>>::type;
  static constexpr bool optional = true;
};

struct InjectApp {
  using type = AppHandle;
};
struct InjectWindow {
  using type = std::shared_ptr<Window>;
};

inline constexpr InjectApp app{};
inline constexpr InjectWindow window{};

// The key a row's parameter reads from the page's object; injected values
// (the application, the window, ...) read none.
template <class P>
void describe(std::vector<ArgSpec>&, const P&) {}
template <class T>
void describe(std::vector<ArgSpec>& out, const Key<T>& k) {
  out.push_back({k.key, !Key<T>::optional, &ArgShape<T>::of});
}
template <class T>
constexpr Key<T> key(const char* k) {
  return {k};
}

std::string missing_key_text(std::string_view name, std::string_view key);
std::string invalid_arg_text(std::string_view name, std::string_view key, std::string_view message);

// ---- handler generation ---------------------------------------------------------

template <class T>
bool decode_arg(const Ctx& ctx, const Key<T>& k, std::optional<typename Key<T>::type>& out, std::string& err) {
  const json::Member* m = json::find_member(ctx.args, k.key);
  if (!m) {
    if constexpr (Key<T>::optional) {
      out.emplace();
      return true;
    } else {
      err = missing_key_text(ctx.name, k.key);
      return false;
    }
  }
  auto r = decode<T>(m->text);
  if (!r) {
    err = invalid_arg_text(ctx.name, k.key, r.error());
    return false;
  }
  out.emplace(std::move(*r));
  return true;
}

inline bool decode_arg(const Ctx& ctx, const InjectApp&, std::optional<AppHandle>& out, std::string&) {
  out.emplace(ctx.app);
  return true;
}

inline bool decode_arg(const Ctx& ctx, const InjectWindow&, std::optional<std::shared_ptr<Window>>& out, std::string&) {
  out.emplace(ctx.app->window(ctx.window));
  return true;
}

// The reply's text, by the call's writer where it has one.
template <class T>
Reply ok_reply(const T& v, const ReplyWriter* write_reply) {
  if (!write_reply || !*write_reply) return Reply{true, json::write(v)};
  return (*write_reply)([&v](json::Writer& w) { w.write(v); });
}

template <class T>
struct is_expected : std::false_type {};
template <class T, class E>
struct is_expected<std::expected<T, E>> : std::true_type {};

template <class E>
std::string error_json(const E& e) {
  if constexpr (std::is_same_v<E, std::string>) return json::quote(e);
  else return json::write(e);
}

// The form of what a body returning R answers with: "null" for nothing,
// the value's form for a value or an expected one.
template <class R>
struct ReplyShape {
  static json::Value of(json::Value& r) { return json::shape_of<R>(r); }
};
template <>
struct ReplyShape<void> {
  static json::Value of(json::Value&) { return json::form("null"); }
};
template <class T, class E>
struct ReplyShape<std::expected<T, E>> : ReplyShape<T> {};

template <class R>
Reply to_reply(R&& r, const ReplyWriter* write_reply = nullptr) {
  using T = std::remove_cvref_t<R>;
  if constexpr (is_expected<T>::value) {
    if (!r) return Reply{false, error_json(r.error())};
    if constexpr (std::is_void_v<typename T::value_type>) return Reply{true, "null"};
    else return ok_reply(*r, write_reply);
  } else {
    return ok_reply(r, write_reply);
  }
}

// Builds the row of a command whose body is `Body`, taking the decoded
// arguments in the given order.
template <auto Body, class... P>
Command command(std::string_view name, Runs runs, P... params) {
  Handler h = [params...](const Ctx& ctx) -> Reply {
    std::tuple<std::optional<typename P::type>...> vals;
    std::string err;
    bool ok = true;
    auto ps = std::make_tuple(params...);
    [&]<size_t... I>(std::index_sequence<I...>) {
      ((ok = ok && decode_arg(ctx, std::get<I>(ps), std::get<I>(vals), err)), ...);
    }
    (std::index_sequence_for<P...>{});
    if (!ok) return Reply{false, json::quote(err)};
    if constexpr (std::is_void_v<decltype(std::apply([](auto&... o) { return Body(std::move(*o)...); }, vals))>) {
      std::apply([](auto&... o) { Body(std::move(*o)...); }, vals);
      return Reply{true, "null"};
    } else {
      return to_reply(std::apply([](auto&... o) { return Body(std::move(*o)...); }, vals), &ctx.write_reply);
    }
  };
  std::vector<ArgSpec> args;
  (describe(args, params), ...);
  using R = std::remove_cvref_t<std::invoke_result_t<decltype(Body), typename P::type&&...>>;
  return Command{name, runs, std::move(h), std::move(args), &ReplyShape<R>::of};
}

}  // namespace tw::dispatch
