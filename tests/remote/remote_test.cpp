// Saved connections (record, checks, ids), remote addresses, remote errors,
// the back-end choice and the private download folder.
#include "remote/remote.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <set>
#include <thread>

#include "helpers/temp.h"
#include "remote/backend.h"
#include "remote/open_dir.h"
#include "remote/partial_file.h"
#include "support/json_value.h"
#include "support/text.h"

namespace tw {
namespace {

using test::TempDir;

// Passes validate() as it stands, with kind, port and auth left at their defaults (sftp, 22,
// password). The validation cases each edit a fresh copy, so a refusal can be laid to that edit
// alone.
RemoteConn good() {
  RemoteConn c;
  c.name = "box";
  c.host = "127.0.0.1";
  c.username = "me";
  return c;
}

TEST(RemoteConnRecord, DefaultsAndTextForm) {
  RemoteConn d;
  EXPECT_EQ(d.kind, "sftp");
  EXPECT_EQ(d.port, 22);
  EXPECT_EQ(d.auth, "password");
  EXPECT_EQ(remote::default_kind(), "sftp");
  // The whole text is compared, so it pins the order of the fields, the key names as spelled here,
  // and that empty fields are written out rather than left away.
  EXPECT_EQ(json::write(d), R"({"id":"","name":"","kind":"sftp","host":"","port":22,"username":"","auth":"password",)"
                            R"("keyPath":"","knownHostKey":""})");
  // A field the record does not know is skipped, even one holding an array, and fields missing
  // from the text keep their defaults.
  auto a = json::read<RemoteConn>(R"({"name":"a","extra":[1,2]})");
  ASSERT_TRUE(a) << a.error();
  RemoteConn want;
  want.name = "a";
  EXPECT_EQ(*a, want);

  struct Bad {
    std::string text, error;
  };
  // Columns count from 1 and point at the last character taken in. In {"port":70000} the number
  // fills columns 9 to 13, hence 13; the duplicate is reported at the closing quote of the second
  // key, column 18, not at its value.
  for (const auto& b : std::vector<Bad>{
           {R"({"port":70000})", "invalid value: integer `70000`, expected u16 at line 1 column 13"},
           {R"({"port":"22"})", "invalid type: string \"22\", expected u16 at line 1 column 12"},
           {R"({"name":null})", "invalid type: null, expected a string at line 1 column 12"},
           {R"({"name":"a","name":"b"})", "duplicate field `name` at line 1 column 18"},
           {R"("box")", "invalid type: string \"box\", expected struct RemoteConn at line 1 column 5"},
       }) {
    SCOPED_TRACE(b.text);
    auto r = json::read<RemoteConn>(b.text);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), b.error);
  }
  EXPECT_EQ(remote::auth_options_for("sftp"), (std::vector<std::string>{"password", "key"}));
  // Kinds match in exact case: "SFTP" is not "sftp" here and loses the key option.
  EXPECT_EQ(remote::auth_options_for("SFTP"), std::vector<std::string>{"password"});
  EXPECT_EQ(remote::auth_options_for("webdav"), std::vector<std::string>{"password"});
}

