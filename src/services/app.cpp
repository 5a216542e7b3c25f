/*
 * Each request goes to the port the shell plugged in, and an empty port has its own fallback: the
 * user_dirs folders, nothing at all, an error, or ending the process. The fatal helpers serve the
 * registry templates in the header.
 */
#include "services/app.h"

#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "platform/user_dirs.h"

namespace tw {

App::App(ShellPorts ports) : ports_(std::move(ports)) {}

std::string App::type_name(const char* mangled) {
  int status = 0;
  // The demangler allocates its result with malloc, hence std::free as deleter. "N2tw3AppE" gives
  // "tw::App"; a name it cannot read comes back unchanged.
  std::unique_ptr<char, decltype(&std::free)> readable(abi::__cxa_demangle(mangled, nullptr, nullptr, &status),
                                                       &std::free);
  return status == 0 && readable ? std::string(readable.get()) : std::string(mangled);
}

// Runs while manage still holds registry_mutex_, so nothing here may look up state.
void App::fatal_twice(const char* type) {
  std::fprintf(stderr, "state for type '%s' is already being managed\n", type_name(type).c_str());
  std::abort();
}

void App::fatal_missing(const char* type) {
  std::fprintf(stderr, "state for type '%s' was never registered\n", type_name(type).c_str());
  std::abort();
}

// The fallback covers only an unset port: an error from a set one is returned as it is.
std::expected<std::string, std::string> App::app_data_dir() const {
  return ports_.app_data_dir ? ports_.app_data_dir() : user_dirs::app_data_dir();
}

std::expected<std::string, std::string> App::app_log_dir() const {
  return ports_.app_log_dir ? ports_.app_log_dir() : user_dirs::app_log_dir();
}

std::expected<std::string, std::string> App::app_journal_dir() const {
  return ports_.app_journal_dir ? ports_.app_journal_dir() : user_dirs::app_journal_dir();
}

void App::emit(std::string_view event, std::string payload_json) const {
  if (ports_.emit) ports_.emit(event, std::move(payload_json));
}

std::shared_ptr<Window> App::window(std::string_view label) const {
  return ports_.window ? ports_.window(label) : nullptr;
}

void App::exit(int status) const {
  if (ports_.exit) ports_.exit(status);
  else std::exit(status);
}

void App::restart() const {
  if (ports_.restart) ports_.restart();
}

// Without a loop the task is dropped, not run on the caller's thread.
std::expected<void, std::string> App::run_on_main(std::function<void()> task) const {
  if (!ports_.run_on_main) return std::unexpected(std::string("no event loop to run the task on"));
  return ports_.run_on_main(std::move(task));
}

}  // namespace tw
