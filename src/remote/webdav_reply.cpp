#include "remote/webdav_reply.h"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>

#include <cctype>
#include <memory>
#include <mutex>
#include <optional>

#include <fmt/format.h>

#include "remote/http_date.h"
#include "remote/remote.h"
#include "support/text.h"

namespace tw::webdav {

namespace {

bool is_xml_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view trim_xml(std::string_view s) {
  while (!s.empty() && is_xml_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_xml_space(s.back())) s.remove_suffix(1);
  return s;
}

std::string_view view(const xmlChar* s) { return s ? std::string_view(reinterpret_cast<const char*>(s)) : ""; }

enum class Capture { None, Href, Size, Time };

int hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// libxml2's push parser with callbacks of our own (no tree is built). The
// state hangs on the parser's context, and callbacks get that context: an
// entity's content is read in a context of its own, whose callbacks are
// skipped, as libxml2's reader never enters an entity either.
struct MultistatusReader::State {
  xmlParserCtxtPtr ctxt = nullptr;
  std::string tail;    // the end of the last piece, inside a UTF-8 sequence
  std::string text;    // the current piece as text
  std::string held;    // text the parser has not had yet
  uint64_t size = 0;   // text so far
  bool begun = false;  // anything but white space came
  bool finished = false;
  bool refused = false;  // the parser turned a piece down
  // The parser's reports in its own words: the first fatal one (the reply
  // is not well-formed) and the first of any kind. Warnings and namespace
  // complaints alone do not fail a reply.
  std::optional<std::string> fatal, first;
  std::optional<std::string> entity;  // the first reference inside a value
  std::vector<DavItem> items;
  std::function<void(const DavItem&)> settled;
  Capture capture = Capture::None;
  bool empty_tag = false;  // the element just begun was written <x/>: its end changes nothing
  bool in_value = false;   // a run of text for `capture` is being read
  std::string value;

  ~State() {
    if (!ctxt) return;
    if (ctxt->myDoc) xmlFreeDoc(ctxt->myDoc);
    xmlFreeParserCtxt(ctxt);
  }

  xmlNode stand_in{};  // stands for every open element on the parser's stack of nodes

  static State* of(void* ctx) { return static_cast<State*>(static_cast<xmlParserCtxtPtr>(ctx)->_private); }
  // The state when the callback comes from the document itself.
  static State* main(void* ctx) {
    State* st = of(ctx);
    return st && st->ctxt == ctx ? st : nullptr;
  }

  // A run of text ends at any other node.
  void end_value() {
    if (!in_value) return;
    in_value = false;
    std::string_view t = trim_xml(value);
    if (!t.empty()) {
      DavItem& item = items.back();
      if (capture == Capture::Href) item.href = std::string(t);
      else if (capture == Capture::Size) item.size = read_size(t);
      else {
        auto time = http_date::parse(t);
        item.mtime = time ? *time * 1000 : 0;
      }
    }
    value.clear();
  }

  static void on_start(void* ctx, const xmlChar* local, const xmlChar* prefix, const xmlChar* uri, int, const xmlChar**,
                       int, int, const xmlChar**) {
    // The parser's depth bound is kept by its stack of nodes, which only a
    // tree builder fills: a stand-in keeps the count, in an entity's
    // content too.
    if (State* any = of(ctx); !any || nodePush(static_cast<xmlParserCtxtPtr>(ctx), &any->stand_in) < 0) return;
    State* st = main(ctx);
    if (!st) return;
    st->end_value();
    // A prefix that names no namespace stays part of the name ("z:href"),
    // which is then none of ours.
    std::string_view name = prefix && !uri ? std::string_view("") : view(local);
    // The parser stands on "/>" of an empty-element tag.
    const xmlChar* cur = st->ctxt->input ? st->ctxt->input->cur : nullptr;
    const bool empty = cur && cur[0] == '/' && cur[1] == '>';
    st->empty_tag = empty;
    if (name == "collection") {
      if (!st->items.empty()) st->items.back().collection = true;
      if (!empty) st->capture = Capture::None;
    } else if (empty) {
      // An empty element changes nothing but a collection.
    } else if (name == "response") {
      if (st->settled && !st->items.empty()) st->settled(st->items.back());
      st->items.push_back(DavItem{});
      st->capture = Capture::None;
    } else if (name == "href") {
      st->capture = Capture::Href;
    } else if (name == "getcontentlength") {
      st->capture = Capture::Size;
    } else if (name == "getlastmodified") {
      st->capture = Capture::Time;
    } else {
      st->capture = Capture::None;
    }
  }

