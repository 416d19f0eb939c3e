#include "syntax/wire.h"

#include <cstring>
#include <vector>

#include "syntax/lexer.h"

namespace syntax::wire {
namespace {

// ---------------------------------------------------------------------------
// Writing

void put_varint(std::string& out, uint32_t v) {
  while (v >= 0x80) {
    out.push_back(static_cast<char>((v & 0x7f) | 0x80));
    v >>= 7;
  }
  out.push_back(static_cast<char>(v));
}

void put_tag(std::string& out, Tag tag) { out.push_back(static_cast<char>(tag)); }

void put_bytes(std::string& out, std::string_view bytes) {
  put_varint(out, static_cast<uint32_t>(bytes.size()));
  out.append(bytes);
}

// Writes one leaf token or the opening record of a group.
void put_tree_head(std::string& out, const TokenTree& tree) {
  switch (tree.kind) {
    case TokenTree::Kind::Group:
      put_tag(out, Tag::Group);
      out.push_back(static_cast<char>(tree.delimiter));
      put_varint(out, tree.span.id);
      put_varint(out, tree.span_open.id);
      put_varint(out, tree.span_close.id);
      break;
    case TokenTree::Kind::Ident:
      put_tag(out, tree.raw ? Tag::RawIdent : Tag::Ident);
      put_varint(out, tree.span.id);
      put_bytes(out, tree.text);
      break;
    case TokenTree::Kind::Punct:
      put_tag(out, tree.spacing == Spacing::Joint ? Tag::PunctJoint : Tag::PunctAlone);
      out.push_back(tree.ch);
      put_varint(out, tree.span.id);
      break;
    case TokenTree::Kind::Literal:
      put_tag(out, Tag::Literal);
      put_varint(out, tree.span.id);
      put_bytes(out, tree.text);
      break;
  }
}

void put_header(std::string& out, uint32_t flags) {
  out.push_back(static_cast<char>(kVersion));
  put_varint(out, flags);
}

// ---------------------------------------------------------------------------
// Text runs

bool is_ascii_ident(std::string_view s) {
  if (s.empty()) return false;
  auto head = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
  if (!head(s[0])) return false;
  for (char c : s.substr(1))
    if (!head(c) && !(c >= '0' && c <= '9')) return false;
  return true;
}

bool is_path_keyword(std::string_view s) {
  return s == "self" || s == "Self" || s == "super" || s == "crate" || s == "_";
}

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

// Length of the UTF-8 sequence at s[i], or 0 when it is malformed.
size_t utf8_length(std::string_view s, size_t i) {
  auto b = static_cast<unsigned char>(s[i]);
  if (b < 0x80) return 1;
  size_t n;
  uint32_t cp;
  if ((b & 0xe0) == 0xc0) {
    n = 2;
    cp = b & 0x1f;
  } else if ((b & 0xf0) == 0xe0) {
    n = 3;
    cp = b & 0x0f;
  } else if ((b & 0xf8) == 0xf0) {
    n = 4;
    cp = b & 0x07;
  } else {
    return 0;
  }
  if (i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    auto c = static_cast<unsigned char>(s[i + k]);
    if ((c & 0xc0) != 0x80) return 0;
    cp = (cp << 6) | (c & 0x3f);
  }
  static constexpr uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kMin[n] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return 0;
  return n;
}

// An optional literal suffix: nothing, or an ASCII identifier starting with a letter.
bool is_safe_suffix(std::string_view s) {
  if (s.empty()) return true;
  char c = s[0];
  return ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) && is_ascii_ident(s);
}

// The body of a "..." literal from just after the opening quote; on success returns
// the index just past the closing quote.
bool scan_string_body(std::string_view s, size_t& i) {
  while (i < s.size()) {
    char c = s[i];
    if (c == '"') {
      ++i;
      return true;
    }
    if (c == '\r') return false;  // a bare carriage return is rejected by the lexer
    if (c != '\\') {
      size_t n = utf8_length(s, i);
      if (n == 0) return false;
      i += n;
      continue;
    }
    if (++i >= s.size()) return false;
    char e = s[i++];
    switch (e) {
      case 'n': case 'r': case 't': case '\\': case '0': case '\'': case '"':
        break;
      case '\n':  // line continuation: the lexer skips the following whitespace
        break;
      case 'x':
        if (i + 2 > s.size() || !(s[i] >= '0' && s[i] <= '7') || !is_hex(s[i + 1])) return false;
        i += 2;
        break;
      case 'u': {
        if (i >= s.size() || s[i] != '{') return false;
        ++i;
        uint32_t value = 0;
        size_t digits = 0;
        while (i < s.size() && is_hex(s[i]) && digits < 6) {
          value = value * 16 + static_cast<uint32_t>(hex_value(s[i]));
          ++i;
          ++digits;
        }
        if (digits == 0 || i >= s.size() || s[i] != '}') return false;
        ++i;
        if (value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff)) return false;
        break;
      }
      default:
        return false;
    }
  }
  return false;  // unterminated
}

