#include "remote/webdav_reply.h"

#include <libxml/xmlreader.h>

#include <cctype>
#include <memory>
#include <mutex>
#include <optional>

#include <fmt/format.h>

#include "remote/http_date.h"
#include "remote/remote.h"

namespace tw::webdav {

namespace {

struct ReaderDeleter {
  void operator()(xmlTextReader* r) const { xmlFreeTextReader(r); }
};

bool is_xml_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view trim_xml(std::string_view s) {
  while (!s.empty() && is_xml_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_xml_space(s.back())) s.remove_suffix(1);
  return s;
}

std::string_view view(const xmlChar* s) { return s ? std::string_view(reinterpret_cast<const char*>(s)) : ""; }

// The parser's reports in its own words: the first fatal one (the reply is
// not well-formed) and the first of any kind. Warnings and namespace
// complaints alone do not fail a reply.
struct Reports {
  std::optional<std::string> fatal, first;
};

void keep_error(void* ctx, xmlErrorPtr err) {
  auto* out = static_cast<Reports*>(ctx);
  if (!err || err->level < XML_ERR_ERROR) return;
  std::string msg(trim_xml(err->message ? err->message : "unknown error"));
  if (err->line > 0) msg = fmt::format("line {}: {}", err->line, msg);
  if (!out->first) out->first = msg;
  if (err->level == XML_ERR_FATAL && !out->fatal) out->fatal = msg;
}

enum class Capture { None, Href, Size, Time };

int hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::expected<std::vector<DavItem>, ReplyError> read_multistatus(std::string_view xml) {
  using Err = std::unexpected<ReplyError>;
  if (xml.size() > kMaxMultistatusBytes)
    return Err(ReplyError{ReplyError::Kind::Malformed, fmt::format("reply larger than {} bytes", kMaxMultistatusBytes)});
  std::vector<DavItem> items;
  // Nothing at all is a multistatus without responses.
  if (trim_xml(xml).empty()) return items;
  static std::once_flag init;
  std::call_once(init, [] { xmlInitParser(); });

  // No network, no entity substitution, no external subset, no messages
  // of the parser's own on standard error.
  const int options = XML_PARSE_NONET | XML_PARSE_NOWARNING | XML_PARSE_NOERROR;
  std::unique_ptr<xmlTextReader, ReaderDeleter> reader(
      xmlReaderForMemory(xml.data(), static_cast<int>(xml.size()), nullptr, "UTF-8", options));
  if (!reader) return Err(ReplyError{ReplyError::Kind::Malformed, "cannot start the XML reader"});
  Reports reports;
  xmlTextReaderSetStructuredErrorHandler(reader.get(), &keep_error, &reports);
  auto malformed = [&] {
    return Err(ReplyError{ReplyError::Kind::Malformed,
                          reports.fatal.value_or(reports.first.value_or("unreadable XML"))});
  };

  Capture capture = Capture::None;
  while (true) {
    int step = xmlTextReaderRead(reader.get());
    if (step == 0) break;
    if (step < 0 || reports.fatal) return malformed();
    switch (xmlTextReaderNodeType(reader.get())) {
      case XML_READER_TYPE_ELEMENT: {
        std::string_view name = view(xmlTextReaderConstLocalName(reader.get()));
        bool empty = xmlTextReaderIsEmptyElement(reader.get()) == 1;
        if (name == "collection") {
          if (!items.empty()) items.back().collection = true;
          if (!empty) capture = Capture::None;
        } else if (empty) {
          // An empty element changes nothing but a collection.
        } else if (name == "response") {
          items.push_back(DavItem{});
          capture = Capture::None;
        } else if (name == "href") {
          capture = Capture::Href;
        } else if (name == "getcontentlength") {
          capture = Capture::Size;
        } else if (name == "getlastmodified") {
          capture = Capture::Time;
        } else {
          capture = Capture::None;
        }
        break;
      }
      case XML_READER_TYPE_END_ELEMENT: capture = Capture::None; break;
      case XML_READER_TYPE_TEXT: {
        if (capture == Capture::None || items.empty()) break;
        std::string_view text = trim_xml(view(xmlTextReaderConstValue(reader.get())));
        if (text.empty()) break;
        DavItem& item = items.back();
        if (capture == Capture::Href) item.href = std::string(text);
        else if (capture == Capture::Size) item.size = read_size(text);
        else {
          auto t = http_date::parse(text);
          item.mtime = t ? *t * 1000 : 0;
        }
        break;
      }
      case XML_READER_TYPE_ENTITY_REFERENCE:
        // Entities are never expanded; inside a value there is no text to give.
        if (capture != Capture::None && !items.empty())
          return Err(ReplyError{ReplyError::Kind::Text,
                                fmt::format("unresolved entity reference &{};",
                                            view(xmlTextReaderConstLocalName(reader.get())))});
        break;
      default: break;  // CDATA, comments, processing instructions, the document type
    }
  }
  if (reports.fatal) return malformed();
  return items;
}

uint64_t read_size(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return 0;
  uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    uint64_t d = static_cast<uint64_t>(c - '0');
    if (v > (UINT64_MAX - d) / 10) return 0;
    v = v * 10 + d;
  }
  return v;
}

std::optional<uint64_t> content_length(std::string_view line) {
  constexpr std::string_view kName = "content-length:";
  if (line.size() < kName.size()) return std::nullopt;
  for (size_t i = 0; i < kName.size(); ++i)
    if (static_cast<char>(std::tolower(static_cast<unsigned char>(line[i]))) != kName[i]) return std::nullopt;
  std::string_view v = line.substr(kName.size());
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!v.empty() && blank(v.front())) v.remove_prefix(1);
  while (!v.empty() && blank(v.back())) v.remove_suffix(1);
  if (v.empty()) return std::nullopt;
  uint64_t n = 0;
  for (char c : v) {
    if (c < '0' || c > '9') return std::nullopt;
    uint64_t d = static_cast<uint64_t>(c - '0');
    if (n > (UINT64_MAX - d) / 10) return std::nullopt;
    n = n * 10 + d;
  }
  return n;
}