TEST(RemoteConnRecord, ValidationAcceptsAndRefusesInOrder) {
  struct Case {
    std::string what;
    std::function<void(RemoteConn&)> edit;
    std::string code;  // empty: accepted
    std::string message;
  };
  // Shows that the limit of 64 counts bytes: 22 characters would be well inside it, but at three
  // bytes each they come to 66.
  const std::string cjk22 = test::repeat("中", 22);  // 66 bytes
  // The name is judged without its outer blanks, which is why " my box " is refused with the
  // message "my box", and why a name of blanks alone counts as empty. The ideographic space U+3000
  // is a blank too, at the ends as well as inside.
  const std::vector<Case> cases = {
      {"a good record", [](RemoteConn&) {}, "", ""},
      {"64-byte name", [](RemoteConn& c) { c.name = std::string(64, 'n'); }, "", ""},
      {"blanks around the name", [](RemoteConn& c) { c.name = "  box\t"; }, "", ""},
      {"65-byte name", [](RemoteConn& c) { c.name = std::string(65, 'n'); }, "invalidName", "name empty or too long"},
      {"22 CJK characters", [&](RemoteConn& c) { c.name = cjk22; }, "invalidName", "name empty or too long"},
      {"white space only", [](RemoteConn& c) { c.name = " \t\u3000"; }, "invalidName", "name empty or too long"},
      {"inner blank", [](RemoteConn& c) { c.name = " my box "; }, "invalidName", "name has reserved char: my box"},
      {"ideographic space", [](RemoteConn& c) { c.name = "a\u3000b"; }, "invalidName",
       "name has reserved char: a\u3000b"},
      {"slash", [](RemoteConn& c) { c.name = "a/b"; }, "invalidName", "name has reserved char: a/b"},
      {"backslash", [](RemoteConn& c) { c.name = "a\\b"; }, "invalidName", "name has reserved char: a\\b"},
      {"colon", [](RemoteConn& c) { c.name = "x:1"; }, "invalidName", "name has reserved char: x:1"},
      {"question mark", [](RemoteConn& c) { c.name = "a?b"; }, "invalidName", "name has reserved char: a?b"},
      {"hash", [](RemoteConn& c) { c.name = "a#b"; }, "invalidName", "name has reserved char: a#b"},
      {"at", [](RemoteConn& c) { c.name = "a@b"; }, "invalidName", "name has reserved char: a@b"},
      {"253-byte host", [](RemoteConn& c) { c.host = std::string(253, 'h'); }, "", ""},
      {"254-byte host", [](RemoteConn& c) { c.host = std::string(254, 'h'); }, "invalidHost", "host empty or too long"},
      {"blank host", [](RemoteConn& c) { c.host = "   "; }, "invalidHost", "host empty or too long"},
      {"port 0", [](RemoteConn& c) { c.port = 0; }, "invalidPort", "port 0"},
      {"blank user", [](RemoteConn& c) { c.username = " "; }, "invalidUser", "username empty"},
      {"WebDAV needs a user too",
       [](RemoteConn& c) {
         c.kind = "webdav";
         c.username = "";
       },
       "invalidUser", "username empty"},
      {"kind in capitals", [](RemoteConn& c) { c.kind = "SFTP"; }, "invalidKind", "unknown kind: SFTP"},
      {"ftp with a key",
       [](RemoteConn& c) {
         // "ftp" is a known kind and "key" a known way to log in, so it is the pair that is
         // refused.
         c.kind = "ftp";
         c.auth = "key";
       },
       "invalidAuth", "ftp 不支持 auth=key"},
      {"auth in capitals", [](RemoteConn& c) { c.auth = "Password"; }, "invalidAuth", "sftp 不支持 auth=Password"},
      {"key without a path",
       [](RemoteConn& c) {
         // A path of blanks counts as none. With password login the path is not asked for: the
         // unedited record has an empty one and passes.
         c.auth = "key";
         c.keyPath = "  ";
       },
       "invalidKeyPath", "key auth needs key_path"},
      {"key with a path",
       [](RemoteConn& c) {
         // The test makes no file at this path: validate() wants a path that is not blank and
         // leaves finding the key to the connection.
         c.auth = "key";
         c.keyPath = "/k";
       },
       "", ""},
      {"the first failing check decides",
       [](RemoteConn& c) {
         // Name, host and port are all bad here, yet only the name is reported, so a caller gets
         // one error at a time.
         c.name = "a b";
         c.host = "";
         c.port = 0;
       },
       "invalidName", "name has reserved char: a b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RemoteConn conn = good();
    c.edit(conn);
    // The checks look past blanks around the name, so the copy shows that they do not write the
    // trimmed name back: "  box\t" must come out as it went in.
    const RemoteConn before = conn;
    auto r = conn.validate();
    EXPECT_EQ(conn, before);  // reads only
    if (c.code.empty()) {
      EXPECT_TRUE(r) << r.error().text();
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), (RemoteError{c.message, c.code}));
    }
  }
}

TEST(RemoteConnIds, FormAndUniqueness) {
  // An id is "c", the time in milliseconds in hex, then the counter in hex, padded to four digits:
  // 1700000000000 is 18bcfe56800, and 26 becomes 001a.
  EXPECT_EQ(remote::conn_id_from(1700000000000, 0), "c18bcfe568000000");
  EXPECT_EQ(remote::conn_id_from(1700000000000, 26), "c18bcfe56800001a");
  // A time before 1970 counts as 0. The padding is a minimum, not a cut: 0x12345 keeps its five
  // digits.
  EXPECT_EQ(remote::conn_id_from(-5, 0x12345), "c012345");
  EXPECT_EQ(remote::conn_id_from(0, 0xffffffff), "c0ffffffff");
  std::set<std::string> ids;
  std::mutex m;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 500; ++i) {
        // Drawn before the lock is taken, so that the four threads really ask for ids at the same
        // time; under the lock the calls would run one after another and prove little.
        auto id = remote::new_conn_id();
        std::lock_guard g(m);
        ids.insert(id);
      }
    });
  for (auto& t : threads) t.join();
  // The set drops repeats, so 4 threads times 500 ids gives 2000 only when no two were alike.
  EXPECT_EQ(ids.size(), 2000u);
  EXPECT_TRUE(ids.begin()->starts_with("c"));
}

