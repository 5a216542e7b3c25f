// The native side's transport and start-up tuning in one place: what each
// value buys and how it was measured. The README's "Speed machinery" lists
// these beside the page's (frontend/src/bridge/tuning.ts) and the tuning
// that has no number (the console's lazy imports, listings read ahead).
#pragma once

#include <chrono>
#include <cstddef>

namespace tw::tuning {

// The heap of the windowed program (os::tune_heap): blocks below this come
// from the heap, not each a fresh mapping that faults once per 4 KiB on every
// call with a megabyte message, reply or table (preview_path_bench: the
// native preview of 10,000 entries 36-40 ms to 13-20 ms).
inline constexpr size_t kHeapMapFrom = 16u << 20;
// Freed space at the heap's top kept mapped for the next call rather than
// given back at once (the same measurement).
inline constexpr size_t kHeapKeepFree = 8u << 20;
// The window drops its large replies' strings and gives the heap's free
// space back once large replies have stopped for this long (a 20,000-entry
// listing's reply left 2.2 MB resident; a batch preview typed again keeps
// its space meanwhile).
inline constexpr std::chrono::milliseconds kLargeRepliesQuiet{1000};
// One heap for every thread of the windowed program. A worker's heap of its
// own keeps the freed space at its top up to kHeapKeepFree, and trim_heap
// cannot give that back: the 20,000-entry listing read ahead left 5.7 MiB
// resident that way. The window's workers read and send; they hardly
// allocate at once (startup_bench, 9 interleaved rounds at load 12-19: PSS
// at 3 s 240 to 234 MiB, RSS 415 to 409 MiB; the window's own process 90 to
// 84 MiB).
inline constexpr int kHeapArenas = 1;

// Window bridge: a page message or a reply of this size or more waits for
// the input already queued (WebKit copies it for milliseconds), so a small
// call behind a 10,000-entry batch preview is not held up by it (held behind
// it: at most 68-85 ms to 24-34 ms, preview_window_bench at load 5-8).
inline constexpr size_t kLargeMessage = 64u << 10;

// Window bridge: replies' lists of at least this many records go as tables
// (shell/tables.cpp), as WebKit's hand-over of a reply takes time by its
// length: a 20,000-entry listing 3.9 MB to 1.1 MB (page_bench's listing).
inline constexpr size_t kTablesFrom = 8;

// Window start-up: the page asks for the first rows of each listing read
// ahead, shows them at once and takes the whole listing after that frame,
// so the first rows need not wait for a 20,000-entry reply's hand-over,
// reading and layout. Enough rows for a tall window's screenful in any view;
// the page waits no longer than this for a read still running.
inline constexpr size_t kHeadRows = 256;
inline constexpr std::chrono::milliseconds kHeadWait{50};

}  // namespace tw::tuning
