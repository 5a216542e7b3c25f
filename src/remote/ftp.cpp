#include "remote/ftp.h"

#include <sys/stat.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "platform/file_copy.h"
#include "remote/ftp_list.h"
#include "remote/partial_file.h"
#include "remote/sftp.h"
#include "support/os.h"
#include "support/record_io.h"
#include "support/text.h"
#include "support/try.h"

namespace tw {

namespace {

using ftp::Error;
using Kind = ftp::Error::Kind;

constexpr std::string_view kNoFolderUpload = "目录整传将在后续版本提供,请逐文件上传";
constexpr std::string_view kNoFolderDownload = "FTP 目录整传暂不支持";

std::unexpected<RemoteError> remote_err(std::string code, std::string message) {
  return remote_fail(std::move(code), std::move(message));
}

// "io" (or "timeout" when the limit ran out) with "{what}: {error}".
RemoteError step_error(std::string_view what, const Error& e, std::string code = "io") {
  if (e.kind == Kind::Timeout) return RemoteError{std::string(what) + ": timed out", "timeout"};
  return RemoteError{std::string(what) + ": " + e.text, std::move(code)};
}

std::unique_lock<std::timed_mutex> lock_until(std::timed_mutex& m, ftp::Deadline deadline) {
  std::unique_lock<std::timed_mutex> l(m, std::defer_lock);
  (void)l.try_lock_until(deadline);
  return l;
}

std::string remote_file_name(std::string_view path) {
  size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// A name from a listing that may be joined to its folder's path and sent.
bool sendable_name(std::string_view name) {
  return name.find('/') == std::string_view::npos && !remote::has_line_break_or_nul(name);
}

// A line the parser could not read still names `name` when it ends in
// that name after a blank: read conservatively, it may be that entry.
bool may_name(std::string_view line, std::string_view name) {
  line = text::trim(line);
  if (line == name) return true;
  return line.size() > name.size() && line.ends_with(name) &&
         (line[line.size() - name.size() - 1] == ' ' || line[line.size() - name.size() - 1] == '\t');
}

// True when `folder` holds an entry `name` (file or folder), by SIZE of
// the target and the folder's listing.
ftp::Result<bool> exists(ftp::Control& control, const std::string& folder, const std::string& name, bool exact_only,
                         ftp::Deadline deadline) {
  if (!exact_only) {
    // A file answers SIZE, hidden ones included (which some servers leave
    // out of listings).
    auto size = control.command("SIZE " + remote::join(folder, name), deadline);
    if (!size) return std::unexpected(size.error());
    if (size->code == 213) return true;
  }
  auto listing = control.list(folder, deadline);
  // A folder the server will not list holds nothing we can see; the store
  // or rename that follows gives the real answer.
  if (!listing) {
    if (listing.error().kind == Kind::Reply) return false;
    return std::unexpected(listing.error());
  }
  for (auto line : ftp::split_lines(*listing)) {
    auto row = ftp::read_line(line);
    if (!row) continue;
    if (row->name == name || (!row->parsed && may_name(line, name))) return true;
  }
  return false;
}

// The steps that put the complete upload in place: on the second
// connection when it is ready, else (and for any step that fails there)
// on the control connection the upload holds.
class Settle final : public remote::SendSteps {
 public:
  Settle(ftp::Control& own, ftp::Control* aside, std::chrono::milliseconds probe, const std::string& dir,
         const std::string& name, ftp::Clock::time_point deadline, RemoteError timeout, std::string& left)
      : own_(own),
        aside_(aside),
        probe_(probe),
        dir_(dir),
        name_(name),
        target_(remote::join(dir, name)),
        deadline_(deadline),
        timeout_(std::move(timeout)),
        left_(left) {}

  RemoteResult<std::vector<remote::FolderRow>> list() override {
    std::vector<remote::FolderRow> rows;
    auto listing = run<std::string>([&](ftp::Control& on) { return on.list(dir_, deadline_); });
    if (!listing) {
      // A folder the server will not list shows nothing; the final check
      // still looks for the target.
      if (listing.error().kind == Kind::Reply) return rows;
      return std::unexpected(failed("list " + dir_, listing.error()));
    }
    // Guessed names are never acted on.
    for (auto line : ftp::split_lines(*listing))
      if (auto row = ftp::read_line(line); row && row->parsed && sendable_name(row->name))
        rows.push_back({std::move(row->name), 0});
    return rows;
  }

  RemoteResult<void> rename(const std::string& from, const std::string& to) override {
    const std::string source = remote::join(dir_, from), dest = remote::join(dir_, to);
    auto r = run<void>([&](ftp::Control& on) { return rename_on(on, source, dest); }, true);
    if (!r) return std::unexpected(failed("rename " + source + "→" + target_, r.error()));
    left_ = dest;
    return {};
  }

  void remove(const std::string& n) override {
    const std::string line = "DELE " + remote::join(dir_, n);
    (void)run<ftp::Reply>([&](ftp::Control& on) { return on.command(line, ftp::after(probe_)); });
  }

  bool expired() const override { return ftp::Clock::now() >= deadline_; }

  RemoteResult<void> finish() override {
    // Someone may have made the name meanwhile; the rename would replace
    // it. A rename refused on the second connection is tried again after
    // a new check on the upload's own.
    for (;;) {
      ftp::Control& on = aside_ ? *aside_ : own_;
      auto again = exists(on, dir_, name_, false, deadline_);
      if (!again && aside_) {
        aside_ = nullptr;
        continue;
      }
      if (!again) return std::unexpected(failed("check " + target_, again.error()));
      if (*again) return remote_err("destExists", target_);
      auto moved = rename_on(on, left_, target_);
      if (moved) return {};
      if (!aside_ || moved.error().kind != Kind::Reply)
        return std::unexpected(failed("rename " + left_ + "→" + target_, moved.error()));
      aside_ = nullptr;
    }
  }

 private:
  // `step` on the second connection, and again on the upload's own when
  // it fails there (the later steps then go there too). A step that
  // changes something is taken again only after a refusal, which changed
  // nothing; after a lost answer its failure stands.
  template <class T>
  ftp::Result<T> run(const std::function<ftp::Result<T>(ftp::Control&)>& step, bool changes = false) {
    if (aside_) {
      auto r = step(*aside_);
      if (r || (changes && r.error().kind != Kind::Reply)) return r;
      aside_ = nullptr;
    }
    return step(own_);
  }
  RemoteError failed(const std::string& what, const Error& e) const {
    return e.kind == Kind::Timeout ? timeout_ : step_error(what, e);
  }
  ftp::Result<void> rename_on(ftp::Control& on, const std::string& from, const std::string& to) const {
    TRY(on.expect("RNFR " + from, {350}, deadline_));
    TRY(on.expect("RNTO " + to, {250, 200}, deadline_));
    return {};
  }

  ftp::Control& own_;
  ftp::Control* aside_;
  const std::chrono::milliseconds probe_;
  const std::string &dir_, &name_;
  const std::string target_;
  const ftp::Clock::time_point deadline_;
  const RemoteError timeout_;
  std::string& left_;
};
}  // namespace

// ---- connecting -------------------------------------------------------------------------

RemoteResult<std::shared_ptr<FtpClient>> FtpClient::connect(const RemoteConn& conn,
                                                            const std::optional<std::string>& password,
                                                            const FtpLimits& limits) {
  if (!password) return remote_err("auth", "no password available");
  const std::string where = fmt::format("{}:{}", conn.host, conn.port);
  auto expired = [&] { return remote_err("timeout", "connect " + where + " 超时"); };
  const auto deadline = ftp::after(limits.connect);

  auto addrs = ftp::resolve(conn.host, conn.port, deadline);
  if (!addrs) {
    if (addrs.error().kind == Kind::Timeout) return expired();
    return remote_err("connect", where + " " + addrs.error().text);
  }
  if (addrs->empty()) return remote_err("connect", where + " 无法解析");

  Login login{addrs->front(), conn.username, WipedText(std::string_view(*password))};
  Step at = Step::open;
  auto control = open_session(login, deadline, at);
  if (!control) {
    const Error& e = control.error();
    if (e.kind == Kind::Timeout) return expired();
    switch (at) {
      case Step::login:
        if (e.kind == Kind::Io) return remote_err("connect", where + " " + e.text);
        return remote_err("auth", "login: " + e.text);
      case Step::type: return remote_err("io", "TYPE I: " + e.text);
      case Step::open:
      case Step::home: break;
    }
    return remote_err("connect", where + " " + e.text);
  }
  return std::shared_ptr<FtpClient>(new FtpClient(conn.id, std::move(*control), limits, std::move(login)));
}

ftp::Result<ftp::Control> FtpClient::open_session(const Login& login, ftp::Deadline deadline, Step& at) {
  at = Step::open;
  auto control = TRY(ftp::Control::open(login.to, deadline));
  at = Step::login;
  TRY(control.login(login.user, login.password.str(), deadline));
  at = Step::type;
  TRY(control.expect("TYPE I", {200}, deadline));
  at = Step::home;
  // A server that will not say where the login starts is listed as before.
  if (auto home = control.learn_home(deadline); !home && home.error().kind != Kind::Reply)
    return std::unexpected(home.error());
  return control;
}

bool FtpClient::is_alive() {
  const auto deadline = ftp::after(limits_.probe);
  auto lock = lock_until(m_, deadline);
  if (!lock || control_.broken()) return false;
  auto r = control_.command("PWD", deadline);
  return r && r->code >= 200 && r->code < 300;
}

// ---- listing, renaming, removing ------------------------------------------------------------

RemoteResult<std::vector<RemoteEntry>> FtpClient::list(const RemoteConn& conn, const std::string& path) {
  const auto deadline = ftp::after(limits_.command);
  auto lock = lock_until(m_, deadline);
  if (!lock) return remote_err("timeout", path + ": timed out");
  auto text = control_.list(path, deadline);
  lock.unlock();
  if (!text) return std::unexpected(step_error(path, text.error(), "notFound"));
  std::vector<RemoteEntry> out;
  for (auto& row : ftp::read_listing(*text)) {
    // A row no path can name would address another entry, or a part of its own name.
    if (!remote::nameable(row.name)) continue;
    RemoteEntry e;
    e.path = remote::make_uri("ftp", conn.name, remote::join(path, row.name));
    e.size = row.size;
    e.is_dir = row.is_dir;
    e.hidden = row.name.starts_with('.');
    e.name = std::move(row.name);
    out.push_back(std::move(e));
  }
  return out;
}

RemoteResult<std::string> FtpClient::rename(const RemoteConn& conn, const std::string& parent,
                                            const std::string& old_name, const std::string& new_name) {
  const std::string source = remote::join(parent, old_name), target = remote::join(parent, new_name);
  const std::string what = "rename " + source + "→" + target;
  const auto deadline = ftp::after(limits_.command);
  auto lock = lock_until(m_, deadline);
  if (!lock) return remote_err("timeout", what + ": timed out");
  // The server's RNTO would replace an existing entry: refuse it first. A
  // change of letter case alone looks only for that exact name.
  if (old_name != new_name) {
    auto taken = exists(control_, parent, new_name, text::iequals_ascii(old_name, new_name), deadline);
    if (!taken) return std::unexpected(step_error(what, taken.error()));
    if (*taken) return remote_err("destExists", target);
  }
  if (auto from = control_.expect("RNFR " + source, {350}, deadline); !from)
    return std::unexpected(step_error(what, from.error()));
  if (auto to = control_.expect("RNTO " + target, {250, 200}, deadline); !to)
    return std::unexpected(step_error(what, to.error()));
  return remote::make_uri("ftp", conn.name, target);
}

RemoteResult<void> FtpClient::remove_recursive(const std::string& path, bool is_dir) {
  if (is_dir) {
    std::vector<ftp::ListRow> children;
    {
      const auto deadline = ftp::after(limits_.command);
      auto lock = lock_until(m_, deadline);
      if (!lock) return remote_err("timeout", "list " + path + ": timed out");
      auto text = control_.list(path, deadline);
      if (!text) return std::unexpected(step_error("list " + path, text.error()));
      for (auto line : ftp::split_lines(*text)) {
        auto row = ftp::read_line(line);
        if (!row) continue;
        // Guessing at a name here could delete another entry.
        if (!row->parsed)
          return remote_err("io",
                            "list " + path + ": unreadable listing line: " + json::debug_string(text::trim(line)));
        if (!sendable_name(row->name))
          return remote_err("io", "list " + path + ": unusable name in listing: " + json::debug_string(row->name));
        children.push_back(std::move(*row));
      }
    }
    for (const auto& child : children) TRY(remove_recursive(path + "/" + child.name, child.is_dir));
  }
  const auto deadline = ftp::after(limits_.command);
  const std::string what = (is_dir ? "rmdir " : "rm ") + path;
  auto lock = lock_until(m_, deadline);
  if (!lock) return remote_err("timeout", what + ": timed out");
  if (auto done = control_.expect((is_dir ? "RMD " : "DELE ") + path, {250, 200}, deadline); !done)
    return std::unexpected(step_error(what, done.error()));
  return {};
}

void FtpClient::remove_quietly(const std::string& path) {
  const auto deadline = ftp::after(limits_.probe);
  auto lock = lock_until(m_, deadline);
  if (lock) (void)control_.command("DELE " + path, deadline);
}

// ---- transfers ------------------------------------------------------------------------

// The second connection of the uploads of one client, made ready on a
// thread of its own so that a slow login never holds an upload up; the
// last of the client and that thread to let go of it closes it.
struct FtpClient::Aside {
  std::mutex m;
  std::condition_variable cv;
  bool probing = false;  // a kept connection is asked whether it still answers
  bool done = false;     // the thread has finished
  bool refused = false;  // the server would not log one in
  std::optional<ftp::Control> control;
};

std::shared_ptr<FtpClient::Aside> FtpClient::ready_aside() {
  if (no_aside_) return nullptr;
  std::optional<ftp::Control> kept;
  if (aside_) {
    std::lock_guard g(aside_->m);
    if (!aside_->done) return nullptr;  // still logging in for an earlier upload
    if (aside_->refused) {
      no_aside_ = true;
      return nullptr;
    }
    kept = std::move(aside_->control);
  }
  aside_ = std::make_shared<Aside>();
  aside_->probing = kept.has_value();
  std::thread([aside = aside_, kept = std::move(kept), login = login_, limits = limits_]() mutable {
    auto finish = [&](std::optional<ftp::Control> c, bool refused) {
      std::lock_guard g(aside->m);
      aside->control = std::move(c);
      aside->refused = refused;
      aside->probing = false;
      aside->done = true;
      aside->cv.notify_all();
    };
    if (kept) {
      auto noop = kept->command("NOOP", ftp::after(limits.probe));
      if (noop && noop->code / 100 == 2) return finish(std::move(kept), false);
      // Closed while it waited: a new one, which the upload does not wait for.
      std::lock_guard g(aside->m);
      aside->probing = false;
      aside->cv.notify_all();
    }
    Step at = Step::open;
    auto fresh = open_session(login, ftp::after(limits.connect), at);
    if (!fresh) return finish(std::nullopt, true);
    finish(std::move(*fresh), false);
  }).detach();
  return aside_;
}

bool FtpClient::aside_ready() {
  auto lock = lock_until(m_, ftp::after(limits_.probe));
  if (!lock || !aside_) return false;
  std::lock_guard g(aside_->m);
  return aside_->done && aside_->control;
}

RemoteResult<std::string> FtpClient::upload_from(const std::string& local_path, const std::string& remote_dir,
                                                 const std::function<void(const std::string&)>& clean_elsewhere) {
  auto st = os::stat(local_path);
  if (!st || !S_ISREG(st->st_mode)) return remote_err("unsupported", std::string(kNoFolderUpload));
  auto name = remote::upload_name(local_path);
  if (!name) return remote_err("invalidPath", local_path);
  if (remote::has_line_break_or_nul(*name)) return std::unexpected(remote::bad_name_error(*name));
  const std::string target = remote::join(remote_dir, *name);
  // A name of this upload alone: STOR replaces, so two writers of one name
  // would mix their bytes.
  const remote::SendName send(*name);
  const std::string partial = remote::join(remote_dir, send.partial());
  std::string left = partial;  // where the file stands while it is not in place
  auto file = os::open_regular(AT_FDCWD, local_path, true);
  if (!file) return remote_err("io", "read " + local_path + ": " + os::error_text(file.error()));

  const auto deadline = ftp::after(limits_.transfer);
  auto expired = [&] { return RemoteError{"upload " + *name + " 超时", "timeout"}; };
  auto lock = lock_until(m_, deadline);
  if (!lock) return std::unexpected(expired());

  auto taken = exists(control_, remote_dir, *name, false, deadline);
  if (!taken)
    return std::unexpected(taken.error().kind == Kind::Timeout ? expired()
                                                               : step_error("check " + target, taken.error()));
  if (*taken) return remote_err("destExists", target);

  bool accepted = false;
  auto fill = [&](ftp::Data& data) -> ftp::Result<void> {
    // Sent 64 KiB at a time, as libcurl sends: a server that reads the
    // socket in a single thread (pyftpdlib) spent less of its time per
    // upload, and finished sooner, than with 1 MiB sends (8 of 10
    // interleaved runs, by about 6%).
    std::vector<char> buf(64 << 10);
    off_t offset = 0;
    while (true) {
      auto got = os::pread_full(file->fd.get(), buf.data(), buf.size(), offset);
      if (!got) return std::unexpected(Error{Kind::Local, "read " + local_path + ": " + os::error_text(got.error())});
      if (*got == 0) return {};
      if (auto sent = data.write_all(std::string_view(buf.data(), *got), deadline); !sent) return sent;
      offset += static_cast<off_t>(*got);
    }
  };
  // Made ready while the data goes: by the time the server has the file,
  // it is logged in (or answers NOOP).
  auto aside = static_cast<uint64_t>(st->st_size) >= limits_.aside_from ? ready_aside() : nullptr;
  std::optional<ftp::Control> second;
  auto outcome = [&]() -> RemoteResult<void> {
    auto stored = control_.store(partial, fill, accepted, deadline);
    if (!stored) {
      const Error& e = stored.error();
      if (e.kind == Kind::Timeout) return std::unexpected(expired());
      if (e.kind == Kind::Local) return remote_err("io", e.text);
      if (accepted && e.kind == Kind::Io) return remote_err("io", "write " + partial + ": " + e.text);
      return remote_err("io", "stor " + partial + ": " + e.text);
    }
    if (aside) {
      // A kept connection has answered NOOP by now, or soon; one the
      // server is still busy with after a whole transfer, or a new one
      // still logging in, is not waited for.
      std::unique_lock g(aside->m);
      aside->cv.wait_for(g, std::chrono::seconds(2), [&] { return !aside->probing; });
      if (!aside->probing) second = std::move(aside->control);
    }
    Settle steps(control_, second ? &*second : nullptr, limits_.probe, remote_dir, *name, deadline, expired(), left);
    return remote::settle_upload(steps, send, *name, false, limits_.transfer, {target, "destExists"}, expired());
  }();
  // Kept for the next upload while it still works. After a success the
  // connection that stored the file waits aside instead, as the server may
  // still be busy with the file there, and the other carries on.
  if (second && !second->broken()) {
    if (outcome) std::swap(control_, *second);
    std::lock_guard g(aside->m);
    aside->control = std::move(second);
  }
  if (outcome) return target;
  if (accepted) {
    if (!control_.broken()) {
      (void)control_.command("DELE " + left, ftp::after(limits_.probe));
    } else {
      lock.unlock();
      if (clean_elsewhere) clean_elsewhere(left);
    }
  }
  return std::unexpected(outcome.error());
}

RemoteResult<std::string> FtpClient::download_to_dir(const std::string& remote_path, const std::string& local_dir) {
  const auto deadline = ftp::after(limits_.transfer);
  auto expired = [&] { return RemoteError{"download " + remote_path + " 超时", "timeout"}; };
  return remote::receive_file(
      local_dir, remote_file_name(remote_path), [&](int fd, const std::string& partial) -> RemoteResult<void> {
        auto lock = lock_until(m_, deadline);
        if (!lock) return std::unexpected(expired());
        // The size the server gives (SIZE, in binary mode) bounds what is
        // taken: data past it is no part of the file it announced. A server
        // that gives none sets no bound.
        auto announced = control_.size(remote_path, deadline);
        if (!announced) {
          const Error& e = announced.error();
          if (e.kind == Kind::Timeout) return std::unexpected(expired());
          return remote_err("io", "size " + remote_path + ": " + e.text);
        }
        bool agreed = false, over = false;
        uint64_t taken = 0;
        file_copy::Writeback writeback(fd, remote::kWritebackStep);
        auto got = control_.retrieve(
            remote_path,
            [&]() -> ftp::Result<void> {
              agreed = true;
              return {};
            },
            [&](const char* p, size_t n) -> ftp::Result<void> {
              taken += n;
              if (*announced && taken > **announced) {
                over = true;
                return std::unexpected(Error{Kind::Local, "past the announced size"});
              }
              if (auto w = os::write_all(fd, std::string_view(p, n)); !w)
                return std::unexpected(Error{Kind::Local, os::error_text(w.error())});
              writeback.written(taken);
              return {};
            },
            deadline);
        if (over) return std::unexpected(remote::over_announced(**announced, remote_path));
        if (got) return {};
        const Error& e = got.error();
        if (e.kind == Kind::Timeout) return std::unexpected(expired());
        if (e.kind == Kind::Local) return remote_err("io", "write " + partial + ": " + e.text);
        if (!agreed)
          return remote_err(e.kind == Kind::Reply ? "notFound" : "io", "retr " + remote_path + ": " + e.text);
        if (e.kind == Kind::Reply) return remote_err("io", "retr " + remote_path + ": " + e.text);
        return remote_err("io", "read " + remote_path + ": " + e.text);
      });
}

// ---- the back end ------------------------------------------------------------------------------

RemoteResult<std::shared_ptr<FtpClient>> FtpBackend::get_or_connect(const RemoteConn& conn,
                                                                    const std::optional<std::string>& password) const {
  // A client that fails the probe stays pooled until a new one replaces it.
  return pool_.get_or_connect(conn.id, StaleClient::kept, &FtpClient::is_alive,
                              [&]() -> RemoteResult<std::shared_ptr<FtpClient>> {
                                std::optional<std::string> secret = password;
                                if (!secret) secret = TRY(sftp::password_get(conn.id));
                                return FtpClient::connect(conn, secret, limits_);
                              });
}

RemoteResult<std::optional<std::string>> FtpBackend::test(const RemoteConn& conn,
                                                          std::optional<std::string> password) const {
  TRY(FtpClient::connect(conn, password, limits_));
  return std::optional<std::string>(std::string());
}

RemoteResult<std::vector<RemoteEntry>> FtpBackend::list(const RemoteConn& conn, const std::string& path,
                                                        bool /*show_hidden*/) const {
  if (remote::has_line_break_or_nul(path)) return std::unexpected(remote::bad_name_error(path));
  auto client = TRY(get_or_connect(conn));
  return client->list(conn, path);
}

RemoteResult<std::string> FtpBackend::rename(const RemoteConn& conn, const std::string& parent,
                                             const std::string& old_name, const std::string& new_name) const {
  for (const auto* s : {&parent, &old_name, &new_name})
    if (remote::has_line_break_or_nul(*s)) return std::unexpected(remote::bad_name_error(*s));
  TRY(remote::check_entry_name(old_name));
  TRY(remote::check_entry_name(new_name));
  auto client = TRY(get_or_connect(conn));
  return client->rename(conn, parent, old_name, new_name);
}

RemoteResult<std::string> FtpBackend::download(const RemoteConn& conn, const std::string& remote_path, bool is_dir,
                                               const std::string& local_dir) const {
  if (is_dir) return remote_err("unsupported", std::string(kNoFolderDownload));
  TRY(remote::check_target(remote_path));
  auto client = TRY(get_or_connect(conn));
  return client->download_to_dir(remote_path, local_dir);
}

RemoteResult<std::string> FtpBackend::upload(const RemoteConn& conn, const std::string& local_path,
                                             const std::string& remote_dir) const {
  if (remote::has_line_break_or_nul(remote_dir)) return std::unexpected(remote::bad_name_error(remote_dir));
  auto client = TRY(get_or_connect(conn));
  return client->upload_from(local_path, remote_dir, [&](const std::string& partial) {
    // The upload's own connection is of no further use: a fresh one
    // replaces it in the pool and removes what the upload left.
    if (auto other = get_or_connect(conn)) (*other)->remove_quietly(partial);
  });
}

RemoteResult<void> FtpBackend::remove(const RemoteConn& conn, const std::string& path, bool is_dir) const {
  TRY(remote::check_target(path));
  auto client = TRY(get_or_connect(conn));
  return client->remove_recursive(path, is_dir);
}

}  // namespace tw