TEST(RemoteAddresses, IsRemote) {
  // The scheme with both slashes is enough; a name need not follow. Whether one does is for
  // parse_uri to check.
  for (const char* yes : {"ftp://", "sftp://", "webdavs://x", "ftps://h/p", "webdav://a"})
    EXPECT_TRUE(remote::is_remote(yes)) << yes;
  // The prefix is matched byte for byte at the very start: capitals, a single slash or a leading
  // blank make it a local path.
  for (const char* no : {"SFTP://box/", "sftp:/box", "ftp:/", " sftp://box", "/home/me", ""})
    EXPECT_FALSE(remote::is_remote(no)) << no;
}

TEST(RemoteAddresses, PartsAndBack) {
  struct Parse {
    std::string uri;
    std::string name, path, kind;  // kind empty: fails with `path` as message
  };
  // The name runs from "://" to the next slash and the rest is the path, kept as written: no
  // doubled slash is merged, no ".." resolved, no %2e decoded. A port stays part of the name, as
  // in "Box:2121". The secure schemes ftps and webdavs come back as the kinds ftp and webdav. A
  // blank beside other characters stays in the name, but a name of blanks alone is refused.
  for (const auto& c : std::vector<Parse>{
           {"sftp://box", "box", "/", "sftp"},
           {"sftp://box/", "box", "/", "sftp"},
           {"webdavs://box/a//b/", "box", "/a//b/", "webdav"},
           {"ftp:// box/x", " box", "/x", "ftp"},
           {"ftps://Box:2121/pub", "Box:2121", "/pub", "ftp"},
           {"sftp://box/a/../b", "box", "/a/../b", "sftp"},
           {"sftp://box/%2e%2e/%20x", "box", "/%2e%2e/%20x", "sftp"},
           {"sftp://[::1]/x", "[::1]", "/x", "sftp"},
           {"webdav://box/名前", "box", "/名前", "webdav"},
           {"sftp:///x", "", "empty conn name in uri: sftp:///x", ""},
           {"sftp://  /x", "", "empty conn name in uri: sftp://  /x", ""},
           {"sftp://", "", "empty conn name in uri: sftp://", ""},
           {"/home/me", "", "not a remote uri: /home/me", ""},
           {"SFTP://box/", "", "not a remote uri: SFTP://box/", ""},
       }) {
    SCOPED_TRACE(c.uri);
    auto r = remote::parse_uri(c.uri);
    if (c.kind.empty()) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), (RemoteError{c.path, "invalidPath"}));
    } else {
      ASSERT_TRUE(r) << r.error().text();
      EXPECT_EQ(*r, (remote::RemoteUri{c.name, c.path, c.kind}));
    }
  }

  struct Make {
    std::string kind, name, path, uri;
  };
  // Slashes at the end of the path go and a missing one in front is added, so "a/b/" gives "/a/b"
  // and "///" gives "/"; doubled slashes in front stay. The kind must be one that parse_uri
  // answers: given the scheme "ftps", make_uri falls back to sftp, not ftp.
  for (const auto& c : std::vector<Make>{
           {"sftp", "box", "", "sftp://box/"},
           {"sftp", "box", "///", "sftp://box/"},
           {"ftp", "box", "a/b/", "ftp://box/a/b"},
           {"SFTP", "box", "/a", "sftp://box/a"},
           {"webdav", "box", "//x", "webdav://box//x"},
           {"", "Box", "/..", "sftp://Box/.."},
           {"ftps", "box", "/a", "sftp://box/a"},
           {"webdav", "[::1]", "/a b", "webdav://[::1]/a b"},
       }) {
    SCOPED_TRACE(c.kind + " " + c.name + " " + c.path);
    EXPECT_EQ(remote::make_uri(c.kind, c.name, c.path), c.uri);
  }

  struct Parent {
    std::string uri;
    std::optional<std::string> parent;
  };
  // The last part of the path goes together with the slashes around it, so "/a//b" leads to "/a".
  // ".." is a plain last part here: the parent of "/a/.." is "/a". The answer carries the plain
  // scheme, so an ftps address has an ftp parent. The root, a local path and an address without a
  // name have no parent.
  for (const auto& c : std::vector<Parent>{
           {"sftp://box/a/b/", "sftp://box/a"},
           {"sftp://box/a", "sftp://box/"},
           {"sftp://box/", std::nullopt},
           {"sftp://box", std::nullopt},
           {"sftp://box///", std::nullopt},
           {"ftps://box/a/b", "ftp://box/a"},
           {"webdavs://Box/a/b", "webdav://Box/a"},
           {"sftp://box/a//b", "sftp://box/a"},
           {"sftp://box/a/..", "sftp://box/a"},
           {"/home/me", std::nullopt},
           {"sftp:///x", std::nullopt},
       }) {
    SCOPED_TRACE(c.uri);
    EXPECT_EQ(remote::parent_uri(c.uri), c.parent);
  }

  // Slashes at the end of the folder shrink to one, so the root does not give "//a"; those inside
  // the folder's path stay.
  EXPECT_EQ(remote::join("/", "a"), "/a");
  EXPECT_EQ(remote::join("/pub/", "a"), "/pub/a");
  EXPECT_EQ(remote::join("/x///", "a"), "/x/a");
  EXPECT_EQ(remote::join("/a//b", "c"), "/a//b/c");
  EXPECT_EQ(remote::partial_name("/x/a.txt"), "/x/a.txt.tw-partial");
}