bool is_safe_raw_string(std::string_view s) {
  size_t i = 1;  // past the `r`
  size_t hashes = 0;
  while (i < s.size() && s[i] == '#') ++hashes, ++i;
  if (hashes > 255 || i >= s.size() || s[i] != '"') return false;
  ++i;
  while (i < s.size()) {
    if (s[i] == '\r') return false;
    if (s[i] == '"' && s.size() - i - 1 >= hashes &&
        s.substr(i + 1, hashes).find_first_not_of('#') == std::string_view::npos) {
      return is_safe_suffix(s.substr(i + 1 + hashes));
    }
    size_t n = utf8_length(s, i);
    if (n == 0) return false;
    i += n;
  }
  return false;
}

bool is_int_suffix(std::string_view s) {
  static constexpr std::string_view kSuffixes[] = {"",     "u8",  "u16", "u32",   "u64",  "u128",
                                                   "usize", "i8", "i16", "i32", "i64", "i128",
                                                   "isize"};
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

// Per-level safety of the trees of one stream for a text run. Leaf rules are local;
// `group_safe` answers for child groups (computed bottom-up). A joint punctuation
// must stay glued to the punctuation after it, so it is safe only if that one is.
template <class GroupSafe>
void level_flags(const TokenStream& stream, GroupSafe&& group_safe, std::vector<uint8_t>& flags) {
  const auto& trees = stream.trees;
  flags.assign(trees.size(), 0);
  for (size_t i = 0; i < trees.size(); ++i) {
    const TokenTree& t = trees[i];
    bool safe = false;
    switch (t.kind) {
      case TokenTree::Kind::Group:
        safe = group_safe(i);
        break;
      case TokenTree::Kind::Ident:
        safe = t.span.is_call_site() && is_ascii_ident(t.text) && !(t.raw && is_path_keyword(t.text));
        break;
      case TokenTree::Kind::Literal:
        safe = t.span.is_call_site() && is_run_safe_literal(t.text);
        break;
      case TokenTree::Kind::Punct:
        safe = t.span.is_call_site() && is_punct_char(t.ch);
        if (safe && t.ch == '\'') {
          // A lifetime: a joint quote directly followed by a plain identifier.
          const TokenTree* next = i + 1 < trees.size() ? &trees[i + 1] : nullptr;
          safe = t.spacing == Spacing::Joint && next && next->is_ident() && !next->raw &&
                 next->span.is_call_site() && is_ascii_ident(next->text) &&
                 (!is_keyword(next->text) || next->text == "static");
        }
        if (safe && t.ch == '/' && t.spacing == Spacing::Joint && i + 1 < trees.size() &&
            (trees[i + 1].is_punct('/') || trees[i + 1].is_punct('*')))
          safe = false;  // would print as a comment
        break;
    }
    flags[i] = safe;
  }
  for (size_t i = trees.size(); i-- > 1;) {
    const TokenTree& prev = trees[i - 1];
    if (!flags[i] && flags[i - 1] && prev.is_punct() && prev.spacing == Spacing::Joint &&
        (trees[i].is_punct() || prev.ch == '\''))
      flags[i - 1] = 0;
  }
}

char open_char(Delimiter d) { return d == Delimiter::Parenthesis ? '(' : d == Delimiter::Brace ? '{' : '['; }
char close_char(Delimiter d) { return d == Delimiter::Parenthesis ? ')' : d == Delimiter::Brace ? '}' : ']'; }

// Renders trees[begin, end) of a stream, all of them run-safe, as source text.
void render_run(const std::vector<TokenTree>& trees, size_t begin, size_t end, std::string& out) {
  struct Frame {
    const std::vector<TokenTree>* trees;
    size_t index;
    size_t end;
  };
  std::vector<Frame> stack;
  stack.push_back({&trees, begin, end});
  bool glue = true;  // no space before the next token
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (f.index == f.end) {
      stack.pop_back();
      if (!stack.empty()) {
        const TokenTree& g = (*stack.back().trees)[stack.back().index - 1];
        out += close_char(g.delimiter);
        glue = false;
      }
      continue;
    }
    const TokenTree& t = (*f.trees)[f.index++];
    if (!glue) out += ' ';
    glue = false;
    switch (t.kind) {
      case TokenTree::Kind::Group:
        out += open_char(t.delimiter);
        glue = true;
        stack.push_back({&t.stream.trees, 0, t.stream.trees.size()});
        break;
      case TokenTree::Kind::Ident:
        if (t.raw) out += "r#";
        out += t.text;
        break;
      case TokenTree::Kind::Literal:
        out += t.text;
        break;
      case TokenTree::Kind::Punct: {
        out += t.ch;
        const TokenTree* next = f.index < f.end ? &(*f.trees)[f.index] : nullptr;
        glue = t.spacing == Spacing::Joint && next && (next->is_punct() || t.ch == '\'');
        break;
      }
    }
  }
}

