// tarnwick-testhost: the windowed application's native side (start-up,
// setup hook, dispatcher) with the web view replaced by an HTTP transport
// on 127.0.0.1, so the real page can run in a headless browser against the
// real back end. Test-only: never installed or shipped.
#include <libsoup/soup.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "services/app.h"
#include "services/lib.h"
#include "shell/bridge.h"
#include "shell/main_loop.h"
#include "support/json_value.h"
#include "testhost_assets.h"

namespace {

using tw::json::Value;

// A window whose state tests can read and set.
class VirtualWindow final : public tw::Window {
 public:
  explicit VirtualWindow(std::string label) : label_(std::move(label)) {}
  std::string label() const override { return label_; }
  std::expected<void, std::string> hide() override {
    return set([&] { visible = false; });
  }
  std::expected<void, std::string> show() override {
    return set([&] { visible = true; });
  }
  std::expected<void, std::string> unminimize() override {
    return set([&] { minimized = false; });
  }
  std::expected<void, std::string> set_focus() override {
    return set([&] { focused = true; });
  }
  std::expected<void, std::string> minimize() override {
    return set([&] { minimized = true; });
  }
  std::expected<void, std::string> toggle_maximize() override {
    return set([&] { maximized = !maximized; });
  }
  std::expected<void, std::string> close() override {
    return set([&] { closed = true; });
  }
  std::expected<bool, std::string> is_maximized() override {
    std::lock_guard g(m);
    if (closed) return std::unexpected(std::string("window not found"));
    return maximized;
  }
  std::expected<void, std::string> start_dragging() override {
    return set([&] { drags++; });
  }
  std::expected<Size, std::string> outer_size() override {
    std::lock_guard g(m);
    return Size{width * scale, height * scale};
  }
  std::expected<Position, std::string> outer_position() override {
    std::lock_guard g(m);
    return Position{x, y};
  }
  std::expected<double, std::string> scale_factor() override {
    std::lock_guard g(m);
    return scale;
  }
  std::expected<void, std::string> set_size(double w, double h) override {
    return set([&] {
      width = w;
      height = h;
    });
  }
  std::expected<void, std::string> set_position(double nx, double ny) override {
    return set([&] {
      x = nx;
      y = ny;
    });
  }

  Value state() {
    std::lock_guard g(m);
    return Value{{"maximized", maximized},
                 {"minimized", minimized},
                 {"closed", closed},
                 {"visible", visible},
                 {"focused", focused},
                 {"width", width},
                 {"height", height},
                 {"x", x},
                 {"y", y},
                 {"scale", scale},
                 {"drags", drags}};
  }
  // Whether every field `update` would set has its type.
  static std::expected<void, std::string> check(const Value& v) {
    static constexpr const char* kFlags[] = {"maximized", "minimized", "closed", "visible", "focused"};
    static constexpr const char* kNumbers[] = {"width", "height", "x", "y", "scale"};
    for (const char* k : kFlags)
      if (v.contains(k) && !v[k].is_boolean()) return std::unexpected(std::string(k) + " must be a boolean");
    for (const char* k : kNumbers)
      if (v.contains(k) && !v[k].is_number()) return std::unexpected(std::string(k) + " must be a number");
    return {};
  }
  // Sets the given fields; `check` them first.
  void update(const Value& v) {
    std::lock_guard g(m);
    auto take = [&](const char* k, auto& field) {
      if (v.contains(k)) field = v[k].get<std::remove_reference_t<decltype(field)>>();
    };
    take("maximized", maximized);
    take("minimized", minimized);
    take("closed", closed);
    take("visible", visible);
    take("focused", focused);
    take("width", width);
    take("height", height);
    take("x", x);
    take("y", y);
    take("scale", scale);
  }

