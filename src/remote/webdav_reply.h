// What the WebDAV back end reads and writes besides HTTP itself: the
// multistatus reply of a PROPFIND, percent coding of paths, and the
// comparison form of paths. No network here.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tw::webdav {

// One `response` of a multistatus.
struct DavItem {
  std::string href;   // the last href text of the response
  uint64_t size = 0;  // 0 unless a readable getcontentlength came
  int64_t mtime = 0;  // ms since 1970; 0 unless a readable getlastmodified came
  bool collection = false;
  bool operator==(const DavItem&) const = default;
};

struct ReplyError {
  enum class Kind {
    Malformed,  // not well-formed XML (or over the size bound)
    Text,       // text with a reference that cannot be resolved
  };
  Kind kind = Kind::Malformed;
  std::string text;
};

// Replies larger than this (as text) are refused.
inline constexpr size_t kMaxMultistatusBytes = 64u << 20;

// The responses of a multistatus in reply order. The bytes are read as
// UTF-8, each invalid sequence as U+FFFD (text::lossy). Elements are
// matched by local name, whatever their namespace; the document type,
// comments, processing instructions and CDATA are ignored. Nothing is
// fetched and no entity is expanded: a reference to a declared entity
// inside a value is an error (a reply that is not well-formed is
// malformed, wherever the reference stands).
std::expected<std::vector<DavItem>, ReplyError> read_multistatus(std::string_view xml);

// The same reading for a reply that comes in pieces: each piece is parsed
// as it arrives, so the reading keeps pace with the transfer, and the
// outcome is read_multistatus's for the pieces put together, however the
// reply was cut.
class MultistatusReader {
 public:
  // `settled`, when given, sees each response as soon as nothing later in
  // the reply can change it (the next response has begun), in reply order;
  // the last one once finish succeeds.
  explicit MultistatusReader(std::function<void(const DavItem&)> settled = {});
  ~MultistatusReader();
  MultistatusReader(const MultistatusReader&) = delete;
  MultistatusReader& operator=(const MultistatusReader&) = delete;

  void feed(std::string_view bytes);
  // After the last piece; once.
  std::expected<std::vector<DavItem>, ReplyError> finish();

  struct State;

 private:
  std::unique_ptr<State> st_;
};

// An unsigned decimal with an optional "+"; 0 for anything else.
uint64_t read_size(std::string_view text);

// The value of a "Content-Length:" header line (any case, blanks and the
// line's end around the digits); none for another header or a value that
// is not a plain decimal.
std::optional<uint64_t> content_length(std::string_view header_line);

// Every byte but the unreserved ones (letters, digits, "-", ".", "_", "~")
// as %XX; for one segment of a path.
std::string encode_segment(std::string_view segment);
// A path with each segment encoded and the "/" between them kept.
std::string encode_path(std::string_view path);
// %XX sequences decoded to their bytes exactly (others left as they are),
// so encode_path's output decodes to the path it was built from.
std::string decode(std::string_view text);

// A leading "/" added, then every trailing "/" removed: "" for the root.
std::string norm_path(std::string_view path);

// The path of an href: an absolute URL's path ("/" when it has none), any
// other href as it is. Decoded first.
std::string href_path(std::string_view href);

// The name of the entry an href names: its path's last segment (a
// trailing "/" aside), decoded. None for the root, "." and "..", and for a
// name no path could name exactly (one that decodes to "/" or NUL, CR, LF).
std::optional<std::string> href_name(std::string_view href);

}  // namespace tw::webdav