// Output encoder with text runs. Pass 1 marks, bottom-up, which groups are run-safe
// as a whole (indexed by pre-order group number, with the number of groups in each
// subtree so that a skipped subtree can be stepped over); pass 2 writes records.
class OutputEncoder {
 public:
  explicit OutputEncoder(const TokenStream& root) : root_(root) {}

  std::string run() {
    mark();
    std::string out;
    put_header(out, 0);
    emit(out);
    return out;
  }

 private:
  struct Frame {
    const TokenTree* group;  // nullptr for the root
    size_t index;
    uint32_t group_id;  // pre-order number of `group`
  };

  const TokenStream& stream_of(const Frame& f) const { return f.group ? f.group->stream : root_; }

  // Run-safety of the trees of `s`, whose first child group has number `first`.
  void flags_for(const TokenStream& s, uint32_t first, std::vector<uint8_t>& flags) {
    uint32_t next = first;
    // Child groups are asked for in order, so each one advances `next` past its subtree.
    level_flags(
        s,
        [&](size_t) {
          uint32_t id = next;
          next += size_[id];
          return safe_[id] != 0;
        },
        flags);
  }

  void mark() {
    std::vector<Frame> stack;
    std::vector<uint8_t> flags;
    stack.push_back({nullptr, 0, 0});
    uint32_t counter = 0;
    while (!stack.empty()) {
      Frame& f = stack.back();
      const TokenStream& s = stream_of(f);
      if (f.index == s.trees.size()) {
        if (f.group) {
          uint32_t id = f.group_id;
          size_[id] = counter - id;
          const TokenTree& g = *f.group;
          bool safe = g.delimiter != Delimiter::None && g.span.is_call_site() &&
                      g.span_open.is_call_site() && g.span_close.is_call_site();
          if (safe) {
            flags_for(s, id + 1, flags);
            for (uint8_t fl : flags) safe = safe && fl;
          }
          safe_[id] = safe;
        }
        stack.pop_back();
        continue;
      }
      const TokenTree& t = s.trees[f.index++];
      if (t.is_group()) {
        uint32_t id = counter++;
        safe_.push_back(0);
        size_.push_back(1);
        stack.push_back({&t, 0, id});
      }
    }
  }

  void emit(std::string& out) {
    struct EmitFrame {
      const TokenStream* stream;
      size_t index;
      std::vector<uint8_t> flags;
      uint32_t next_group;  // number of the next child group at this level
    };
    std::vector<EmitFrame> stack;
    stack.push_back({&root_, 0, {}, 0});
    flags_for(root_, 0, stack.back().flags);
    while (!stack.empty()) {
      EmitFrame& f = stack.back();
      const auto& trees = f.stream->trees;
      if (f.index == trees.size()) {
        stack.pop_back();
        if (!stack.empty()) put_tag(out, Tag::End);
        continue;
      }
      size_t i = f.index;
      if (f.flags[i]) {
        size_t j = i;
        uint32_t groups = 0;
        while (j < trees.size() && f.flags[j]) {
          if (trees[j].is_group()) groups += size_[f.next_group + groups];
          ++j;
        }
        // A lone leaf is cheaper as its own record than as text to lex.
        if (j - i > 1 || trees[i].is_group()) {
          // Text that begins with `#!` lexes as a shebang line; a space keeps it tokens.
          std::string text = trees[i].is_punct('#') && trees[i].spacing == Spacing::Joint ? " " : "";
          render_run(trees, i, j, text);
          put_tag(out, Tag::Text);
          put_bytes(out, text);
          f.index = j;
          f.next_group += groups;
          continue;
        }
      }
      const TokenTree& t = trees[f.index++];
      put_tree_head(out, t);
      if (t.is_group()) {
        uint32_t id = f.next_group;
        f.next_group += size_[id];
        EmitFrame child{&t.stream, 0, {}, id + 1};
        flags_for(t.stream, id + 1, child.flags);
        stack.push_back(std::move(child));
      }
    }
  }

