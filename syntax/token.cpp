#include "syntax/token.h"

#include "syntax/parse.h"

namespace syntax {

Failure::Failure(SyntaxError error) noexcept : error(std::move(error)) {}
Failure::Failure(const Failure& other) = default;
Failure::Failure(Failure&& other) noexcept = default;
Failure& Failure::operator=(Failure&& other) noexcept = default;
Failure::~Failure() = default;

TreeVector::TreeVector(const TreeVector& other) : TreeVector() {
  // Delegating: should a copy throw, the destructor frees what was copied so far.
  reserve(other.size());
  for (const TokenTree* p = other.begin_; p != other.end_; ++p) {
    ::new (static_cast<void*>(end_)) TokenTree(*p);
    ++end_;
  }
}

TreeVector& TreeVector::operator=(const TreeVector& other) {
  if (this != &other) {
    TreeVector copy(other);
    swap(copy);
  }
  return *this;
}

TreeVector& TreeVector::operator=(TreeVector&& other) noexcept {
  if (this != &other) {
    TreeVector taken(std::move(other));
    swap(taken);
  }
  return *this;
}

void TreeVector::swap(TreeVector& other) noexcept {
  std::swap(begin_, other.begin_);
  std::swap(end_, other.end_);
  std::swap(cap_, other.cap_);
}

void TreeVector::release() noexcept {
  for (TokenTree* p = begin_; p != end_; ++p)
    p->~TokenTree();
  ::operator delete(static_cast<void*>(begin_));
  begin_ = end_ = cap_ = nullptr;
}

void TreeVector::reallocate(size_t n) {
  auto* fresh = static_cast<TokenTree*>(::operator new(n * sizeof(TokenTree)));
  TokenTree* out = fresh;
  for (TokenTree* p = begin_; p != end_; ++p, ++out) {
    ::new (static_cast<void*>(out)) TokenTree(std::move(*p));
    p->~TokenTree();
  }
  ::operator delete(static_cast<void*>(begin_));
  begin_ = fresh;
  end_ = out;
  cap_ = fresh + n;
}

void TreeVector::grow() {
  const size_t cap = capacity();
  reallocate(cap < 2 ? 4 : cap * 2);
}

void TreeVector::pop_back() {
  --end_;
  end_->~TokenTree();
}

void TreeVector::resize(size_t n) {
  while (size() > n)
    pop_back();
  reserve(n);
  while (size() < n)
    emplace_back();
}

void TreeVector::assign(const TokenTree* first, const TokenTree* last) {
  // Through a copy: the range may lie in this vector.
  TreeVector copy;
  copy.reserve(static_cast<size_t>(last - first));
  for (const TokenTree* p = first; p != last; ++p)
    copy.push_back(*p);
  swap(copy);
}

TokenTree* TreeVector::erase(const TokenTree* at) {
  return erase(at, at + 1);
}

TokenTree* TreeVector::erase(const TokenTree* first, const TokenTree* last) {
  const size_t index = static_cast<size_t>(first - begin_);
  const size_t count = static_cast<size_t>(last - first);
  if (count != 0) {
    for (TokenTree* p = begin_ + index; p + count != end_; ++p)
      *p = std::move(p[count]);
    for (size_t i = 0; i < count; ++i)
      pop_back();
  }
  return begin_ + index;
}

TokenTree* TreeVector::insert(const TokenTree* at, TokenTree tree) {
  const size_t index = static_cast<size_t>(at - begin_);
  emplace_back(std::move(tree));
  for (size_t i = size() - 1; i > index; --i)
    std::swap(begin_[i], begin_[i - 1]);
  return begin_ + index;
}

TokenTree* TreeVector::insert(const TokenTree* at, const TokenTree* first, const TokenTree* last) {
  const size_t index = static_cast<size_t>(at - begin_);
  // The inserted trees are copied first: the range may lie in this vector.
  TreeVector inserted;
  inserted.assign(first, last);
  TreeVector out;
  out.reserve(size() + inserted.size());
  for (size_t i = 0; i < index; ++i)
    out.emplace_back(std::move(begin_[i]));
  for (TokenTree& tree : inserted)
    out.emplace_back(std::move(tree));
  for (size_t i = index; i < size(); ++i)
    out.emplace_back(std::move(begin_[i]));
  swap(out);
  return begin_ + index;
}

void TokenStream::push(const TokenTree& tree) {
  trees.push_back(tree);
}
void TokenStream::push(TokenTree&& tree) {
  trees.push_back(std::move(tree));
}

// Appends push one tree at a time, so that the only insertion routines compiled are
// those of push. Indexes, not iterators: `other` may be this stream.
void TokenStream::append(const TokenStream& other) {
  const size_t n = other.trees.size();
  reserve_more(n);
  for (size_t i = 0; i < n; ++i)
    trees.push_back(other.trees[i]);
}

void TokenStream::append(TokenStream&& other) {
  if (trees.empty()) {
    trees = std::move(other.trees);
    return;
  }
  reserve_more(other.trees.size());
  for (TokenTree& tree : other.trees)
    trees.push_back(std::move(tree));
}

void TokenStream::reserve_more(size_t more) {
  size_t needed = trees.size() + more;
  size_t doubled = trees.capacity() * 2;
  if (needed > trees.capacity()) trees.reserve(needed > doubled ? needed : doubled);
}

// Member by member, skipping what the tree's kind leaves empty: most trees are
// punctuation or short names, whose empty stream would still cost a vector copy.
TokenTree::TokenTree(const TokenTree& other)
    : kind(other.kind),
      raw(other.raw),
      ch(other.ch),
      spacing(other.spacing),
      delimiter(other.delimiter),
      span(other.span),
      span_open(other.span_open),
      span_close(other.span_close) {
  if (!other.text.empty()) text = other.text;
  if (!other.stream.trees.empty()) stream.trees = other.stream.trees;
}
TokenTree::TokenTree(TokenTree&& other) noexcept
    : kind(other.kind),
      raw(other.raw),
      ch(other.ch),
      spacing(other.spacing),
      delimiter(other.delimiter),
      span(other.span),
      span_open(other.span_open),
      span_close(other.span_close),
      stream(std::move(other.stream)) {
  if (!other.text.empty()) text = std::move(other.text);
}
TokenTree::~TokenTree() = default;

TokenTree::TokenTree(Ident ident)
    : kind(Kind::Ident), text(std::move(ident.text)), raw(ident.raw), span(ident.span) {}

TokenTree::TokenTree(Punct punct)
    : kind(Kind::Punct), ch(punct.ch), spacing(punct.spacing), span(punct.span) {}

TokenTree::TokenTree(Literal literal)
    : kind(Kind::Literal), text(std::move(literal.text)), span(literal.span) {}

TokenTree::TokenTree(Group group)
    : kind(Kind::Group),
      delimiter(group.delimiter),
      span(group.span),
      span_open(group.span_open),
      span_close(group.span_close),
      stream(std::move(group.stream)) {}

namespace {

// Both printers walk with an explicit stack so that printing never recurses.
template <class EmitToken>
void walk(const TokenStream& root, EmitToken&& emit) {
  std::vector<WalkFrame> stack;
  stack.reserve(16);
  stack.push_back(walk_frame(root, nullptr));
  while (!stack.empty()) {
    WalkFrame& frame = stack.back();
    if (frame.next == frame.end) {
      const TokenTree* group = frame.group;
      stack.pop_back();
      if (group != nullptr) emit.close(group->delimiter);
      continue;
    }
    const TokenTree& tree = *frame.next++;
    if (tree.is_group()) {
      emit.open(tree.delimiter);
      stack.push_back(walk_frame(tree.stream, &tree));
    } else {
      emit.token(tree.kind, tree.ch, tree.raw, tree.spacing, tree.text);
    }
  }
}

// The same walk over the whole trees of a range of a flat buffer: the ends of the open
// groups are its stack.
template <class EmitToken>
void walk(const TokenRange& range, EmitToken&& emit) {
  std::vector<std::pair<uint32_t, Delimiter>> open;
  TokenIndex tree;
  for (TokenIndex p = range.begin; range.next(p, tree);) {
    for (uint32_t i = tree.value; i < p.value; ++i) {
      while (!open.empty() && open.back().first == i) {
        emit.close(open.back().second);
        open.pop_back();
      }
      const Token& t = (*range.buffer)[TokenIndex{i}];
      if (t.is_group()) {
        emit.open(t.delimiter);
        open.emplace_back(t.end.value, t.delimiter);
      } else {
        emit.token(t.kind, t.ch, t.raw(), t.spacing(), range.buffer->text(t));
      }
    }
    for (; !open.empty(); open.pop_back())
      emit.close(open.back().second);
  }
}

struct CanonicalPrinter {
  std::string out;
  bool need_space = false;
  bool after_quote = false;

