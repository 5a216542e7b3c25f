// Test-only: installs the update archive named by TW_PROBE_ARCHIVE over its
// own folder, as the updater does, and restarts the way the windowed
// application does. The restarted program (told by TW_PROBE_MARKER being
// set) writes "restarted" to that file and ends with 0.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/update/archive_install.h"
#include "platform/update/self_update.h"

int main() {
  const char* marker = std::getenv("TW_PROBE_MARKER");
  if (!marker) return 2;
  if (std::getenv("TW_PROBE_RESTARTED")) {
    std::ofstream(marker) << "restarted";
    return 0;
  }
  auto restart = tw::self_update::restarter();  // at start-up, as the shell takes it
  const std::string program = tw::self_update::program_path();
  const std::string folder = program.substr(0, program.rfind('/'));
  std::ifstream in(std::getenv("TW_PROBE_ARCHIVE"), std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  tw::archive_install::InstallOptions opts;
  opts.required_file = program.substr(program.rfind('/') + 1);
  if (auto r = tw::archive_install::install(bytes.str(), folder, opts); !r) {
    std::ofstream(marker) << "install failed: " << r.error();
    return 1;
  }
  ::setenv("TW_PROBE_RESTARTED", "1", 1);
  const std::string err = restart();
  std::ofstream(marker) << "restart failed: " << err;
  return 1;
}
