#include "syntax/wire.h"

#include <array>
#include <cstddef>
#include <cstring>
#include <vector>

#include "syntax/literal.h"
#include "syntax/unicode.h"

namespace syntax::wire {
namespace {

// ---------------------------------------------------------------------------
// Writing

// Writes `v` as a varint at buf[n]; returns the index past it. At most 5 bytes.
size_t varint_at(char* buf, size_t n, uint32_t v) {
  while (v >= 0x80) {
    buf[n++] = static_cast<char>((v & 0x7f) | 0x80);
    v >>= 7;
  }
  buf[n++] = static_cast<char>(v);
  return n;
}

void put_varint(std::string& out, uint32_t v) {
  char buf[5];
  out.append(buf, varint_at(buf, 0, v));
}

void put_tag(std::string& out, Tag tag) {
  out.push_back(static_cast<char>(tag));
}

void put_header(std::string& out, uint32_t flags) {
  out.push_back(static_cast<char>(kVersion));
  put_varint(out, flags);
}

// ---------------------------------------------------------------------------
// Text runs

bool is_ascii_ident(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const uint8_t* char_class = kAsciiClass.data();
  const size_t n = s.size();
  if (n == 0 || !(char_class[p[0]] & kAsciiIdentStart)) return false;
  for (size_t i = 1; i < n; ++i)
    if (!(char_class[p[i]] & (kAsciiIdentStart | kAsciiDigit))) return false;
  return true;
}

bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool is_int_suffix(std::string_view s) {
  static constexpr std::string_view kSuffixes[] = {
      "", "u8", "u16", "u32", "u64", "u128", "usize", "i8", "i16", "i32", "i64", "i128", "isize"};
  for (std::string_view k : kSuffixes)
    if (s == k) return true;
  return false;
}

bool is_safe_int(std::string_view s) {
  size_t i = 0;
  int base = 10;
  if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'o' || s[1] == 'b')) {
    base = s[1] == 'x' ? 16 : s[1] == 'o' ? 8 : 2;
    i = 2;
  } else if (s.empty() || !(s[0] >= '0' && s[0] <= '9')) {
    return false;
  }
  size_t digits = 0;
  for (; i < s.size(); ++i) {
    char c = s[i];
    if (c == '_') continue;
    bool ok = base == 16 ? is_hex(c) : (c >= '0' && c <= '9');
    if (!ok) break;
    if (base == 8 && c > '7') return false;
    if (base == 2 && c > '1') return false;
    ++digits;
  }
  return digits > 0 && is_int_suffix(s.substr(i));
}

// The fewest call-site leaves sent as a run; a run that holds a group is one whatever
// its size. Lexing a token costs the compiler about what building it does, and each run
// adds a lexer call and an invisible group; by measurement, runs of two or three leaves
// as text cost more, and so did sending runs of fewer than 16 tokens as records.
constexpr uint32_t kMinRunLeaves = 4;

// The encoder over one flat buffer, with or without text runs. Pass 1 judges the run-safety of
// every token once, innermost levels first (groups in reverse order, then the root),
// so that a group's children are judged before it: a group is run-safe as a whole when
// its delimiters and all its trees are. Pass 2 walks the buffer once and writes records
// and runs.
class Encoder {
 public:
  explicit Encoder(const TokenBuffer& buffer)
      : buffer_(buffer), t_(buffer.data()), n_(static_cast<uint32_t>(buffer.size())) {}

  // The buffer with `flags`, with text runs or one record per token.
  std::string run(uint32_t flags, bool text_runs) {
    flags_.assign(n_, 0);
    kids_.resize(text_runs ? n_ : 0);
    for (uint32_t i = text_runs ? n_ : 0; i-- > 0;) {
      const Token& g = t_[i];
      if (!g.is_group()) continue;
      level_flags(i + 1, g.end.value);
      bool safe =
          g.delimiter != Delimiter::None && g.span.is_call_site() && g.first == 0 && g.second == 0;
      for (size_t k = 0; safe && k < kids_count_; ++k)
        safe = flags_[kids_[k]] != 0;
      flags_[i] = safe;
      size_estimate_ += 16;
    }
    if (text_runs) level_flags(0, n_);
    std::string out;
    out.reserve(size_estimate_ + 8);
    put_header(out, flags);
    emit(out);
    return out;
  }

