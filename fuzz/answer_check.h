// Properties of the lexer's tokens and of the derive's answer, shared by the fuzz targets
// and the robustness tests. Every check returns an empty string when the property holds,
// else a description of the first violation found.
//
// The answer of the derive has one of three shapes:
//  - the input is not an item: one `::core::compile_error! { "..." }` and nothing else;
//  - the item is rejected (or nested too deep to parse, with its name and generics
//    readable): that invocation, then exactly the two stub implementations;
//  - the item is accepted: a run of implementations, no compile error at all,
// and every span in it is located at one of the input's spans or at the call site.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "syntax/lexer.h"
#include "syntax/literal.h"
#include "syntax/parse.h"
#include "syntax/quote.h"
#include "syntax/token.h"
#include "syntax/tree.h"
#include "syntax/wire.h"

namespace mishap_check {

// Calls visit(tree, depth) for every token tree in pre-order (depth 1 at the top level),
// with an explicit stack, so that arbitrarily deep streams can be walked.
template <class Visit>
void for_each_tree(const syntax::TokenStream& root, Visit&& visit) {
  struct Frame {
    const syntax::TokenStream* stream;
    size_t index;
  };
  std::vector<Frame> stack{{&root, 0}};
  while (!stack.empty()) {
    Frame& frame = stack.back();
    if (frame.index == frame.stream->trees.size()) {
      stack.pop_back();
      continue;
    }
    const syntax::TokenTree& tree = frame.stream->trees[frame.index++];
    size_t depth = stack.size();
    visit(tree, depth);
    if (tree.is_group()) stack.push_back({&tree.stream, 0});
  }
}

// Takes a stream apart level by level, so that destroying a very deep stream does not
// recurse once per level.
inline void dismantle(syntax::TokenStream& stream) {
  std::vector<syntax::TokenStream> pending;
  pending.push_back(std::move(stream));
  while (!pending.empty()) {
    syntax::TokenStream current = std::move(pending.back());
    pending.pop_back();
    for (syntax::TokenTree& tree : current.trees) {
      if (!tree.stream.empty()) pending.push_back(std::move(tree.stream));
    }
  }
  stream = syntax::TokenStream{};
}

using SpanSet = std::unordered_set<uint32_t>;

// The location of every span of `tokens` (groups: whole, open and close) plus the call
// site.
inline SpanSet spans_of(const syntax::TokenStream& tokens) {
  SpanSet spans{syntax::Span::call_site().id};
  for_each_tree(tokens, [&](const syntax::TokenTree& tree, size_t) {
    spans.insert(syntax::location_of(tree.span).id);
    if (tree.is_group()) {
      spans.insert(syntax::location_of(tree.span_open).id);
      spans.insert(syntax::location_of(tree.span_close).id);
    }
  });
  return spans;
}

inline std::string describe(const syntax::TokenTree& tree) {
  switch (tree.kind) {
    case syntax::TokenTree::Kind::Ident:
      return "identifier `" + tree.as_ident().to_string() + "`";
    case syntax::TokenTree::Kind::Literal:
      return "literal `" + tree.text.substr(0, 40) + "`";
    case syntax::TokenTree::Kind::Punct:
      return std::string("punct `") + tree.ch + "`";
    case syntax::TokenTree::Kind::Group:
      return "group " + syntax::to_canonical_string(tree).substr(0, 60);
  }
  return "?";
}

// Marks a place in an expected stream whose span may be any span of the input.
inline constexpr syntax::Span kAnySpan{UINT32_MAX};

struct CompareOptions {
  bool spans = true;
};

// Structural equality: kinds, texts, delimiters and spans; the spacing of a punctuation
// character only where it has meaning (before another punctuation character other than
// an apostrophe, and the apostrophe of a lifetime). Recursive: callers compare streams
// whose depth the parser has already bounded.
inline std::string compare_streams(const syntax::TokenStream& actual,
                                   const syntax::TokenStream& expected, CompareOptions options = {},
                                   const std::string& where = "") {
  auto span_ok = [&](syntax::Span a, syntax::Span e) {
    return !options.spans || e == kAnySpan || a == e;
  };
  size_t n = std::min(actual.size(), expected.size());
  for (size_t i = 0; i < n; ++i) {
    const syntax::TokenTree& a = actual.trees[i];
    const syntax::TokenTree& e = expected.trees[i];
    std::string at = where + "[" + std::to_string(i) + "]";
    // Described only on a difference: describing a group prints it whole, which at every
    // level of a deep nesting would make the comparison quadratic.
    auto diff = [&] { return "at " + at + ": got " + describe(a) + ", expected " + describe(e); };
    if (a.kind != e.kind) return diff();
    if (!span_ok(a.span, e.span)) {
      return diff() + " (span " + std::to_string(a.span.id) + " instead of " +
             std::to_string(e.span.id) + ")";
    }
    switch (a.kind) {
      case syntax::TokenTree::Kind::Ident:
        if (a.text != e.text || a.raw != e.raw) return diff();
        break;
      case syntax::TokenTree::Kind::Literal:
        if (a.text != e.text) return diff();
        break;
      case syntax::TokenTree::Kind::Punct: {
        if (a.ch != e.ch) return diff();
        // No operator goes on with an apostrophe, so before a lifetime it is free too.
        bool before_punct = i + 1 < expected.size() && expected.trees[i + 1].is_punct() &&
                            !expected.trees[i + 1].is_punct('\'');
        if ((before_punct || e.ch == '\'') && a.spacing != e.spacing) {
          return diff() + " (spacing differs)";
        }
        break;
      }
      case syntax::TokenTree::Kind::Group: {
        if (a.delimiter != e.delimiter) return diff();
        if (!span_ok(a.span_open, e.span_open) || !span_ok(a.span_close, e.span_close)) {
          return diff() + " (delimiter spans differ)";
        }
        std::string inner = compare_streams(a.stream, e.stream, options, at);
        if (!inner.empty()) return inner;
        break;
      }
    }
  }
  if (actual.size() != expected.size()) {
    return "at " + where + ": " + std::to_string(actual.size()) + " token trees instead of " +
           std::to_string(expected.size());
  }
  return "";
}

// ------------------------------------------------------------------ lexer

namespace detail {

inline bool is_doc_comment_at(std::string_view source, const syntax::SourceMap::Range& r) {
  return r.end > r.begin + 1 && source[r.begin] == '/';
}

inline bool is_ascii(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

}  // namespace detail

// Checks the tokens lexed from `source` against the source: every span maps into the
// text; each token's bytes spell it (doc comments, which become `#[doc = "..."]`, and
// non-ASCII identifiers, which may be normalised, excepted); siblings follow one another
// and sit inside their group's delimiters; a joint punctuation character touches the
// next one. Printing the tokens and lexing the text again gives the same tokens.
inline std::string check_lexed(std::string_view source, const syntax::TokenStream& tokens,
                               const syntax::SourceMap& map) {
  const uint32_t size = static_cast<uint32_t>(source.size());
  struct Frame {
    const syntax::TokenStream* stream;
    size_t index;
    uint32_t lo;  // children start at or after lo
    uint32_t hi;  // and end at or before hi
    bool doc;     // inside a doc comment's attribute: no text checks
  };
  std::vector<Frame> stack{{&tokens, 0, 0, size, false}};
  auto bad = [&](const syntax::TokenTree& tree, const std::string& what) {
    syntax::SourceMap::Range r = map.range(tree.span);
    return what + ": " + describe(tree) + " at bytes " + std::to_string(r.begin) + ".." +
           std::to_string(r.end);
  };
  while (!stack.empty()) {
    Frame& frame = stack.back();
    if (frame.index == frame.stream->trees.size()) {
      stack.pop_back();
      continue;
    }
    const size_t index = frame.index++;
    const syntax::TokenTree& tree = frame.stream->trees[index];
    if (tree.span.is_call_site()) return bad(tree, "token at the call site");
    syntax::SourceMap::Range r = map.range(tree.span);
    if (r.begin > r.end || r.end > size) return bad(tree, "span outside the source");
    const bool doc = frame.doc || detail::is_doc_comment_at(source, r);
    if (!frame.doc) {
      if (r.begin < frame.lo || r.end > frame.hi) return bad(tree, "token outside its group");
      frame.lo = doc ? r.begin : r.end;  // doc attributes: all tokens share the comment
    }
    std::string_view spelled = source.substr(r.begin, r.end - r.begin);
    if (!doc) {
      switch (tree.kind) {
        case syntax::TokenTree::Kind::Ident:
          if (detail::is_ascii(spelled) && spelled != tree.as_ident().to_string()) {
            return bad(tree, "identifier text differs from the source");
          }
          break;
        case syntax::TokenTree::Kind::Literal:
          if (spelled != tree.text) return bad(tree, "literal text differs from the source");
          break;
        case syntax::TokenTree::Kind::Punct: {
          const syntax::TokenTree* after =
              index + 1 < frame.stream->size() ? &frame.stream->trees[index + 1] : nullptr;
          if (tree.ch == '\'' && tree.spacing == syntax::Spacing::Joint && after &&
              after->is_ident() && after->span == tree.span) {
            // A lifetime: the apostrophe and the name share the lifetime's span.
            if (detail::is_ascii(spelled) && spelled != "'" + after->as_ident().to_string()) {
              return bad(tree, "lifetime differs from the source");
            }
            ++frame.index;
            break;
          }
          if (spelled.size() != 1 || spelled[0] != tree.ch) {
            return bad(tree, "punctuation differs from the source");
          }
          if (tree.spacing == syntax::Spacing::Joint) {
            const syntax::TokenTree* next =
                index + 1 < frame.stream->size() ? &frame.stream->trees[index + 1] : nullptr;
            bool touches = next && map.range(next->span).begin == r.end;
            bool fits = next && (next->is_punct() || (tree.ch == '\'' && next->is_ident()));
            if (!touches || !fits) return bad(tree, "joint punctuation not followed by its pair");
          }
          break;
        }
        case syntax::TokenTree::Kind::Group: {
          syntax::SourceMap::Range open = map.range(tree.span_open);
          syntax::SourceMap::Range close = map.range(tree.span_close);
          if (open.begin != r.begin || open.end != r.begin + 1 || close.end != r.end ||
              close.begin + 1 != r.end || close.begin < open.end) {
            return bad(tree, "group delimiter spans do not frame the group");
          }
          if (tree.delimiter == syntax::Delimiter::None ||
              source[open.begin] != syntax::open_char(tree.delimiter) ||
              source[close.begin] != syntax::close_char(tree.delimiter)) {
            return bad(tree, "group delimiters differ from the source");
          }
          break;
        }
      }
    }
    if (tree.is_group()) {
      syntax::SourceMap::Range open = map.range(tree.span_open);
      syntax::SourceMap::Range close = map.range(tree.span_close);
      stack.push_back({&tree.stream, 0, doc ? r.begin : open.end, doc ? r.end : close.begin, doc});
    }
  }

  // Printing and lexing again is a fixed point. Text that begins with `#!` but no `[`
  // reads as a shebang line, as only the first bytes of a file can; a leading space
  // keeps such tokens tokens.
  std::string printed = syntax::to_source_string(tokens);
  syntax::SourceMap map2;
  syntax::Result<syntax::TokenStream> again =
      syntax::lex(printed.compare(0, 2, "#!") == 0 ? " " + printed : printed, map2);
  if (!again.ok()) {
    return "printed tokens do not lex again: " + again.error().message +
           "\n  printed: " + printed.substr(0, 200);
  }
  std::string diff = compare_streams(*again, tokens, CompareOptions{false});
  if (!diff.empty()) return "printed tokens lex differently " + diff;
  if (syntax::to_source_string(*again) != printed) return "printing is not a fixed point";
  return "";
}

// A lexer error lies inside the source, and "nesting too deep" stands on an opening
// delimiter.
inline std::string check_lex_error(std::string_view source, const syntax::SyntaxError& error,
                                   const syntax::SourceMap& map) {
  if (error.message.empty()) return "lexer error without a message";
  for (syntax::Span s : {error.start, error.end}) {
    syntax::SourceMap::Range r = map.range(s);
    if (r.begin > r.end || r.end > source.size()) return "lexer error span outside the source";
  }
  if (error.message == syntax::kNestingTooDeepMessage) {
    syntax::SourceMap::Range r = map.range(error.start);
    char c = r.begin < source.size() ? source[r.begin] : 0;
    if (c != '(' && c != '[' && c != '{') return "\"nesting too deep\" not at an opening delimiter";
  }
  return "";
}

// ------------------------------------------------------------------ answer

// The stub implementations that follow a compile error, built from the parsed item.
inline syntax::TokenStream expected_stubs(const syntax::DeriveInput& input) {
  using namespace syntax;
  SplitGenerics g = split_for_impl(input.generics);
  TokenBuffer predicates;
  if (input.generics.where_clause) {
    for (const WherePredicate& p : input.generics.where_clause->predicates) {
      p.tokens.append_to(predicates);
      // The user's comma or one of our own: either span will do.
      predicates.push(Punct{',', Spacing::Alone, kAnySpan});
    }
  }
  TokenBuffer out;
  quote(out,
        "#[allow(unused_qualifications)] #[automatically_derived] "
        "impl #impl_generics std::error::Error for #ident #ty_generics "
        "where #predicates for<'workaround> #ident #ty_generics: ::core::fmt::Debug, {}",
        arg<"impl_generics">(g.impl_generics), arg<"ident">(input.ident),
        arg<"ty_generics">(g.ty_generics), arg<"predicates">(predicates));
  quote(out,
        "#[allow(unused_qualifications)] #[automatically_derived] "
        "impl #impl_generics ::core::fmt::Display for #ident #ty_generics #where_clause { "
        "fn fmt(&self, __formatter: &mut ::core::fmt::Formatter) -> ::core::fmt::Result { "
        "::core::unreachable!() } }",
        arg<"impl_generics">(g.impl_generics), arg<"ident">(input.ident),
        arg<"ty_generics">(g.ty_generics), arg<"where_clause">(g.where_clause));
  return syntax::TokenStream(out);
}

namespace detail {

// Whether `out` begins with `::core::compile_error! { "..." }`; fills the message and
// the two spans.
inline bool leading_compile_error(const syntax::TokenStream& out, std::string* message,
                                  syntax::Span* start, syntax::Span* end, std::string* why) {
  using syntax::Spacing;
  if (out.size() < 8) return false;
  const auto& t = out.trees;
  if (!t[5].is_ident("compile_error")) return false;
  *start = t[0].span;
  for (size_t i = 0; i < 7; ++i) {
    if (t[i].span != *start) {
      *why = "compile_error! tokens carry different spans";
      return true;
    }
  }
  bool shape = t[0].is_punct(':') && t[0].spacing == Spacing::Joint && t[1].is_punct(':') &&
               t[2].is_ident("core") && t[3].is_punct(':') && t[3].spacing == Spacing::Joint &&
               t[4].is_punct(':') && t[6].is_punct('!') &&
               t[7].is_group(syntax::Delimiter::Brace) && t[7].stream.size() == 1 &&
               t[7].stream.trees[0].is_literal();
  if (!shape) {
    *why = "malformed ::core::compile_error! invocation";
    return true;
  }
  *end = t[7].span;
  const syntax::TokenTree& lit = t[7].stream.trees[0];
  if (lit.span != *end || t[7].span_open != *end || t[7].span_close != *end) {
    *why = "compile_error! braces and message carry different spans";
    return true;
  }
  // A path at the user's own span would resolve in the user's edition, where `::core`
  // may name nothing.
  if (!syntax::resolves_at_call_site(*start) || !syntax::resolves_at_call_site(*end)) {
    *why = "compile_error! tokens that do not resolve at the call site";
    return true;
  }
  *start = syntax::location_of(*start);
  *end = syntax::location_of(*end);
  std::optional<std::string> value = syntax::string_value(lit.as_literal());
  if (!value || value->empty()) {
    *why = "compile_error! without a message string: " + lit.text;
    return true;
  }
  *message = *value;
  return true;
}

// Whether `tokens` invoke `compile_error!` anywhere. The name alone is no invocation: a
// placeholder `{compile_error}` of a template is passed on as `compile_error =
// compile_error`.
inline bool mentions_compile_error(const syntax::TokenStream& tokens) {
  bool found = false;
  size_t name_depth = 0;  // the depth of a `compile_error` visited just before, or 0
  for_each_tree(tokens, [&](const syntax::TokenTree& tree, size_t depth) {
    // An identifier has no subtree, so the next tree visited is its sibling.
    if (name_depth == depth && tree.is_punct('!')) found = true;
    name_depth = tree.is_ident("compile_error") ? depth : 0;
  });
  return found;
}

inline syntax::TokenBuffer quoted(syntax::Template<> text) {
  syntax::TokenBuffer out;
  syntax::quote(out, text);
  return out;
}

// Checks one emitted implementation: `#[allow(unused_qualifications)]
// #[automatically_derived] impl <generics> Trait for Type where ... { ... }`, with the
// item's generics and type. Returns the trait's printed path in `trait_path`.
inline std::string check_impl(const syntax::TokenStream& item, const syntax::DeriveInput& input,
                              std::string* trait_path) {
  using namespace syntax;
  TokenBuffer buffer(item);
  ParseStream in(buffer);
  Result<std::vector<Attribute>> attrs = parse_outer_attributes(in);
  if (!attrs.ok() || attrs->size() != 2 ||
      to_canonical_string(attrs->at(0).tokens) !=
          to_canonical_string(quoted("#[allow(unused_qualifications)]")) ||
      to_canonical_string(attrs->at(1).tokens) !=
          to_canonical_string(quoted("#[automatically_derived]"))) {
    return "implementation without its two attributes";
  }
  if (!in.parse_keyword("impl").ok()) return "`impl` missing";
  SplitGenerics split = split_for_impl(input.generics);
  ParseStream before_generics = in.fork();
  if (in.peek_punct("<")) {
    Result<Generics> generics = parse_generics(in);
    if (!generics.ok()) return "implementation generics do not parse: " + generics.error().message;
  }
  if (to_canonical_string(in.tokens_since(before_generics)) !=
      to_canonical_string(split.impl_generics)) {
    return "implementation generics differ from the item's";
  }
  Result<Path> trait = parse_type_path(in);
  if (!trait.ok()) return "trait path does not parse: " + trait.error().message;
  *trait_path = to_canonical_string(trait->tokens);
  if (!in.parse_keyword("for").ok()) return "`for` missing after " + *trait_path;
  Result<Type> self_ty = parse_type(in);
  if (!self_ty.ok()) return "self type does not parse: " + self_ty.error().message;
  TokenBuffer expected_self;
  expected_self.push(input.ident);
  expected_self.append(split.ty_generics);
  if (to_canonical_string(self_ty->tokens) != to_canonical_string(expected_self)) {
    return "self type " + to_canonical_string(self_ty->tokens) + " is not the item's type";
  }
  Result<std::optional<WhereClause>> where = parse_where_clause(in);
  if (!where.ok()) return "where clause does not parse: " + where.error().message;
  ParseStream body = in.fork();
  if (!in.parse_group(Delimiter::Brace, &body).ok()) return "implementation without a body";
  if (!in.is_empty()) return "tokens after an implementation's body";
  return "";
}

inline std::string check_implementations(const syntax::TokenStream& out,
                                         const syntax::DeriveInput& input) {
  using namespace syntax;
  // Items begin at `#` `[allow(unused_qualifications)]` `#` `[automatically_derived]` `impl`.
  const std::string allow = to_canonical_string(quoted("allow(unused_qualifications)"));
  const std::string derived = to_canonical_string(quoted("automatically_derived"));
  auto starts_item = [&](size_t i) {
    const auto& t = out.trees;
    return i + 4 < t.size() && t[i].is_punct('#') && t[i + 1].is_group(Delimiter::Bracket) &&
           to_canonical_string(t[i + 1].stream) == allow && t[i + 2].is_punct('#') &&
           t[i + 3].is_group(Delimiter::Bracket) &&
           to_canonical_string(t[i + 3].stream) == derived && t[i + 4].is_ident("impl");
  };
  if (out.empty()) return "empty answer";
  if (!starts_item(0)) return "answer does not begin with an implementation";
  const std::string error_trait = to_canonical_string(quoted("std::error::Error"));
  const std::string display_trait = to_canonical_string(quoted("::core::fmt::Display"));
  const std::string from_prefix = to_canonical_string(quoted("::core::convert::From<"));
  // Where no `provide` method is written, a check of the `#[backtrace]` fields' types
  // follows the implementations: `const _: () = { .. fn backtrace_fields .. };`.
  size_t end = out.size();
  if (const auto& t = out.trees;
      end >= 7 && t[end - 7].is_ident("const") && t[end - 6].is_ident("_") &&
      t[end - 5].is_punct(':') && t[end - 4].is_group(Delimiter::Parenthesis) &&
      t[end - 4].stream.empty() && t[end - 3].is_punct('=') &&
      t[end - 2].is_group(Delimiter::Brace) && t[end - 1].is_punct(';')) {
    const TokenStream& body = t[end - 2].stream;
    bool named = false;
    for (size_t i = 0; i + 1 < body.size() && !named; ++i)
      named = body.trees[i].is_ident("fn") && body.trees[i + 1].is_ident("backtrace_fields");
    if (!named) return "a const item after the implementations that is no backtrace check";
    end -= 7;
  }
  size_t index = 0;
  size_t item_no = 0;
  while (index < end) {
    size_t next = index + 5;
    while (next < end && !starts_item(next))
      ++next;
    TokenStream item;
    item.trees.assign(out.trees.begin() + static_cast<std::ptrdiff_t>(index),
                      out.trees.begin() + static_cast<std::ptrdiff_t>(next));
    std::string trait;
    std::string bad = check_impl(item, input, &trait);
    if (!bad.empty()) return "implementation " + std::to_string(item_no) + ": " + bad;
    bool is_error = trait == error_trait;
    bool is_display = trait == display_trait;
    bool is_from = trait.compare(0, from_prefix.size(), from_prefix) == 0;
    if (item_no == 0 && !is_error) return "first implementation is of " + trait;
    if (item_no > 0 && is_error) return "second implementation of std::error::Error";
    if (item_no > 1 && is_display) return "Display implemented after a From implementation";
    if (!is_error && !is_display && !is_from) return "implementation of unexpected trait " + trait;
    index = next;
    ++item_no;
  }
  return "";
}

}  // namespace detail

// Checks the answer of the derive for `input`.
inline std::string check_answer(const syntax::TokenStream& input, const syntax::TokenStream& out) {
  using namespace syntax;
  SpanSet allowed = spans_of(input);
  std::string stray;
  for_each_tree(out, [&](const TokenTree& tree, size_t) {
    if (!stray.empty()) return;
    auto came_in = [&](Span span) { return allowed.count(location_of(span).id) != 0; };
    bool ok = came_in(tree.span) &&
              (!tree.is_group() || (came_in(tree.span_open) && came_in(tree.span_close)));
    if (!ok) stray = "span that did not come in, on " + describe(tree);
  });
  if (!stray.empty()) return stray;

  std::string message;
  Span start, end;
  std::string why;
  bool has_error = detail::leading_compile_error(out, &message, &start, &end, &why);
  if (!why.empty()) return why;

  const TokenBuffer input_buffer(input);
  Result<DeriveInput> parsed = parse_derive_input(input_buffer);
  if (!parsed.ok()) {
    if (!has_error) return "input does not parse, but the answer is no compile error";
    const SyntaxError& e = parsed.error();
    // The answer keeps the error's locations; an input span may itself already resolve
    // at the call site.
    if (message != e.message || start != location_of(e.start) || end != location_of(e.end)) {
      return "compile error \"" + message + "\" differs from the parser's \"" + e.message + "\"";
    }
    // Nested too deep for the parser: stubs when the item's head can still be read.
    Result<DeriveInput> head = e.message == kNestingTooDeepMessage ? parse_derive_head(input_buffer)
                                                                   : Result<DeriveInput>(e);
    TokenStream rest;
    rest.trees.assign(out.trees.begin() + 8, out.trees.end());
    if (!head.ok()) {
      if (!rest.empty()) return "compile error for an unparsable input followed by more tokens";
      return "";
    }
    std::string diff = compare_streams(rest, expected_stubs(*head));
    if (!diff.empty()) return "stubs after \"" + message + "\" differ " + diff;
    return "";
  }
  if (has_error) {
    TokenStream rest;
    rest.trees.assign(out.trees.begin() + 8, out.trees.end());
    std::string diff = compare_streams(rest, expected_stubs(*parsed));
    if (!diff.empty()) return "stubs after \"" + message + "\" differ " + diff;
    return "";
  }
  if (!detail::mentions_compile_error(input) && detail::mentions_compile_error(out)) {
    return "compile_error! inside an answer that does not begin with one";
  }
  return detail::check_implementations(out, *parsed);
}

// The wire encoding of an answer (call-site runs as text) decodes to the same tokens
// and spans.
inline std::string check_answer_encoding(const syntax::TokenStream& out) {
  using namespace syntax;
  Result<wire::Decoded> decoded = wire::decode(wire::encode_output(out), syntax::lex_at_call_site);
  if (!decoded.ok()) return "encoded answer does not decode: " + decoded.error().message;
  std::string diff = compare_streams(decoded->tokens, out);
  if (!diff.empty()) return "encoded answer decodes differently " + diff;
  return "";
}

// Printing the answer and lexing it again gives the same tokens, and the wire encoding
// of the answer (call-site runs as text) decodes to the same tokens and spans.
inline std::string check_answer_transport(const syntax::TokenStream& out) {
  using namespace syntax;
  bool invisible = false;
  for_each_tree(out, [&](const TokenTree& tree, size_t) {
    if (tree.is_group(Delimiter::None)) invisible = true;
  });
  if (!invisible) {
    std::string printed = to_source_string(out);
    SourceMap map;
    Result<TokenStream> again = lex(printed, map, wire::kMaxAnswerNestingDepth);
    if (!again.ok()) return "printed answer does not lex: " + again.error().message;
    std::string diff = compare_streams(*again, out, CompareOptions{false});
    if (!diff.empty()) return "printed answer lexes differently " + diff;
  }
  return check_answer_encoding(out);
}

// What the proc-macro crate's decoder asks of an answer beyond its structure. A literal
// or identifier that is the input's own token, at its own location (resolving where it
// did or at the call site), is reused; any other is
// rebuilt from its text, which the crate does only for a literal whose text is certain
// to lex (is_run_safe_literal: the crate's rule), an ASCII identifier (when raw, not
// one of the words that cannot be raw), or an identifier that the input holds.
inline std::string check_answer_rebuildable(const syntax::TokenStream& input,
                                            const syntax::TokenStream& out) {
  using namespace syntax;
  std::unordered_map<uint32_t, const TokenTree*> own;
  std::unordered_set<std::string> input_idents;
  for_each_tree(input, [&](const TokenTree& tree, size_t) {
    if (tree.is_ident() || tree.is_literal()) own.emplace(tree.span.id, &tree);
    if (tree.is_ident()) input_idents.insert((tree.raw ? "r#" : "") + tree.text);
  });
  auto ascii_ident = [](std::string_view s) {
    auto start = [](char c) {
      return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
    };
    if (s.empty() || !start(s[0])) return false;
    for (char c : s) {
      if (!start(c) && !(c >= '0' && c <= '9')) return false;
    }
    return true;
  };
  std::string bad;
  for_each_tree(out, [&](const TokenTree& tree, size_t) {
    if (!bad.empty() || !(tree.is_ident() || tree.is_literal())) return;
    auto it = own.find(location_of(tree.span).id);
    if (it != own.end() && it->second->kind == tree.kind && it->second->text == tree.text &&
        it->second->raw == tree.raw) {
      return;
    }
    if (tree.is_literal()) {
      if (!wire::is_run_safe_literal(tree.text)) bad = "literal the crate cannot rebuild: ";
    } else if (ascii_ident(tree.text)) {
      if (tree.raw && syntax::is_raw_reserved(tree.text))
        bad = "raw identifier that cannot be raw: ";
    } else if (input_idents.count((tree.raw ? "r#" : "") + tree.text) == 0) {
      bad = "non-ASCII identifier that the input does not hold: ";
    }
    if (!bad.empty()) bad += describe(tree);
  });
  return bad;
}

// The input survives the wire unchanged, flags included.
inline std::string check_input_transport(const syntax::TokenStream& input, uint32_t flags) {
  using namespace syntax;
  Result<wire::Decoded> decoded = wire::decode(wire::encode(input, flags));
  if (!decoded.ok()) return "encoded input does not decode: " + decoded.error().message;
  if (decoded->flags != flags) return "input flags changed on the wire";
  std::string diff = compare_streams(decoded->tokens, input);
  if (!diff.empty()) return "encoded input decodes differently " + diff;
  return "";
}

}  // namespace mishap_check