// A child process that runs `body`, which tells the parent one message
// through `say` (one write, read whole), and lives on until `release`.
class Child {
 public:
  using Say = std::function<void(const std::string&)>;
  // Forks with two pipes: `names` brings the message up, `go` keeps the child waiting. The
  // constructor returns once the message is there or the child has ended without one, so `said`
  // can be used at once.
  explicit Child(const std::function<void(const Say&)>& body) {
    int names[2], go[2];
    // Without pipes there is no child: `said` stays empty, which the tests check for, and
    // release() finds nothing to do.
    if (::pipe(names) != 0 || ::pipe(go) != 0) return;
    pid_ = ::fork();
    // The child must drop its own copy of the write end of `go`. While it held one, its read below
    // would never see the end of the pipe and release() would wait for ever.
    if (pid_ == 0) {
      ::close(go[1]);
      ::close(names[0]);
      body([&](const std::string& m) { (void)!::write(names[1], m.data(), m.size()); });
      ::close(names[1]);
      // No byte is ever sent: the read returns when the parent closes its end. _exit then leaves
      // without running the exit handlers or flushing the output buffers copied from the test
      // program.
      char c;
      (void)!::read(go[0], &c, 1);
      ::_exit(0);
    }
    ::close(names[1]);
    ::close(go[0]);
    go_ = go[1];
    // Room for a partial name, at most 255 bytes, and the digit that one test puts in front.
    said.resize(400);
    // The parent has closed its own write end by now, so a child that ends without a word gives 0
    // here instead of a read that never returns.
    const ssize_t got = pid_ > 0 ? ::read(names[0], said.data(), said.size()) : -1;
    said.resize(got > 0 ? static_cast<size_t>(got) : 0);
    ::close(names[0]);
  }
  ~Child() { release(); }
  // Lets the child end and waits for it.
  void release() {
    // Closing the pipe is the signal to end. Both fields go back to -1, so the destructor does
    // nothing after an explicit release().
    if (go_ >= 0) ::close(go_);
    go_ = -1;
    int status = 0;
    // Also reaps the child: until then its process number would still be taken, and its writer
    // could pass for a living one.
    if (pid_ > 0) ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }
  std::string said;

 private:
  pid_t pid_ = -1;
  int go_ = -1;
};

