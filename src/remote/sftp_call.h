// Each libssh SFTP call of the client, wrapped once: it holds the
// connection's lock for the call alone and returns the call's result, or
// the failure it left (the server's status and text, read under the same
// hold).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <memory>
#include <string>

#include "remote/sftp_session.h"

namespace tw::sftp_call {

using Session = SftpClient::Session;
template <class T = void>
using Result = std::expected<T, SftpFailure>;

struct AttrFree {
  void operator()(sftp_attributes a) const { sftp_attributes_free(a); }
};
using Attr = std::unique_ptr<sftp_attributes_struct, AttrFree>;

// An open remote file, closed (its failure ignored) when dropped.
struct FileClose {
  const Session* s;
  void operator()(sftp_file f) const;
};
using File = std::unique_ptr<sftp_file_struct, FileClose>;

Result<sftp_dir> opendir(const Session& s, sftp_session ch, const std::string& path);
void closedir(const Session& s, sftp_dir dir);
Result<Attr> stat(const Session& s, sftp_session ch, const std::string& path);
// The entry itself: a link is not followed.
Result<Attr> lstat(const Session& s, sftp_session ch, const std::string& path);
Result<Attr> fstat(const Session& s, sftp_session ch, sftp_file file);
Result<> rename(const Session& s, sftp_session ch, const std::string& from, const std::string& to);
Result<> unlink(const Session& s, sftp_session ch, const std::string& path);
Result<> rmdir(const Session& s, sftp_session ch, const std::string& path);
Result<File> open(const Session& s, sftp_session ch, const std::string& path, int flags, mode_t mode);
// Closes the file, saying whether the server took it.
Result<> close(const Session& s, sftp_session ch, File file);
// Sends a read of `len` bytes at `offset`; the request's id.
Result<uint32_t> read_begin(const Session& s, sftp_session ch, sftp_file file, uint64_t offset, uint32_t len);
// Takes the answer to the read `id` into `buf`: its length, 0 at the end.
Result<size_t> read(const Session& s, sftp_session ch, sftp_file file, void* buf, uint32_t len, uint32_t id);

}  // namespace tw::sftp_call