  void sep() {
    if (need_space && !after_quote) out += ' ';
    after_quote = false;
  }
  // An invisible group prints as its content alone, so `Vec<$t>` with `$t` = `u8`
  // prints like `Vec<u8>`.
  void open(Delimiter d) {
    if (char c = open_char(d)) {
      sep();
      out += c;
      need_space = true;
    }
  }
  void close(Delimiter d) {
    if (char c = close_char(d)) {
      sep();
      out += c;
      need_space = true;
    }
  }
  void token(TokenTree::Kind kind, char ch, bool raw, Spacing, std::string_view text) {
    sep();
    if (kind == TokenTree::Kind::Punct) {
      out += ch;
      after_quote = ch == '\'';
    } else {
      if (kind == TokenTree::Kind::Ident && raw) out += "r#";
      out += text;
    }
    need_space = true;
  }
};

struct SourcePrinter {
  std::string out;
  bool need_space = false;

  void sep() {
    if (need_space) out += ' ';
  }
  void open(Delimiter d) {
    sep();
    if (char c = open_char(d)) out += c;
    need_space = false;
  }
  void close(Delimiter d) {
    if (char c = close_char(d)) out += c;
    need_space = true;
  }
  void token(TokenTree::Kind kind, char ch, bool raw, Spacing spacing, std::string_view text) {
    sep();
    if (kind == TokenTree::Kind::Punct) {
      out += ch;
      // A joint punct glues to what follows; so does the quote of a lifetime.
      need_space = !(spacing == Spacing::Joint || ch == '\'');
    } else {
      if (kind == TokenTree::Kind::Ident && raw) out += "r#";
      out += text;
      need_space = true;
    }
  }
};

}  // namespace

std::string to_canonical_string(const TokenStream& tokens) {
  CanonicalPrinter p;
  walk(tokens, p);
  return std::move(p.out);
}

std::string to_canonical_string(const TokenRange& tokens) {
  CanonicalPrinter p;
  walk(tokens, p);
  return std::move(p.out);
}

std::string to_canonical_string(const TokenBuffer& tokens) {
  return to_canonical_string(tokens.all());
}

std::string to_source_string(const TokenBuffer& tokens) {
  SourcePrinter p;
  walk(tokens.all(), p);
  return std::move(p.out);
}

std::string to_canonical_string(const TokenTree& tree) {
  TokenStream one;
  one.push(tree);
  return to_canonical_string(one);
}

std::string to_source_string(const TokenStream& tokens) {
  SourcePrinter p;
  walk(tokens, p);
  return std::move(p.out);
}

std::pair<Span, Span> span_range(const TokenStream& tokens) {
  if (tokens.empty()) return {Span::call_site(), Span::call_site()};
  return {tokens.trees.front().span, tokens.trees.back().span};
}

SyntaxError error_over(Span start, Span end, DiagText message) {
  return SyntaxError{std::string(message.view()), start, end};
}

SyntaxError error_at(Span span, DiagText message) {
  return SyntaxError{std::string(message.view()), span, span};
}

FilledDiag diag(DiagWith<1> kind, std::string_view arg) {
  const size_t at = kind.text.find("{}");
  FilledDiag filled;
  filled.text.reserve(kind.text.size() + arg.size());
  filled.text.append(kind.text.substr(0, at)).append(arg).append(kind.text.substr(at + 2));
  return filled;
}

bool is_keyword(std::string_view text) {
  // The keywords of each length, written back to back: a name is compared only with
  // the keywords of its own length, character by character (unoptimised builds turn
  // neither a search nor a comparison of views into inline code).
  static constexpr const char* kByLength[9] = {
      "",
      "",
      "asdofnifin",
      "boxdynforletmodmutpubreftryuse",
      "Selfelseenumimplloopmoveprivselftruetype",
      "asyncawaitbreakconstcratefalsefinalmacromatchsupertraitwherewhileyield",
      "becomeexternreturnstaticstructtypeofunsafe",
      "unsizedvirtual",
      "abstractcontinueoverride"};
  const size_t n = text.size();
  if (n < 2 || n > 8) return false;
  const char* s = text.data();
  for (const char* k = kByLength[n]; *k != 0; k += n) {
    size_t i = 0;
    while (i < n && k[i] == s[i])
      ++i;
    if (i == n) return true;
  }
  return false;
}

bool is_name_keyword(std::string_view text) {
  return text == "async" || text == "await" || text == "dyn" || text == "try";
}

// The path keywords, then `_`. crates/mishap-derive holds a copy of this table, which
// its tests check against this line.
constexpr std::string_view kRawReserved[] = {"self", "Self", "super", "crate", "_"};

bool is_path_keyword(std::string_view text) {
  for (size_t i = 0; i < 4; ++i)
    if (kRawReserved[i] == text) return true;
  return false;
}

bool is_raw_reserved(std::string_view text) {
  return text == kRawReserved[4] || is_path_keyword(text);
}

}  // namespace syntax
