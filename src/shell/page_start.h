// What the window's page asks for first, known to the native side before
// the page runs, so that the work can start while the page loads.
#pragma once

#include <vector>

#include "commands/listings_ahead.h"
#include "files/fscore.h"
#include "store/records.h"

namespace tw::page_start {

// The listings of the page's restored panes, as its start-up picks them from
// the stored state and the drives: the workspace's usable saved folders,
// the rest filled with the first saved folder, else the first usable recent
// one, else the first fixed drive's root, else the first drive's, else
// "C:\"; each folder's sort from the nearest folder view that sets it, else
// the preferences. One per distinct local folder, in pane order; remote
// addresses are listed by another command and left out.
std::vector<ListingArgs> first_listings(const AppState& state, const std::vector<DriveInfo>& drives);

}  // namespace tw::page_start
