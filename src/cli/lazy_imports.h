// The console program's lazy imports: the functions it calls in the large
// shared libraries (ICU, RE2, SSH, the keyring, HTTP, XML) are stubs that
// open their library on the first call (tools/gen_lazy_imports.mjs writes
// them at build time), so a command loads only the libraries it uses.
#pragma once

#include <atomic>
#include <cstdint>

namespace tw::lazy {

// One library: its soname, its functions' names (NUL-separated, found by
// offset) and one slot per function, filled on the function's first call.
struct Library {
  const char* soname;
  const char* names;
  const uint32_t* offsets;
  std::atomic<void*>* slots;
  std::atomic<void*> handle;
};

}  // namespace tw::lazy

// Opens the library (once) and fills the slot of function `index`; a
// library or function that cannot be found ends the program with the
// loader's message (exit status 127), as a missing library at start would.
extern "C" void* tw_lazy_resolve(tw::lazy::Library* lib, uint32_t index);