 private:
  template <class F>
  std::expected<void, std::string> set(F f) {
    std::lock_guard g(m);
    if (closed) return std::unexpected(std::string("window not found"));
    f();
    return {};
  }
  std::mutex m;
  std::string label_;
  bool maximized = false, minimized = false, closed = false, visible = true, focused = true;
  double width = 960, height = 640, x = 0, y = 0, scale = 1;
  int drags = 0;
};

// A request body past this is refused before it is read: the biggest honest
// one, a batch-rename preview of 100,000 items, is about 10 MiB.
constexpr goffset kMaxBody = goffset{64} << 20;
// An event stream whose client has this much unsent is dropped.
constexpr std::size_t kMaxQueued = std::size_t{8} << 20;

struct Host {
  SoupServer* server = nullptr;
  std::string token;
  std::string host_header;  // "127.0.0.1:PORT"
  tw::AppHandle app;
  tw::bridge::Port port;
  std::mutex windows_mutex;
  std::map<std::string, std::shared_ptr<VirtualWindow>, std::less<>> windows;
  // Open event streams and the bytes each has queued but not yet sent (main thread only).
  std::map<SoupServerMessage*, std::size_t> streams;
};

Host* g_host = nullptr;

void respond_json(SoupServerMessage* msg, int status, const std::string& body) {
  soup_server_message_set_status(msg, static_cast<guint>(status), nullptr);
  soup_server_message_set_response(msg, "application/json", SOUP_MEMORY_COPY, body.data(), body.size());
}

// Ends a client's connection under the library: its next read or write fails
// and the library drops the connection with all it holds for it.
void cut(SoupServerMessage* msg) {
  if (GSocket* sock = soup_server_message_get_socket(msg)) g_socket_shutdown(sock, TRUE, TRUE, nullptr);
}

// Sends one event to every open stream; any thread. A stream whose client
// has stopped reading is dropped once its queue passes kMaxQueued, so that
// it cannot make the host keep every later event.
void broadcast(std::string_view event, std::string payload_json) {
  std::string data = "data: {\"event\":" + tw::json::quote(event) + ",\"payload\":" + payload_json + "}\n\n";
  tw::main_loop::post([data = std::move(data)] {
    std::vector<SoupServerMessage*> stalled;
    for (auto& [msg, queued] : g_host->streams) {
      if (queued + data.size() > kMaxQueued) {
        stalled.push_back(msg);
        continue;
      }
      queued += data.size();
      soup_message_body_append(soup_server_message_get_response_body(msg), SOUP_MEMORY_COPY, data.data(), data.size());
      soup_server_message_unpause(msg);
    }
    for (SoupServerMessage* msg : stalled) {
      g_host->streams.erase(msg);
      cut(msg);
    }
  });
}

std::shared_ptr<VirtualWindow> find_window(std::string_view label) {
  std::lock_guard g(g_host->windows_mutex);
  auto it = g_host->windows.find(label);
  if (it == g_host->windows.end()) return nullptr;
  return it->second;
}

std::string body_text(SoupServerMessage* msg) {
  SoupMessageBody* body = soup_server_message_get_request_body(msg);
  GBytes* bytes = soup_message_body_flatten(body);
  gsize len = 0;
  const char* data = static_cast<const char*>(g_bytes_get_data(bytes, &len));
  std::string out(data ? data : "", len);
  g_bytes_unref(bytes);
  return out;
}

// The body's "window" label, `fallback` when it has none.
std::expected<std::string, std::string> window_label(const std::vector<tw::json::Member>& body,
                                                     const std::string& fallback) {
  const tw::json::Member* w = tw::json::find_member(body, "window");
  if (!w) return fallback;
  auto label = tw::json::read<std::string>(w->text);
  if (!label) return std::unexpected(std::string("window must be a string"));
  return std::move(*label);
}

// The same from a parsed body.
std::expected<std::string, std::string> window_label(const tw::json::Value& body, const std::string& fallback) {
  auto it = body.find("window");
  if (it == body.end()) return fallback;
  if (!it->is_string()) return std::unexpected(std::string("window must be a string"));
  return it->get<std::string>();
}

// Answers a paused request once the core answers (a task command answers
// from a worker thread): 400 for a body of the wrong shape, else 200.
tw::bridge::Respond responder(SoupServerMessage* msg) {
  g_object_ref(msg);
  soup_server_message_pause(msg);
  return [msg](tw::bridge::Answer a) {
    tw::main_loop::post([msg, a = std::move(a)] {
      respond_json(msg, a.malformed ? 400 : 200, a.envelope);
      soup_server_message_unpause(msg);
      g_object_unref(msg);
    });
  };
}

// One of the page's messages through the bridge core, as the web view
// passes them; the calling window is the body's "window" ("main" without one).
void handle_bridge(SoupServerMessage* msg, std::string_view kind) {
  const std::string body = body_text(msg);
  std::string label = "main";
  if (auto members = tw::json::members(body)) {
    auto named = window_label(*members, label);
    if (!named) {
      respond_json(msg, 400, tw::bridge::failure(named.error()));
      return;
    }
    label = std::move(*named);
  }
  tw::bridge::handle_text(g_host->port, kind, body, label, responder(msg));
}

void handle_events(SoupServerMessage* msg) {
  SoupMessageHeaders* h = soup_server_message_get_response_headers(msg);
  soup_message_headers_set_encoding(h, SOUP_ENCODING_CHUNKED);
  soup_message_headers_set_content_type(h, "text/event-stream", nullptr);
  soup_message_headers_replace(h, "Cache-Control", "no-cache");
  soup_server_message_set_status(msg, 200, nullptr);
  static const char hello[] = ": connected\n\n";
  SoupMessageBody* body = soup_server_message_get_response_body(msg);
  // Each chunk is dropped once written: a stream stays open for a whole run.
  soup_message_body_set_accumulate(body, FALSE);
  soup_message_body_append(body, SOUP_MEMORY_STATIC, hello, sizeof hello - 1);
  g_host->streams.emplace(msg, sizeof hello - 1);
  g_signal_connect(msg, "wrote-body-data", G_CALLBACK(+[](SoupServerMessage* m, guint n, gpointer) {
                     if (auto it = g_host->streams.find(m); it != g_host->streams.end())
                       it->second -= std::min<std::size_t>(it->second, n);
                   }),
                   nullptr);
  g_signal_connect(msg, "finished", G_CALLBACK(+[](SoupServerMessage* m, gpointer) { g_host->streams.erase(m); }),
                   nullptr);
}

// Whether the client asked to keep the connection for further requests.
bool keep_alive(SoupServerMessage* msg) {
  SoupMessageHeaders* req = soup_server_message_get_request_headers(msg);
  if (soup_server_message_get_http_version(msg) == SOUP_HTTP_1_0)
    return soup_message_headers_header_contains(req, "Connection", "Keep-Alive");
  return !soup_message_headers_header_contains(req, "Connection", "close");
}

// The connection's addresses, kept by the library from the first ask:
// asked when a request starts, they are still known when its client has
// reset the connection by the time the answer is written.
void keep_addresses(SoupServerMessage* msg) {
  (void)soup_server_message_get_local_address(msg);
  (void)soup_server_message_get_remote_address(msg);
}

// Once an answer is written, a connection kept for further requests is
// handed back to the server as a new one. The library closes a new
// connection that its client closes, but leaves one idle after an answer
// open when its client closes it: every such connection would stay open.
void renew_connection(SoupServerMessage* msg, gpointer) {
  if (!keep_alive(msg)) return;
  GSocketAddress* local = soup_server_message_get_local_address(msg);
  GSocketAddress* remote = soup_server_message_get_remote_address(msg);
  if (local) g_object_ref(local);
  if (remote) g_object_ref(remote);
  if (GIOStream* stream = soup_server_message_steal_connection(msg)) {
    if (local && remote) soup_server_accept_iostream(g_host->server, stream, local, remote, nullptr);
    else g_io_stream_close(stream, nullptr, nullptr);  // the addresses were never known
    g_object_unref(stream);
  }
  g_clear_object(&local);
  g_clear_object(&remote);
}

// Listens on 127.0.0.1:port with a backlog for a few hundred clients at
// once (the library's own listener queues ten).
bool listen_loopback(SoupServer* server, int port, GError** err) {
  constexpr int kBacklog = 1024;
  GSocket* sock = g_socket_new(G_SOCKET_FAMILY_IPV4, G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_TCP, err);
  if (!sock) return false;
  GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
  GSocketAddress* addr = g_inet_socket_address_new(loopback, static_cast<guint16>(port));
  g_socket_set_listen_backlog(sock, kBacklog);
  bool ok = g_socket_bind(sock, addr, TRUE, err) && g_socket_listen(sock, err) &&
            soup_server_listen_socket(server, sock, static_cast<SoupServerListenOptions>(0), err);
  g_object_unref(addr);
  g_object_unref(loopback);
  g_object_unref(sock);
  return ok;
}

void handle_window_state(SoupServerMessage* msg, GHashTable* query) {
  std::string label = "main";
  if (query)
    if (auto* q = static_cast<const char*>(g_hash_table_lookup(query, "window"))) label = q;
  if (std::strcmp(soup_server_message_get_method(msg), "POST") == 0) {
    auto parsed = tw::json::parse(body_text(msg));
    if (!parsed || !parsed->is_object()) {
      respond_json(msg, 400, tw::bridge::failure("bad window-state body"));
      return;
    }
    auto named = window_label(*parsed, label);
    if (!named) {
      respond_json(msg, 400, tw::bridge::failure(named.error()));
      return;
    }
    label = *named;
    if (auto ok = VirtualWindow::check(*parsed); !ok) {
      respond_json(msg, 400, tw::bridge::failure(ok.error()));
      return;
    }
    auto w = find_window(label);
    if (!w) {
      // Tests may open further windows (the tray menu) by setting their state.
      w = std::make_shared<VirtualWindow>(label);
      std::lock_guard g(g_host->windows_mutex);
      g_host->windows.emplace(label, w);
    }
    w->update(*parsed);
    respond_json(msg, 200, tw::json::write(w->state()));
    return;
  }
  auto w = find_window(label);
  if (!w) {
    respond_json(msg, 404, tw::json::quote("window not found"));
    return;
  }
  respond_json(msg, 200, tw::json::write(w->state()));
}

// A refused request's connection after its answer: the sending side is shut
// and what the client still sends is read and dropped, a slice per turn of
// the main loop, until it closes, kLingerBytes have come or kLingerMs have
// passed. Closing at once with its body unread would reset the connection,
// and the client could lose the answer.
struct Refused {
  GSocket* sock = nullptr;
  GIOStream* stream = nullptr;
  GSource* readable = nullptr;
  guint timer = 0;
  std::size_t dropped = 0;
};
constexpr std::size_t kLingerBytes = std::size_t{4} << 20;
constexpr guint kLingerMs = 5000;

void end_refused(Refused* r) {
  if (r->timer) g_source_remove(r->timer);
  g_source_destroy(r->readable);
  g_source_unref(r->readable);
  g_socket_close(r->sock, nullptr);
  g_object_unref(r->sock);
  g_object_unref(r->stream);
  delete r;
}

gboolean refused_readable(GSocket* sock, GIOCondition, gpointer data) {
  auto* r = static_cast<Refused*>(data);
  static char sink[64 * 1024];
  GError* err = nullptr;
  gssize n = g_socket_receive_with_blocking(sock, sink, sizeof sink, FALSE, nullptr, &err);
  bool again = n < 0 && g_error_matches(err, G_IO_ERROR, G_IO_ERROR_WOULD_BLOCK);
  g_clear_error(&err);
  if (n > 0) r->dropped += static_cast<std::size_t>(n);
  if ((n > 0 || again) && r->dropped < kLingerBytes) return G_SOURCE_CONTINUE;
  end_refused(r);
  return G_SOURCE_REMOVE;
}

// Answers `status` from the request's headers alone: the connection is taken
// from the library before it reads the body, then closed as Refused says.
void refuse(SoupServerMessage* msg, guint status) {
  GSocket* sock = soup_server_message_get_socket(msg);
  if (!sock) return soup_server_message_set_status(msg, status, nullptr);
  auto* r = new Refused;
  r->sock = G_SOCKET(g_object_ref(sock));
  r->stream = soup_server_message_steal_connection(msg);
  std::string head = "HTTP/1.1 " + std::to_string(status) + " " + soup_status_get_phrase(status) +
                     "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
  g_socket_send_with_blocking(r->sock, head.data(), head.size(), FALSE, nullptr, nullptr);
  g_socket_shutdown(r->sock, FALSE, TRUE, nullptr);
  r->readable = g_socket_create_source(r->sock, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), nullptr);
  g_source_set_callback(r->readable, G_SOURCE_FUNC(refused_readable), r, nullptr);
  g_source_attach(r->readable, nullptr);
  r->timer = g_timeout_add_once(
      kLingerMs,
      [](gpointer d) {
        auto* r = static_cast<Refused*>(d);
        r->timer = 0;
        end_refused(r);
      },
      r);
}

