/*
 * Serves the tray-menu window: hands out its items, runs a clicked one and fits the window to its
 * content.
 */
#include "commands/tray_menu_cmd.h"

#include <cmath>

#include <fmt/format.h>

#include "services/tray_menu.h"
#include "support/log.h"

namespace tw::tray_menu {

std::vector<MenuItemDto> tray_menu_items() {
  std::vector<MenuItemDto> out;
  for (const auto& item : kItems) out.push_back({std::string(item.action), std::string(item.i18nKey), item.danger});
  return out;
}

void tray_menu_action(const AppHandle& app, std::shared_ptr<Window> window, std::string action) {
  log::info(kTarget, "tray menu action", {{"action", action}});
  // The window may be null, in which case the action still runs.
  if (window) (void)window->hide();
  dispatch_action(app, action);
}

std::expected<void, std::string> resize_tray_menu(std::shared_ptr<Window> window, double width, double height) {
  if (!window) return std::unexpected(std::string("window not found"));
  // The page asks for its content's size; anything else would make the
  // position arithmetic below meaningless.
  constexpr double kMaxSide = 16384;
  // Written as a negated range test so that NaN, which fails every comparison, is refused too.
  if (!(width > 0 && width <= kMaxSide && height > 0 && height <= kMaxSide))
    return std::unexpected(fmt::format("invalid tray menu size {}x{}", width, height));

  // Size, position and scale are read before resizing, since the move below needs the old geometry
  // and a failed read then leaves the window unchanged.
  auto size = window->outer_size();
  if (!size) return std::unexpected(size.error());
  auto pos = window->outer_position();
  if (!pos) return std::unexpected(pos.error());
  auto scale = window->scale_factor();
  if (!scale) return std::unexpected(scale.error());

  if (auto r = window->set_size(width, height); !r) return std::unexpected(r.error());

  // Scaled to the units of the outer size. At scale 1.5 a height of 200 becomes 300; with an old
  // height of 240 at y 700, the new y is 640 and the bottom stays at 940.
  const double new_height = height * *scale;
  // Differences of up to half a pixel are rounding and cause no move.
  if (std::abs(new_height - size->height) > 0.5) {
    // Keep the bottom edge: the top moves by the change of height.
    const double y = std::trunc(pos->y + size->height - new_height);
    (void)window->set_position(pos->x, y);
  }
  return {};
}

}  // namespace tw::tray_menu
