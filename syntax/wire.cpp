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

// Writes one leaf token or the opening record of a group: the fixed part is gathered
// first and appended at once.
void put_tree_head(std::string& out, const TokenTree& tree) {
  char buf[24];
  size_t n = 0;
  switch (tree.kind) {
    case TokenTree::Kind::Group:
      buf[n++] = static_cast<char>(Tag::Group);
      buf[n++] = static_cast<char>(tree.delimiter);
      n = varint_at(buf, n, tree.span.id);
      n = varint_at(buf, n, tree.span_open.id);
      n = varint_at(buf, n, tree.span_close.id);
      out.append(buf, n);
      return;
    case TokenTree::Kind::Punct:
      buf[n++] =
          static_cast<char>(tree.spacing == Spacing::Joint ? Tag::PunctJoint : Tag::PunctAlone);
      buf[n++] = tree.ch;
      n = varint_at(buf, n, tree.span.id);
      out.append(buf, n);
      return;
    case TokenTree::Kind::Ident:
    case TokenTree::Kind::Literal:
      buf[n++] = static_cast<char>(tree.is_literal() ? Tag::Literal
                                   : tree.raw        ? Tag::RawIdent
                                                     : Tag::Ident);
      n = varint_at(buf, n, tree.span.id);
      n = varint_at(buf, n, static_cast<uint32_t>(tree.text.size()));
      out.append(buf, n);
      out.append(tree.text);
      return;
  }
}

