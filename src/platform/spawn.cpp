#include "platform/spawn.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <mutex>
#include <string_view>

extern char** environ;

namespace tw::spawn {

namespace {

bool is_executable_file(const std::string& path, int& err) {
  auto st = os::stat(path);
  if (!st || !S_ISREG(st->st_mode)) return false;
  auto may = os::may_execute(path);
  if (!may) err = may.error().err;
  return may.has_value();
}

// Moves a descriptor above 0..2 (keeping close-on-exec), so the child's
// dup2 onto the standard descriptors can never clobber it.
os::Result<void> above_stdio(os::Fd& fd) {
  if (fd.get() > 2) return {};
  int moved = ::fcntl(fd.get(), F_DUPFD_CLOEXEC, 3);
  if (moved < 0) return os::fail("fcntl");
  fd = os::Fd(moved);
  return {};
}

// What a child reports through the pipe before it gives up.
enum Step : int { kFork, kSetsid, kChdir, kDup2, kExec };
constexpr const char* kStepCall[] = {"fork", "setsid", "chdir", "dup2", "execve"};
struct Report {
  int step;
  int err;
};

// Everything the children use, prepared before the fork: after it only
// async-signal-safe calls are allowed (other threads may hold locks).
struct Prepared {
  const char* file;
  char* const* argv;
  char* const* envp;
  const char* cwd;
  int devnull;
  int report;
  int max_fd;
};

[[noreturn]] void give_up(const Prepared& p, Step step, int err) {
  Report r{step, err};
  (void)os::write_once(p.report, std::string_view(reinterpret_cast<const char*>(&r), sizeof r));
  ::_exit(127);
}

[[noreturn]] void grandchild(const Prepared& p) {
  if (::setsid() < 0) give_up(p, kSetsid, errno);
  // Handlers are reset by exec anyway; ignored signals and the mask are
  // not, and the new program must not inherit ours.
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig) (void)::sigaction(sig, &dfl, nullptr);
  sigset_t none;
  sigemptyset(&none);
  (void)::sigprocmask(SIG_SETMASK, &none, nullptr);

  if (::chdir(p.cwd) != 0) give_up(p, kChdir, errno);
  if (::dup2(p.devnull, 0) < 0) give_up(p, kDup2, errno);
  for (int fd = 1; fd <= 2; ++fd)
    if (::fcntl(fd, F_GETFD) < 0 && ::dup2(p.devnull, fd) < 0) give_up(p, kDup2, errno);
  // Nothing above 2 survives the exec; the report pipe closes with it.
  if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0)
    for (int fd = 3; fd < p.max_fd; ++fd) (void)::fcntl(fd, F_SETFD, FD_CLOEXEC);
  ::execve(p.file, p.argv, p.envp);
  give_up(p, kExec, errno);
}

[[noreturn]] void intermediate(const Prepared& p) {
  pid_t pid = ::fork();
  if (pid < 0) give_up(p, kFork, errno);
  if (pid == 0) grandchild(p);
  // The grandchild is re-parented when this one ends: no zombie of ours.
  ::_exit(0);
}

std::mutex kept_mutex;
std::vector<std::string> kept_names;

}  // namespace

void keep_from_children(std::string name) {
  std::lock_guard g(kept_mutex);
  if (std::ranges::find(kept_names, name) == kept_names.end()) kept_names.push_back(std::move(name));
}

std::vector<char*> child_environment() {
  std::vector<char*> out;
  {
    std::lock_guard g(kept_mutex);
    for (char** e = environ; e && *e; ++e) {
      const std::string_view entry(*e);
      const std::string_view name = entry.substr(0, entry.find('='));
      if (std::ranges::find(kept_names, name) == kept_names.end()) out.push_back(*e);
    }
  }
  out.push_back(nullptr);
  return out;
}

std::optional<std::string> search_path(std::string_view list, std::string_view name,
                                       const std::function<bool(const std::string&)>& accept) {
  while (true) {
    size_t colon = list.find(':');
    std::string_view dir = list.substr(0, colon);
    if (dir.starts_with('/')) {
      std::string joined = os::join_path(dir, name);
      if (accept(joined)) return joined;
    }
    if (colon == std::string_view::npos) return std::nullopt;
    list.remove_prefix(colon + 1);
  }
}

os::Result<std::string> resolve_program(const std::string& program) {
  if (program.empty()) return os::fail("execve", ENOENT);
  if (program.find('/') != std::string::npos) {
    if (program.front() == '/') return program;
    char buf[PATH_MAX];
    if (!::getcwd(buf, sizeof buf)) return os::fail("getcwd");
    return std::string(buf) + "/" + program;
  }
  const char* env = std::getenv("PATH");
  int err = ENOENT;
  auto found = search_path(env ? env : "/usr/bin:/bin", program,
                           [&](const std::string& candidate) { return is_executable_file(candidate, err); });
  if (found) return std::move(*found);
  return os::fail("execvp", err);
}

os::Result<void> start_detached(const std::string& program, const std::vector<std::string>& args,
                                const std::string& cwd) {
  bool nul = os::has_nul(program) || os::has_nul(cwd);
  for (const auto& a : args) nul = nul || os::has_nul(a);
  if (nul) return os::fail("execve", EINVAL);

  auto file = resolve_program(program);
  if (!file) return std::unexpected(file.error());

  std::vector<std::string> texts;
  texts.reserve(args.size() + 1);
  texts.push_back(program);
  texts.insert(texts.end(), args.begin(), args.end());
  std::vector<char*> argv;
  argv.reserve(texts.size() + 1);
  for (auto& t : texts) argv.push_back(t.data());
  argv.push_back(nullptr);

  auto devnull = os::open("/dev/null", O_RDWR);
  if (!devnull) return std::unexpected(devnull.error());
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return os::fail("pipe2");
  os::Fd rd(fds[0]), wr(fds[1]);
  for (os::Fd* fd : {&*devnull, &rd, &wr})
    if (auto ok = above_stdio(*fd); !ok) return ok;

  struct rlimit lim {};
  int max_fd = 1024;
  if (::getrlimit(RLIMIT_NOFILE, &lim) == 0 && lim.rlim_cur != RLIM_INFINITY && lim.rlim_cur < INT_MAX)
    max_fd = static_cast<int>(lim.rlim_cur);

  std::vector<char*> envp = child_environment();
  Prepared p{file->c_str(), argv.data(), envp.data(), cwd.c_str(), devnull->get(), wr.get(), max_fd};

  // No handler of ours may run in a child before it resets them.
  sigset_t all, old;
  sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &old);
  pid_t pid = ::fork();
  int fork_err = errno;
  if (pid == 0) intermediate(p);
  ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
  wr.reset();
  if (pid < 0) return os::fail("fork", fork_err);

  // Only this pid: other children of the process are none of our business.
  // ECHILD (SIGCHLD ignored, or someone reaped it) means it is gone too.
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }

  // End of file: the exec succeeded (the pipe closed with it).
  Report r{};
  auto n = os::read(rd.get(), &r, sizeof r);
  if (n && *n == 0) return {};
  if (!n || *n != sizeof r || r.step < kFork || r.step > kExec) return os::fail("execve", EIO);
  return os::fail(kStepCall[r.step], r.err);
}

}  // namespace tw::spawn
