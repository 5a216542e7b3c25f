#include "platform/trash.h"

#include <dlfcn.h>
#include <gio/gio.h>

#include <cerrno>

namespace tw::trash {

namespace {

// GIO is loaded on first use, not at start-up: the console program starts
// for every command, and most never reach the trash.
struct Gio {
  GFile* (*file_new_for_path)(const char*) = nullptr;
  gboolean (*file_trash)(GFile*, GCancellable*, GError**) = nullptr;
  void (*object_unref)(gpointer) = nullptr;
  void (*error_free)(GError*) = nullptr;
  GQuark (*io_error_quark)() = nullptr;
  std::string failure;  // why it could not be loaded, or empty
};

template <class F>
bool bind(void* lib, const char* name, F& fn) {
  fn = reinterpret_cast<F>(::dlsym(lib, name));
  return fn != nullptr;
}

const Gio& gio() {
  static const Gio loaded = [] {
    Gio g;
    void* lib = ::dlopen("libgio-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!lib || !bind(lib, "g_file_new_for_path", g.file_new_for_path) || !bind(lib, "g_file_trash", g.file_trash) ||
        !bind(lib, "g_object_unref", g.object_unref) || !bind(lib, "g_error_free", g.error_free) ||
        !bind(lib, "g_io_error_quark", g.io_error_quark)) {
      const char* why = ::dlerror();
      g.failure = std::string("trash not available: ") + (why ? why : "GIO could not be loaded");
    }
    return g;  // the library stays loaded for the life of the process
  }();
  return loaded;
}

int errno_of(const Gio& g, const GError* e) {
  if (e->domain != g.io_error_quark()) return 0;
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
  const Gio& g = gio();
  if (!g.failure.empty()) return std::unexpected(TrashError{0, g.failure});
  GFile* file = g.file_new_for_path(path.c_str());
  GError* err = nullptr;
  gboolean ok = g.file_trash(file, nullptr, &err);
  g.object_unref(file);
  if (ok) return {};
  TrashError out{err ? errno_of(g, err) : 0, err ? err->message : "unknown trash error"};
  if (err) g.error_free(err);
  return std::unexpected(std::move(out));
}

}  // namespace tw::trash
