// Folder listings read ahead of the "list_dir_cmd" calls that will ask for
// them: the window reads the folders of its first panes while its page
// loads. A shared object of the application; "list_dir_cmd" takes a listing
// read for exactly its arguments instead of reading the folder again, and
// does everything else (the recent folder, the reply) as always.
#pragma once

#include <chrono>
#include <expected>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "files/fscore.h"
#include "services/app.h"

namespace tw {

// The arguments of one "list_dir_cmd" call.
struct ListingArgs {
  std::string path;
  bool showHidden = false;
  std::string sortBy;
  std::string sortDir;
  bool operator==(const ListingArgs&) const = default;
};

class ListingsAhead {
 public:
  // A listing read longer ago than this is read again.
  static constexpr std::chrono::seconds kFresh{10};

  // Starts reading each folder on the runtime's blocking pool.
  void start(App& app, const std::vector<ListingArgs>& folders);

  // The listing read for exactly `args`, taken once: waits for its read when
  // that still runs. None when no read was started for them, or it failed
  // (the command reads again and reports its own outcome), or it is stale.
  // Every other read of the same folder, and every stale one, is dropped.
  std::optional<Listing> take(const ListingArgs& args);

  // The first `rows` entries of the listing read for exactly `args`, the
  // rest of it as read, without taking it: the page shows them while the
  // whole listing is handed over. Waits at most `wait` for the read. None
  // when there is no such read, it failed or it is not done in time.
  std::optional<Listing> head(const ListingArgs& args, size_t rows, std::chrono::milliseconds wait);

 private:
  // A read's outcome, emptied when it is taken; heads copy from it meanwhile.
  struct Slot {
    std::mutex mutex;
    std::optional<std::expected<Listing, FsError>> result;
  };
  struct Read {
    ListingArgs args;
    std::shared_ptr<Slot> slot;
    std::shared_future<void> done;
    std::chrono::steady_clock::time_point started;
  };
  std::mutex mutex_;
  std::vector<Read> reads_;
};

}  // namespace tw