// The partial names of uploads: each upload's own, within 255 bytes, and
// which of them a later upload of the target may take away.
TEST(RemotePartialNames, UniqueBoundedAndStaleOnlyWhenTheirWriterIsGone) {
  // With two-byte characters, a cut made by counting bytes can fall in the middle of one; the
  // UTF-8 check below would show it.
  const std::string long_name = test::repeat("é", 127) + ".txt";  // 258 bytes
  for (const std::string& name : {std::string("a.txt"), test::repeat("x", 255), long_name}) {
    SCOPED_TRACE(name.size());
    // Two uploads of the same target in one process, the closest pair there is: even these must
    // not share a name.
    remote::SendName one(name), two(name);
    EXPECT_NE(one.partial(), two.partial());
    for (const auto* n : {&one.partial(), &one.done()}) {
      EXPECT_LE(n->size(), 255u) << *n;
      EXPECT_TRUE(n->ends_with(".tw-partial")) << *n;
      EXPECT_TRUE(text::valid_utf8(*n)) << *n;
    }
    EXPECT_TRUE(one.done().ends_with("-d.tw-partial"));
    // Only a target that leaves room for the tag and the suffix is kept whole in front; the names
    // of 255 and 258 bytes have to be shortened to fit.
    if (name.size() < 150) {
      EXPECT_TRUE(one.partial().starts_with(name + ".")) << one.partial();
    }
  }

  using std::chrono::milliseconds;
  const milliseconds limit(120000);
  const int64_t now = 1'800'000'000'000;
  // One minute is half the limit and two hours are sixty times it, so no case sits near the edge.
  // The clock is a fixed number, and the result does not hang on when the test runs.
  const int64_t young = now - 60'000, old = now - 2 * 3600'000;
  auto stale = [&](const std::string& file, std::string_view target = "a.txt", int64_t mtime = 0,
                   int64_t server_now = 1'800'000'000'000) {
    return remote::partial_is_stale({file, mtime}, target, server_now, limit);
  };
  std::string released;
  {
    // While this object lives its names are in use, and no age changes that: even the two-hour-old
    // file must be kept.
    remote::SendName live("a.txt");
    EXPECT_FALSE(stale(live.partial()));
    EXPECT_FALSE(stale(live.done()));
    EXPECT_FALSE(stale(live.partial(), "a.txt", old));
    EXPECT_FALSE(stale(live.partial(), "b.txt", old));  // another target's is no concern
    // Copied out, because the name is needed after the object that owns it is gone.
    released = live.partial();
  }
  // No modification time is given here, so the verdict can rest only on the writer being gone; the
  // next line shows that a file still young by age goes too.
  EXPECT_TRUE(stale(released));
  EXPECT_TRUE(stale(released, "a.txt", young));

  // Names no writer of this boot can be asked about: their age alone.
  const std::string foreign = "a.txt.000000000000" + released.substr(released.find('-', 6));
  struct Case {
    std::string file;
    int64_t mtime, server_now;
    bool stale;
  };
  // A time of 0, for the file or for the server's clock, means the age is unknown, and the file is
  // kept. "a.txt.notes.tw-partial" is kept at two hours because "notes" has not the form of a tag:
  // it may be somebody's own file. A partial of b.txt is not a.txt's to remove.
  for (const auto& c : {Case{"a.txt.tw-partial", young, now, false}, Case{"a.txt.tw-partial", old, now, true},
                        Case{"a.txt.tw-partial", old, 0, false}, Case{"a.txt.tw-partial", 0, now, false},
                        Case{"a.txt.1f2e-3.tw-partial", old, now, true}, Case{foreign, young, now, false},
                        Case{foreign, old, now, true}, Case{"a.txt.notes.tw-partial", old, now, false},
                        Case{"a.txt", old, now, false}, Case{"b.txt.tw-partial", old, now, false}}) {
    SCOPED_TRACE(c.file);
    EXPECT_EQ(stale(c.file, "a.txt", c.mtime, c.server_now), c.stale);
  }

  // Another process's: stale once that process is gone.
  Child child([](const Child::Say& say) { say(remote::SendName("a.txt").partial()); });
  // The child's SendName object ends with the say() call, but its process waits on. Seen from
  // another process it is the process that counts, so the name is still in use.
  const std::string theirs = child.said;
  ASSERT_FALSE(theirs.empty());
  EXPECT_FALSE(stale(theirs, "a.txt", old));
  child.release();
  EXPECT_TRUE(stale(theirs, "a.txt", young));
}

