// The local file layer's error record and path rules, folder listing,
// name search and drives.
#pragma once

#include <string>
#include <string_view>

#include "support/os.h"

namespace tw {

// The file error kinds; `Io` carries the system's (or a fixed) text.
struct FsError {
  enum class Kind { NotFound, Permission, NameTooLong, InvalidPath, NotADir, Timeout, DestExists, IntoSelf, Io };
  Kind kind = Kind::Io;
  std::string io;  // the carried text of `Io`

  static FsError of(Kind k) { return FsError{k, {}}; }
  static FsError make_io(std::string text) { return FsError{Kind::Io, std::move(text)}; }
  // "notFound", "permission", ...
  std::string_view code() const;
  // "path not found", ..., "io error: <text>"
  std::string text() const;
  bool operator==(const FsError&) const = default;
};

namespace fscore {

// Sorts a system error (by its errno) into a file error kind.
FsError classify(int err);
inline FsError classify(const os::SysError& e) { return classify(e.err); }

}  // namespace fscore
}  // namespace tw
