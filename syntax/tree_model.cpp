/*
 * Holds token trees in a hand-managed array and converts between that nested form and the flat
 * token buffer. In the buffer a group's tokens follow it directly and its `end` index marks where
 * they stop; in the tree each group owns a stream of child trees. Both directions of append_trees
 * walk with an explicit stack, and the printing and encoding functions flatten a stream first,
 * then call the buffer's routine. Decoding goes the other way, through a buffer into a stream.
 */
#include "syntax/tree_model.h"

#include <vector>

namespace syntax {

TreeVector::TreeVector(const TreeVector& other) : TreeVector() {
  // Delegating: should a copy throw, the destructor frees what was copied so far.
  reserve(other.size());
  for (const TokenTree* p = other.begin_; p != other.end_; ++p) {
    ::new (static_cast<void*>(end_)) TokenTree(*p);
    // Advanced only after the construction succeeds, so `end_` never covers a tree that was not
    // built.
    ++end_;
  }
}

TreeVector& TreeVector::operator=(const TreeVector& other) {
  if (this != &other) {
    // The copy is complete before anything here changes, so a throw leaves this vector as it was;
    // the old trees die with `copy`.
    TreeVector copy(other);
    swap(copy);
  }
  return *this;
}

TreeVector& TreeVector::operator=(TreeVector&& other) noexcept {
  if (this != &other) {
    // Taking the buffer into a local first keeps it alive when `other` lies inside one of this
    // vector's own trees, as when a group is replaced by its contents. The old trees are freed at
    // the end of the block.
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
  // Null pointers make a second release harmless: there is nothing to destroy, and deleting null
  // does nothing.
  begin_ = end_ = cap_ = nullptr;
}

// `n` must be at least size(). Allocation comes first, so its failure leaves the vector untouched,
// and the moves after it are noexcept. Pointers into the old array are invalid afterwards.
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
  // Capacity 0 or 1 becomes 4, then 8, 16 and so on; an exact reserve of 3 grows to 6.
  reallocate(cap < 2 ? 4 : cap * 2);
}

// The vector must not be empty. Capacity is kept.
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

// Shifts the tail down by `count`, then pops the leftovers: erasing positions 1 and 2 of [a, b, c,
// d, e] moves d and e down and leaves [a, d, e]. Returns the place of the first tree after the
// gap, which may be the end.
TokenTree* TreeVector::erase(const TokenTree* first, const TokenTree* last) {
  const size_t index = static_cast<size_t>(first - begin_);
  const size_t count = static_cast<size_t>(last - first);
  // With a count of zero the loop would move each tree onto itself.
  if (count != 0) {
    for (TokenTree* p = begin_ + index; p + count != end_; ++p)
      *p = std::move(p[count]);
    for (size_t i = 0; i < count; ++i)
      pop_back();
  }
  return begin_ + index;
}

// Appends, then swaps the tree back into place: x at 1 in [a, b, c] goes through [a, b, c, x] and
// [a, b, x, c] to [a, x, b, c]. The position is kept as an index because emplace_back may
// reallocate.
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
  // `out` now holds the old array with its moved-from trees and frees it on return; the same index
  // in the new array is the first inserted tree.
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
  // Read before pushing: when `other` is this stream its size grows with every push. The reserve
  // below also keeps the source references valid, since no push then reallocates.
  const size_t n = other.trees.size();
  reserve_more(n);
  for (size_t i = 0; i < n; ++i)
    trees.push_back(other.trees[i]);
}