 private:
  std::string_view text(uint32_t i) const { return buffer_.text(t_[i]); }

  // Flags of the trees of the level [begin, end), whose groups are judged already. A
  // joint punctuation must stay glued to the punctuation after it, so the two are in
  // the same run or both outside runs. Plain indices and span ids compared directly
  // (span id 0 is the call site): this runs over every token of the answer.
  void level_flags(uint32_t begin, uint32_t end) {
    // kids_ holds a slot for every token: written through a pointer, not pushed.
    uint32_t* kid = kids_.data();
    size_t n = 0;
    for (uint32_t i = begin; i < end; i = t_[i].end.value)
      kid[n++] = i;
    kids_count_ = n;
    uint8_t* flag = flags_.data();
    for (size_t k = 0; k < n; ++k) {
      const Token& t = t_[kid[k]];
      bool safe = false;
      switch (t.kind) {
        case TokenKind::Group:
          size_estimate_ += 3;
          safe = flag[kid[k]] != 0;
          break;
        case TokenKind::Ident:
          size_estimate_ += 3 + t.second;
          safe = t.span.id == 0 && is_ascii_ident(text(kid[k])) &&
                 !(t.raw() && is_raw_reserved(text(kid[k])));
          break;
        case TokenKind::Literal:
          size_estimate_ += 3 + t.second;
          safe = t.span.id == 0 && is_run_safe_literal(text(kid[k]));
          break;
        case TokenKind::Punct:
          size_estimate_ += 3;
          safe = t.span.id == 0 && is_punct_char(t.ch);
          if (safe && t.ch == '\'') {
            // A lifetime: a joint quote directly followed by a plain identifier.
            const Token* next = k + 1 < n ? &t_[kid[k + 1]] : nullptr;
            safe = t.spacing() == Spacing::Joint && next && next->is_ident() && !next->raw() &&
                   next->span.id == 0 && is_ascii_ident(text(kid[k + 1])) &&
                   (!is_keyword(text(kid[k + 1])) || text(kid[k + 1]) == "static");
          }
          if (safe && t.ch == '/' && t.spacing() == Spacing::Joint && k + 1 < n &&
              (t_[kid[k + 1]].is_punct('/') || t_[kid[k + 1]].is_punct('*')))
            safe = false;  // would print as a comment
          break;
      }
      flag[kid[k]] = safe;
    }
    for (size_t k = n; k-- > 1;) {
      const Token& prev = t_[kid[k - 1]];
      if (!flag[kid[k]] && flag[kid[k - 1]] && prev.is_punct() &&
          prev.spacing() == Spacing::Joint && (t_[kid[k]].is_punct() || prev.ch == '\''))
        flag[kid[k - 1]] = 0;
    }
    // Nor may a run start right after a joint punctuation outside it: the answer's
    // decoder keeps each run in a stream of its own, which nothing glues onto.
    for (size_t k = 1; k < n; ++k) {
      const Token& prev = t_[kid[k - 1]];
      if (!flag[kid[k]] || flag[kid[k - 1]] || !prev.is_punct() || prev.spacing() != Spacing::Joint)
        continue;
      if (t_[kid[k]].is_punct() || (prev.ch == '\'' && t_[kid[k]].is_ident())) flag[kid[k]] = 0;
    }
  }

