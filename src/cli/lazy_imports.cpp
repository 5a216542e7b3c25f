/*
 * Resolves an imported function on demand: opens or reuses its library, finds the name by offset
 * and publishes the address in the slot, so a failure never returns to the caller.
 */
#include "cli/lazy_imports.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstring>

namespace {

// Writes straight to the descriptor, without stdio; _exit then skips exit handlers and leaves
// stdio buffers unflushed.
[[noreturn]] void fail(const char* what, const char* detail) {
  auto put = [](const char* s) { (void)!::write(STDERR_FILENO, s, std::strlen(s)); };
  put("tarnwick: ");
  put(what);
  put(": ");
  put(detail ? detail : "unknown error");
  put("\n");
  ::_exit(127);
}

}  // namespace

extern "C" void* tw_lazy_resolve(tw::lazy::Library* lib, uint32_t index) {
  void* handle = lib->handle.load(std::memory_order_acquire);
  if (!handle) {
    // Two threads may both open it: the loader counts, and either handle serves.
    handle = ::dlopen(lib->soname, RTLD_NOW | RTLD_LOCAL);
    if (!handle) fail("cannot load a shared library", ::dlerror());
    lib->handle.store(handle, std::memory_order_release);
  }
  const char* name = lib->names + lib->offsets[index];
  void* fn = ::dlsym(handle, name);
  if (!fn) fail(name, ::dlerror());
  lib->slots[index].store(fn, std::memory_order_release);
  return fn;
}
