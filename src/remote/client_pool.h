// The pool of open clients that the SFTP and FTP back ends each keep: at
// most one client per connection id, reused until invalidated or replaced.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>

#include "remote/remote.h"
#include "support/try.h"

namespace tw {

// What becomes of a pooled client that failed its liveness check while a
// new one connects.
enum class StaleClient {
  kept,     // stays until the new client replaces it; a failed connect leaves it
  dropped,  // leaves the pool before connecting
};

// Clients by connection id (exact text). The lock is held only to look up,
// store or remove an entry, never while connecting or while an operation
// runs; each operation holds its own reference, so a client that leaves the
// pool closes (outside the lock) when its last user lets it go. Nothing but
// `put` and the removals evicts an entry.
template <class Client>
class ClientPool {
 public:
  std::shared_ptr<Client> get(const std::string& id) const {
    std::lock_guard g(m_);
    auto it = clients_.find(id);
    return it == clients_.end() ? nullptr : it->second;
  }

  // Stores `client` under `id`, replacing whatever is there.
  void put(const std::string& id, std::shared_ptr<Client> client) const {
    std::shared_ptr<Client> replaced;  // released after the lock
    std::lock_guard g(m_);
    replaced = std::exchange(clients_[id], std::move(client));
  }

  // Removes the entry; an id that is not there is ignored.
  void invalidate(const std::string& id) const { remove_if(id, nullptr); }

  // Removes the entry only while it still holds `client`.
  void drop(const std::string& id, const Client* client) const { remove_if(id, client); }

  size_t size() const {
    std::lock_guard g(m_);
    return clients_.size();
  }

  // The pooled client of `id` when `alive` (asked outside the lock) says it
  // still serves; otherwise the one `connect` makes, stored under `id` in
  // place of whatever is there by then. A failed connect stores nothing.
  template <class Alive, class Connect>
  RemoteResult<std::shared_ptr<Client>> get_or_connect(const std::string& id, StaleClient stale, Alive&& alive,
                                                       Connect&& connect) const {
    if (auto pooled = get(id)) {
      if (std::invoke(alive, *pooled)) return pooled;
      if (stale == StaleClient::dropped) drop(id, pooled.get());
    }
    std::shared_ptr<Client> client = TRY(connect());
    put(id, client);
    return client;
  }

 private:
  // Removes the entry of `id` when it holds `only`, or whatever it holds
  // when `only` is null.
  void remove_if(const std::string& id, const Client* only) const {
    std::shared_ptr<Client> removed;  // released after the lock
    std::lock_guard g(m_);
    auto it = clients_.find(id);
    if (it == clients_.end() || (only && it->second.get() != only)) return;
    removed = std::move(it->second);
    clients_.erase(it);
  }

  mutable std::mutex m_;
  mutable std::unordered_map<std::string, std::shared_ptr<Client>> clients_;
};

}  // namespace tw
