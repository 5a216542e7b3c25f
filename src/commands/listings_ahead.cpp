#include "commands/listings_ahead.h"

#include <memory>

namespace tw {

void ListingsAhead::start(App& app, const std::vector<ListingArgs>& folders) {
  std::lock_guard g(mutex_);
  for (const ListingArgs& args : folders) {
    auto done = std::make_shared<std::promise<std::expected<Listing, FsError>>>();
    reads_.push_back(Read{args, done->get_future(), std::chrono::steady_clock::now()});
    app.runtime().spawn_blocking([done, args] {
      done->set_value(
          fscore::list_dir(args.path, args.showHidden, fscore::sort_key(args.sortBy), args.sortDir == "desc"));
    });
  }
}

std::optional<Listing> ListingsAhead::take(const ListingArgs& args) {
  std::future<std::expected<Listing, FsError>> found;
  {
    std::lock_guard g(mutex_);
    const auto now = std::chrono::steady_clock::now();
    std::erase_if(reads_, [&](Read& r) {
      const bool fresh = now - r.started < kFresh;
      if (fresh && r.args == args && !found.valid()) found = std::move(r.result);
      return !fresh || r.args.path == args.path;
    });
  }
  if (!found.valid()) return std::nullopt;
  // Started earlier, the read ends sooner than one of the command's own.
  auto result = found.get();
  if (!result) return std::nullopt;
  return std::move(*result);
}

}  // namespace tw