void TokenStream::append(TokenStream&& other) {
  // An empty stream takes over the whole array. Otherwise the trees move one by one, and `other`
  // keeps its moved-from elements.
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
  // Growing at least twofold keeps many small appends from reallocating each time: at size and
  // capacity 4, one more tree gives 8, while ten more give 14.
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
  // Copies the children through TreeVector, so copying a group descends one call per nesting
  // level.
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

TokenStream::TokenStream(const TokenBuffer& buffer) {
  append_trees(*this, buffer, TokenIndex{0}, buffer.end());
}

TokenStream::TokenStream(const TokenRange& range) {
  append_trees(*this, range);
}

TokenStream::operator TokenBuffer() const {
  TokenBuffer out;
  append_trees(out, *this);
  return out;
}

void append_trees(TokenBuffer& out, const TokenStream& stream) {
  // An explicit stack: any depth is safe to flatten. Each frame's mark is the index of
  // its group.
  std::vector<WalkFrame> stack;
  stack.push_back(walk_frame(stream, nullptr));
  while (!stack.empty()) {
    // Fetched anew on each pass, because pushing a frame may move the stack's storage.
    WalkFrame& frame = stack.back();
    if (frame.next == frame.end) {
      // The bottom frame stands for the stream itself and has no group to close.
      if (frame.group != nullptr)
        out.close_group(TokenIndex{frame.mark}, frame.group->span, frame.group->span_close);
      stack.pop_back();
      continue;
    }
    // Steps past the tree before a group's frame is pushed, so the parent resumes after the group
    // once its contents are done.
    const TokenTree& t = *frame.next++;
    switch (t.kind) {
      case TokenKind::Group:
        stack.push_back(walk_frame(t.stream, &t, out.open_group(t.delimiter, t.span_open).value));
        break;
      case TokenKind::Ident:
        out.push_ident(t.text, t.raw, t.span);
        break;
      case TokenKind::Punct:
        out.push_punct(t.ch, t.spacing, t.span);
        break;
      case TokenKind::Literal:
        out.push_literal(t.text, t.span);
        break;
    }
  }
}

// `begin` and `end` must fall on whole-tree boundaries, as the end of a group is taken from its
// own token.
void append_trees(TokenStream& out, const TokenBuffer& buffer, TokenIndex begin, TokenIndex end) {
  if (begin == end) return;
  // Each open group's stream and its end; a group's parent does not grow while it is
  // open, so the pointer stays valid.
  std::vector<std::pair<TokenStream*, size_t>> open{{&out, end.value}};
  for (uint32_t i = begin.value; i < end.value;) {
    // Several groups can end at one index: in `((a)) b` both groups end at 3, so both are popped
    // before `b` is placed. The bottom entry stays, since `i` is below its end.
    while (i >= open.back().second)
      open.pop_back();
    const Token& t = buffer[TokenIndex{i}];
    TokenTree& tree = open.back().first->trees.emplace_back();
    tree.kind = t.kind;
    tree.span = t.span;
    if (t.is_group()) {
      tree.delimiter = t.delimiter;
      tree.span_open = t.span_open();
      tree.span_close = t.span_close();
      size_t count = 0;
      // Hops from sibling to sibling by `end`, counting direct children only: `(a (b c))` gives 2.
      // The child array is thus allocated once at its final size.
      for (uint32_t c = i + 1; c < t.end.value; c = buffer[TokenIndex{c}].end.value)
        ++count;
      tree.stream.trees.reserve(count);
      open.emplace_back(&tree.stream, t.end.value);
    } else {
      tree.text = buffer.text(t);
      tree.raw = t.raw();
      tree.ch = t.ch;
      tree.spacing = t.spacing();
    }
    ++i;
  }
}

TokenTree tree_at(const TokenBuffer& buffer, TokenIndex i) {
  TokenStream one;
  append_trees(one, buffer, i, buffer[i].end);
  return std::move(one.trees.front());
}

void append_trees(TokenStream& out, const TokenRange& range) {
  size_t count = 0;
  TokenIndex tree;
  for (TokenIndex p = range.begin; range.next(p, tree);)
    ++count;
  if (count == 0) return;  // an empty range may have no buffer
  out.reserve_more(count);
  // Whole trees side by side are appended as one run.
  TokenIndex run = range.begin, run_end = range.begin;
  for (TokenIndex p = range.begin; range.next(p, tree); run_end = p) {
    // Still adjacent to the run, which the loop step extends to `p`. One-token trees at 0, 1 and 5
    // are appended as 0 to 2 and 5 to 6. If the first tree lies past `range.begin`, the run
    // flushed here is empty and append_trees returns at once.
    if (tree == run_end) continue;
    append_trees(out, *range.buffer, run, run_end);
    run = tree;
  }
  // The last run has no following gap to flush it.
  append_trees(out, *range.buffer, run, run_end);
}

std::string to_canonical_string(const TokenStream& tokens) {
  return to_canonical_string(TokenBuffer(tokens));
}

std::string to_canonical_string(const TokenTree& tree) {
  TokenStream one;
  one.push(tree);
  return to_canonical_string(one);
}

std::string to_source_string(const TokenStream& tokens) {
  return to_source_string(TokenBuffer(tokens));
}

// Spans of the first and last top-level trees; an empty stream has none, so the call site stands
// in.
std::pair<Span, Span> span_range(const TokenStream& tokens) {
  if (tokens.empty()) return {Span::call_site(), Span::call_site()};
  return {tokens.trees.front().span, tokens.trees.back().span};
}

namespace wire {

std::string encode(const TokenStream& tokens, uint32_t flags) {
  return encode(TokenBuffer(tokens), flags, false);
}

std::string encode_output(const TokenStream& tokens, bool text_runs) {
  return encode(TokenBuffer(tokens), 0, text_runs);
}

namespace {

// A TEXT record's tokens through the TextLexer that `lexer` points at.
Status lex_text_run(const void* lexer, std::string_view text, TokenBuffer& out) {
  // `lexer` must point at a callable TextLexer; decode passes this function only when it has one.
  SYNTAX_ASSIGN(TokenStream lexed, (*static_cast<const TextLexer*>(lexer))(text));
  append_trees(out, lexed);
  return ok_status();
}

}  // namespace

// Without a lexer the callback is null. The pointer to `answer_text` refers to this call's
// parameter, so it is valid only until decode returns.
Result<Decoded> decode(std::string_view bytes, TextLexer answer_text) {
  SYNTAX_ASSIGN(DecodedInput decoded,
                decode_buffer(bytes, answer_text ? lex_text_run : nullptr, &answer_text));
  return Decoded{decoded.flags, TokenStream(decoded.tokens)};
}

}  // namespace wire
}  // namespace syntax
