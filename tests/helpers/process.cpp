/*
 * Starts real programs with posix_spawn and talks to servers on the loopback interface.
 * run_program and ChildProcess share spawn(), which discards stdout; capture_program sets up its
 * own pipes to feed stdin and collect stdout. A ChildProcess keeps the pid until the program has
 * been reaped, by running() or by the destructor. HttpDirServer combines the parts: it picks a
 * free port, starts the server on it and polls until a connection succeeds.
 */
#include "helpers/process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

extern char** environ;

namespace tw::test {

namespace {

// This process's environment with `extra` ("NAME=value") set on top.
std::vector<std::string> merged_env(const std::vector<std::string>& extra) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string_view v = *e;
    // The name keeps its '='. Without it, an extra entry "PATHS=x" would also match the inherited
    // "PATH" and drop it from the environment.
    const auto name = v.substr(0, v.find('=') + 1);
    bool replaced = false;
    for (const auto& x : extra) replaced = replaced || x.starts_with(name);
    if (!replaced) env.emplace_back(v);
  }
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

pid_t spawn(const std::vector<std::string>& argv, bool quiet, const std::vector<std::string>* extra_env = nullptr) {
  std::vector<std::string> env_text;
  std::vector<char*> envp;
  if (extra_env) {
    env_text = merged_env(*extra_env);
    // envp points into the strings of env_text, so env_text must be complete before this loop and
    // stay unchanged until the spawn call.
    for (auto& v : env_text) envp.push_back(v.data());
    envp.push_back(nullptr);
  }
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  if (quiet) posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  if (posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), extra_env ? envp.data() : environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&fa);
  return pid;
}

sockaddr_in loopback(uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

}  // namespace

int run_program(const std::vector<std::string>& argv, bool quiet) {
  pid_t pid = spawn(argv, quiet);
  if (pid < 0) return -1;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return -1;
  // A program killed by a signal gives -1, the same as one that could not be started.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

Captured capture_program(const std::vector<std::string>& argv, const std::string& input) {
  Captured out;
  int in[2], res[2];
  if (::pipe2(in, O_CLOEXEC) != 0) return out;
  if (::pipe2(res, O_CLOEXEC) != 0) {
    ::close(in[0]);
    ::close(in[1]);
    return out;
  }
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // All four pipe ends are close-on-exec, but the copies made by dup2 are not, so the program
  // keeps only its stdin and stdout. If it inherited in[1], it would hold its own input open and
  // never see the end of it.
  posix_spawn_file_actions_adddup2(&fa, in[0], 0);
  posix_spawn_file_actions_adddup2(&fa, res[1], 1);
  pid_t pid = -1;
  if (posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&fa);
  ::close(in[0]);
  ::close(res[1]);
  if (pid > 0) {
    // Small inputs only: the pipe holds them before the program reads.
    (void)!::write(in[1], input.data(), input.size());
  }
  ::close(in[1]);
  char buf[4096];
  ssize_t n;
  // Reads until end of file, which comes once no process holds the write end; that is why the
  // parent closed its own copy of res[1] above. After a failed spawn there is no writer left, and
  // the loop ends at once.
  while ((n = ::read(res[0], buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
    if (n > 0) out.out.append(buf, static_cast<size_t>(n));
  ::close(res[0]);
  if (pid <= 0) return out;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return out;
  out.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return out;
}

uint16_t free_port() {
  int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Port 0 lets the kernel choose; getsockname then reads the choice back. The result is 0 if
  // either call fails.
  sockaddr_in a = loopback(0);
  socklen_t len = sizeof a;
  uint16_t port = 0;
  if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  ::close(s);
  return port;
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv) : pid_(spawn(argv, true)) {}

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env)
    : pid_(spawn(argv, true, &env)) {}

ChildProcess::~ChildProcess() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
}

bool ChildProcess::running() {
  if (pid_ <= 0) return false;
  int status = 0;
  pid_t r = waitpid(pid_, &status, WNOHANG);
  if (r == pid_) {
    // The program has been reaped and the system may reuse its pid, so it is forgotten here; the
    // destructor then signals nothing.
    pid_ = -1;
    return false;
  }
  return true;
}

bool ChildProcess::wait_for_port(uint16_t port) {
  // Start-up of the peer, not a measurement: poll until it listens.
  for (int i = 0; i < 600; ++i) {
    // Checked before each attempt, so a program that has exited ends the wait early. Otherwise 600
    // rounds with pauses of 50 ms give up after about 30 seconds.
    if (!running()) return false;
    // Each attempt gets a new socket, since the state of a socket after a failed connect is
    // unspecified.
    int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = loopback(port);
    bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(s);
    if (ok) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

HttpDirServer::HttpDirServer(const std::string& dir)
    : port_(free_port()),
      child_(
          {"/usr/bin/python3", "-m", "http.server", std::to_string(port_), "--bind", "127.0.0.1", "--directory", dir}) {
  ok_ = child_.wait_for_port(port_);
}

std::string HttpDirServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::string testhost_invoke(uint16_t port, const std::string& token, const std::string& body) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr = loopback(port);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return "connect failed";
  }
  const std::string req = "POST /__tw/invoke HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                          "\r\nX-Tw-Token: " + token +
                          "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
                          "\r\nConnection: close\r\n\r\n" + body;
  (void)::write(fd, req.data(), req.size());
  std::string reply;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) reply.append(buf, static_cast<size_t>(n));
  ::close(fd);
  // The request asks for "Connection: close", so the loop above could read to the end of the
  // stream. The body starts 4 bytes after the split, past the blank line; a reply without one is
  // returned whole.
  const size_t split = reply.find("\r\n\r\n");
  return split == std::string::npos ? reply : reply.substr(split + 4);
}

}  // namespace tw::test