// A container on this machine shares its boot but numbers its processes
// apart: a live upload's partial there is never taken for a gone one here,
// nor the other way round; across namespaces only age tells.
TEST(RemotePartialNames, LiveWritersInAnotherPidNamespaceAreNeverTakenForGone) {
  const std::chrono::milliseconds limit(120000);
  const int64_t now = 1'800'000'000'000, young = now - 60'000, old = now - 2 * 3600'000;
  // Lives to the end of the test, so the check made inside the namespace and the ones out here are
  // both made while this upload counts as live.
  remote::SendName ours("a.txt");
  // The child makes the namespaces; its own child is their first process,
  // with a /proc of its own, as in a container.
  Child child([&](const Child::Say& say) {
    // CLONE_NEWPID does not move the caller, only the children it makes afterwards, hence the
    // second fork.
    if (::unshare(CLONE_NEWPID | CLONE_NEWNS) != 0) return say("E");
    const pid_t inner = ::fork();
    // The middle process only waits. The inner one ends when the parent closes the pipe, so
    // waiting for the middle process, as release() does, covers both.
    if (inner != 0) {
      int status = 0;
      if (inner > 0) ::waitpid(inner, &status, 0);
      return;
    }
    // The mounts are made private first; otherwise the new /proc could spread to the mount
    // namespace of the host. It is needed because the old /proc would go on showing the host's
    // process numbers.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("proc", "/proc", "proc", 0, nullptr) != 0)
      return say("E");
    // The process lives on until the parent has looked.
    remote::SendName theirs("a.txt");
    // The host's process number means nothing in here, or names some other process. Taking "no
    // such process" for "gone" would wrongly give true for this one-minute-old file.
    const bool host_stale = remote::partial_is_stale({ours.partial(), young}, "a.txt", now, limit);
    // Both results travel in one message, as the parent reads only once: the digit first, then the
    // name.
    say((host_stale ? "1" : "0") + theirs.partial());
  });
  const std::string said = child.said;
  if (said == "E") GTEST_SKIP() << "new PID and mount namespaces need root";
  // One character would be the digit without a name, and nothing at all means the inner process
  // never reported.
  ASSERT_GT(said.size(), 1u);
  EXPECT_EQ(said[0], '0') << "in the namespace, the host's live upload was taken for a gone one";
  const std::string theirs = said.substr(1);
  EXPECT_NE(theirs, ours.partial());
  EXPECT_FALSE(remote::partial_is_stale({theirs, young}, "a.txt", now, limit)) << theirs;
  // The inner process is still running at this point, so this is age alone at work.
  EXPECT_TRUE(remote::partial_is_stale({theirs, old}, "a.txt", now, limit)) << theirs;
}

TEST(RemoteErrors, TextForm) {
  RemoteError e{"read_dir /x 超时", "timeout"};
  EXPECT_EQ(e.text(), "timeout: read_dir /x 超时");
  EXPECT_TRUE(remote::has_line_break_or_nul("a\nb"));
  EXPECT_TRUE(remote::has_line_break_or_nul("a\rb"));
  // The length is given because a string built from the bare literal would end at the NUL and hold
  // only "a".
  EXPECT_TRUE(remote::has_line_break_or_nul(std::string("a\0b", 3)));
  EXPECT_FALSE(remote::has_line_break_or_nul("a\tb"));
  // The name is quoted with its line break escaped, so the message itself stays on one line.
  EXPECT_EQ(remote::bad_name_error("a\nb"), (RemoteError{"name holds CR, LF or NUL: \"a\\nb\"", "invalidPath"}));
}

// A back end that only names itself.
class Named : public RemoteBackend {
 public:
  explicit Named(std::string k) : k_(std::move(k)) {}
  std::string kind() const override { return k_; }
  // The operations from here on answer success with nothing in it; the tests below use only kind()
  // and the inherited parent().
  RemoteResult<std::optional<std::string>> test(const RemoteConn&, std::optional<std::string>) const override {
    return std::nullopt;
  }
  RemoteResult<std::vector<RemoteEntry>> list(const RemoteConn&, const std::string&, bool) const override { return {}; }
  RemoteResult<std::string> rename(const RemoteConn&, const std::string&, const std::string&,
                                   const std::string&) const override {
    return "";
  }
  RemoteResult<std::string> download(const RemoteConn&, const std::string&, bool, const std::string&) const override {
    return "";
  }
  RemoteResult<std::string> upload(const RemoteConn&, const std::string&, const std::string&) const override {
    return "";
  }
  RemoteResult<void> remove(const RemoteConn&, const std::string&, bool) const override { return {}; }

 private:
  std::string k_;
};

