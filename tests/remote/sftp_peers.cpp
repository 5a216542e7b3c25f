#include "remote/sftp_peers.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>

#include "helpers/process.h"

namespace tw::test {

namespace {

std::string script(const char* name) { return std::string(TW_PEERS_DIR) + "/" + name; }

// Runs a peer script with the password in its environment only; the
// process's own value (the FTP and WebDAV peers' login) is put back.
int run_peer(std::vector<std::string> argv, const std::string& password) {
  const char* before = std::getenv("TW_PEER_PASSWORD");
  // Copied, because the pointer from getenv may no longer hold once setenv has replaced the value.
  // The environment belongs to the whole process, so servers should not be started while other
  // threads read or change it.
  const std::optional<std::string> saved = before ? std::optional<std::string>(before) : std::nullopt;
  ::setenv("TW_PEER_PASSWORD", password.c_str(), 1);
  int rc = run_program(argv, true);
  if (saved) ::setenv("TW_PEER_PASSWORD", saved->c_str(), 1);
  else ::unsetenv("TW_PEER_PASSWORD");
  return rc;
}

}  // namespace

std::string keygen_fingerprint(const std::string& public_key_file) {
  auto r = capture_program({"ssh-keygen", "-lf", public_key_file, "-E", "sha256"});
  std::istringstream in(r.out);
  // ssh-keygen prints the key's length first and the fingerprint second. When it prints nothing,
  // the result is an empty string.
  std::string bits, fp;
  in >> bits >> fp;
  return fp;
}

std::string random_password() {
  static const char chars[] = "abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
  std::random_device rd;
  std::string out;
  // The array's size counts the closing NUL, so one is taken off: 57 characters to choose from.
  for (int i = 0; i < 20; ++i) out += chars[rd() % (sizeof chars - 1)];
  return out;
}

std::string make_client_key(const TempDir& dir, const std::string& name, const std::string& passphrase) {
  std::string path = dir / name;
  // An empty -N value means no passphrase; without the option ssh-keygen would stop and ask. It
  // also writes the public half to path + ".pub", which authorize() reads.
  run_program({"ssh-keygen", "-q", "-t", "ed25519", "-N", passphrase, "-C", "tarnwick-test", "-f", path}, true);
  return path;
}

RcloneSftp::RcloneSftp() {
  state_ = dir_ / "state";
  root_ = dir_ / "root";
  key_ = dir_ / "hostkey0";
  make_dirs(root_);
  password_ = random_password();
  // Comes last: start() hands the paths and the password set above to the script.
  ok_ = start();
}

RcloneSftp::~RcloneSftp() { stop(); }

bool RcloneSftp::start() {
  for (int attempt = 0; attempt < 5; ++attempt) {
    // Each retry takes a new port, since the old one may be why the start failed. The port that
    // worked stays in port_ for restart().
    if (port_ == 0 || attempt > 0) port_ = free_port();
    if (run_peer({"bash", script("rclone_sftp.sh"), "start", state_, std::to_string(port_), root_, user_, key_},
                 password_) == 0)
      return true;
  }
  return false;
}

void RcloneSftp::stop() { run_program({"bash", script("rclone_sftp.sh"), "stop", state_}, true); }

bool RcloneSftp::restart(bool new_key) {
  stop();
  // A path not used before, such as hostkey1, makes the change of key; fingerprint() goes by key_
  // and follows it.
  if (new_key) key_ = dir_ / ("hostkey" + std::to_string(++generation_));
  // The same port: what a client holding the address sees. A start that
  // failed (the port briefly held, say) is tried again.
  ok_ = false;
  for (int attempt = 0; attempt < 3 && !ok_; ++attempt) {
    // Clears away what the failed attempt may have left before the next one.
    if (attempt > 0) stop();
    ok_ = run_peer({"bash", script("rclone_sftp.sh"), "start", state_, std::to_string(port_), root_, user_, key_},
                   password_) == 0;
  }
  return ok_;
}

int RcloneSftp::pid() const { return exists(state_ + "/pid") ? std::atoi(read_file(state_ + "/pid").c_str()) : -1; }

RemoteConn RcloneSftp::conn(const std::string& name) const {
  RemoteConn c;
  c.name = name;
  c.host = "127.0.0.1";
  c.port = port_;
  c.username = user_;
  return c;
}

std::string Sshd::test_user() { return "tw-sftp-test"; }

Sshd::Sshd(const std::string& extra) {
  // Leaves state_ and user_dir_ empty, by which the destructor knows there is nothing to stop or
  // remove.
  if (::geteuid() != 0) return;
  state_ = dir_ / "state";
  key_ = dir_ / "hostkey";
  password_ = random_password();
  // The script reads the extra configuration from the environment. It is unset after the last
  // attempt, so that a server started later does not inherit it.
  if (!extra.empty()) ::setenv("TW_SSHD_EXTRA", extra.c_str(), 1);
  for (int attempt = 0; attempt < 5 && !ok_; ++attempt) {
    port_ = free_port();
    ok_ = run_peer({"bash", script("sshd.sh"), "start", state_, std::to_string(port_), key_}, password_) == 0;
  }
  ::unsetenv("TW_SSHD_EXTRA");
  if (!ok_) return;
  // The test user cannot pass through the tests' own folders: its files
  // live in a folder of its own below /var/tmp.
  char tmpl[] = "/var/tmp/tw-sftp-XXXXXX";
  if (!::mkdtemp(tmpl)) {
    ok_ = false;
    return;
  }
  // Recorded before the change of owner, so the destructor removes the folder even when that
  // fails. mkdtemp makes it root's with mode 0700, and the test user could not enter it as such.
  user_dir_ = tmpl;
  passwd* pw = ::getpwnam(test_user().c_str());
  if (!pw || ::chown(user_dir_.c_str(), pw->pw_uid, pw->pw_gid) != 0) ok_ = false;
}

Sshd::~Sshd() {
  if (!state_.empty()) run_program({"bash", script("sshd.sh"), "stop", state_}, true);
  if (!user_dir_.empty()) remove_tree(user_dir_);
}

void Sshd::authorize(const std::string& key) const {
  // Appends, so keys authorized earlier go on working.
  std::ofstream out(state_ + "/authorized_keys", std::ios::app);
  out << read_file(key + ".pub");
}

std::string Sshd::log() const { return exists(state_ + "/sshd.log") ? read_file(state_ + "/sshd.log") : ""; }

RemoteConn Sshd::conn(const std::string& name) const {
  RemoteConn c;
  c.name = name;
  c.host = "127.0.0.1";
  c.port = port_;
  c.username = test_user();
  return c;
}

ScriptedSftp::ScriptedSftp(const std::string& mode) {
  root_ = dir_ / "root";
  make_dirs(root_);
  key_ = make_client_key(dir_, "client");
  // For root, sshd runs this command whatever the client asks for, so a request for SFTP is
  // answered by the script.
  sshd_ = std::make_unique<Sshd>("Match User root\n  ForceCommand /usr/bin/python3 " + script("sftp_scripted.py") +
                                 " " + mode + " " + root_ + "\n");
  // Without a running server there may be no state folder to hold the key list.
  if (sshd_->ok()) sshd_->authorize(key_);
}

RemoteConn ScriptedSftp::conn(const std::string& name) const {
  RemoteConn c = sshd_->conn(name);
  c.username = "root";
  c.auth = "key";
  c.keyPath = key_;
  return c;
}

}  // namespace tw::test
