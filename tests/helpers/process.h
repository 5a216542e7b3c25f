// Test helpers for real programs: run one to completion, or keep a server
// running on loopback until the test ends (stopped by its saved pid).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tw::test {

// Runs `argv` (no shell) with stdin and stdout on /dev/null, and stderr
// too when `quiet`; its exit status, or -1.
int run_program(const std::vector<std::string>& argv, bool quiet = false);

// Runs `argv` (no shell) with `input` on its stdin; its exit status (-1
// when it could not run or did not exit) and everything it wrote to stdout.
struct Captured {
  int status = -1;
  std::string out;
};
Captured capture_program(const std::vector<std::string>& argv, const std::string& input = {});

// A free TCP port on 127.0.0.1 at the time of the call.
uint16_t free_port();

// A program started in the background (output discarded) and stopped
// (SIGTERM, then waited for) when this object goes away.
class ChildProcess {
 public:
  explicit ChildProcess(const std::vector<std::string>& argv);
  // The same with "NAME=value" entries set on top of this process's
  // environment.
  ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  pid_t pid() const { return pid_; }
  bool running();
  // Waits until 127.0.0.1:port accepts a connection; false when the
  // program ended first.
  bool wait_for_port(uint16_t port);

 private:
  pid_t pid_ = -1;
};

// Serves a folder over HTTP on loopback with Debian's python3.
class HttpDirServer {
 public:
  explicit HttpDirServer(const std::string& dir);
  std::string url(const std::string& path) const;
  uint16_t port() const { return port_; }
  bool ok() const { return ok_; }

 private:
  uint16_t port_;
  ChildProcess child_;
  bool ok_ = false;
};

// One POST of `body` to the test host's invoke endpoint on loopback with
// the token header; the reply's body ("connect failed" when none).
std::string testhost_invoke(uint16_t port, const std::string& token, const std::string& body);

}  // namespace tw::test
