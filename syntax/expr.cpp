// Expression-level syntax: expression paths, turbofish arguments and binary operators.
#include <array>
#include <optional>
#include <string>
#include <utility>

#include "syntax/tree.h"

namespace syntax {

namespace {

// A segment of an expression path: an identifier, or one of the path keywords.
Result<Ident> parse_expr_segment_ident(ParseStream& input) {
  TokenView t = input.peek_token();
  // A raw identifier goes to parse_ident() even when its text spells a path keyword.
  if (t && t->is_ident() && !t->raw() && is_path_keyword(t.text())) {
    return input.parse_any_ident();
  }
  return input.parse_ident();
}

bool peek_expr_turbofish(const ParseStream& input) {
  if (!input.peek_punct("::")) return false;
  // Each punctuation character is a token of its own, so `::` takes positions 0 and 1 and the `<`
  // stands at 2.
  TokenView lt = input.peek_nth(2);
  return lt && lt->is_punct('<');
}

// `a::<T>::b...`, appended to `path`.
Status parse_expr_segments(ParseStream& input, Path& path) {
  for (;;) {
    // The reference stays valid for this round only, since the next emplace_back() may move the
    // segments.
    PathSegment& segment = path.segments.emplace_back();
    SYNTAX_ASSIGN(segment.ident, parse_expr_segment_ident(input));
    if (peek_expr_turbofish(input)) {
      SYNTAX_ASSIGN(segment.arguments, parse_turbofish(input));
    }
    if (!input.peek_punct("::")) return ok_status();
    // Another segment must follow, so `a::` fails in the next round. `a::<T>::b` takes two rounds:
    // `a` with its arguments, then `b`.
    SYNTAX_TRY(input.parse_punct("::"));
  }
}

}  // namespace

Result<Path> parse_expr_path(ParseStream& input) {
  SYNTAX_TRY(parse_outer_attributes(input));
  // Forked after the attributes, so `path.tokens` leaves them out.
  ParseStream start = input.fork();
  Path path;
  if (input.peek_punct("<")) {
    // `<Type>::rest` or `<Type as Trait>::rest`: the trait's segments come first.
    SYNTAX_TRY(input.parse_punct("<"));
    SYNTAX_TRY(parse_type(input));
    if (input.peek_keyword("as")) {
      SYNTAX_TRY(input.parse_keyword("as"));
      SYNTAX_ASSIGN(Path trait, parse_type_path(input));
      // `<T as ::a::B>::c` ends with the leading colon set and the segments `a`, `B`, `c`. The
      // type `T` appears only in `path.tokens`.
      path.leading_colon = trait.leading_colon;
      path.segments = std::move(trait.segments);
    }
    SYNTAX_TRY(input.parse_punct(">"));
    SYNTAX_TRY(input.parse_punct("::"));
  } else if (input.peek_punct("::")) {
    SYNTAX_TRY(input.parse_punct("::"));
    path.leading_colon = true;
  }
  SYNTAX_TRY(parse_expr_segments(input, path));
  path.tokens = input.tokens_since(start);
  return path;
}

Result<PathArguments> parse_turbofish(ParseStream& input) {
  ParseStream start = input.fork();
  SYNTAX_TRY(input.parse_punct("::"));
  if (!input.peek_punct("<")) return input.error(diag(Diag::ExpectedQuoted, "<"));
  SYNTAX_ASSIGN(PathArguments args, parse_angle_bracketed_arguments(input));
  args.turbofish = true;
  // Replaces the tokens with a range that starts at the `::`.
  args.tokens = input.tokens_since(start);
  return args;
}

// Decides by peeking and consumes nothing. The punctuation cases mostly rule out longer operators
// that share a first character: `-x` may begin an expression, `-=` and `->` may not. `||` and `&&`
// pass, as they can open a closure without parameters and a double reference.
bool can_begin_expr(const ParseStream& input) {
  TokenView t = input.peek_token();
  if (!t) return false;
  switch (t->kind) {
    case TokenKind::Ident:
      return t->raw() || t.text() != "as";
    case TokenKind::Literal:
      return true;
    case TokenKind::Group:
      return t->delimiter != Delimiter::None;
    case TokenKind::Punct:
      break;
  }
  switch (t->ch) {
    case '!':
      return !input.peek_punct("!=");
    case '-':
      return !input.peek_punct("-=") && !input.peek_punct("->");
    case '*':
      return !input.peek_punct("*=");
    case '|':
      return !input.peek_punct("|=");
    case '&':
      return !input.peek_punct("&=");
    case '.':
      // A lone `.` is refused, but `..` can begin a range.
      return input.peek_punct("..");
    case '<':
      return !input.peek_punct("<=") && !input.peek_punct("<<=");
    case ':':
      return input.peek_punct("::");
    case '\'':
      return input.peek_lifetime();
    case '#':
      return true;
    default:
      return false;
  }
}

namespace {

// Longest first, so that the first match is the longest one.
constexpr std::array<std::string_view, 28> kBinaryOperators = {
    "<<=", ">>=", "&&", "||", "<<", ">>", "==", "<=", "!=", ">=", "+=", "-=", "*=", "/=",
    "%=",  "^=",  "&=", "|=", "+",  "-",  "*",  "/",  "%",  "^",  "&",  "|",  "<",  ">"};

}  // namespace

// Relies on the table's order: for `<<=` the first entry matches before `<<` or `<` is tried. An
// empty view means no operator; otherwise the view refers to a string literal and outlives the
// stream.
std::string_view peek_binary_op(const ParseStream& input) {
  for (std::string_view op : kBinaryOperators) {
    if (input.peek_punct(op)) return op;
  }
  return {};
}

}  // namespace syntax
