#include "platform/trash.h"

#include <gio/gio.h>

#include <cerrno>

namespace tw::trash {

namespace {
int errno_of(const GError* e) {
  if (e->domain != G_IO_ERROR) return 0;
  switch (e->code) {
    case G_IO_ERROR_NOT_FOUND: return ENOENT;
    case G_IO_ERROR_PERMISSION_DENIED: return EACCES;
    case G_IO_ERROR_NOT_DIRECTORY: return ENOTDIR;
    case G_IO_ERROR_FILENAME_TOO_LONG: return ENAMETOOLONG;
    case G_IO_ERROR_INVALID_FILENAME: return EINVAL;
    case G_IO_ERROR_NO_SPACE: return ENOSPC;
    case G_IO_ERROR_READ_ONLY: return EROFS;
    default: return 0;
  }
}
}  // namespace

std::expected<void, TrashError> move_to_trash(const std::string& path) {
  GFile* file = g_file_new_for_path(path.c_str());
  GError* err = nullptr;
  gboolean ok = g_file_trash(file, nullptr, &err);
  g_object_unref(file);
  if (ok) return {};
  TrashError out{err ? errno_of(err) : 0, err ? err->message : "unknown trash error"};
  if (err) g_error_free(err);
  return std::unexpected(std::move(out));
}

}  // namespace tw::trash
