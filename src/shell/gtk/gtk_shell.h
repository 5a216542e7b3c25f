// The desktop shell on this platform: GTK windows around WebKitGTK views,
// the embedded assets on a custom scheme, the command bridge from the page,
// events to every page, and the window operations the page may call.
// Everything here runs on the main thread; other threads post to it.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "services/app.h"
#include "shell/bridge.h"

namespace tw::gtk_shell {

inline constexpr const char* kScheme = "twapp";
inline constexpr const char* kOrigin = "twapp://localhost";

struct Asset {
  std::string content_type;
  std::string bytes;
};

struct WindowSpec {
  std::string label;
  std::string url;  // relative to the application's origin
  std::string title;
  int width = 960, height = 640;
  int min_width = 0, min_height = 0;
  bool resizable = true;
  bool create = true;
};

// Each theme's page background, "#rrggbb".
struct Backgrounds {
  std::string dark, light;
};

struct Config {
  std::string identifier;
  // The stored theme ("light", "dark"; anything else follows the desktop)
  // and the page's backgrounds: from their first frame the windows and web
  // views paint the background of the theme the page will show. Empty
  // backgrounds: none is set.
  std::string theme;
  Backgrounds backgrounds;
  // Values the pages find on `window` before their first line runs: names
  // and JSON texts.
  std::vector<std::pair<std::string, std::string>> page_values;
  std::vector<WindowSpec> windows;
  // The asset served for a request path, by the context's rules.
  std::function<std::optional<Asset>(const std::string& path)> lookup;
  // Whether a page may use a shell operation (bridge::context_allows in the
  // application); empty grants every operation.
  bridge::Policy allowed;
  // Benchmarks only; the windowed application sets neither: a script run at
  // the start of every page before its own, and the receiver of the texts
  // the page posts to the message handler "twprobe" (answered with null).
  std::string probe_script;
  std::function<void(std::string text)> on_probe;
};

class Shell;

// Creates the shell (GTK must be initialised). The ports it returns are
// the application handle's view of it.
std::shared_ptr<Shell> make_shell();
ShellPorts ports(const std::shared_ptr<Shell>& shell);

// Opens every window marked for creation; the pages begin to load. Calls of
// the pages are answered only once `start_dispatch` has been called.
void open_windows(Shell& shell, const Config& config, const AppHandle& app);
void start_dispatch(Shell& shell);

// Runs the event loop until the last window closes or the program exits;
// returns the exit status.
int run_loop(Shell& shell);

}  // namespace tw::gtk_shell
