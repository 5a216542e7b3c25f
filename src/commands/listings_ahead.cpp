/*
 * `start` queues one background read per folder and records it in `reads_`; `take` and `head`
 * later look a read up by its exact arguments and wait on its future. `mutex_` guards the list and
 * each slot's own mutex guards its result, so no wait or listing copy happens while the list is
 * locked.
 */
#include "commands/listings_ahead.h"

#include <algorithm>
#include <memory>

namespace tw {

void ListingsAhead::start(App& app, const std::vector<ListingArgs>& folders) {
  std::lock_guard g(mutex_);
  for (const ListingArgs& args : folders) {
    auto done = std::make_shared<std::promise<void>>();
    auto slot = std::make_shared<Slot>();
    reads_.push_back(Read{args, slot, done->get_future().share(), std::chrono::steady_clock::now()});
    // The task captures the shared slot and promise, so it can finish even after its `Read` has
    // been dropped from the list.
    app.runtime().spawn_blocking([done, slot, args] {
      auto listing =
          fscore::list_dir(args.path, args.showHidden, fscore::sort_key(args.sortBy), args.sortDir == "desc");
      {
        std::lock_guard g(slot->mutex);
        slot->result = std::move(listing);
      }
      // Signalled after the result is stored, so a waiter that wakes finds the slot filled.
      done->set_value();
    });
  }
}

std::optional<Listing> ListingsAhead::take(const ListingArgs& args) {
  std::optional<Read> found;
  {
    std::lock_guard g(mutex_);
    const auto now = std::chrono::steady_clock::now();
    std::erase_if(reads_, [&](Read& r) {
      // The limit is strict: a read started exactly 10 seconds ago is stale.
      const bool fresh = now - r.started < kFresh;
      if (fresh && r.args == args && !found) found = r;
      return !fresh || r.args.path == args.path;
    });
  }
  if (!found) return std::nullopt;
  // Started earlier, the read ends sooner than one of the command's own.
  found->done.wait();
  std::lock_guard g(found->slot->mutex);
  auto& result = found->slot->result;
  if (!result || !*result) return std::nullopt;
  Listing out = std::move(**result);
  // Another caller may have copied the same `Read` before it left the list; the empty slot tells
  // it the listing is gone.
  result.reset();
  return out;
}

std::optional<Listing> ListingsAhead::head(const ListingArgs& args, size_t rows, std::chrono::milliseconds wait) {
  std::optional<Read> found;
  {
    std::lock_guard g(mutex_);
    const auto now = std::chrono::steady_clock::now();
    for (const Read& r : reads_)
      if (r.args == args && now - r.started < kFresh) found = r;
  }
  if (!found || found->done.wait_for(wait) != std::future_status::ready) return std::nullopt;
  std::lock_guard g(found->slot->mutex);
  const auto& result = found->slot->result;
  if (!result || !*result) return std::nullopt;
  // Held by reference so that just the requested rows are copied; `total` still counts the whole
  // listing.
  const Listing& whole = **result;
  Listing out{whole.path, {}, whole.truncated, whole.total, whole.readMs};
  const auto n = static_cast<std::ptrdiff_t>(std::min(rows, whole.entries.size()));
  out.entries.assign(whole.entries.begin(), whole.entries.begin() + n);
  return out;
}

}  // namespace tw
