#include "support/log.h"

#include <memory>
#include <mutex>

namespace tw::log {

namespace {
// Never destroyed: threads that outlive main (watcher, log writer) may
// still emit while static objects are torn down.
struct Holder {
  std::mutex mutex;
  std::shared_ptr<const Sink> sink;  // replaced whole; emitters keep their copy
};
Holder& holder() {
  static auto* h = new Holder;
  return *h;
}

std::shared_ptr<const Sink> current() {
  auto& h = holder();
  std::lock_guard g(h.mutex);
  return h.sink;
}
}  // namespace

void set_sink(Sink sink) {
  auto next = sink ? std::make_shared<const Sink>(std::move(sink)) : nullptr;
  auto& h = holder();
  std::lock_guard g(h.mutex);
  h.sink.swap(next);
}

void emit(Level level, std::string_view target, std::string_view message, std::initializer_list<Field> fields) {
  auto sink = current();
  if (!sink) return;
  (*sink)(level, target, message, std::span<const Field>(fields.begin(), fields.size()));
}

}  // namespace tw::log
