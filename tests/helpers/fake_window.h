// A window of the shell for tests: it records what was done to it, and the
// operations named in `failing` fail with the window's text.
#pragma once

#include <expected>
#include <set>
#include <string>
#include <vector>

#include "services/app.h"
#include "support/try.h"

namespace tw::test {

// Imitates a shell window for tests: each override but label() goes through op(), which appends
// the operation's name to ops and then fails if that name is in failing. Tests set failing and the
// public fields beforehand, and read ops, width, height and pos afterwards. Nothing here is
// locked, so calls and checks made on different threads must be ordered by the test itself.
class FakeWindow final : public Window {
 public:
  explicit FakeWindow(std::string label) : label_(std::move(label)) {}
  std::vector<std::string> ops;
  std::set<std::string> failing;
  Size outer{584, 600};
  Position pos{100, 500};
  double scale = 2;
  double width = 0, height = 0;

  std::string label() const override { return label_; }
  std::expected<void, std::string> hide() override { return op("hide"); }
  std::expected<void, std::string> show() override { return op("show"); }
  std::expected<void, std::string> unminimize() override { return op("unminimize"); }
  std::expected<void, std::string> set_focus() override { return op("set_focus"); }
  std::expected<void, std::string> minimize() override { return op("minimize"); }
  std::expected<void, std::string> toggle_maximize() override { return op("toggle_maximize"); }
  std::expected<void, std::string> close() override { return op("close"); }
  std::expected<bool, std::string> is_maximized() override {
    TRY(op("is_maximized"));
    return false;
  }
  std::expected<void, std::string> start_dragging() override { return op("start_dragging"); }
  std::expected<Size, std::string> outer_size() override {
    TRY(op("outer_size"));
    return outer;
  }
  std::expected<Position, std::string> outer_position() override {
    TRY(op("outer_position"));
    return pos;
  }
  std::expected<double, std::string> scale_factor() override {
    TRY(op("scale_factor"));
    return scale;
  }
  std::expected<void, std::string> set_size(double w, double h) override {
    // A forced failure leaves here, so width and height keep their old values. outer does not
    // follow a successful call either: outer_size() still answers what the test put there.
    TRY(op("set_size"));
    width = w;
    height = h;
    return {};
  }
  std::expected<void, std::string> set_position(double x, double y) override {
    TRY(op("set_position"));
    // outer_position() answers these values from now on; scale is not applied to them.
    pos = {x, y};
    return {};
  }

 private:
  std::expected<void, std::string> op(const std::string& name) {
    // The name is recorded before the failure check, so failed attempts appear in ops as well.
    ops.push_back(name);
    if (failing.count(name)) return std::unexpected(name + " failed: window is gone");
    return {};
  }
  std::string label_;
};

}  // namespace tw::test