  static void on_end(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*) {
    nodePop(static_cast<xmlParserCtxtPtr>(ctx));
    State* st = main(ctx);
    if (!st) return;
    st->end_value();
    if (st->empty_tag) st->empty_tag = false;
    else st->capture = Capture::None;
  }

  static void on_text(void* ctx, const xmlChar* ch, int len) {
    State* st = main(ctx);
    if (!st || st->capture == Capture::None || st->items.empty()) return;
    st->in_value = true;
    st->value.append(reinterpret_cast<const char*>(ch), static_cast<size_t>(len));
  }

  // Comments, processing instructions and CDATA: nothing, but they end a run of text.
  static void on_other(void* ctx) {
    if (State* st = main(ctx)) st->end_value();
  }
  static void on_comment(void* ctx, const xmlChar*) { on_other(ctx); }
  static void on_pi(void* ctx, const xmlChar*, const xmlChar*) { on_other(ctx); }
  static void on_cdata(void* ctx, const xmlChar*, int) { on_other(ctx); }

  static void on_reference(void* ctx, const xmlChar* name) {
    State* st = main(ctx);
    if (!st) return;
    st->end_value();
    // Entities are never expanded; inside a value there is no text to give.
    if (st->capture != Capture::None && !st->items.empty() && !st->entity)
      st->entity = fmt::format("unresolved entity reference &{};", view(name));
  }

  static void on_error(void* ctx, xmlErrorPtr err) {
    if (!ctx || !err || err->level < XML_ERR_ERROR) return;
    // The first four bytes are read before the state is known (their
    // reports have no line to give, and the parser still stops).
    State* st = of(ctx);
    if (!st) return;
    std::string msg(trim_xml(err->message ? err->message : "unknown error"));
    if (err->line > 0) msg = fmt::format("line {}: {}", err->line, msg);
    if (!st->first) st->first = msg;
    if (err->level == XML_ERR_FATAL && !st->fatal) st->fatal = msg;
  }

  // Starts the parser on the first four bytes held (they tell the
  // encoding) and reads the rest as UTF-8, as libxml2's own reader does.
  bool start() {
    static std::once_flag init;
    std::call_once(init, [] { xmlInitParser(); });
    xmlSAXHandler sax;
    xmlSAXVersion(&sax, 2);  // the document type and entity declarations as libxml2 keeps them
    sax.startElementNs = &on_start;
    sax.endElementNs = &on_end;
    sax.characters = &on_text;
    sax.ignorableWhitespace = &on_text;
    sax.cdataBlock = &on_cdata;
    sax.comment = &on_comment;
    sax.processingInstruction = &on_pi;
    sax.reference = &on_reference;
    sax.serror = &on_error;
    std::string head = std::move(held);
    held.clear();
    const size_t first4 = head.size() >= 4 ? 4 : 0;
    ctxt = xmlCreatePushParserCtxt(&sax, nullptr, first4 ? head.data() : nullptr, static_cast<int>(first4), nullptr);
    if (!ctxt) return false;
    ctxt->_private = this;
    // No network, no entity substitution, no external subset, no messages
    // of the parser's own on standard error.
    xmlCtxtUseOptions(ctxt, XML_PARSE_NONET | XML_PARSE_NOWARNING | XML_PARSE_NOERROR);
    if (xmlCharEncodingHandlerPtr utf8 = xmlFindCharEncodingHandler("UTF-8")) xmlSwitchToEncoding(ctxt, utf8);
    push(std::string_view(head).substr(first4));
    return true;
  }