// Runs once a request's headers are in, before its body is read: a request
// without the token or for another host name gets 403, one that announces a
// body past kMaxBody 413; a chunked body is counted as it comes.
void early_handler(SoupServer*, SoupServerMessage* msg, const char*, GHashTable*, gpointer) {
  SoupMessageHeaders* req = soup_server_message_get_request_headers(msg);
  const char* token = soup_message_headers_get_one(req, "X-Tw-Token");
  const char* host = soup_message_headers_get_one(req, "Host");
  if (!token || g_host->token != token || !host || g_host->host_header != host) return refuse(msg, 403);
  if (soup_message_headers_get_encoding(req) == SOUP_ENCODING_CONTENT_LENGTH &&
      soup_message_headers_get_content_length(req) > kMaxBody)
    return refuse(msg, 413);
  g_signal_connect(msg, "got-chunk", G_CALLBACK(+[](SoupServerMessage* m, GBytes*, gpointer) {
                     if (soup_server_message_get_request_body(m)->length > kMaxBody) refuse(m, 413);
                   }),
                   nullptr);
}

void route(SoupServerMessage* msg, const char* path, GHashTable* query) {
  const char* method = soup_server_message_get_method(msg);
  std::string p = path ? path : "/";
  bool post = std::strcmp(method, "POST") == 0;
  if (post && p == "/__tw/invoke") return handle_bridge(msg, "invoke");
  if (post && p == "/__tw/emit") return handle_bridge(msg, "emit");
  if (post && p == "/__tw/window") return handle_bridge(msg, "window");
  if (p == "/__tw/window-state") return handle_window_state(msg, query);
  if (!post && p == "/__tw/events") return handle_events(msg);
  if (std::strcmp(method, "GET") == 0 || std::strcmp(method, "HEAD") == 0) {
    auto asset = testhost::serve_asset(p);
    if (!asset) {
      soup_server_message_set_status(msg, 404, nullptr);
      return;
    }
    soup_server_message_set_status(msg, 200, nullptr);
    soup_server_message_set_response(msg, asset->content_type.c_str(), SOUP_MEMORY_COPY, asset->bytes.data(),
                                     asset->bytes.size());
    return;
  }
  soup_server_message_set_status(msg, 405, nullptr);
}

