/*
 * Parses and checks the compiled-in configuration, unpacks embedded files for page requests and
 * answers permission questions. build() works on a copy of the compiled table and fills in the
 * parsed version and port, while the short forms of lookup() and allowed() read the table directly
 * and so work without build() having run. Failures in build() and the parsers travel up as texts
 * through TRY, and a failed lookup or decompression is an empty optional. Nothing here keeps state
 * of its own between calls.
 */
#include "shell/context.h"

#include <brotli/decode.h>

#include <charconv>
#include <memory>

#include "support/try.h"

namespace tw::context {
namespace {

using Decoder = std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)>;

// A numeric part of a version: digits only, no leading zero.
std::expected<std::uint64_t, std::string> number_part(std::string_view part, std::string_view text) {
  std::uint64_t value = 0;
  bool leading_zero = part.size() > 1 && part.front() == '0';
  auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
  if (part.empty() || leading_zero || ec != std::errc{} || end != part.data() + part.size()) {
    return std::unexpected("invalid version: " + std::string(text));
  }
  return value;
}

// Checks dot-separated identifiers of letters, digits and hyphens, none of them empty. With the
// flag set, "rc.01" is refused for its leading zero, while "rc.0" and "rc.0a" pass.
bool identifiers_ok(std::string_view s, bool numeric_no_leading_zero) {
  if (s.empty()) return false;
  std::size_t start = 0;
  // The bound includes s.size() so that a trailing dot, as in "rc.", gives one more, empty
  // identifier and is refused.
  while (start <= s.size()) {
    std::size_t dot = s.find('.', start);
    std::string_view id = s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (id.empty()) return false;
    bool digits = true;
    for (char c : id) {
      bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
      if (!alnum) return false;
      if (c < '0' || c > '9') digits = false;
    }
    if (numeric_no_leading_zero && digits && id.size() > 1 && id.front() == '0') return false;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return true;
}

// "http://host:port[/...]" with a loopback host; gives the port.
std::expected<std::uint16_t, std::string> parse_dev_url(std::string_view url) {
  auto bad = [&] { return std::unexpected("invalid development address: " + std::string(url)); };
  constexpr std::string_view scheme = "http://";
  if (!url.starts_with(scheme)) return bad();
  std::string_view rest = url.substr(scheme.size());
  rest = rest.substr(0, rest.find('/'));
  // The last colon, because an IPv6 host has its own: "[::1]:5173" splits into "[::1]" and "5173".
  // Without a port, "[::1]" splits into "[:" and "1]", which the host check refuses.
  std::size_t colon = rest.rfind(':');
  if (colon == std::string_view::npos) return bad();
  std::string_view host = rest.substr(0, colon);
  std::string_view port = rest.substr(colon + 1);
  if (host != "127.0.0.1" && host != "localhost" && host != "[::1]") return bad();
  unsigned value = 0;
  auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
  if (port.empty() || ec != std::errc{} || end != port.data() + port.size() || value == 0 || value > 65535) {
    return bad();
  }
  return static_cast<std::uint16_t>(value);
}

const Asset* find(std::span<const Asset> assets, std::string_view key) {
  for (const Asset& a : assets) {
    if (a.key == key) return &a;
  }
  return nullptr;
}

}  // namespace

// The pre-release and build fields are views into `text`, so the caller's text must outlive the
// result. "1.2.3-rc.1+b5" is taken apart from the right: build "b5", then pre-release "rc.1", then
// the core "1.2.3".
std::expected<Version, std::string> parse_version(std::string_view text) {
  Version v;
  std::string_view core = text;
  // The build part goes first since it may hold hyphens itself: in "1.2.3+a-b" a search for "-"
  // over the whole text would find a pre-release that is not there.
  if (std::size_t plus = core.find('+'); plus != std::string_view::npos) {
    v.build = core.substr(plus + 1);
    core = core.substr(0, plus);
    if (!identifiers_ok(v.build, false)) return std::unexpected("invalid version: " + std::string(text));
  }
  if (std::size_t dash = core.find('-'); dash != std::string_view::npos) {
    v.pre_release = core.substr(dash + 1);
    core = core.substr(0, dash);
    if (!identifiers_ok(v.pre_release, true)) return std::unexpected("invalid version: " + std::string(text));
  }
  std::size_t d1 = core.find('.');
  // With no first dot, d1 is passed on as npos, so the one check below covers both "1" and "1.2".
  std::size_t d2 = d1 == std::string_view::npos ? d1 : core.find('.', d1 + 1);
  if (d2 == std::string_view::npos) return std::unexpected("invalid version: " + std::string(text));
  v.major = TRY(number_part(core.substr(0, d1), text));
  v.minor = TRY(number_part(core.substr(d1 + 1, d2 - d1 - 1), text));
  v.patch = TRY(number_part(core.substr(d2 + 1), text));
  return v;
}

std::expected<AppContext, std::string> build() {
  AppContext c = detail::compiled();
  c.version = TRY(parse_version(c.identity.version));
  c.build_settings.dev_port = TRY(parse_dev_url(c.build_settings.dev_url));
  if (c.window.label.empty()) return std::unexpected(std::string("the window has no label"));
  for (const Permission& p : c.permissions) {
    for (std::string_view w : p.windows) {
      // A misspelled label would otherwise just never match in allowed(), and the grant would be
      // lost without a word.
      if (w != c.window.label) {
        return std::unexpected("permission " + std::string(p.operation) + " names unknown window " + std::string(w));
      }
    }
  }
  // Widening the width first keeps the product out of 32-bit arithmetic. A 32 by 32 icon needs
  // 4096 bytes.
  if (c.default_icon.rgba.size() != std::size_t{c.default_icon.width} * c.default_icon.height * 4) {
    return std::unexpected(std::string("the default icon's pixels do not match its size"));
  }
  return c;
}

std::optional<std::string> decompress(const Asset& asset) {
  Decoder dec(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!dec) return std::nullopt;
  std::string out;
  out.reserve(asset.size);
  const std::uint8_t* in = asset.brotli.data();
  std::size_t in_left = asset.brotli.size();
  std::uint8_t chunk[16384];
  for (;;) {
    std::uint8_t* next = chunk;
    std::size_t avail = sizeof chunk;
    // All the input is offered at once, so a request for more input means truncated data and ends
    // in the failure return below. The decoder advances `in` and `in_left` itself, and only the
    // output window is reset each round.
    BrotliDecoderResult r = BrotliDecoderDecompressStream(dec.get(), &in_left, &in, &avail, &next, nullptr);
    out.append(reinterpret_cast<const char*>(chunk), sizeof chunk - avail);
    // Never grow past the recorded length: a bad table cannot make us balloon.
    if (out.size() > asset.size) return std::nullopt;
    if (r == BROTLI_DECODER_RESULT_SUCCESS) break;
    if (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) continue;
    return std::nullopt;  // error, or the input ended early
  }
  // Bytes left after the end of the stream, or a result shorter than recorded, also count as a
  // damaged entry.
  if (in_left != 0 || out.size() != asset.size) return std::nullopt;
  return out;
}

std::optional<Served> lookup(std::span<const Asset> assets, std::string_view path) {
  // Query and fragment are cut off before matching. Nothing is percent-decoded, so a key must
  // equal the path as it was sent.
  path = path.substr(0, path.find_first_of("?#"));
  std::string key = path.starts_with('/') ? std::string(path) : "/" + std::string(path);
  if (key == "/") key = "/index.html";

  std::string folder = key;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  // Tried in order: "/docs/" gives "/docs/", "/docs/.html", "/docs/index.html", then the entry
  // page. An unknown path therefore answers with the entry page and its key, not with a failure.
  const std::string candidates[] = {key, key + ".html", folder + "/index.html", "/index.html"};
  for (const std::string& k : candidates) {
    const Asset* a = find(assets, k);
    if (!a) continue;
    if (auto body = decompress(*a)) return Served{std::string(a->key), std::string(a->content_type), std::move(*body)};
  }
  return std::nullopt;
}

std::optional<Served> lookup(std::string_view path) { return lookup(detail::compiled().assets, path); }

// Denies unless an entry matches both names exactly. The scan goes on past an entry of the same
// operation for other windows, so grants may be spread over several entries.
bool allowed(std::span<const Permission> permissions, std::string_view window_label, std::string_view operation) {
  for (const Permission& p : permissions) {
    if (p.operation != operation) continue;
    for (std::string_view w : p.windows) {
      if (w == window_label) return true;
    }
  }
  return false;
}

bool allowed(std::string_view window_label, std::string_view operation) {
  return allowed(detail::compiled().permissions, window_label, operation);
}

// Translates the page's spelling into the one the permission set uses; the two must be kept in
// step, as allowed() compares exact text.
std::optional<std::string_view> window_permission(std::string_view op) {
  if (op == "minimize") return "window:minimize";
  if (op == "toggleMaximize") return "window:toggle-maximize";
  if (op == "close") return "window:close";
  if (op == "isMaximized") return "window:is-maximized";
  if (op == "startDragging") return "window:start-dragging";
  return std::nullopt;
}

}  // namespace tw::context