  // Writes one leaf token or the opening record of a group: the fixed part is gathered
  // first and appended at once.
  void put_head(std::string& out, uint32_t i) const {
    const Token& t = t_[i];
    char buf[24];
    size_t n = 0;
    switch (t.kind) {
      case TokenKind::Group:
        buf[n++] = static_cast<char>(Tag::Group);
        buf[n++] = static_cast<char>(t.delimiter);
        n = varint_at(buf, n, t.span.id);
        n = varint_at(buf, n, t.first);
        n = varint_at(buf, n, t.second);
        out.append(buf, n);
        return;
      case TokenKind::Punct:
        buf[n++] =
            static_cast<char>(t.spacing() == Spacing::Joint ? Tag::PunctJoint : Tag::PunctAlone);
        buf[n++] = t.ch;
        n = varint_at(buf, n, t.span.id);
        out.append(buf, n);
        return;
      case TokenKind::Ident:
      case TokenKind::Literal:
        buf[n++] = static_cast<char>(t.is_literal() ? Tag::Literal
                                     : t.raw()      ? Tag::RawIdent
                                                    : Tag::Ident);
        n = varint_at(buf, n, t.span.id);
        n = varint_at(buf, n, t.second);
        out.append(buf, n);
        out.append(text(i));
        return;
    }
  }

  // Renders the tokens [begin, end), whole run-safe trees, as source text. The text is
  // written through a raw pointer into `out`, grown ahead and cut back at the end:
  // unoptimised builds make every small std::string append several calls.
  void render_run(uint32_t begin, uint32_t end, std::string& out) {
    open_.clear();
    size_t used = out.size();
    out.resize(used + 256);
    char* buf = out.data();
    size_t cap = out.size();
    bool glue = true;  // no space before the next token
    uint32_t level_end = end;
    for (uint32_t i = begin;;) {
      while (!open_.empty() && i == level_end) {
        if (used + 1 > cap) {
          out.resize(cap * 2);
          buf = out.data();
          cap = out.size();
        }
        buf[used++] = close_char(t_[open_.back()].delimiter);
        glue = false;
        open_.pop_back();
        level_end = open_.empty() ? end : t_[open_.back()].end.value;
      }
      if (i == end) break;
      const Token& t = t_[i];
      const size_t length = t.is_group() || t.is_punct() ? 0 : t.second;
      if (used + length + 4 > cap) {
        const size_t wanted = used + length + 256;
        out.resize(cap * 2 > wanted ? cap * 2 : wanted);
        buf = out.data();
        cap = out.size();
      }
      if (!glue) buf[used++] = ' ';
      glue = false;
      switch (t.kind) {
        case TokenKind::Group:
          buf[used++] = open_char(t.delimiter);
          glue = true;
          open_.push_back(i);
          level_end = t.end.value;
          break;
        case TokenKind::Ident:
        case TokenKind::Literal:
          if (t.raw() && t.is_ident()) {
            buf[used++] = 'r';
            buf[used++] = '#';
          }
          std::memcpy(buf + used, text(i).data(), length);
          used += length;
          break;
        case TokenKind::Punct:
          glue = t.spacing() == Spacing::Joint && i + 1 < level_end &&
                 (t_[i + 1].is_punct() || t.ch == '\'');
          buf[used++] = t.ch;
          break;
      }
      ++i;
    }
    out.resize(used);
  }

