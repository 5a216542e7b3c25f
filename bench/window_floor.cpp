// The floor under the windowed application's start-up: the same GTK window
// around the same web view, made by the same shell with the same settings
// (ephemeral context, the app's scheme, the same features off, CPU painting
// without a GPU), showing one static page and none of the application (no
// state, no commands, no script). Started by startup_probe as the
// application is.
//   window_floor [--page empty|table]
// "table": one table of 40 rows of a folder's names, sizes and dates.
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "services/app.h"
#include "shell/context.h"
#include "shell/gtk/gtk_shell.h"

namespace {

std::string page(bool table) {
  std::string html =
      "<!doctype html><html><head><meta charset=\"utf-8\"><title>floor</title><style>"
      // No page scroll bar: its overlay indicator lies across the rows the
      // probe counts until it shrinks, seconds later.
      "html,body{overflow:hidden}"
      "body{margin:0;font:13px system-ui,sans-serif;background:#fff;color:#222}"
      "table{border-collapse:collapse;margin-left:201px;width:calc(100% - 201px)}"
      "td{height:24px;padding:0 8px;white-space:nowrap}"
      "</style></head><body>";
  if (table) {
    html += "<table>";
    for (int i = 0; i < 40; ++i) {
      char row[160];
      std::snprintf(row, sizeof row, "<tr><td>file-%05d.txt</td><td>0 B</td><td>2026-01-01 00:00</td></tr>", i);
      html += row;
    }
    html += "</table>";
  }
  html += "</body></html>";
  return html;
}

}  // namespace

int main(int argc, char** argv) {
  bool table = true;
  if (argc == 3 && std::string(argv[1]) == "--page" &&
      (std::string(argv[2]) == "empty" || std::string(argv[2]) == "table"))
    table = std::string(argv[2]) == "table";
  else if (argc != 1) {
    std::fprintf(stderr, "usage: window_floor [--page empty|table]\n");
    return 2;
  }
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "window_floor: cannot open the display\n");
    return 1;
  }
  auto ctx = tw::context::build();
  if (!ctx) {
    std::fprintf(stderr, "window_floor: %s\n", ctx.error().c_str());
    return 1;
  }
  auto shell = tw::gtk_shell::make_shell();
  auto app = std::make_shared<tw::App>(tw::gtk_shell::ports(shell));
  tw::gtk_shell::Config config;
  tw::gtk_shell::WindowSpec spec;
  spec.label = std::string(ctx->window.label);
  spec.url = std::string(1, '/');  // the page is the only asset
  spec.title = std::string(ctx->window.title);
  spec.width = static_cast<int>(ctx->window.width);
  spec.height = static_cast<int>(ctx->window.height);
  config.windows.push_back(spec);
  const std::string html = page(table);
  config.lookup = [html](const std::string&) { return tw::gtk_shell::Asset{"text/html", html}; };
  tw::gtk_shell::open_windows(*shell, config, app);
  tw::gtk_shell::start_dispatch(*shell);
  return tw::gtk_shell::run_loop(*shell);
}