  void parse(std::string_view t, bool last) {
    if (fatal && !last) return;  // the parser stops at its first fatal report
    // A refusal without a report (input it cannot decode) fails the reply too.
    if (xmlParseChunk(ctxt, t.data(), static_cast<int>(t.size()), last ? 1 : 0) != 0) refused = true;
  }

  // The parser takes the text in pieces of kChunk bytes from its fifth
  // byte on, then the rest, an empty piece and the end: the pieces
  // libxml2's reader gives it, so that its reports (which can depend on
  // where pieces end) are those of a reply read whole by that reader.
  static constexpr size_t kChunk = 512;
  void push(std::string_view t) {
    if (!held.empty()) {
      const size_t n = std::min(kChunk - held.size(), t.size());
      held.append(t.substr(0, n));
      t.remove_prefix(n);
      if (held.size() < kChunk) return;
      parse(held, false);
      held.clear();
    }
    for (; t.size() >= kChunk; t.remove_prefix(kChunk)) parse(t.substr(0, kChunk), false);
    held.assign(t);
  }

  // Text in order. The parser starts once something but white space came
  // and it has four bytes (or at the end).
  void take(std::string_view t, bool last) {
    size += t.size();
    if (size > kMaxMultistatusBytes) {
      held.clear();
      return;
    }
    if (!begun && !trim_xml(t).empty()) begun = true;
    if (!ctxt) {
      held.append(t);
      if (!begun || (held.size() < 4 && !last) || !start()) return;
    } else {
      push(t);
    }
    if (last) {
      if (!held.empty()) parse(held, false);
      held.clear();
      parse({}, false);
      parse({}, true);
    }
  }

  void feed(std::string_view bytes, bool last) {
    std::string_view piece = bytes;
    if (!tail.empty()) {
      tail.append(bytes);
      piece = tail;
    }
    text.clear();
    size_t used = text::lossy_append(piece, text, last);
    std::string rest(piece.substr(used));
    tail = std::move(rest);
    take(text, last);
  }
};

MultistatusReader::MultistatusReader(std::function<void(const DavItem&)> settled) : st_(std::make_unique<State>()) {
  st_->settled = std::move(settled);
}
MultistatusReader::~MultistatusReader() = default;

void MultistatusReader::feed(std::string_view bytes) {
  if (!st_->finished) st_->feed(bytes, false);
}

std::expected<std::vector<DavItem>, ReplyError> MultistatusReader::finish() {
  using Err = std::unexpected<ReplyError>;
  State& st = *st_;
  if (!st.finished) {
    st.finished = true;
    st.feed({}, true);
  }
  if (st.size > kMaxMultistatusBytes)
    return Err(
        ReplyError{ReplyError::Kind::Malformed, fmt::format("reply larger than {} bytes", kMaxMultistatusBytes)});
  // Nothing at all is a multistatus without responses.
  if (!st.begun) return std::vector<DavItem>{};
  if (!st.ctxt) return Err(ReplyError{ReplyError::Kind::Malformed, "cannot start the XML reader"});
  st.end_value();
  if (st.fatal || st.refused || !st.ctxt->wellFormed)
    return Err(ReplyError{ReplyError::Kind::Malformed, st.fatal.value_or(st.first.value_or("unreadable XML"))});
  if (st.entity) return Err(ReplyError{ReplyError::Kind::Text, *st.entity});
  if (st.settled && !st.items.empty()) st.settled(st.items.back());
  return std::move(st.items);
}

std::expected<std::vector<DavItem>, ReplyError> read_multistatus(std::string_view xml) {
  MultistatusReader reader;
  reader.feed(xml);
  return reader.finish();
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
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
                 c == '_' || c == '~';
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
