// SFTP servers on loopback for the tests, started and stopped by the
// project's peer scripts: rclone (password login) and OpenSSH's sshd (the
// dedicated test user by password, and keys).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "helpers/temp.h"
#include "remote/remote.h"

namespace tw::test {

// "SHA256:..." of a host key, as ssh-keygen prints it.
std::string keygen_fingerprint(const std::string& public_key_file);
// A random password for one run (letters and digits).
std::string random_password();
// A fresh key pair without a passphrase (or with `passphrase`); the
// private key's path.
std::string make_client_key(const TempDir& dir, const std::string& name, const std::string& passphrase = "");

class RcloneSftp {
 public:
  // Serves `root` (created) with one login; false from ok() when it did not start.
  RcloneSftp();
  ~RcloneSftp();
  bool ok() const { return ok_; }
  // Stops it and starts it again on the same port, with a new host key
  // when `new_key`.
  bool restart(bool new_key);
  void stop();

  uint16_t port() const { return port_; }
  // The server's process (to pause it with SIGSTOP, for instance).
  int pid() const;
  const std::string& root() const { return root_; }
  const std::string& user() const { return user_; }
  const std::string& password() const { return password_; }
  std::string fingerprint() const { return keygen_fingerprint(key_ + ".pub"); }
  // A record for this server named `name` (no id, no saved host key).
  RemoteConn conn(const std::string& name = "box") const;

 private:
  bool start();
  TempDir dir_;
  std::string state_, root_, key_, user_ = "tester", password_;
  uint16_t port_ = 0;
  int generation_ = 0;
  bool ok_ = false;
};

class Sshd {
 public:
  // `extra` ends the server's configuration (Match blocks, say).
  explicit Sshd(const std::string& extra = "");
  ~Sshd();
  // False when it did not start (not root, for instance).
  bool ok() const { return ok_; }
  uint16_t port() const { return port_; }
  static std::string test_user();
  const std::string& password() const { return password_; }
  // A folder owned by the test user, for its files (removed afterwards).
  const std::string& user_dir() const { return user_dir_; }
  std::string fingerprint() const { return keygen_fingerprint(key_ + ".pub"); }
  // Lets the private key `key` (its ".pub" beside it) log in.
  void authorize(const std::string& key) const;
  // The server's log.
  std::string log() const;
  RemoteConn conn(const std::string& name = "ssh") const;

 private:
  TempDir dir_;
  std::string state_, key_, password_, user_dir_;
  uint16_t port_ = 0;
  bool ok_ = false;
};

// A scripted SFTP server (tests/peers/sftp_scripted.py) in one mode behind
// sshd, for root's key login, serving a fresh folder as "/"; needs root.
class ScriptedSftp {
 public:
  explicit ScriptedSftp(const std::string& mode);
  bool ok() const { return sshd_->ok(); }
  // The folder the server serves as "/".
  const std::string& root() const { return root_; }
  RemoteConn conn(const std::string& name = "odd") const;

 private:
  TempDir dir_;
  std::string root_, key_;
  std::unique_ptr<Sshd> sshd_;
};

}  // namespace tw::test
