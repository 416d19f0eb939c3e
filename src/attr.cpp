// Reading the helper attributes of one node, the grammar of `#[error(...)]`, the
// rewrite of member shorthand in format arguments, and the token forms of a message
// write and of a formatting trait.
#include "src/attr.h"

#include <cstdint>
#include <string_view>

#include "syntax/literal.h"
#include "syntax/quote.h"

namespace mishap {

std::optional<syntax::Span> Attrs::span() const {
  if (display) return display->template_.span;
  if (transparent) return transparent->span;
  return std::nullopt;
}

namespace {

using syntax::Delimiter;
using syntax::Diag;
using syntax::ParseStream;
using syntax::Span;
using syntax::SyntaxError;
using syntax::TokenBuffer;

// Whether a path names the helper attribute `name`: exactly one plain identifier,
// no leading `::`, no arguments.
bool path_is(const syntax::Path& path, std::string_view name) {
  const syntax::Ident* ident = path.get_ident();
  // A raw identifier does not match, so `#[r#error(...)]` is not taken for the helper attribute.
  return ident != nullptr && !ident->raw && ident->text == name;
}

// Decimal digits to a tuple index; nullopt when the value does not fit in 32 bits.
std::optional<uint32_t> parse_u32(std::string_view digits) {
  // Without this test an empty string would come out as index 0.
  if (digits.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<uint64_t>(c - '0');
    // Testing after each digit also keeps the 64-bit sum from wrapping, as it never exceeds
    // 4294967295 * 10 + 9. So 4294967295 is accepted and 4294967296 is not.
    if (value > UINT32_MAX) return std::nullopt;
  }
  return static_cast<uint32_t>(value);
}

// A tuple index written as an integer literal: unsuffixed and fitting in 32 bits.
syntax::Result<uint32_t> parse_index(const syntax::Literal& lit) {
  // The checks run from kind to suffix to size, so `1u8` is reported for its suffix.
  std::optional<syntax::IntLiteral> int_lit = syntax::int_literal(lit);
  if (!int_lit) return syntax::error_at(lit.span, Diag::ExpectedIntegerLiteral);
  if (!int_lit->suffix.empty()) return syntax::error_at(lit.span, Diag::ExpectedUnsuffixedInteger);
  std::optional<uint32_t> index = parse_u32(int_lit->base10_digits);
  if (!index) return syntax::error_at(lit.span, Diag::IntegerTooLarge);
  return *index;
}

// One piece of a float literal's text (`0` or `1` of `0.1`) read as a tuple index.
std::optional<uint32_t> index_of_piece(std::string_view piece, Span span) {
  // Wrapping the piece as a literal of its own puts it under the same rules as a lone index: in
  // `0.1e3` the second piece, `1e3`, is not an integer and is refused. Errors become nullopt
  // because the caller only needs to know whether the shorthand applies.
  syntax::Literal lit{std::string(piece), span};
  if (syntax::literal_kind(lit) != syntax::LiteralKind::Int) return std::nullopt;
  syntax::Result<uint32_t> index = parse_index(lit);
  if (!index) return std::nullopt;
  return *index;
}

// Tokens after which a `.` begins member shorthand: keywords and operator characters
// that leave the parser expecting an operand.
constexpr std::string_view kExprStartKeywords[] = {"break", "continue", "if",     "in",
                                                   "match", "mut",      "return", "while"};
// Each character is tried by itself. `.` and `?` are left out on purpose of the rule: after them a
// dot continues the operand, as in `x?.len()`.
constexpr std::string_view kExprStartPuncts = "+&!^,/=><|%;*-";

// Peeks at the token that `input` stands on and consumes nothing, so it must be asked before that
// token is taken.
bool begins_expr_after(const ParseStream& input) {
  for (std::string_view word : kExprStartKeywords) {
    if (input.peek_keyword(word)) return true;
  }
  for (size_t i = 0; i < kExprStartPuncts.size(); ++i) {
    if (input.peek_punct(kExprStartPuncts.substr(i, 1))) return true;
  }
  return false;
}

// `.N.M`, which arrives as a dot and the float literal `N.M`: on success `input` has
// moved past both and `out` holds `_N . M`, all at the literal's span.
bool try_float_shorthand(ParseStream& input, TokenBuffer& out) {
  // All reading happens on a fork and nothing is pushed until both indices are known, so a false
  // return leaves `input` and `out` untouched and the caller can copy the tokens as they are.
  ParseStream ahead = input.fork();
  if (!ahead.parse_punct(".").ok()) return false;
  syntax::Result<syntax::Literal> lit = ahead.parse_literal();
  if (!lit) return false;
  // `N.M`: exactly one dot.
  const std::string_view text = lit->text;
  const size_t dot = text.find('.');
  if (dot == std::string_view::npos || text.find('.', dot + 1) != std::string_view::npos) {
    return false;
  }
  std::optional<uint32_t> first = index_of_piece(text.substr(0, dot), lit->span);
  std::optional<uint32_t> second = index_of_piece(text.substr(dot + 1), lit->span);
  if (!first || !second) return false;
  input.advance_to(ahead);
  // `.0.1` becomes `_0.1`: the text splits at its dot into `0` and `1`, the first names the
  // binding `_0` and the second selects field 1 of it.
  out.push(syntax::format_ident("_", *first, lit->span));
  out.push(syntax::Punct{'.', syntax::Spacing::Alone, lit->span});
  out.push(syntax::make_unsuffixed_int(*second, lit->span));
  return true;
}

// The end of the stream and tokens that are not literals both give Invalid, so callers can compare
// the kind without a null test.
syntax::LiteralKind kind_of_token(syntax::TokenView tree) {
  if (!tree || !tree->is_literal()) return syntax::LiteralKind::Invalid;
  return syntax::literal_kind(tree.as_literal());
}

SyntaxError leftover_error(const ParseStream& input, Delimiter delimiter) {
  const char* close = delimiter == Delimiter::Brace     ? "}"
                      : delimiter == Delimiter::Bracket ? "]"
                                                        : ")";
  return syntax::error_at(input.span(), diag(Diag::UnexpectedTokenExpectedClose, close));
}

}  // namespace

const char* trait_name(Trait trait) {
  switch (trait) {
    case Trait::Debug:
      return "Debug";
    case Trait::Display:
      return "Display";
    case Trait::Octal:
      return "Octal";
    case Trait::LowerHex:
      return "LowerHex";
    case Trait::UpperHex:
      return "UpperHex";
    case Trait::Pointer:
      return "Pointer";
    case Trait::Binary:
      return "Binary";
    case Trait::LowerExp:
      return "LowerExp";
    case Trait::UpperExp:
      return "UpperExp";
  }
  // Reached only by a value outside the enumeration, as the switch returns for every enumerator.
  return "Display";
}

FieldTraits::FieldTraits(std::initializer_list<std::pair<size_t, Trait>> pairs) {
  for (const auto& [position, trait] : pairs)
    insert(position, trait);
}

// Skipped positions get an empty mask, and inserting a pair twice changes nothing. The last mask
// always has a bit set, which is what lets positions() and empty() rely on the size alone:
// inserting (2, Display) into an empty set gives the masks 0, 0, 2.
void FieldTraits::insert(size_t position, Trait trait) {
  if (position >= masks_.size()) masks_.resize(position + 1);
  masks_[position] |= 1u << static_cast<unsigned>(trait);
}

bool FieldTraits::contains(size_t position, Trait trait) const {
  return position < masks_.size() && (masks_[position] >> static_cast<unsigned>(trait) & 1u) != 0;
}

// Attributes with other names are passed over. `attrs` keeps pointers into `input`, so that vector
// must outlive it and must not reallocate. After an error `attrs` may be partly filled.
syntax::Status get(const std::vector<syntax::Attribute>& input, Attrs& attrs) {
  for (const syntax::Attribute& attr : input) {
    if (path_is(attr.path, "error")) {
      SYNTAX_TRY(parse_error_attribute(attrs, attr));
    } else if (path_is(attr.path, "source")) {
      // The shape is checked before the duplicate, so a second `#[source]` with arguments is
      // reported for its arguments.
      SYNTAX_TRY(syntax::require_path_only(attr));
      if (attrs.source != nullptr) return attr.error(Diag::DuplicateSourceAttribute);
      attrs.source = &attr;
    } else if (path_is(attr.path, "backtrace")) {
      SYNTAX_TRY(syntax::require_path_only(attr));
      if (attrs.backtrace != nullptr) return attr.error(Diag::DuplicateBacktraceAttribute);
      attrs.backtrace = &attr;
    } else if (path_is(attr.path, "from")) {
      // `#[from(...)]` and `#[from = ...]` belong to someone else.
      if (attr.meta != syntax::Attribute::Meta::Path) continue;
      if (attrs.from != nullptr) return attr.error(Diag::DuplicateFromAttribute);
      attrs.from = &attr;
    }
  }
  return syntax::ok_status();
}

// Accepts only the list form, holding either a string literal with optional arguments or the word
// `transparent`. One attribute sets one of the two; a node can still gather both from separate
// attributes.
syntax::Status parse_error_attribute(Attrs& attrs, const syntax::Attribute& attr) {
  switch (attr.meta) {
    case syntax::Attribute::Meta::Path:
      return syntax::error_spanned(attr.path.tokens, Diag::ErrorWithoutArguments);
    case syntax::Attribute::Meta::NameValue:
      return syntax::error_at(attr.eq, Diag::ErrorNameValue);
    case syntax::Attribute::Meta::List:
      break;
  }

  ParseStream input(attr.list_tokens, attr.list_close);
  syntax::Lookahead lookahead = input.lookahead();
  if (lookahead.peek_string_literal()) {
    SYNTAX_ASSIGN(syntax::Literal lit, input.parse_string_literal());
    Display display;
    display.attr = &attr;
    // If the literal yields no value, the value stays empty, while the token as written is still
    // kept for output.
    if (std::optional<std::string> value = syntax::string_value(lit)) {
      display.template_.value = std::move(*value);
    }
    display.template_.span = lit.span;
    display.template_.token = lit;
    // A lone trailing comma is no argument list.
    ParseStream ahead = input.fork();
    if (ahead.peek_punct(",")) (void)ahead.parse_punct(",");
    if (ahead.is_empty()) {
      input.advance_to(ahead);
    } else {
      // `input` still stands on the comma, which therefore becomes the first token of `args`.
      // Starting with begin_expr false is right, because the comma itself turns it on for the
      // token that follows.
      SYNTAX_TRY(parse_token_expr(input, false, display.args));
    }
    display.needs_write_macro = !display.args.empty();
    // Comes after the arguments are parsed, so an error inside a second message is reported ahead
    // of the duplicate.
    if (attrs.display) return attr.error(Diag::SecondDisplayAttribute);
    attrs.display.emplace(std::move(display));
  } else if (lookahead.peek(input.peek_keyword("transparent"), "`transparent`")) {
    SYNTAX_ASSIGN(syntax::Ident keyword, input.parse_keyword("transparent"));
    if (attrs.transparent) return attr.error(Diag::DuplicateTransparentAttribute);
    attrs.transparent = TransparentAttr{&attr, keyword.span};
  } else {
    return lookahead.error();
  }
  // Only the `transparent` form can leave tokens, as in `#[error(transparent, x)]`; the message
  // form reads to the end.
  if (!input.is_empty()) return leftover_error(input, attr.list_delimiter);
  return syntax::ok_status();
}

// Copies one token tree per round, with begin_expr telling whether a dot at this point would start
// shorthand. For `, .a.b + .0` the comma turns it on, the dot before `a` is dropped, the one
// before `b` is kept, and `+` turns it on again, giving `, a.b + _0`.
syntax::Status parse_token_expr(ParseStream& input, bool begin_expr, TokenBuffer& tokens) {
  while (!input.is_empty()) {
    syntax::TokenView next = input.peek_tree();
    if (next->is_group(Delimiter::None)) {
      // A fragment interpolated by a declarative macro stays as it is.
      tokens.append(next.buffer(), next.index(), next->end);
      input.skip_tree();
      // The fragment is a complete operand, so a dot after it is ordinary access and must stay.
      begin_expr = false;
      continue;
    }

    if (begin_expr && next->is_punct('.')) {
      ParseStream after_dot = input.fork();
      (void)after_dot.parse_punct(".");
      if (after_dot.peek_non_keyword_ident()) {
        // `.field`: drop the dot, the identifier follows as it is.
        input.advance_to(after_dot);
        begin_expr = false;
        continue;
      }
      syntax::LiteralKind kind = kind_of_token(after_dot.peek_token());
      if (kind == syntax::LiteralKind::Int) {
        input.advance_to(after_dot);
        SYNTAX_ASSIGN(syntax::Literal lit, input.parse_literal());
        // A bad index fails the whole parse here, so `.0u8` is an error, whereas a float that does
        // not split into two indices falls through and is copied.
        SYNTAX_ASSIGN(uint32_t index, parse_index(lit));
        tokens.push(syntax::format_ident("_", index, lit.span));
        begin_expr = false;
        continue;
      }
      if (kind == syntax::LiteralKind::Float && try_float_shorthand(input, tokens)) {
        begin_expr = false;
        continue;
      }
    }

    // Describes the token about to be copied and takes effect in the next round.
    begin_expr = begins_expr_after(input);

    if (next->is_group()) {
      ParseStream content = input;
      SYNTAX_ASSIGN(syntax::TokenView group, input.parse_group(next->delimiter, &content));
      // Each nested group costs one recursive call, so this limit also bounds the stack.
      if (content.depth() > syntax::kMaxNestingDepth) {
        return syntax::error_at(group->span, Diag::NestingTooDeep);
      }
      const syntax::TokenIndex nested = tokens.open_group(group->delimiter, group->span);
      // A group opens with an operand expected, so `f(.0)` becomes `f(_0)`.
      SYNTAX_TRY(parse_token_expr(content, true, tokens));
      tokens.close_group(nested, group->span, group->span);
    } else {
      SYNTAX_ASSIGN(syntax::TokenView tree, input.parse_token_tree());
      tokens.append(tree.buffer(), tree.index(), tree->end);
    }
  }
  return syntax::ok_status();
}

void to_tokens(TokenBuffer& out, const Display& display) {
  // `args` brings its own leading comma, so none stands between the two placeholders. write_str
  // prints its text verbatim, so a template with placeholders or doubled braces needs the flag
  // set.
  if (display.needs_write_macro) {
    syntax::quote(out, "::core::write!(__formatter, #template #args)",
                  syntax::arg<"template">(display.template_.token),
                  syntax::arg<"args">(display.args));
  } else {
    syntax::quote(out, "__formatter.write_str(#template)",
                  syntax::arg<"template">(display.template_.token));
  }
}

void to_tokens(TokenBuffer& out, Trait trait) {
  syntax::quote(out, "::core::fmt::#name",
                syntax::arg<"name">(syntax::make_ident(trait_name(trait))));
}

}  // namespace mishap
