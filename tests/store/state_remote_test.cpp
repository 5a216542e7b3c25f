// The store operations on saved connections: add, update, remove, the host
// key, look-up by name, their log lines and their refusals.
#include "store/state_remote.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "helpers/temp.h"
#include "support/json_value.h"

namespace tw {
namespace {

using test::TempDir;

// A connection that remote_add accepts. Only name, host and username are set, so the port and the
// other fields keep their defaults.
RemoteConn good() {
  RemoteConn c;
  c.name = "box";
  c.host = "127.0.0.1";
  c.username = "me";
  return c;
}

// read_log returns the newest record first, so walking it backwards gives the lines in the order
// the changes were made. The limit of 100 is well above the eight records that the longest test
// leaves.
std::vector<std::string> log_lines(const StateStore& s) {
  std::vector<std::string> out;
  auto records = s.read_log(100);
  for (auto it = records.rbegin(); it != records.rend(); ++it)
    out.push_back((*it)["section"].get<std::string>() + "/" + (*it)["action"].get<std::string>() + "/" +
                  (*it)["detail"].get<std::string>());
  return out;
}

// One continuous history: each step works on what the earlier ones saved, and the log lines at the
// end must account for every change that went through, in order.
TEST(RemoteStore, AddUpdateRemoveAndTheirLogLines) {
  TempDir t;
  auto store = StateStore::make(t.path());
  RemoteConn c = good();
  // The submitted id is dropped and the store assigns its own, which starts with "c". The name is
  // trimmed, the host is not.
  c.id = "ignored";
  c.name = "  box ";
  c.host = " 127.0.0.1";
  auto added = state::remote_add(store, c);
  ASSERT_TRUE(added) << added.error().text();
  ASSERT_EQ(added->remoteConns.size(), 1u);
  const RemoteConn saved = added->remoteConns[0];
  EXPECT_NE(saved.id, "ignored");
  EXPECT_TRUE(saved.id.starts_with("c"));
  EXPECT_EQ(saved.name, "box");
  EXPECT_EQ(saved.host, " 127.0.0.1");  // stored as given

  RemoteConn other = good();
  // Names must differ by more than ASCII letter case, so Box clashes with the saved box.
  other.name = "Box";
  EXPECT_EQ(state::remote_add(store, other).error(), (RemoteError{"conn name exists: Box", "duplicateName"}));
  other.name = "two";
  auto two = state::remote_add(store, other);
  ASSERT_TRUE(two);
  const std::string two_id = two->remoteConns[1].id;

  // Own name in other letter cases is fine; another's is not; an unknown id
  // is reported first.
  RemoteConn upd = saved;
  upd.name = "BOX";
  upd.knownHostKey = "SHA256:abc";
  // The id inside the submitted record has no effect: the id passed as an argument selects the
  // connection, and that connection keeps it.
  upd.id = "whatever";
  auto u = state::remote_update(store, saved.id, upd);
  ASSERT_TRUE(u) << u.error().text();
  EXPECT_EQ(u->remoteConns[0].name, "BOX");
  EXPECT_EQ(u->remoteConns[0].id, saved.id);
  EXPECT_EQ(u->remoteConns[0].knownHostKey, "SHA256:abc");
  upd.name = "TWO";
  EXPECT_EQ(state::remote_update(store, saved.id, upd).error(),
            (RemoteError{"conn name exists: TWO", "duplicateName"}));
  EXPECT_EQ(state::remote_update(store, "c404", upd).error(), (RemoteError{"conn id: c404", "notFound"}));
  // Blanks around a name are trimmed, but one inside it is refused.
  upd.name = "a b";
  EXPECT_EQ(state::remote_update(store, saved.id, upd).error().code, "invalidName");

  // An update that submits no host key clears it; the position is kept.
  upd.name = "box";
  upd.knownHostKey = "";
  auto cleared = state::remote_update(store, saved.id, upd);
  ASSERT_TRUE(cleared);
  EXPECT_EQ(cleared->remoteConns[0].knownHostKey, "");
  EXPECT_EQ(cleared->remoteConns[1].id, two_id);

  EXPECT_EQ(state::remote_set_host_key(store, "c404", "x").error(), (RemoteError{"conn id: c404", "notFound"}));
  ASSERT_TRUE(state::remote_set_host_key(store, saved.id, "SHA256:k1"));
  // A first key is recorded only where none is stored, and the result tells whether that happened.
  // With k1 in place the answer is false and k1 stays; after the key is set to an empty string,
  // the same call answers true and k2 is stored.
  EXPECT_EQ(state::remote_record_first_host_key(store, saved.id, "SHA256:k2").value(), false);
  EXPECT_EQ(state::remote_find_by_name(store, "BOX")->knownHostKey, "SHA256:k1");
  ASSERT_TRUE(state::remote_set_host_key(store, saved.id, ""));
  EXPECT_EQ(state::remote_record_first_host_key(store, saved.id, "SHA256:k2").value(), true);
  EXPECT_EQ(state::remote_find_by_name(store, "box")->knownHostKey, "SHA256:k2");

  const auto lines_before = log_lines(store);
  EXPECT_EQ(state::remote_remove(store, "c404").error(), (RemoteError{"conn id: c404", "notFound"}));
  EXPECT_EQ(log_lines(store), lines_before);
  auto removed = state::remote_remove(store, saved.id);
  ASSERT_TRUE(removed);
  ASSERT_EQ(removed->remoteConns.size(), 1u);
  EXPECT_EQ(removed->remoteConns[0].name, "two");

  // The three host-key lines stand for setting k1, clearing it and recording k2; the attempt that
  // answered false left none. Updates log the old and the new name, host keys and removals the id.
  EXPECT_EQ(log_lines(store), (std::vector<std::string>{
                                  "remote/add/box ( 127.0.0.1)",
                                  "remote/add/two (127.0.0.1)",
                                  "remote/update/box -> BOX",
                                  "remote/update/BOX -> box",
                                  "remote/host-key/" + saved.id,
                                  "remote/host-key/" + saved.id,
                                  "remote/host-key/" + saved.id,
                                  "remote/remove/" + saved.id,
                              }));
}

// Look-up folds letter case but takes the name as given, although adding trims it.
TEST(RemoteStore, FindByNameIgnoresAsciiCaseOnly) {
  TempDir t;
  auto store = StateStore::make(t.path());
  for (const char* n : {"Ünï", "box"}) {
    RemoteConn c = good();
    c.name = n;
    ASSERT_TRUE(state::remote_add(store, c));
  }
  EXPECT_EQ(state::remote_find_by_name(store, "BOX")->name, "box");
  EXPECT_EQ(state::remote_find_by_name(store, "ünï"), std::nullopt);  // only ASCII letters fold
  EXPECT_EQ(state::remote_find_by_name(store, "Ünï")->name, "Ünï");
  EXPECT_EQ(state::remote_find_by_name(store, " box"), std::nullopt);  // not trimmed
  EXPECT_EQ(state::remote_find_by_name(store, "nope"), std::nullopt);
}

TEST(RemoteStore, RefusedChangesWriteNothing) {
  TempDir t;
  auto store = StateStore::make(t.path());
  RemoteConn c = good();
  // Port 0 is refused before any saving starts, so in a new folder neither the state file nor the
  // log comes into being.
  c.port = 0;
  EXPECT_EQ(state::remote_add(store, c).error(), (RemoteError{"port 0", "invalidPort"}));
  EXPECT_FALSE(test::exists(t / "state.json"));
  EXPECT_FALSE(test::exists(t / "state-log.ndjson"));
}

TEST(RemoteStore, FailedSaveIsIo) {
  TempDir t;
  auto store = StateStore::make(t.path());
  // The folder is not empty, so it can be neither opened as a file nor removed by a simple delete.
  // The save fails even for root.
  test::make_dirs(t / "state.json.tmp/blocker");  // a folder where the temporary file must go
  auto r = state::remote_add(store, good());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, "io");
  EXPECT_FALSE(r.error().message.empty());
}

}  // namespace
}  // namespace tw
