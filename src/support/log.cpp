#include "support/log.h"

#include <memory>
#include <mutex>

namespace tw::log {

namespace {
std::mutex g_mutex;
std::shared_ptr<const Sink> g_sink;  // replaced whole; emitters keep their copy

std::shared_ptr<const Sink> current() {
  std::lock_guard g(g_mutex);
  return g_sink;
}
}  // namespace

void set_sink(Sink sink) {
  auto next = sink ? std::make_shared<const Sink>(std::move(sink)) : nullptr;
  std::lock_guard g(g_mutex);
  g_sink = std::move(next);
}

bool has_sink() { return current() != nullptr; }

void emit(Level level, std::string_view target, std::string_view message, std::initializer_list<Field> fields) {
  auto sink = current();
  if (!sink) return;
  (*sink)(level, target, message, std::span<const Field>(fields.begin(), fields.size()));
}

}  // namespace tw::log
