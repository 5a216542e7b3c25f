/*
 * Turns libssh's return codes and null pointers into values or failures. Each function takes the
 * hold before its libssh call and keeps it until the result is built, because the error state
 * belongs to the session and another thread's call could overwrite it. Calls whose result matters
 * pass their channel to the hold, so that the SFTP status can be read too.
 */
#include "remote/sftp_call.h"

namespace tw::sftp_call {

namespace {

Result<> done(const Session::Hold& h, int rc) {
  if (rc < 0) return std::unexpected(h.failure());
  return {};
}

// Takes ownership of `a`; null is how libssh reports a failed look-up.
Result<Attr> attr(const Session::Hold& h, sftp_attributes a) {
  if (!a) return std::unexpected(h.failure());
  return Attr(a);
}

}  // namespace

void FileClose::operator()(sftp_file f) const {
  auto h = s->hold();
  sftp_close(f);
}

Result<sftp_dir> opendir(const Session& s, sftp_session ch, const std::string& path) {
  auto h = s.hold(ch);
  sftp_dir dir = sftp_opendir(ch, path.c_str());
  if (!dir) return std::unexpected(h.failure());
  return dir;
}

void closedir(const Session& s, sftp_dir dir) {
  auto h = s.hold();
  sftp_closedir(dir);
}

Result<Attr> stat(const Session& s, sftp_session ch, const std::string& path) {
  auto h = s.hold(ch);
  return attr(h, sftp_stat(ch, path.c_str()));
}

Result<Attr> lstat(const Session& s, sftp_session ch, const std::string& path) {
  auto h = s.hold(ch);
  return attr(h, sftp_lstat(ch, path.c_str()));
}

Result<Attr> fstat(const Session& s, sftp_session ch, sftp_file file) {
  auto h = s.hold(ch);
  return attr(h, sftp_fstat(file));
}

Result<> rename(const Session& s, sftp_session ch, const std::string& from, const std::string& to) {
  auto h = s.hold(ch);
  return done(h, sftp_rename(ch, from.c_str(), to.c_str()));
}

Result<> unlink(const Session& s, sftp_session ch, const std::string& path) {
  auto h = s.hold(ch);
  return done(h, sftp_unlink(ch, path.c_str()));
}

Result<> rmdir(const Session& s, sftp_session ch, const std::string& path) {
  auto h = s.hold(ch);
  return done(h, sftp_rmdir(ch, path.c_str()));
}

Result<File> open(const Session& s, sftp_session ch, const std::string& path, int flags, mode_t mode) {
  auto h = s.hold(ch);
  sftp_file f = sftp_open(ch, path.c_str(), flags, mode);
  if (!f) return std::unexpected(h.failure());
  // The deleter keeps a pointer to the session, so the session must outlive the File.
  return File(f, FileClose{&s});
}

Result<> close(const Session& s, sftp_session ch, File file) {
  auto h = s.hold(ch);
  // release() comes first because sftp_close frees the handle even when it fails; FileClose would
  // otherwise close it a second time.
  return done(h, sftp_close(file.release()));
}

Result<uint32_t> read_begin(const Session& s, sftp_session ch, sftp_file file, uint64_t offset, uint32_t len) {
  auto h = s.hold(ch);
  // The seek only sets the offset kept in `file`, so it must share one hold with the request that
  // uses it. Requests need not be in order: after 10000 of 32768 bytes arrive at offset 0, the
  // missing 22768 are asked for at 10000, behind reads already sent further on.
  sftp_seek64(file, offset);
  const int id = sftp_async_read_begin(file, len);
  if (id < 0) return std::unexpected(h.failure());
  return static_cast<uint32_t>(id);
}

Result<size_t> read(const Session& s, sftp_session ch, sftp_file file, void* buf, uint32_t len, uint32_t id) {
  auto h = s.hold(ch);
  // libssh answers every read after the first end-of-file from its flag,
  // leaving those replies queued on the session for good: clear it, so
  // each request's own reply is taken.
  file->eof = 0;
  const int n = sftp_async_read(file, buf, len, id);
  if (n < 0) return std::unexpected(h.failure());
  return static_cast<size_t>(n);
}

}  // namespace tw::sftp_call