void handler(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable* query, gpointer) {
  // A request body of an unexpected shape is the caller's error, never a crash.
  try {
    route(msg, path, query);
  } catch (const std::exception& e) {
    respond_json(msg, 400, tw::bridge::failure(std::string("bad request: ") + e.what()));
  }
}

int usage() {
  std::fprintf(stderr, "usage: tarnwick-testhost [--port N] [--update-endpoint URL] [--update-pubkey BASE64]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  unsigned port = 0;
  testhost::Overrides overrides;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    if (a == "--port") {
      const char* v = value();
      if (!v) return usage();
      char* end = nullptr;
      unsigned long n = std::strtoul(v, &end, 10);
      if (*end || n > 65535) return usage();
      port = static_cast<unsigned>(n);
    } else if (a == "--update-endpoint") {
      const char* v = value();
      if (!v) return usage();
      overrides.update_endpoint = v;
    } else if (a == "--update-pubkey") {
      const char* v = value();
      if (!v) return usage();
      overrides.update_pubkey = v;
    } else {
      return usage();
    }
  }
  const char* token = std::getenv("TW_TESTHOST_TOKEN");
  if (!token || !*token) {
    std::fprintf(stderr, "tarnwick-testhost: TW_TESTHOST_TOKEN must be set\n");
    return 2;
  }
  std::signal(SIGPIPE, SIG_IGN);

  static Host host;
  g_host = &host;
  host.token = token;
  host.windows.emplace("main", std::make_shared<VirtualWindow>("main"));

  tw::ShellPorts ports;
  ports.emit = [](std::string_view event, std::string payload) { broadcast(event, std::move(payload)); };
  ports.window = [](std::string_view label) -> std::shared_ptr<tw::Window> { return find_window(label); };
  ports.exit = [](int status) { std::_Exit(status); };
  ports.run_on_main = [](std::function<void()> task) -> std::expected<void, std::string> {
    tw::main_loop::later(std::move(task));
    return {};
  };
  host.app = std::make_shared<tw::App>(std::move(ports));
  host.port.app = host.app;
  host.port.allowed = tw::bridge::context_allows;
  host.port.window = [](std::string_view label) -> std::shared_ptr<tw::Window> { return find_window(label); };
  host.port.broadcast = [](std::string_view event, std::string payload) { broadcast(event, std::move(payload)); };
  tw::lib::register_shared(*host.app, testhost::update_config(*host.app, overrides));

  host.server = soup_server_new("server-header", "tarnwick-testhost", nullptr);
  g_signal_connect(host.server, "request-started", G_CALLBACK(+[](SoupServer*, SoupServerMessage* msg, gpointer) {
                     keep_addresses(msg);
                     g_signal_connect(msg, "wrote-body", G_CALLBACK(renew_connection), nullptr);
                   }),
                   nullptr);
  soup_server_add_early_handler(host.server, nullptr, early_handler, nullptr, nullptr);
  soup_server_add_handler(host.server, nullptr, handler, nullptr, nullptr);
  GError* err = nullptr;
  if (!listen_loopback(host.server, port, &err)) {
    std::fprintf(stderr, "tarnwick-testhost: cannot listen: %s\n", err ? err->message : "unknown error");
    return 1;
  }
  GSList* uris = soup_server_get_uris(host.server);
  int bound = uris ? g_uri_get_port(static_cast<GUri*>(uris->data)) : 0;
  g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
  host.host_header = "127.0.0.1:" + std::to_string(bound);

  // As in the application: the hook runs before any request is served.
  if (auto r = tw::lib::setup_hook(host.app); !r) {
    std::fprintf(stderr, "tarnwick-testhost: setup failed: %s\n", r.error().c_str());
    return 1;
  }
  std::printf("listening http://127.0.0.1:%d/\n", bound);
  std::fflush(stdout);

  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_main_loop_run(loop);
  return 0;
}
