// The rules that the SFTP and FTP back ends' pools share, run for each
// against a real server on loopback: rclone for SFTP, pyftpdlib (from
// tests/peers/with_ftp_peers.sh) for FTP.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "remote/ftp.h"
#include "remote/ftpdav_peers.h"
#include "remote/sftp.h"
#include "remote/sftp_backend.h"
#include "remote/sftp_peers.h"

namespace tw {
namespace {

// Gives the typed tests one face for both protocols: the back end type, a server, and the calls
// whose names or arguments differ between them.
struct SftpSide {
  using Backend = SftpBackend;
  // What the pool holds for an id after a reconnect has failed: here nothing, for FTP the old
  // client.
  static constexpr StaleClient kStale = StaleClient::dropped;

  bool ok() const { return server.ok(); }
  RemoteConn conn(const std::string& id) const {
    RemoteConn c = server.conn();
    c.id = id;
    // list() takes no password, so it has to be saved under the connection's id before first use.
    EXPECT_TRUE(sftp::password_set(id, server.password()));
    return c;
  }
  std::string password() const { return server.password(); }
  bool cut_every_connection() { return server.restart(false); }
  static bool alive(SftpClient& c) { return c.alive(); }

  test::RcloneSftp server;
};

struct FtpSide {
  using Backend = FtpBackend;
  static constexpr StaleClient kStale = StaleClient::kept;

  bool ok() const { return peer.ok(); }
  RemoteConn conn(const std::string& id) const { return peer.conn(id); }
  std::string password() const { return peer.password; }
  bool cut_every_connection() { return peer.restart(); }
  static bool alive(FtpClient& c) { return c.is_alive(); }

  test::Peer peer = test::peer("PYFTPDLIB");
};

// The server is shared by the suite, while the back end is a plain member, so each test starts
// with an empty pool.
template <class Side>
class ClientPools : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { side_ = new Side(); }
  static void TearDownTestSuite() {
    delete side_;
    side_ = nullptr;
  }
  // A fatal failure in SetUp keeps the test body from running against a server that is not there.
  void SetUp() override { ASSERT_TRUE(side_->ok()) << "the server did not start"; }

  RemoteConn conn(const std::string& label) const { return side_->conn(test::next_conn_id("pool-" + label)); }
  // The pooled client of `conn`, connecting when there is none.
  auto client(const RemoteConn& conn) const {
    auto c = backend_.get_or_connect(conn);
    EXPECT_TRUE(c) << c.error().text();
    // Null after a failed connect, so callers assert before they use the client.
    return c ? *c : nullptr;
  }
  const auto& pool() const { return backend_.pool(); }
  // The pooled client of `id` (null when none), compared by address.
  auto pooled(const std::string& id) const { return backend_.pool().get(id).get(); }

  static Side* side_;
  typename Side::Backend backend_;
};
// One pointer for each Side, so the SFTP and FTP suites each have their own server.
template <class Side>
Side* ClientPools<Side>::side_ = nullptr;

using Sides = ::testing::Types<SftpSide, FtpSide>;
TYPED_TEST_SUITE(ClientPools, Sides);

TYPED_TEST(ClientPools, OneClientPerIdReusedUntilInvalidated) {
  const RemoteConn a = this->conn("a"), b = this->conn("b");
  // A test neither reads nor fills the pool.
  ASSERT_TRUE(this->backend_.test(a, this->side_->password()));
  EXPECT_EQ(this->pool().size(), 0u);

  ASSERT_TRUE(this->backend_.list(a, "/", false));
  // Holding the client keeps its memory in use, so a later client cannot get the same address and
  // the comparisons by address stay meaningful.
  auto first = this->pool().get(a.id);
  ASSERT_NE(first, nullptr);
  ASSERT_TRUE(this->backend_.list(a, "/", false));
  EXPECT_EQ(this->pooled(a.id), first.get());
  EXPECT_EQ(this->client(a).get(), first.get());
  EXPECT_EQ(this->pool().size(), 1u);

  auto other = this->client(b);
  ASSERT_NE(other, nullptr);
  EXPECT_NE(other.get(), first.get());
  EXPECT_EQ(this->pool().size(), 2u);

  // Invalidating removes that entry alone; a holder keeps a working client.
  this->backend_.invalidate(a.id);
  // An id that was never stored is ignored and disturbs no other entry.
  this->backend_.invalidate("c-pool-never-stored");
  EXPECT_EQ(this->pooled(a.id), nullptr);
  EXPECT_EQ(this->pooled(b.id), other.get());
  EXPECT_EQ(this->pool().size(), 1u);
  EXPECT_TRUE(TypeParam::alive(*first));
  auto next = this->client(a);
  ASSERT_NE(next, nullptr);
  EXPECT_NE(next.get(), first.get());
  EXPECT_EQ(this->pooled(a.id), next.get());
}

TYPED_TEST(ClientPools, AFailedConnectStoresNothing) {
  RemoteConn c = this->conn("fail");
  // conn() saved a password. With it gone the server is still reachable, so "auth" can come only
  // from the missing password.
  ASSERT_TRUE(sftp::password_delete(c.id));
  auto no_password = this->backend_.list(c, "/", false);
  ASSERT_FALSE(no_password);
  EXPECT_EQ(no_password.error().code, "auth");

  ASSERT_TRUE(sftp::password_set(c.id, "pw"));
  // With a password back in place the call gets as far as connecting, to a port where nothing
  // listens.
  c.port = test::free_port();
  auto refused = this->backend_.list(c, "/", false);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, "connect");
  EXPECT_EQ(this->pooled(c.id), nullptr);
  EXPECT_EQ(this->pool().size(), 0u);
}

TYPED_TEST(ClientPools, TwoFirstUsesAtOnceLeaveOneClient) {
  const RemoteConn c = this->conn("race");
  std::atomic<int> ok{0};
  std::vector<std::thread> threads;
  // Both threads use the same back end and id with no client pooled yet. Both calls must succeed,
  // and the pool keeps one client whichever connects first.
  for (int i = 0; i < 2; ++i) threads.emplace_back([&] { ok += this->backend_.list(c, "/", false).has_value(); });
  for (auto& t : threads) t.join();
  EXPECT_EQ(ok, 2);
  EXPECT_EQ(this->pool().size(), 1u);
  EXPECT_NE(this->pooled(c.id), nullptr);
}

// Both replace a client whose connection was cut; they differ in what a
// failed reconnect leaves behind.
TYPED_TEST(ClientPools, AClientTheServerCutIsReplaced) {
  // Two connections for two outcomes: `a` can reach the restarted server again, `b` is then
  // pointed at a dead port.
  const RemoteConn a = this->conn("cut"), b = this->conn("cut-stale");
  auto first = this->client(a), stale = this->client(b);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(stale, nullptr);
  ASSERT_TRUE(this->side_->cut_every_connection());

  auto listed = this->backend_.list(a, "/", false);
  EXPECT_TRUE(listed) << listed.error().text();
  EXPECT_NE(this->pooled(a.id), nullptr);
  EXPECT_NE(this->pooled(a.id), first.get());

  // Same id, other port: the pool still finds the cut client of `b`, and the reconnect that
  // follows is refused.
  RemoteConn unreachable = b;
  unreachable.port = test::free_port();
  auto r = this->backend_.list(unreachable, "/", false);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, "connect");
  if (TypeParam::kStale == StaleClient::kept) EXPECT_EQ(this->pooled(b.id), stale.get());
  else EXPECT_EQ(this->pooled(b.id), nullptr);
}

}  // namespace
}  // namespace tw