std::string encode_segment(std::string_view segment) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(segment.size());
  // A dot segment sent as it is would be resolved on the way, and the
  // request would climb above the folder it was built from.
  const bool dots = segment == "." || segment == "..";
  for (char ch : segment) {
    auto c = static_cast<unsigned char>(ch);
    if (dots) {
      out += "%2E";
      continue;
    }
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                 c == '.' || c == '_' || c == '~';
    if (plain) {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string encode_path(std::string_view path) {
  std::string out;
  size_t start = 0;
  while (true) {
    size_t slash = path.find('/', start);
    out += encode_segment(path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
    if (slash == std::string_view::npos) break;
    out += '/';
    start = slash + 1;
  }
  return out;
}

std::string decode(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      int hi = hex(text[i + 1]), lo = hex(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        bytes += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    bytes += text[i];
  }
  return bytes;
}

std::string norm_path(std::string_view path) {
  std::string p = path.starts_with('/') ? std::string(path) : "/" + std::string(path);
  while (!p.empty() && p.back() == '/') p.pop_back();
  return p;
}

namespace {

// The path of an href, still encoded.
std::string_view raw_href_path(std::string_view href) {
  size_t scheme = href.find("://");
  if (scheme == std::string_view::npos) return href;
  size_t slash = href.find('/', scheme + 3);
  return slash == std::string_view::npos ? std::string_view("/") : href.substr(slash);
}

}  // namespace

std::string href_path(std::string_view href) { return decode(raw_href_path(href)); }

std::optional<std::string> href_name(std::string_view href) {
  std::string_view p = raw_href_path(href);
  while (!p.empty() && p.back() == '/') p.remove_suffix(1);
  size_t slash = p.rfind('/');
  // Split before decoding: an encoded "/" belongs to the name.
  std::string name = decode(slash == std::string_view::npos ? p : p.substr(slash + 1));
  if (!remote::nameable(name)) return std::nullopt;
  return name;
}

}  // namespace tw::webdav