TEST(RemoteBackendChoice, ByExactKind) {
  RemoteBackends b{std::make_shared<Named>("sftp"), std::make_shared<Named>("ftp"), std::make_shared<Named>("webdav")};
  struct Case {
    std::string kind, chosen;
  };
  // A kind that matches none of the three exactly, by case, a trailing blank or an "s" too many,
  // gets the sftp back end rather than an error.
  for (const auto& c : std::vector<Case>{{"sftp", "sftp"},
                                         {"ftp", "ftp"},
                                         {"webdav", "webdav"},
                                         {"WebDAV", "sftp"},
                                         {"Ftp", "sftp"},
                                         {"", "sftp"},
                                         {"ftps", "sftp"},
                                         {"webdav ", "sftp"}}) {
    SCOPED_TRACE(c.kind);
    auto r = b.backend_for(c.kind);
    ASSERT_TRUE(r);
    EXPECT_EQ((*r)->kind(), c.chosen);
  }
  // Asked of the sftp back end about a WebDAV address: the answer follows the address, not the
  // back end's own kind.
  EXPECT_EQ(b.sftp->parent("webdavs://box/a/b"), RemoteResult<std::string>("webdav://box/a"));
  EXPECT_EQ(b.sftp->parent("sftp://box/"),
            (RemoteResult<std::string>(remote_fail("invalidPath", "no parent for sftp://box/"))));
  // A known kind whose back end is absent is an error and does not fall back to sftp, unlike an
  // unknown kind. all() leaves the empty places out, hence 1.
  RemoteBackends partial{std::make_shared<Named>("sftp"), nullptr, nullptr};
  EXPECT_EQ(partial.backend_for("ftp").error(), (RemoteError{"no back end for kind: ftp", "unsupported"}));
  EXPECT_EQ(partial.all().size(), 1u);
}

// ---- the download folder of remote open ------------------------------------------

TEST(RemoteOpenFolder, PrivateAndChecked) {
  // A temporary folder of the test's own, so that the real one of this user is neither used nor
  // changed.
  TempDir t;
  ::setenv("TMPDIR", t.path().c_str(), 1);
  auto dir = remote::open_download_dir("Box");
  ASSERT_TRUE(dir) << dir.error().text();
  // The user's number is part of the name, so users who share one temporary folder do not meet in
  // the same place.
  const std::string base = t / ("tarnwick-" + std::to_string(::geteuid()));
  EXPECT_EQ(*dir, base + "/remote/Box");
  struct stat st {};
  // lstat, not stat: a link in this place would be seen as a link instead of as the folder it
  // leads to.
  ASSERT_EQ(::lstat(base.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::lstat(dir->c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));

  // Opened up by hand: closed again before use.
  ASSERT_EQ(::chmod(base.c_str(), 0777), 0);
  ASSERT_TRUE(remote::open_download_dir("Box"));
  ASSERT_EQ(::lstat(base.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // A link planted in its place is refused, and so is a folder of another user.
  test::remove_tree(base);
  test::make_dirs(t / "elsewhere");
  // The link leads to an existing folder of the same user, so the refusal can only be for its
  // being a link.
  ASSERT_EQ(::symlink((t / "elsewhere").c_str(), base.c_str()), 0);
  auto linked = remote::open_download_dir("Box");
  ASSERT_FALSE(linked);
  EXPECT_EQ(linked.error().code, "io");
  // Refused before anything was made: a folder created through the link would have turned up here.
  EXPECT_FALSE(test::exists(t / "elsewhere/remote"));
  ::unlink(base.c_str());
  // A real folder with the right mode this time, which leaves the owner as the only thing to
  // object to.
  ASSERT_EQ(::mkdir(base.c_str(), 0700), 0);
  // Only root can give a folder away, so other users skip this part.
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(base.c_str(), 65534, 65534), 0);
    auto foreign = remote::open_download_dir("Box");
    ASSERT_FALSE(foreign);
    EXPECT_EQ(foreign.error(), (RemoteError{"temporary folder " + base + " is not owned by this user", "io"}));
    EXPECT_FALSE(test::exists(base + "/remote"));
  }
  for (const std::string& bad : {std::string("a\0b", 3), std::string("."), std::string(".."), std::string("a/b")})
    EXPECT_EQ(remote::open_download_dir(bad).error().code, "io") << bad;
  ::unsetenv("TMPDIR");
}

}  // namespace
}  // namespace tw
