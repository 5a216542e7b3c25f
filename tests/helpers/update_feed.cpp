/*
 * Runs the minisign and tar programs to make what update tests feed on. A SigningKey holds only
 * paths, which its methods read or hand to minisign later, so the key's folder must outlive it.
 */
#include "helpers/update_feed.h"

#include <filesystem>

#include "helpers/process.h"
#include "helpers/temp.h"
#include "platform/update/minisign.h"

namespace tw::test {

std::string SigningKey::pub_base64() const { return minisign::base64_encode(read_file(pub_path)); }

std::string SigningKey::sign(const std::string& file, const std::string& trusted_comment, bool legacy) const {
  // The suffixes differ, so one file can carry both kinds: `a` gives `a.minisig` and
  // `a.legacy.minisig`.
  std::string sig = file + (legacy ? ".legacy.minisig" : ".minisig");
  std::vector<std::string> argv{"minisign", "-S", "-s", key_path, "-m", file, "-x", sig, "-t", trusted_comment};
  if (legacy) argv.push_back("-l");
  if (run_program(argv) != 0) return {};
  return read_file(sig);
}

SigningKey make_signing_key(const std::string& dir, const std::string& name) {
  SigningKey k{dir + "/" + name + ".pub", dir + "/" + name + ".key", false};
  k.ok = run_program({"minisign", "-G", "-W", "-p", k.pub_path, "-s", k.key_path}) == 0;
  return k;
}

bool make_tar_gz(const std::string& folder, const std::string& out) {
  std::filesystem::path p(folder);
  // Entering the parent first keeps the archive's names relative: `/t/app` is packed as `app`.
  return run_program({"tar", "-czf", out, "-C", p.parent_path().string(), p.filename().string()}) == 0;
}

}  // namespace tw::test