  void emit(std::string& out) {
    // The ends of the levels entered, innermost last.
    std::vector<uint32_t> levels;
    levels.reserve(16);
    uint32_t level_end = n_;
    for (uint32_t i = 0;;) {
      if (i == level_end) {
        if (levels.empty()) break;
        put_tag(out, Tag::End);
        level_end = levels.back();
        levels.pop_back();
        continue;
      }
      if (flags_[i]) {
        // Each run is a call to the compiler's lexer, and the parser steps into and out
        // of the invisible group that holds it: a few tokens are cheaper as records.
        uint32_t run_end = i;
        uint32_t weight = 0;
        for (; run_end != level_end && flags_[run_end]; run_end = t_[run_end].end.value)
          weight += t_[run_end].is_group() ? kMinRunLeaves : 1;
        if (weight >= kMinRunLeaves) {
          put_tag(out, Tag::Text);
          // The text goes straight into the buffer behind a one-byte length, widened
          // afterwards in the rare case that it does not fit.
          size_t length_at = out.size();
          out.push_back(0);
          // Text that begins with `#!` lexes as a shebang line; a space keeps it tokens.
          if (t_[i].is_punct('#') && t_[i].spacing() == Spacing::Joint) out += ' ';
          render_run(i, run_end, out);
          auto length = static_cast<uint32_t>(out.size() - length_at - 1);
          char prefix[5];
          out.replace(length_at, 1, prefix, varint_at(prefix, 0, length));
          i = run_end;
          continue;
        }
      }
      put_head(out, i);
      if (t_[i].is_group()) {
        levels.push_back(level_end);
        level_end = t_[i].end.value;
      }
      ++i;
    }
  }

  const TokenBuffer& buffer_;
  const Token* t_;
  uint32_t n_;
  std::vector<uint8_t> flags_;  // run-safety of each token; a group's covers its contents
  std::vector<uint32_t> kids_;  // the trees of the level being judged
  size_t kids_count_ = 0;
  std::vector<uint32_t> open_;  // groups open in the run being rendered
  size_t size_estimate_ = 0;
};

// ---------------------------------------------------------------------------
// Reading

class Reader {
 public:
  explicit Reader(std::string_view bytes) : bytes_(bytes) {}

  bool at_end() const { return pos_ == bytes_.size(); }

  bool byte(uint8_t& b) {
    if (pos_ >= bytes_.size()) return false;
    b = static_cast<uint8_t>(bytes_[pos_++]);
    return true;
  }

  bool varint(uint32_t& v) {
    v = 0;
    for (int shift = 0; shift < 35; shift += 7) {
      uint8_t b;
      if (!byte(b)) return false;
      if (shift == 28 && (b & 0x70) != 0) return false;  // more than 32 bits
      v |= static_cast<uint32_t>(b & 0x7f) << shift;
      if (!(b & 0x80)) return true;
    }
    return false;
  }

  bool text(std::string_view& s) {
    uint32_t len;
    if (!varint(len) || len == 0 || len > bytes_.size() - pos_) return false;
    s = bytes_.substr(pos_, len);
    pos_ += len;
    return true;
  }

 private:
  std::string_view bytes_;
  size_t pos_ = 0;
};

}  // namespace

bool is_punct_char(char ch) {
  return (kAsciiClass.data()[static_cast<unsigned char>(ch)] & kAsciiPunct) != 0;
}

bool is_run_safe_literal(std::string_view s) {
  if (s.empty()) return false;
  if (s[0] == '"' || (s[0] == 'r' && s.size() > 1 && (s[1] == '"' || s[1] == '#')))
    return is_plain_string_literal(s);
  return is_safe_int(s);
}

std::string encode(const TokenBuffer& tokens, uint32_t flags, bool text_runs) {
  return Encoder(tokens).run(flags, text_runs);
}

std::string encode_output(const TokenBuffer& tokens) {
  return Encoder(tokens).run(0, true);
}

