// The logging facility every module emits through: a level, a target
// ("tarnwick::<module>"), a fixed message and named fields in call order.
// Records go to the installed sink; with none installed they are dropped
// (the console program installs none).
#pragma once

#include <functional>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

namespace tw::log {

enum class Level { Trace, Debug, Info, Warn, Error };

struct Field {
  std::string_view name;
  std::string value;
};

using Sink = std::function<void(Level, std::string_view target, std::string_view message, std::span<const Field>)>;

// Installs the process-wide sink (replacing any earlier one); empty removes it.
void set_sink(Sink sink);

void emit(Level level, std::string_view target, std::string_view message, std::initializer_list<Field> fields = {});

inline void trace(std::string_view t, std::string_view m, std::initializer_list<Field> f = {}) {
  emit(Level::Trace, t, m, f);
}
inline void debug(std::string_view t, std::string_view m, std::initializer_list<Field> f = {}) {
  emit(Level::Debug, t, m, f);
}
inline void info(std::string_view t, std::string_view m, std::initializer_list<Field> f = {}) {
  emit(Level::Info, t, m, f);
}
inline void warn(std::string_view t, std::string_view m, std::initializer_list<Field> f = {}) {
  emit(Level::Warn, t, m, f);
}
inline void error(std::string_view t, std::string_view m, std::initializer_list<Field> f = {}) {
  emit(Level::Error, t, m, f);
}

}  // namespace tw::log
