// The update component's parts: version precedence, signature checks,
// manifest reading and archive installation.
#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "helpers/process.h"
#include "helpers/temp.h"
#include "helpers/update_feed.h"
#include "platform/http_fetch.h"
#include "platform/update/archive_install.h"
#include "platform/update/minisign.h"
#include "platform/update/self_update.h"
#include "platform/update/semver.h"

namespace tw {
namespace {

using test::TempDir;

// ---- versions ----------------------------------------------------------------

int cmp(std::string_view a, std::string_view b) {
  // Turns the three-way result of semver::compare into -1, 0 or 1, so that a table row can state
  // the order it wants as a plain int.
  auto va = semver::parse(a), vb = semver::parse(b);
  EXPECT_TRUE(va && vb) << a << " / " << b;
  // 99 is no result a row asks for, so text that does not parse fails the row's own comparison as
  // well, and no empty result is dereferenced.
  if (!va || !vb) return 99;
  auto c = semver::compare(*va, *vb);
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

// Rows are compared in the written order, a against b. The long numbers show why digits must be
// compared by value without fitting a machine integer: 18446744073709551615 is the largest 64-bit
// value and the row after it goes one higher, while 100000000000000000000 has one digit more than
// 99999999999999999999 and so is greater, though as text "1" sorts below "9".
TEST(Semver, PrecedenceTable) {
  struct Case {
    const char *a, *b;
    int want;
  } cases[] = {
      {"0.2.0", "0.1.0", 1},
      {"0.1.0", "0.1.0", 0},
      {"0.1.1", "0.1.0", 1},
      {"1.0.0", "0.99.99", 1},
      {"0.10.0", "0.9.0", 1},  // numbers, not text
      {"1.0.0-alpha", "1.0.0", -1},
      {"1.0.0-alpha", "1.0.0-alpha.1", -1},
      {"1.0.0-alpha.1", "1.0.0-alpha.beta", -1},  // numeric below alphanumeric
      {"1.0.0-alpha.beta", "1.0.0-beta", -1},
      {"1.0.0-beta.2", "1.0.0-beta.11", -1},
      {"1.0.0-beta.11", "1.0.0-rc.1", -1},
      {"1.0.0-rc.1", "1.0.0", -1},
      {"1.0.0+build.5", "1.0.0+build.7", 0},  // build metadata never counts
      {"0.1.0+x", "0.1.0", 0},
      {"18446744073709551615.0.0", "1.0.0", 1},
      // Numeric parts of any length, by value.
      {"18446744073709551616.0.0", "18446744073709551615.0.0", 1},
      {"99999999999999999999999.999999999999999999.99999999999999999", "0.1.0", 1},
      {"99999999999999999999999.999999999999999999.99999999999999999",
       "99999999999999999999999.999999999999999999.99999999999999998", 1},
      {"0.100000000000000000000.0", "0.99999999999999999999.0", 1},
      {"0.0.99999999999999999999", "0.1.0", -1},
      {"1.0.0-rc.100000000000000000000", "1.0.0-rc.99999999999999999999", 1},
      {"123456789012345678901234567890.0.0+b", "123456789012345678901234567890.0.0", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(cmp(c.a, c.b), c.want) << c.a << " vs " << c.b;
}

// Leading zeros are refused in the three numbers, at any length, and in a numeric pre-release part
// such as "-01". Build metadata is free of that rule: PrecedenceTable and PrintsCanonicalText
// parse parts such as "+001" without complaint.
TEST(Semver, RefusesMalformedVersions) {
  for (const char* bad :
       {"", "1", "1.2", "1.2.3.4", "v1.2.3", "01.2.3", "1.02.3", "1.2.03", "1.2.3-", "1.2.3+", "1.2.3-01", "1.2.3-a..b",
        "1.2.3-a_b", " 1.2.3", "1.2.3 ", "1.-2.3", "018446744073709551616.0.0", "1.2.3x0000000000000000000000"})
    EXPECT_FALSE(semver::parse(bad).has_value()) << '"' << bad << '"';
}

// Parsing and printing must give back the same characters: the hyphen inside "a-b", the zeros of
// "+001" and numbers too long for 64 bits all survive. The parse result is dereferenced unchecked,
// so a text added here has to be a well-formed version.
TEST(Semver, PrintsCanonicalText) {
  for (const char* v : {"0.1.0", "1.2.3-rc.1", "1.2.3-0.a-b+exp.sha.5114f85", "1.2.3+001",
                        "99999999999999999999999.999999999999999999.99999999999999999"})
    EXPECT_EQ(semver::to_string(*semver::parse(v)), v);
}

// ---- signatures --------------------------------------------------------------

class Minisign : public ::testing::Test {
 protected:
  // Runs once for the suite, so its tests share one folder, two keys and one signed file and must
  // not change them. The folder has to exist first: both keys are made in it, and file() builds
  // its path from it.
  static void SetUpTestSuite() {
    dir_ = new TempDir();
    key_ = new test::SigningKey(test::make_signing_key(dir_->path(), "k"));
    other_ = new test::SigningKey(test::make_signing_key(dir_->path(), "other"));
    test::write_file(file(), "release bytes\n");
  }
  static void TearDownTestSuite() {
    // The keys go before the folder they were made in.
    delete key_;
    delete other_;
    delete dir_;
  }
  static std::string file() { return *dir_ / "release.tar.gz"; }
  // Dereferences the decoded key without a check, so a test asserts key_->ok before it calls this
  // or check().
  static minisign::PublicKey pub() { return *minisign::decode_public_key(key_->pub_base64()); }
  // Parses, then verifies against the first key, and passes on the error text of whichever step
  // refused. That lets one table tell a malformed signature from one that does not match.
  static std::expected<void, std::string> check(const std::string& sig_text, std::string_view data) {
    auto sig = minisign::parse_signature(sig_text);
    if (!sig) return std::unexpected(sig.error());
    return minisign::verify(pub(), *sig, data);
  }
  // Pointers, because the objects live from suite set-up to suite tear-down and not from program
  // start.
  static inline TempDir* dir_ = nullptr;
  static inline test::SigningKey* key_ = nullptr;
  static inline test::SigningKey* other_ = nullptr;
};

// Replaces line `n` (0-based) of a .minisig text.
std::string with_line(const std::string& text, size_t n, const std::string& line) {
  // Splits the text, swaps one line and joins the lines again. The new line may hold a line break
  // itself, which is how the table puts a blank line inside a signature.
  std::vector<std::string> ls;
  size_t i = 0;
  while (i < text.size()) {
    size_t nl = text.find('\n', i);
    // On a last line without a break nl is npos; the length is then huge and substr stops at the
    // end of the text.
    ls.push_back(text.substr(i, nl - i));
    i = nl == std::string::npos ? text.size() : nl + 1;
  }
  // at() throws when the text has no line `n`, so a wrong index cannot pass unnoticed.
  ls.at(n) = line;
  std::string out;
  // The result ends in a line break even where the input had none.
  for (auto& l : ls) out += l + "\n";
  return out;
}

// Line `n` (0-based) of a .minisig text.
std::string line(const std::string& text, size_t n) {
  // Skips `n` line breaks, so the text must hold at least that many. A last line without a break
  // is returned up to the end of the text.
  size_t i = 0;
  for (; n > 0; --n) i = text.find('\n', i) + 1;
  return text.substr(i, text.find('\n', i) - i);
}

// Expects text with bare "\n" breaks; an existing "\r\n" would come out as "\r\r\n".
std::string crlf(const std::string& text) {
  std::string out;
  for (char c : text) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return out;
}

TEST_F(Minisign, PublicKeyInBuildSettingForm) {
  ASSERT_TRUE(key_->ok);
  std::string b64 = key_->pub_base64();
  // 152 Base64 characters are 38 groups of four and so hold 112 to 114 bytes. A bare minisign key
  // is 42 bytes; the rest is room for the comment line that is wrapped in with it.
  EXPECT_EQ(b64.size(), 152u);
  auto k = minisign::decode_public_key(b64);
  ASSERT_TRUE(k) << k.error();
  // The id minisign printed in the comment line (it drops leading zeros).
  std::string pub_text = test::read_file(key_->pub_path);
  std::string id = minisign::key_id_text(k->key_id);
  // Drops the leading zeros but keeps one digit: "00A1" becomes "A1", and for "0000" the search
  // finds nothing, so the minimum is 3 and "0" is left.
  id.erase(0, std::min(id.find_first_not_of('0'), id.size() - 1));
  // The words before the id and the line break after it pin both its ends, so a mere part of a
  // longer id would not match.
  EXPECT_NE(pub_text.find("public key " + id + "\n"), std::string::npos) << pub_text;

  EXPECT_EQ(minisign::decode_public_key("").error(), "no update public key configured");
  // The damage sits at different depths. The cut to 100 characters is a multiple of four, so it is
  // still readable Base64 and must be refused for what it holds; the third text has a key line
  // that is far too short.
  for (std::string bad :
       {std::string("not base64!"), b64.substr(0, 100), minisign::base64_encode("untrusted comment: x\nRWQ=\n"),
        minisign::base64_encode("garbage")}) {
    auto r = minisign::decode_public_key(bad);
    // Stops here on success, since reading error() of a result that holds a value is undefined.
    ASSERT_FALSE(r) << bad;
    EXPECT_TRUE(r.error().starts_with("invalid public key")) << r.error();
  }
}

// Two passes over one table: first the component's own verdict and exact message, then the
// minisign program on the accepted rows, so that the component accepts nothing here that minisign
// would refuse.
TEST_F(Minisign, VerificationTable) {
  ASSERT_TRUE(key_->ok && other_->ok);
  std::string data = test::read_file(file());
  std::string good = key_->sign(file(), "timestamp:1 file:release.tar.gz");
  std::string legacy = key_->sign(file(), "legacy comment", true);
  std::string foreign = other_->sign(file(), "from another key");
  ASSERT_FALSE(good.empty() || legacy.empty() || foreign.empty());
  // The first two signature bytes name the algorithm. In Base64 "ED" (prehashed) begins with "RU"
  // and "Ed" (legacy) with "RW", so these two checks prove that the table really covers both
  // forms.
  ASSERT_NE(good.find("\nRU"), std::string::npos) << "expected the prehashed form";
  ASSERT_NE(legacy.find("\nRW"), std::string::npos) << "expected the legacy form";

  // The foreign signature claiming our key id: ids match, the signature does not.
  auto forged_line = [&] {
    std::string line2 = foreign.substr(foreign.find('\n') + 1);
    line2 = line2.substr(0, line2.find('\n'));
    std::string bytes = *minisign::base64_decode(line2);
    auto id = pub().key_id;
    std::copy(id.begin(), id.end(), bytes.begin() + 2);
    return minisign::base64_encode(bytes);
  }();

  struct Case {
    const char* name;
    std::string sig;
    std::string data;
    std::string want;  // empty: accepted
  } cases[] = {
      {"good prehashed", good, data, ""},
      {"good legacy", legacy, data, ""},
      {"wrong key id", foreign, data,
       "signature was made with key " + minisign::key_id_text(minisign::parse_signature(foreign)->key_id) +
           ", expected key " + minisign::key_id_text(pub().key_id)},
      {"other key with our id", with_line(foreign, 1, forged_line), data, "signature verification failed"},
      {"tampered file", good, data + "x", "signature verification failed"},
      {"tampered file, legacy", legacy, "Release bytes\n", "signature verification failed"},
      {"tampered trusted comment", with_line(good, 2, "trusted comment: timestamp:2 file:release.tar.gz"), data,
       "trusted comment signature verification failed"},
      {"untrusted comment may change", with_line(good, 0, "untrusted comment: anything"), data, ""},
      {"three lines", good.substr(0, good.rfind('\n', good.size() - 2) + 1), data,
       "invalid signature: expected four lines"},
      {"bad base64", with_line(good, 1, "RUQ!!!"), data, "invalid signature: signature line is not valid Base64"},
      {"short signature", with_line(good, 1, minisign::base64_encode("EDabcdefgh")), data,
       "invalid signature: signature line has 10 bytes, expected 74"},
      {"unknown algorithm", with_line(good, 1, minisign::base64_encode(std::string(74, 'x'))), data,
       "invalid signature: unsupported algorithm"},
      {"no trusted comment", with_line(good, 2, "comment: x"), data, "invalid signature: missing trusted comment"},
      {"bad global signature", with_line(good, 3, "AAAA"), data,
       "invalid signature: trusted comment signature has 3 bytes, expected 64"},
      {"empty", "", data, "invalid signature: expected four lines"},
      // What minisign itself verifies: empty lines after the four, CRLF, no final break.
      {"blank lines after", good + "\n\n", data, ""},
      {"blank CRLF lines after", good + "\r\n\r\n", data, ""},
      {"CRLF throughout", crlf(good) + "\r\n", data, ""},
      {"no final newline", good.substr(0, good.size() - 1), data, ""},
      {"no final newline, legacy", legacy.substr(0, legacy.size() - 1), data, ""},
      // Still refused: text after the four lines, blank lines before or inside them.
      {"a fifth line", good + "more\n", data, "invalid signature: expected four lines"},
      {"blanks after", good + "  \n", data, "invalid signature: expected four lines"},
      {"blank line first", "\n" + good, data, "invalid signature: expected four lines"},
      {"blank line inside", with_line(good, 1, "\n" + line(good, 1)), data, "invalid signature: expected four lines"},
      {"three lines and blanks", good.substr(0, good.rfind('\n', good.size() - 2) + 1) + "\n\n", data,
       "invalid signature: expected four lines"},
      {"tampered trusted comment, blank lines after",
       with_line(good, 2, "trusted comment: timestamp:2 file:release.tar.gz") + "\n", data,
       "trusted comment signature verification failed"},
  };
  for (const auto& c : cases) {
    auto r = check(c.sig, c.data);
    // error() is read only when there is one; for a refused row the text "accepted" stands in, so
    // a wrong acceptance shows up as a plain mismatch.
    if (c.want.empty()) EXPECT_TRUE(r) << c.name << ": " << (r ? "" : r.error());
    else EXPECT_EQ(r ? std::string("accepted") : r.error(), c.want) << c.name;
  }
  // Every form accepted above is one that minisign itself verifies.
  const std::string sig_file = *dir_ / "check.minisig";
  for (const auto& c : cases) {
    // The program reads the file on disk, which holds the unchanged bytes, so a row with other
    // data would not be tested by it.
    if (!c.want.empty() || c.data != data) continue;
    test::write_file(sig_file, c.sig);
    // -x names the signature file; without it minisign would look for one beside the release file.
    // Exit status 0 means verified.
    EXPECT_EQ(test::run_program({"minisign", "-V", "-q", "-p", key_->pub_path, "-m", file(), "-x", sig_file}, true), 0)
        << c.name;
  }
}

// ---- manifest ------------------------------------------------------------------

TEST_F(Minisign, ManifestTable) {
  // The manifest carries the whole .minisig text as one Base64 string, which keeps its line breaks
  // out of the JSON.
  std::string sig = minisign::base64_encode(key_->sign(file(), "c"));
  // Both arguments are pasted in as raw JSON, so a version brings its own quotes.
  auto manifest = [&](std::string platforms, std::string version = "\"0.2.0\"") {
    return "{\"version\":" + version +
           ",\"notes\":\"n\",\"pub_date\":\"2026-12-16T00:00:00Z\",\"platforms\":" + platforms + "}";
  };
  // Nothing is escaped here: an address or signature with a quote or backslash would break the
  // JSON.
  auto entry = [&](std::string url, std::string s) {
    return "{\"linux-x86_64\":{\"url\":\"" + url + "\",\"signature\":\"" + s + "\"}}";
  };
  auto ok = self_update::parse_manifest(manifest(entry("https://h/t.tar.gz", sig)), "linux-x86_64");
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(ok->version, "0.2.0");
  EXPECT_EQ(ok->notes, "n");
  EXPECT_EQ(ok->url, "https://h/t.tar.gz");
  // The parser hands back the decoded text, ready for minisign::parse_signature. It does not
  // verify it, as no key is passed in.
  EXPECT_TRUE(ok->signature.starts_with("untrusted comment: "));
  // Notes and date may be missing, and a plain http address is accepted.
  auto minimal = self_update::parse_manifest("{\"version\":\"1.0.0\",\"platforms\":" + entry("http://h/a", sig) + "}",
                                             "linux-x86_64");
  ASSERT_TRUE(minimal) << minimal.error();
  EXPECT_FALSE(minimal->notes);

  // The messages are compared whole. In `{"platforms":{}}` column 16 is the closing brace, where
  // the object ends without a version; in "not json" the "n" could still begin null, so the error
  // falls on the "o" in column 2.
  struct Case {
    std::string text, want;
  } cases[] = {
      {manifest("{\"darwin-aarch64\":{\"url\":\"https://h/a\",\"signature\":\"" + sig + "\"}}"),
       "the release manifest has no entry for platform `linux-x86_64`"},
      {manifest(entry("https://h/t.tar.gz", "")), "invalid release manifest: the release is not signed"},
      {manifest("{\"linux-x86_64\":{\"url\":\"https://h/t\"}}"),
       "invalid release manifest: platform `linux-x86_64`: missing field `signature`"},
      {manifest(entry("file:///etc/passwd", sig)),
       "invalid release manifest: download address: only http and https addresses are allowed"},
      {manifest(entry("https://user:pw@h/t", sig)),
       "invalid release manifest: download address: address must not carry a user name or password"},
      {manifest(entry("t.tar.gz", sig)), "invalid release manifest: download address: not a valid absolute address"},
      {manifest(entry("https://h/t", "%%%")), "invalid release manifest: the release signature is not valid Base64"},
      {manifest(entry("https://h/t", sig), "\"v0.2.0\""),
       "invalid release manifest: version `v0.2.0`: invalid major number `v0`"},
      {"{\"platforms\":{}}", "invalid release manifest: missing field `version` at line 1 column 16"},
      {"not json", "invalid release manifest: expected ident at line 1 column 2"},
  };
  for (const auto& c : cases) {
    auto r = self_update::parse_manifest(c.text, "linux-x86_64");
    EXPECT_EQ(r ? std::string("accepted") : r.error(), c.want) << c.text;
  }
}

// The scheme is matched without regard to case. Refused are other schemes, addresses without a
// scheme, and a user name even when no password follows it.
TEST(HttpFetch, RefusesAddressesOtherThanPlainHttp) {
  EXPECT_TRUE(http_fetch::check_url("http://127.0.0.1:8080/updates/tarnwick/latest.json"));
  EXPECT_TRUE(http_fetch::check_url("HTTPS://example.com/x"));
  for (const char* bad :
       {"", "ftp://h/x", "file:///x", "gopher://h/", "scp://h/x", "//h/x", "/x", "http://u:p@h/x", "https://u@h/x"})
    EXPECT_FALSE(http_fetch::check_url(bad)) << bad;
}

// ---- archives --------------------------------------------------------------------

struct Entry {
  // Stored as given, so a test can write names such as "../evil" that an ordinary archiver may
  // refuse or clean up.
  std::string name;
  unsigned type;
  std::string data;
  std::string link;  // symlink target
  // Names another entry by its path from the archive's root, while `link` is read from the folder
  // the link lies in.
  std::string hardlink;
  unsigned mode;
};
// Inside the Minisign fixture the name `file` means that class's own function, which hides this
// one.
Entry file(std::string name, std::string data, unsigned mode = 0644) {
  return {std::move(name), AE_IFREG, std::move(data), "", "", mode};
}
Entry dir(std::string name) { return {std::move(name), AE_IFDIR, "", "", "", 0755}; }
Entry symlink(std::string name, std::string target) {
  return {std::move(name), AE_IFLNK, "", std::move(target), "", 0777};
}
// A hard link in a tar archive is a regular entry with a target and no data of its own.
Entry hardlink(std::string name, std::string target) {
  return {std::move(name), AE_IFREG, "", "", std::move(target), 0644};
}
Entry fifo(std::string name) { return {std::move(name), AE_IFIFO, "", "", "", 0644}; }

// A gzip-compressed pax archive of exactly these entries.
std::string tar_gz(const std::vector<Entry>& entries) {
  std::string out;
  archive* a = archive_write_new();
  archive_write_add_filter_gzip(a);
  archive_write_set_format_pax_restricted(a);
  // The archive is built in memory: libarchive hands each finished block to the callback, with
  // `out` as its user pointer. `out` must therefore stay alive until the archive is closed.
  archive_write_open(
      a, &out, nullptr,
      [](archive*, void* user, const void* buf, size_t n) -> la_ssize_t {
        static_cast<std::string*>(user)->append(static_cast<const char*>(buf), n);
        // Reports the whole block as taken; a smaller count would tell libarchive that bytes are
        // still to be written.
        return static_cast<la_ssize_t>(n);
      },
      nullptr);
  for (const auto& e : entries) {
    archive_entry* ae = archive_entry_new();
    archive_entry_set_pathname(ae, e.name.c_str());
    archive_entry_set_filetype(ae, e.type);
    archive_entry_set_perm(ae, e.mode);
    if (!e.link.empty()) archive_entry_set_symlink(ae, e.link.c_str());
    if (!e.hardlink.empty()) archive_entry_set_hardlink(ae, e.hardlink.c_str());
    // The size belongs to the header, so it is set before archive_write_header, and it limits how
    // much data the entry takes.
    archive_entry_set_size(ae, static_cast<la_int64_t>(e.data.size()));
    archive_write_header(a, ae);
    if (!e.data.empty()) archive_write_data(a, e.data.data(), e.data.size());
    archive_entry_free(ae);
  }
  // Closing writes the end of the archive and what the gzip filter still holds, so `out` is
  // complete only after this call. With no entries the result is a well-formed empty archive.
  archive_write_close(a);
  archive_write_free(a);
  return out;
}

archive_install::InstallOptions required(std::string file) {
  archive_install::InstallOptions o;
  o.required_file = std::move(file);
  return o;
}

class ArchiveInstall : public ::testing::Test {
 protected:
  // Each test gets a folder of its own with an old installation in it. "old-only" is in none of
  // the archives, so it shows whether the folder was replaced or merely written over.
  void SetUp() override {
    install = tmp / "outer/app";
    test::make_dirs(install);
    test::write_file(install + "/tarnwick", "old program");
    test::write_file(install + "/old-only", "x");
  }
  // The outer folder holds only the install folder: no staging or old
  // folder left behind, nothing written beside it.
  void expect_outer_clean() {
    std::vector<std::string> names;
    for (auto& de : std::filesystem::directory_iterator(tmp / "outer")) names.push_back(de.path().filename());
    // Comparing the whole list also catches the case where the install folder itself has gone.
    EXPECT_EQ(names, std::vector<std::string>{"app"});
  }
  TempDir tmp;
  std::string install;
};

// The archive's single top folder is taken off: "app-0.2.0/tarnwick" ends up as "tarnwick" in the
// install folder. Links that stay inside, such as lib/up to "../tarnwick", are kept and still work
// after the swap.
TEST_F(ArchiveInstall, SwapsInTheNewFolder) {
  std::string archive = tar_gz({
      dir("app-0.2.0/"),
      file("app-0.2.0/tarnwick", "new program", 04755),
      dir("app-0.2.0/lib/"),
      file("app-0.2.0/lib/libx.so.1", "lib"),
      symlink("app-0.2.0/lib/libx.so", "libx.so.1"),
      symlink("app-0.2.0/lib/up", "../tarnwick"),
      hardlink("app-0.2.0/lib/same", "app-0.2.0/lib/libx.so.1"),
  });
  auto r = archive_install::install(archive, install, required("tarnwick"));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(test::read_file(install + "/tarnwick"), "new program");
  EXPECT_EQ(test::read_file(install + "/lib/libx.so"), "lib");
  EXPECT_EQ(test::read_file(install + "/lib/up"), "new program");
  EXPECT_EQ(test::read_file(install + "/lib/same"), "lib");
  EXPECT_FALSE(test::exists(install + "/old-only"));
  struct stat st {};
  ASSERT_EQ(::stat((install + "/tarnwick").c_str(), &st), 0);
  // The archive gives mode 04755. The mask 07000 covers set-user-id, set-group-id and the sticky
  // bit, so none of the three may survive.
  EXPECT_EQ(st.st_mode & 07000, 0u) << "set-id bits are dropped";
  EXPECT_NE(st.st_mode & 0100, 0u) << "the program stays executable";
  expect_outer_clean();
}

// Without a common top folder the names are used as they are. The second install goes to a folder
// whose parents are missing too, and with default options, so no program is asked for.
TEST_F(ArchiveInstall, FlatArchiveAndMissingInstallFolder) {
  std::string archive = tar_gz({file("./tarnwick", "flat"), file("./share/x", "y")});
  ASSERT_TRUE(archive_install::install(archive, install, required("tarnwick")));
  EXPECT_EQ(test::read_file(install + "/tarnwick"), "flat");
  std::string fresh = tmp / "new/parent/fresh";
  auto r = archive_install::install(archive, fresh);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(test::read_file(fresh + "/share/x"), "y");
}

TEST_F(ArchiveInstall, RefusesEntriesLeavingTheFolder) {
  // Each list begins with a usable program, so a refusal is due to the entry after it. In the
  // chain, `l` is the root itself, so "l/.." is the folder above it. In the hard link case
  // "app/a/up" leads to "app", but the same link one level higher, as "app/up", leads out of it.
  // Where `want` stops after "app/", either link of the set may be the one reported.
  struct Case {
    const char* name;
    std::vector<Entry> entries;
    std::string want;
  } cases[] = {
      {"dot-dot",
       {file("app/tarnwick", "p"), file("../evil", "e")},
       "archive entry `../evil` points outside the install folder"},
      {"inner dot-dot",
       {file("app/tarnwick", "p"), file("app/../../evil", "e")},
       "archive entry `app/../../evil` points outside the install folder"},
      {"absolute",
       {file("app/tarnwick", "p"), file("/tmp/evil", "e")},
       "archive entry `/tmp/evil` points outside the install folder"},
      {"symlink up and out",
       {file("app/tarnwick", "p"), symlink("app/out", "../../..")},
       "archive entry `app/out` links outside the install folder"},
      {"absolute symlink",
       {file("app/tarnwick", "p"), symlink("app/etc", "/etc")},
       "archive entry `app/etc` links outside the install folder"},
      {"write through a link",
       {file("app/tarnwick", "p"), symlink("app/d", "."), file("app/d/evil", "e")},
       "cannot extract `app/d/evil`"},
      // Each of these links is harmless by its own name; followed through
      // the links before (or after) it, it leads out.
      {"chain through a link to the root",
       {file("app/tarnwick", "p"), symlink("l", "."), symlink("p1", "l/.."), symlink("p2", "p1/p1"),
        symlink("pw", "p2/etc/passwd")},
       "archive entry `p1` links outside the install folder"},
      {"a later link turns an earlier one",
       {file("app/tarnwick", "p"), symlink("app/p", "q/../.."), symlink("app/q", "."), symlink("app/w", "p/outer")},
       "archive entry `app/"},
      {"a hard link moves a link",
       {file("app/tarnwick", "p"), dir("app/a/"), symlink("app/a/up", ".."), hardlink("app/up", "app/a/up")},
       "archive entry `app/up` links outside the install folder"},
      {"out of the one top folder",
       {file("app/tarnwick", "p"), symlink("app/x", "..")},
       "archive entry `app/x` links outside the install folder"},
      {"a loop", {file("app/tarnwick", "p"), symlink("app/a", "b"), symlink("app/b", "a")}, "archive entry `app/"},
      {"hard link out",
       {file("app/tarnwick", "p"), hardlink("app/h", "../../outside")},
       "archive entry `app/h` links outside the install folder"},
      {"device-like entry",
       {file("app/tarnwick", "p"), fifo("app/fifo")},
       "archive entry `app/fifo` is not a file, folder or link"},
  };
  // Something real outside the install folder, whose bytes have to be unchanged after each case.
  test::write_file(tmp / "outer/outside", "keep");
  for (const auto& c : cases) {
    auto r = archive_install::install(tar_gz(c.entries), install, required("tarnwick"));
    ASSERT_FALSE(r) << c.name;
    // 24 is the length of "invalid update archive: ", so the message is compared just as far as
    // `want` goes.
    EXPECT_EQ(r.error().substr(0, 24 + c.want.size()), "invalid update archive: " + c.want)
        << c.name << ": " << r.error();
    EXPECT_EQ(test::read_file(install + "/tarnwick"), "old program") << c.name;
    // Seen from outer/app, "../evil" is outer/evil and "../../evil" is evil in the temporary
    // folder. The last check needs a machine that has no /tmp/evil to begin with.
    EXPECT_FALSE(test::exists(tmp / "evil") || test::exists(tmp / "outer/evil") || test::exists("/tmp/evil")) << c.name;
    EXPECT_EQ(test::read_file(tmp / "outer/outside"), "keep");
  }
  // The clean check allows nothing but "app" in the outer folder, so the test's own file has to go
  // first.
  std::filesystem::remove(tmp / "outer/outside");
  expect_outer_clean();
}

// The required program must be a regular file: a folder of that name counts as missing. For bytes
// that are no archive just the prefix is checked, which leaves the detail after it open.
TEST_F(ArchiveInstall, RefusesUnusableArchivesAndKeepsTheOldFolder) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string want;
  } cases[] = {
      {"not an archive", "plain bytes, not gzip", "invalid update archive: "},
      {"no program", tar_gz({file("app/readme", "r")}), "invalid update archive: it has no file `tarnwick`"},
      {"program is a folder", tar_gz({dir("app/tarnwick/"), file("app/x", "x")}),
       "invalid update archive: it has no file `tarnwick`"},
      {"empty", tar_gz({}), "invalid update archive: it is empty"},
  };
  for (const auto& c : cases) {
    auto r = archive_install::install(c.bytes, install, required("tarnwick"));
    ASSERT_FALSE(r) << c.name;
    EXPECT_TRUE(r.error().starts_with(c.want)) << c.name << ": " << r.error();
    EXPECT_EQ(test::read_file(install + "/tarnwick"), "old program") << c.name;
    // Checked after each case, so leftovers are pinned to the archive that caused them.
    expect_outer_clean();
  }
  EXPECT_EQ(archive_install::install(tar_gz({file("x", "x")}), "relative/dir").error(),
            "install folder must be an absolute path");
}

// 65536 equal letters compress to a small fraction of that, so the limit of 1000 bytes must be
// applied to the content as it is unpacked; the size of the archive would not show the excess.
TEST_F(ArchiveInstall, CapsUnpackedSize) {
  std::string big(1 << 16, 'z');
  archive_install::InstallOptions opts;
  opts.limits.max_total_bytes = 1000;
  auto r = archive_install::install(tar_gz({file("app/tarnwick", big)}), install, opts);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "invalid update archive: archive content is too large");
  EXPECT_EQ(test::read_file(install + "/tarnwick"), "old program");
}

TEST(Restart, RunsTheProgramTheInstallPutInPlace) {
  // The probe installs a release holding a copy of itself over its own
  // folder (the running program's folder is moved aside and removed), then
  // restarts; only the program now at its path can report back.
  TempDir tmp;
  const std::string app = tmp / "outer/app";
  const std::string release = tmp / "release/app";
  test::make_dirs(app);
  test::make_dirs(release);
  std::filesystem::copy_file(TW_RESTART_PROBE, app + "/probe");
  std::filesystem::copy_file(TW_RESTART_PROBE, release + "/probe");
  // The copy in the release folder is packed with this mode and has to be executable when the
  // restart runs it.
  for (const std::string& p : {app + "/probe", release + "/probe"}) ::chmod(p.c_str(), 0755);
  ASSERT_TRUE(test::make_tar_gz(release, tmp / "release.tar.gz"));
  const std::string marker = tmp / "marker";
  ::setenv("TW_PROBE_MARKER", marker.c_str(), 1);
  ::setenv("TW_PROBE_ARCHIVE", (tmp / "release.tar.gz").c_str(), 1);
  // The probe inherits the two variables. Its status is kept and checked later, so that they are
  // removed again whatever the outcome and do not reach other tests.
  const int status = test::run_program({app + "/probe"});
  ::unsetenv("TW_PROBE_MARKER");
  ::unsetenv("TW_PROBE_ARCHIVE");
  EXPECT_EQ(test::read_file(marker), "restarted");
  EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace tw