namespace {

// Reads the rest of a record after its tag and appends its token to `out` (a group's
// head only, closed at once so that it holds its spans until its END closes it again),
// or with `out` null only checks it. The text of a TEXT record is left in `text`.
// Returns false on malformed bytes.
bool read_record(Reader& r, Tag tag, TokenBuffer* out, std::string_view& text) {
  uint32_t span = 0;
  switch (tag) {
    case Tag::Group: {
      uint8_t delim;
      uint32_t whole, s_open, s_close;
      if (!r.byte(delim) || delim > static_cast<uint8_t>(Delimiter::None) || !r.varint(whole) ||
          !r.varint(s_open) || !r.varint(s_close))
        return false;
      if (out != nullptr) {
        const TokenIndex group = out->open_group(static_cast<Delimiter>(delim), Span{s_open});
        out->close_group(group, Span{whole}, Span{s_close});
      }
      return true;
    }
    case Tag::Ident:
    case Tag::RawIdent: {
      const bool raw = tag == Tag::RawIdent;
      if (!r.varint(span) || !r.text(text)) return false;
      // The compiler never hands over `r#self` or `r#_`; an answer that moved one
      // could not be rebuilt.
      if (raw && is_raw_reserved(text)) return false;
      if (out != nullptr) out->push_ident(text, raw, Span{span});
      return true;
    }
    case Tag::PunctAlone:
    case Tag::PunctJoint: {
      uint8_t ch;
      if (!r.byte(ch) || !is_punct_char(static_cast<char>(ch)) || !r.varint(span)) return false;
      const Spacing spacing = tag == Tag::PunctJoint ? Spacing::Joint : Spacing::Alone;
      if (out != nullptr) out->push_punct(static_cast<char>(ch), spacing, Span{span});
      return true;
    }
    case Tag::Literal:
      if (!r.varint(span) || !r.text(text)) return false;
      if (out != nullptr) out->push_literal(text, Span{span});
      return true;
    case Tag::Text:
      return r.text(text);
    default:
      return false;
  }
}

// Reads past the records of an open group through its END.
bool skip_group_records(Reader& r) {
  std::string_view text;
  for (size_t open = 1; open > 0;) {
    uint8_t byte = 0;
    if (!r.byte(byte)) return false;
    auto tag = static_cast<Tag>(byte);
    if (tag == Tag::End) {
      --open;
    } else if (tag == Tag::Text || !read_record(r, tag, nullptr, text)) {
      return false;
    } else if (tag == Tag::Group) {
      ++open;
    }
  }
  return true;
}

}  // namespace

Result<DecodedInput> decode_buffer(std::string_view bytes, TextRun text_run, const void* lexer) {
  Reader r(bytes);
  DecodedInput result;
  uint8_t version;
  if (!r.byte(version) || version != kVersion || !r.varint(result.flags))
    return error_at(Span::call_site(), Diag::MalformedTokenBuffer);
  const bool answer = text_run != nullptr;
  const auto max_depth = static_cast<size_t>(answer ? kMaxAnswerNestingDepth : kMaxNestingDepth);
  std::vector<uint32_t> open;  // the groups being filled, innermost last
  TokenBuffer& out = result.tokens;
  // Every record that makes a token takes at least three bytes, and its text is a part
  // of them: an input's buffer never grows.
  out.reserve(bytes.size() / 3, bytes.size());
  std::string_view text;
  while (!r.at_end()) {
    uint8_t byte = 0;
    r.byte(byte);
    auto tag = static_cast<Tag>(byte);
    if (tag == Tag::End) {
      if (open.empty()) return error_at(Span::call_site(), Diag::MalformedTokenBuffer);
      const TokenIndex group{open.back()};
      out.close_group(group, out[group].span, out[group].span_close());
      open.pop_back();
      continue;
    }
    if ((tag == Tag::Text && !answer) || !read_record(r, tag, &out, text))
      return error_at(Span::call_site(), Diag::MalformedTokenBuffer);
    if (tag == Tag::Text) {
      SYNTAX_TRY(text_run(lexer, text, out));
    } else if (tag == Tag::Group) {
      const TokenIndex group{static_cast<uint32_t>(out.size() - 1)};
      if (open.size() < max_depth) {
        open.push_back(group.value);
        continue;
      }
      if (answer) return error_at(out[group].span, Diag::NestingTooDeep);
      // An input group past the cap stays, empty, so that the engine reports it at
      // its spans and can still read the rest of the item.
      if (!skip_group_records(r)) return error_at(Span::call_site(), Diag::MalformedTokenBuffer);
    }
  }
  if (!open.empty()) return error_at(Span::call_site(), Diag::MalformedTokenBuffer);
  return result;
}

}  // namespace syntax::wire
