/*
 * Turns an errno into a file error kind, and a kind into a short code and a readable text.
 * classify() keeps the system's own text only for an errno it has no kind for; text() puts that
 * after "io error: ", while code() leaves it out. Nothing here holds state.
 */
#include "fscore.h"

#include <cerrno>

namespace tw {

std::string_view FsError::code() const {
  switch (kind) {
    case Kind::NotFound: return "notFound";
    case Kind::Permission: return "permission";
    case Kind::NameTooLong: return "nameTooLong";
    case Kind::InvalidPath: return "invalidPath";
    case Kind::NotADir: return "notADir";
    case Kind::Timeout: return "timeout";
    case Kind::DestExists: return "destExists";
    case Kind::IntoSelf: return "intoSelf";
    case Kind::Io: return "io";
  }
  // Reached only by a value outside the enumeration, which counts as io here and in text(); with
  // no default label, compilers can warn of a kind left out.
  return "io";
}

std::string FsError::text() const {
  switch (kind) {
    case Kind::NotFound: return "path not found";
    case Kind::Permission: return "access denied";
    case Kind::NameTooLong: return "file name too long or invalid";
    case Kind::InvalidPath: return "invalid path syntax";
    case Kind::NotADir: return "target is not a directory";
    case Kind::Timeout: return "directory read timed out";
    case Kind::DestExists: return "destination already exists";
    case Kind::IntoSelf: return "cannot transfer a directory into itself";
    case Kind::Io: return "io error: " + io;
  }
  return "io error: " + io;
}

namespace fscore {

FsError classify(int err) {
  using K = FsError::Kind;
  // Windows' numbers for file/path not found and name too long are tested by
  // number on every platform (so 3, no such process here, reads as not found).
  if (err == 2 || err == 3) return FsError::of(K::NotFound);
  if (err == 206) return FsError::of(K::NameTooLong);
  switch (err) {
    case ENOENT: return FsError::of(K::NotFound);
    case EACCES:
    case EPERM: return FsError::of(K::Permission);
    case ENOTDIR: return FsError::of(K::NotADir);
    case EINVAL: return FsError::of(K::InvalidPath);
    case ENAMETOOLONG: return FsError::of(K::NameTooLong);
    // EEXIST lands here too and becomes Io, so this function never yields DestExists, Timeout or
    // IntoSelf.
    default: return FsError::make_io(os::error_text(err));
  }
}

}  // namespace fscore
}  // namespace tw