  const TokenStream& root_;
  std::vector<uint8_t> safe_;
  std::vector<uint32_t> size_;
};

// ---------------------------------------------------------------------------
// Reading

constexpr const char* kMalformed = "malformed token buffer";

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

// Resets every span of a lexed stream to the call site.
void to_call_site(TokenStream& stream) {
  std::vector<TokenStream*> stack{&stream};
  while (!stack.empty()) {
    TokenStream* s = stack.back();
    stack.pop_back();
    for (TokenTree& t : s->trees) {
      t.span = t.span_open = t.span_close = Span::call_site();
      if (t.is_group()) stack.push_back(&t.stream);
    }
  }
}

}  // namespace

bool is_punct_char(char ch) {
  return ch != 0 && std::strchr("=<>!~+-*/%^&|@.,;:#$?'", ch) != nullptr;
}

bool is_run_safe_literal(std::string_view s) {
  if (s.empty()) return false;
  if (s[0] == '"') {
    size_t i = 1;
    return scan_string_body(s, i) && is_safe_suffix(s.substr(i));
  }
  if (s[0] == 'r' && s.size() > 1 && (s[1] == '"' || s[1] == '#')) return is_safe_raw_string(s);
  return is_safe_int(s);
}

std::string encode(const TokenStream& tokens, uint32_t flags) {
  std::string out;
  put_header(out, flags);
  struct Frame {
    const TokenStream* stream;
    size_t index;
  };
  std::vector<Frame> stack{{&tokens, 0}};
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (f.index == f.stream->trees.size()) {
      stack.pop_back();
      if (!stack.empty()) put_tag(out, Tag::End);
      continue;
    }
    const TokenTree& t = f.stream->trees[f.index++];
    put_tree_head(out, t);
    if (t.is_group()) stack.push_back({&t.stream, 0});
  }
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

}  // namespace

Result<Decoded> decode(std::string_view bytes, bool answer) {
  Reader r(bytes);
  Decoded result;
  uint8_t version;
  if (!r.byte(version) || version != kVersion || !r.varint(result.flags))
    return error_at(Span::call_site(), kMalformed);

  const size_t max_depth = static_cast<size_t>(answer ? kMaxAnswerNestingDepth : kMaxNestingDepth);
  std::vector<TokenTree> open;  // groups being filled, innermost last
  auto current = [&]() -> TokenStream& { return open.empty() ? result.tokens : open.back().stream; };
  while (!r.at_end()) {
    uint8_t byte = 0;
    r.byte(byte);
    auto tag = static_cast<Tag>(byte);
    if (tag == Tag::End) {
      if (open.empty()) return error_at(Span::call_site(), kMalformed);
      TokenTree done = std::move(open.back());
      open.pop_back();
      current().push(std::move(done));
      continue;
    }
    TokenTree t;
    if ((tag == Tag::Text && !answer) || !read_record(r, tag, t))
      return error_at(Span::call_site(), kMalformed);
    if (tag == Tag::Group) {
      if (open.size() >= max_depth) return error_at(t.span, kNestingTooDeepMessage);
      open.push_back(std::move(t));
      continue;
    }
    if (tag == Tag::Text) {
      SourceMap map;
      SYNTAX_ASSIGN(TokenStream lexed, lex(t.text, map));
      to_call_site(lexed);
      current().append(std::move(lexed));
      continue;
    }
    current().push(std::move(t));
  }
  if (!open.empty()) return error_at(Span::call_site(), kMalformed);
  return result;
}

}  // namespace syntax::wire