// Writes the records of `tokens`, one per token tree.
void put_records(std::string& out, const TokenStream& tokens) {
  std::vector<WalkFrame> stack;
  stack.reserve(16);
  stack.push_back(walk_frame(tokens, nullptr));
  while (!stack.empty()) {
    WalkFrame& f = stack.back();
    if (f.next == f.end) {
      const TokenTree* group = f.group;
      stack.pop_back();
      if (group != nullptr) put_tag(out, Tag::End);
      continue;
    }
    const TokenTree& t = *f.next++;
    put_tree_head(out, t);
    if (t.is_group()) stack.push_back(walk_frame(t.stream, &t));
  }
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

// Run-safety of the trees of one stream, appended to `flags`. Leaf rules are local;
// a child group is safe when `group_safe` says so for its pre-order number, the first
// child group of the stream being number `first` and each one followed by its subtree
// (`group_size`). A joint punctuation must stay glued to the punctuation after it, so
// the two are in the same run or both outside runs.
void level_flags(const TreeVector& trees, uint32_t first, const std::vector<uint32_t>& group_safe,
                 const std::vector<uint32_t>& group_size, std::vector<uint32_t>& flags,
                 size_t& bytes) {
  // Raw pointers and span ids compared directly (span id 0 is the call site): this
  // loop runs over every token of the answer.
  const size_t base = flags.size();
  flags.resize(base + trees.size());
  uint32_t* out = flags.data() + base;
  const TokenTree* at = trees.data();
  const uint32_t* safe_of = group_safe.data();
  const uint32_t* size_of = group_size.data();
  uint32_t next_group = first;
  const size_t n = trees.size();
  for (size_t i = 0; i < n; ++i) {
    const TokenTree& t = at[i];
    bytes += 3 + t.text.size();
    bool safe = false;
    switch (t.kind) {
      case TokenTree::Kind::Group:
        safe = safe_of[next_group] != 0;
        next_group += size_of[next_group];
        break;
      case TokenTree::Kind::Ident:
        safe = t.span.id == 0 && is_ascii_ident(t.text) && !(t.raw && is_raw_reserved(t.text));
        break;
      case TokenTree::Kind::Literal:
        safe = t.span.id == 0 && is_run_safe_literal(t.text);
        break;
      case TokenTree::Kind::Punct:
        safe = t.span.id == 0 && is_punct_char(t.ch);
        if (safe && t.ch == '\'') {
          // A lifetime: a joint quote directly followed by a plain identifier.
          const TokenTree* next = i + 1 < n ? &at[i + 1] : nullptr;
          safe = t.spacing == Spacing::Joint && next && next->is_ident() && !next->raw &&
                 next->span.id == 0 && is_ascii_ident(next->text) &&
                 (!is_keyword(next->text) || next->text == "static");
        }
        if (safe && t.ch == '/' && t.spacing == Spacing::Joint && i + 1 < n &&
            (at[i + 1].is_punct('/') || at[i + 1].is_punct('*')))
          safe = false;  // would print as a comment
        break;
    }
    out[i] = safe;
  }
  for (size_t i = n; i-- > 1;) {
    const TokenTree& prev = at[i - 1];
    if (!out[i] && out[i - 1] && prev.kind == TokenTree::Kind::Punct &&
        prev.spacing == Spacing::Joint && (at[i].kind == TokenTree::Kind::Punct || prev.ch == '\''))
      out[i - 1] = 0;
  }
  // Nor may a run start right after a joint punctuation outside it: the answer's
  // decoder keeps each run in a stream of its own, which nothing glues onto.
  for (size_t i = 1; i < n; ++i) {
    const TokenTree& prev = at[i - 1];
    if (!out[i] || out[i - 1] || prev.kind != TokenTree::Kind::Punct ||
        prev.spacing != Spacing::Joint)
      continue;
    if (at[i].is_punct() || (prev.ch == '\'' && at[i].is_ident())) out[i] = 0;
  }
}

// Renders the trees [begin, end) of a stream, all of them run-safe, as source text.
// `stack` is scratch space, kept by the caller across runs. The text is written
// through a raw pointer into `out`, grown ahead and cut back at the end: unoptimised
// builds make every small std::string append several calls.
void render_run(const TokenTree* begin, const TokenTree* end, std::string& out,
                std::vector<WalkFrame>& stack) {
  stack.clear();
  stack.push_back({nullptr, begin, end});
  WalkFrame* top = stack.data();
  size_t depth = 1;
  size_t used = out.size();
  out.resize(used + 256);
  char* buf = out.data();
  size_t cap = out.size();
  bool glue = true;  // no space before the next token
  while (true) {
    if (top->next == top->end) {
      if (--depth == 0) break;
      const TokenTree* group = top->group;
      stack.pop_back();
      top = stack.data() + depth - 1;
      if (used + 1 > cap) {
        out.resize(cap * 2);
        buf = out.data();
        cap = out.size();
      }
      buf[used++] = close_char(group->delimiter);
      glue = false;
      continue;
    }
    const TokenTree& t = *top->next++;
    const size_t length = t.text.size();
    if (used + length + 4 > cap) {
      const size_t wanted = used + length + 256;
      out.resize(cap * 2 > wanted ? cap * 2 : wanted);
      buf = out.data();
      cap = out.size();
    }
    if (!glue) buf[used++] = ' ';
    glue = false;
    switch (t.kind) {
      case TokenTree::Kind::Group: {
        buf[used++] = open_char(t.delimiter);
        glue = true;
        const TokenTree* inner = t.stream.trees.data();
        stack.push_back({&t, inner, inner + t.stream.trees.size()});
        top = stack.data() + depth;
        ++depth;
        break;
      }
      case TokenTree::Kind::Ident:
      case TokenTree::Kind::Literal:
        if (t.raw && t.kind == TokenTree::Kind::Ident) {
          buf[used++] = 'r';
          buf[used++] = '#';
        }
        std::memcpy(buf + used, t.text.data(), length);
        used += length;
        break;
      case TokenTree::Kind::Punct: {
        buf[used++] = t.ch;
        const TokenTree* next = top->next != top->end ? top->next : nullptr;
        glue = t.spacing == Spacing::Joint && next &&
               (next->kind == TokenTree::Kind::Punct || t.ch == '\'');
        break;
      }
    }
  }
  out.resize(used);
}

// The fewest call-site leaves sent as a run; a run that holds a group is one whatever
// its size. Lexing a token costs the compiler about what building it does, and each run
// adds a lexer call and an invisible group; by measurement, runs of two or three leaves
// as text cost more, and so did sending runs of fewer than 16 tokens as records.
constexpr uint32_t kMinRunLeaves = 4;

// Output encoder with text runs. Pass 1 walks the groups bottom-up and computes the
// run-safety of every tree once: a group is run-safe as a whole when its delimiters
// and all its trees are. Groups are indexed by pre-order number, with the number of
// groups in each subtree so that a skipped subtree can be stepped over, and the flags
// of each group's trees start at flags_begin_. Pass 2 writes records.
class OutputEncoder {
 public:
  explicit OutputEncoder(const TokenStream& root) : root_(root) {}

  std::string run() {
    safe_.reserve(32);
    size_.reserve(32);
    flags_begin_.reserve(32);
    flags_.reserve(256);
    mark();
    std::string out;
    out.reserve(size_estimate_ + 8);
    put_header(out, 0);
    emit(out);
    return out;
  }

 private:
  // Flags of `trees`, whose first child group has number `first`; returns where they
  // start in flags_.
  uint32_t add_flags(const TreeVector& trees, uint32_t first) {
    auto begin = static_cast<uint32_t>(flags_.size());
    level_flags(trees, first, safe_, size_, flags_, size_estimate_);
    return begin;
  }

  void mark() {
    // Frames hold plain pointers: this walk visits every tree of the answer. A frame's
    // mark is the pre-order number of its group.
    std::vector<WalkFrame> stack;
    stack.reserve(16);
    stack.push_back(walk_frame(root_, nullptr));
    WalkFrame* top = stack.data();
    size_t depth = 1;
    uint32_t counter = 0;
    while (true) {
      if (top->next == top->end) {
        const TokenTree* g = top->group;
        if (g == nullptr) break;
        uint32_t id = top->mark;
        size_[id] = counter - id;
        uint32_t begin = add_flags(g->stream.trees, id + 1);
        flags_begin_[id] = begin;
        bool safe = g->delimiter != Delimiter::None && g->span.is_call_site() &&
                    g->span_open.is_call_site() && g->span_close.is_call_site();
        const uint32_t* flag = flags_.data() + begin;
        const uint32_t* flags_end = flags_.data() + flags_.size();
        for (; safe && flag != flags_end; ++flag)
          safe = *flag != 0;
        safe_[id] = safe;
        size_estimate_ += 16;
        stack.pop_back();
        --depth;
        top = stack.data() + depth - 1;
        continue;
      }
      const TokenTree* t = top->next++;
      if (t->kind == TokenTree::Kind::Group) {
        uint32_t id = counter++;
        safe_.push_back(0);
        size_.push_back(1);
        flags_begin_.push_back(0);
        const TokenTree* inner = t->stream.trees.data();
        stack.push_back({t, inner, inner + t->stream.trees.size(), id});
        top = stack.data() + depth;
        ++depth;
      }
    }
    root_flags_ = add_flags(root_.trees, 0);
  }

  void emit(std::string& out) {
    // A frame's mark is where the flags of its trees start in flags_; its count is the
    // number of the next child group at its level.
    std::vector<WalkFrame> stack;
    stack.reserve(16);
    std::vector<WalkFrame> run_stack;
    run_stack.reserve(16);
    stack.push_back(walk_frame(root_, nullptr, root_flags_));
    while (!stack.empty()) {
      WalkFrame& f = stack.back();
      if (f.next == f.end) {
        stack.pop_back();
        if (!stack.empty()) put_tag(out, Tag::End);
        continue;
      }
      const TokenTree* level =
          f.group != nullptr ? f.group->stream.trees.data() : root_.trees.data();
      const uint32_t* flag = flags_.data() + f.mark + (f.next - level);
      if (*flag) {
        const TokenTree* run_end = f.next;
        uint32_t groups = 0;
        // Each run is a call to the compiler's lexer, and the parser steps into and out
        // of the invisible group that holds it: a few tokens are cheaper as records.
        uint32_t weight = 0;
        for (; run_end != f.end && *flag; ++run_end, ++flag) {
          if (run_end->is_group()) groups += size_[f.count + groups];
          weight += run_end->is_group() ? kMinRunLeaves : 1;
        }
        const TokenTree& first = *f.next;
        if (weight >= kMinRunLeaves) {
          put_tag(out, Tag::Text);
          // The text goes straight into the buffer behind a one-byte length, widened
          // afterwards in the rare case that it does not fit.
          size_t length_at = out.size();
          out.push_back(0);
          // Text that begins with `#!` lexes as a shebang line; a space keeps it tokens.
          if (first.is_punct('#') && first.spacing == Spacing::Joint) out += ' ';
          render_run(f.next, run_end, out, run_stack);
          auto length = static_cast<uint32_t>(out.size() - length_at - 1);
          char prefix[5];
          out.replace(length_at, 1, prefix, varint_at(prefix, 0, length));
          f.next = run_end;
          f.count += groups;
          continue;
        }
      }
      const TokenTree& t = *f.next++;
      put_tree_head(out, t);
      if (t.is_group()) {
        uint32_t id = f.count;
        f.count += size_[id];
        WalkFrame inner = walk_frame(t.stream, &t, flags_begin_[id]);
        inner.count = id + 1;
        stack.push_back(std::move(inner));
      }
    }
  }

  const TokenStream& root_;
  // Flags are held as uint32_t like the sizes: one vector type to compile for all four.
  std::vector<uint32_t> safe_;
  std::vector<uint32_t> size_;
  std::vector<uint32_t> flags_begin_;
  std::vector<uint32_t> flags_;  // run-safety of every tree, one stream after another
  uint32_t root_flags_ = 0;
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

  bool text(std::string& s) {
    uint32_t len;
    if (!varint(len) || len == 0 || len > bytes_.size() - pos_) return false;
    s.assign(bytes_.data() + pos_, len);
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

std::string encode(const TokenStream& tokens, uint32_t flags) {
  std::string out;
  put_header(out, flags);
  put_records(out, tokens);
  return out;
}

std::string encode_output(const TokenStream& tokens, bool text_runs) {
  if (!text_runs) return encode(tokens, 0);
  return OutputEncoder(tokens).run();
}

namespace {

// Reads the rest of a record after its tag into `t` (a group's head only). Returns
// false on malformed bytes.
bool read_record(Reader& r, Tag tag, TokenTree& t) {
  uint32_t span = 0;
  switch (tag) {
    case Tag::Group: {
      uint8_t delim;
      uint32_t whole, s_open, s_close;
      if (!r.byte(delim) || delim > static_cast<uint8_t>(Delimiter::None) || !r.varint(whole) ||
          !r.varint(s_open) || !r.varint(s_close))
        return false;
      t.kind = TokenTree::Kind::Group;
      t.delimiter = static_cast<Delimiter>(delim);
      t.span = Span{whole};
      t.span_open = Span{s_open};
      t.span_close = Span{s_close};
      return true;
    }
    case Tag::Ident:
    case Tag::RawIdent:
      t.kind = TokenTree::Kind::Ident;
      t.raw = tag == Tag::RawIdent;
      if (!r.varint(span) || !r.text(t.text)) return false;
      // The compiler never hands over `r#self` or `r#_`; an answer that moved one
      // could not be rebuilt.
      if (t.raw && is_raw_reserved(t.text)) return false;
      break;
    case Tag::PunctAlone:
    case Tag::PunctJoint: {
      uint8_t ch;
      if (!r.byte(ch) || !is_punct_char(static_cast<char>(ch)) || !r.varint(span)) return false;
      t.kind = TokenTree::Kind::Punct;
      t.ch = static_cast<char>(ch);
      t.spacing = tag == Tag::PunctJoint ? Spacing::Joint : Spacing::Alone;
      break;
    }
    case Tag::Literal:
      t.kind = TokenTree::Kind::Literal;
      if (!r.varint(span) || !r.text(t.text)) return false;
      break;
    case Tag::Text:  // the text is left in t.text
      t.kind = TokenTree::Kind::Literal;
      return r.text(t.text);
    default:
      return false;
  }
  t.span = Span{span};
  return true;
}

// Reads past the records of an open group through its END.
bool skip_group_records(Reader& r) {
  TokenTree ignored;
  for (size_t open = 1; open > 0;) {
    uint8_t byte = 0;
    if (!r.byte(byte)) return false;
    auto tag = static_cast<Tag>(byte);
    if (tag == Tag::End) {
      --open;
    } else if (tag == Tag::Text || !read_record(r, tag, ignored)) {
      return false;
    } else if (tag == Tag::Group) {
      ++open;
    }
  }
  return true;
}

}  // namespace

namespace {

// Reads a buffer into one token buffer. In an answer (`answer_text` set) TEXT records
// are lexed by it and groups nest up to kMaxAnswerNestingDepth; in an input, a group
// more than kMaxNestingDepth deep is kept without its content.
Result<DecodedInput> decode_buffer(std::string_view bytes, TextLexer answer_text) {
  Reader r(bytes);
  DecodedInput result;
  uint8_t version;
  if (!r.byte(version) || version != kVersion || !r.varint(result.flags))
    return error_at(Span::call_site(), Diag::MalformedTokenBuffer);
  const bool answer = answer_text != nullptr;
  const auto max_depth = static_cast<size_t>(answer ? kMaxAnswerNestingDepth : kMaxNestingDepth);
  std::vector<uint32_t> open;  // the groups being filled, innermost last
  TokenBuffer& out = result.tokens;
  // Every record that makes a token takes at least three bytes, and its text is a part
  // of them: an input's buffer never grows.
  out.reserve(bytes.size() / 3, bytes.size());
  TokenTree t;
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
    if ((tag == Tag::Text && !answer) || !read_record(r, tag, t))
      return error_at(Span::call_site(), Diag::MalformedTokenBuffer);
    if (tag == Tag::Text) {
      SYNTAX_ASSIGN(TokenStream lexed, answer_text(t.text));
      out.append(lexed);
      continue;
    }
    switch (t.kind) {
      case TokenTree::Kind::Group: {
        // Closed at once, so that it holds its spans until its END closes it again.
        TokenIndex group = out.open_group(t.delimiter, t.span_open);
        out.close_group(group, t.span, t.span_close);
        if (open.size() < max_depth) {
          open.push_back(group.value);
          break;
        }
        if (answer) return error_at(t.span, Diag::NestingTooDeep);
        // An input group past the cap stays, empty, so that the engine reports it at
        // its spans and can still read the rest of the item.
        if (!skip_group_records(r)) return error_at(Span::call_site(), Diag::MalformedTokenBuffer);
        break;
      }
      case TokenTree::Kind::Ident:
        out.push_ident(t.text, t.raw, t.span);
        break;
      case TokenTree::Kind::Punct:
        out.push_punct(t.ch, t.spacing, t.span);
        break;
      default:
        out.push_literal(t.text, t.span);
        break;
    }
  }
  if (!open.empty()) return error_at(Span::call_site(), Diag::MalformedTokenBuffer);
  return result;
}

}  // namespace

Result<DecodedInput> decode_input(std::string_view bytes) {
  return decode_buffer(bytes, nullptr);
}

Result<Decoded> decode(std::string_view bytes, TextLexer answer_text) {
  SYNTAX_ASSIGN(DecodedInput decoded, decode_buffer(bytes, answer_text));
  return Decoded{decoded.flags, decoded.tokens.all().stream()};
}

}  // namespace syntax::wire
