// The tray-menu window's commands: its item list, the click of an item and
// sizing the window to its content with the bottom edge kept in place.
#pragma once

#include <array>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "services/app.h"
#include "support/record_io.h"

namespace tw {

struct MenuItem {
  std::string_view action;
  std::string_view i18nKey;  // label key in the page's dictionary
  bool danger = false;       // shown as a destructive entry
};

// The JSON form of a menu item.
struct MenuItemDto {
  std::string action;
  std::string i18nKey;
  bool danger = false;
  bool operator==(const MenuItemDto&) const = default;
};
TW_JSON_RECORD(MenuItemDto, action, i18nKey, danger);

namespace tray_menu {

// The static item table, in menu order.
inline constexpr std::array<MenuItem, 3> kItems{{
    {"settings", "tray.settings", false},
    {"check-updates", "tray.checkUpdates", false},
    {"quit", "tray.quit", true},
}};

// "tray_menu_items": the table as sent to the page.
std::vector<MenuItemDto> tray_menu_items();

// "tray_menu_action": logs the action, hides the calling window (failures
// ignored) and runs the action. Never fails.
void tray_menu_action(const AppHandle& app, std::shared_ptr<Window> window, std::string action);

// "resize_tray_menu": sets the calling window to width × height logical
// pixels and moves it so that its bottom edge stays where it was. Fails
// with the window's error text when the window cannot be read or sized.
std::expected<void, std::string> resize_tray_menu(std::shared_ptr<Window> window, double width, double height);

}  // namespace tray_menu
}  // namespace tw
