// Expression-level syntax: expression paths, turbofish arguments, binary operators and
// a parser for the operand and operator grammar of expressions.
#include <array>
#include <optional>
#include <string>
#include <utility>

#include "syntax/tree.h"

namespace syntax {

namespace {

bool is_path_keyword(std::string_view text) {
  return text == "self" || text == "Self" || text == "super" || text == "crate";
}

// A segment of an expression path: an identifier, or one of the path keywords.
Result<Ident> parse_expr_segment_ident(ParseStream& input) {
  const TokenTree* t = input.peek_token();
  if (t != nullptr && t->is_ident() && !t->raw && is_path_keyword(t->text)) {
    return input.parse_any_ident();
  }
  return input.parse_ident();
}

bool peek_expr_turbofish(const ParseStream& input) {
  if (!input.peek_punct("::")) return false;
  const TokenTree* lt = input.peek_nth(2);
  return lt != nullptr && lt->is_punct('<');
}

// `a::<T>::b...`, appended to `path`.
Status parse_expr_segments(ParseStream& input, Path& path) {
  for (;;) {
    PathSegment& segment = path.segments.emplace_back();
    SYNTAX_ASSIGN(segment.ident, parse_expr_segment_ident(input));
    if (peek_expr_turbofish(input)) {
      SYNTAX_ASSIGN(segment.arguments, parse_turbofish(input));
    }
    if (!input.peek_punct("::")) return ok_status();
    SYNTAX_TRY(input.parse_punct("::"));
  }
}

}  // namespace

Result<Path> parse_expr_path(ParseStream& input) {
  SYNTAX_TRY(parse_outer_attributes(input));
  ParseStream start = input.fork();
  Path path;
  if (input.peek_punct("<")) {
    // `<Type>::rest` or `<Type as Trait>::rest`: the trait's segments come first.
    SYNTAX_TRY(input.parse_punct("<"));
    SYNTAX_TRY(parse_type(input));
    if (input.peek_keyword("as")) {
      SYNTAX_TRY(input.parse_keyword("as"));
      SYNTAX_ASSIGN(Path trait, parse_type_path(input));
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
  if (!input.peek_punct("<")) return input.error("expected `<`");
  SYNTAX_ASSIGN(PathArguments args, parse_angle_bracketed_arguments(input));
  args.turbofish = true;
  args.tokens = input.tokens_since(start);
  return args;
}

bool can_begin_expr(const ParseStream& input) {
  const TokenTree* t = input.peek_token();
  if (t == nullptr) return false;
  switch (t->kind) {
    case TokenTree::Kind::Ident:
      return t->raw || t->text != "as";
    case TokenTree::Kind::Literal:
      return true;
    case TokenTree::Kind::Group:
      return t->delimiter != Delimiter::None;
    case TokenTree::Kind::Text:  // only in the derive's answers, never parsed
      return false;
    case TokenTree::Kind::Punct:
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

// Binding strength of the binary operators, loosest first.
enum Precedence : uint32_t {
  kAssign = 1,  // `=` and compound assignments, right-associative
  kOr,
  kAnd,
  kCompare,  // non-associative
  kBitOr,
  kBitXor,
  kBitAnd,
  kShift,
  kSum,
  kProduct,
};

Precedence precedence(std::string_view op) {
  if (op.size() >= 2 && op.back() == '=' && op != "==" && op != "<=" && op != ">=" && op != "!=") {
    return kAssign;
  }
  if (op == "||") return kOr;
  if (op == "&&") return kAnd;
  if (op == "==" || op == "!=" || op == "<" || op == "<=" || op == ">" || op == ">=") {
    return kCompare;
  }
  if (op == "|") return kBitOr;
  if (op == "^") return kBitXor;
  if (op == "&") return kBitAnd;
  if (op == "<<" || op == ">>") return kShift;
  if (op == "+" || op == "-") return kSum;
  return kProduct;
}

bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// `0` in `x.0`, or `0.1` in `x.0.1`, which the lexer delivers as one float literal.
bool is_tuple_index(std::string_view text) {
  size_t dot = text.find('.');
  if (dot == std::string_view::npos) return all_digits(text);
  return all_digits(text.substr(0, dot)) && all_digits(text.substr(dot + 1));
}

Result<Expr::Kind> parse_expr_at(ParseStream& input);

bool at_end(const ParseStream& input) {
  return input.peek_token() == nullptr;
}

// Comma-separated expressions filling a group; returns how many, and whether a
// trailing comma followed the last.
struct ListShape {
  size_t count = 0;
  bool trailing_comma = false;
};

Result<ListShape> parse_expr_list(ParseStream& inner) {
  ListShape shape;
  while (!at_end(inner)) {
    SYNTAX_TRY(parse_expr_at(inner));
    ++shape.count;
    shape.trailing_comma = false;
    if (at_end(inner)) break;
    SYNTAX_TRY(inner.parse_punct(","));
    shape.trailing_comma = true;
  }
  return shape;
}

Status expect_inner_end(const ParseStream& inner) {
  if (!at_end(inner)) return inner.error("unexpected token");
  return ok_status();
}

Result<Expr::Kind> parse_primary(ParseStream& input) {
  ParseStream inner = input;
  if (input.peek_group(Delimiter::None)) {
    // An interpolated fragment: one operand, as if parenthesised.
    SYNTAX_TRY(input.parse_group(Delimiter::None, &inner));
    SYNTAX_ASSIGN(Expr::Kind kind, parse_expr_at(inner));
    SYNTAX_TRY(expect_inner_end(inner));
    return kind;
  }
  if (input.peek_literal() || input.peek_keyword("true") || input.peek_keyword("false")) {
    input.skip_tree();
    return Expr::Kind::Lit;
  }
  if (input.peek_group(Delimiter::Parenthesis)) {
    SYNTAX_TRY(input.parse_group(Delimiter::Parenthesis, &inner));
    SYNTAX_ASSIGN(ListShape shape, parse_expr_list(inner));
    return shape.count == 1 && !shape.trailing_comma ? Expr::Kind::Paren : Expr::Kind::Tuple;
  }
  if (input.peek_group(Delimiter::Bracket)) {
    SYNTAX_TRY(input.parse_group(Delimiter::Bracket, &inner));
    if (at_end(inner)) return Expr::Kind::Array;
    SYNTAX_TRY(parse_expr_at(inner));
    if (inner.peek_punct(";")) {  // `[value; len]`
      SYNTAX_TRY(inner.parse_punct(";"));
      SYNTAX_TRY(parse_expr_at(inner));
      SYNTAX_TRY(expect_inner_end(inner));
      return Expr::Kind::Array;
    }
    if (!at_end(inner)) {
      SYNTAX_TRY(inner.parse_punct(","));
      SYNTAX_TRY(parse_expr_list(inner));
    }
    return Expr::Kind::Array;
  }
  if (input.peek_group(Delimiter::Brace)) {
    // A block is kept whole, without looking inside.
    SYNTAX_TRY(input.parse_group(Delimiter::Brace, nullptr));
    return Expr::Kind::Verbatim;
  }
  if (const TokenTree* t = input.peek_token(); t != nullptr && t->is_ident()) {
    if (!t->raw && (t->text == "_" || (is_keyword(t->text) && !is_path_keyword(t->text)))) {
      if (t->text == "_") return input.error("expected expression");
      return input.error("expected expression, found keyword `" + t->text + "`");
    }
  } else if (!input.peek_punct("::") && !(input.peek_punct("<") && !input.peek_punct("<="))) {
    return input.error("expected expression");
  }
  SYNTAX_TRY(parse_expr_path(input));
  // A macro invocation or a struct literal after a path is kept as written.
  if (input.peek_punct("!") && !input.peek_punct("!=")) {
    const TokenTree* group = input.peek_nth(1);
    if (group != nullptr && group->is_group() && group->delimiter != Delimiter::None) {
      SYNTAX_TRY(input.parse_punct("!"));
      SYNTAX_TRY(input.parse_group(group->delimiter, nullptr));
      return Expr::Kind::Verbatim;
    }
  }
  if (input.peek_group(Delimiter::Brace)) {
    SYNTAX_TRY(input.parse_group(Delimiter::Brace, nullptr));
    return Expr::Kind::Verbatim;
  }
  return Expr::Kind::Path;
}

// A field or method name after `.`. The keywords that are names only in edition 2015
// are not, so that `.await` stays the operator.
bool peek_member_name(const ParseStream& input) {
  const TokenTree* t = input.peek_token();
  return input.peek_non_keyword_ident() && (t->raw || !is_name_keyword(t->text));
}

// A primary expression and its postfix operators: `?`, fields, method calls, calls
// and indexing.
Result<Expr::Kind> parse_postfix(ParseStream& input) {
  SYNTAX_ASSIGN(Expr::Kind kind, parse_primary(input));
  ParseStream inner = input;
  for (;;) {
    if (input.peek_punct("?")) {
      SYNTAX_TRY(input.parse_punct("?"));
      kind = Expr::Kind::Try;
    } else if (input.peek_punct(".") && !input.peek_punct("..")) {
      SYNTAX_TRY(input.parse_punct("."));
      if (peek_member_name(input)) {
        SYNTAX_TRY(input.parse_ident());
        bool turbofish = input.peek_punct("::");
        if (turbofish) SYNTAX_TRY(parse_turbofish(input));
        if (input.peek_group(Delimiter::Parenthesis)) {
          SYNTAX_TRY(input.parse_group(Delimiter::Parenthesis, &inner));
          SYNTAX_TRY(parse_expr_list(inner));
          kind = Expr::Kind::MethodCall;
        } else if (turbofish) {
          return input.error("expected `(`");
        } else {
          kind = Expr::Kind::Field;
        }
      } else if (input.peek_literal() && is_tuple_index(input.peek_token()->text)) {
        SYNTAX_TRY(input.parse_literal());
        kind = Expr::Kind::Field;
      } else {
        return input.error("expected field name or tuple index");
      }
    } else if (input.peek_group(Delimiter::Parenthesis)) {
      SYNTAX_TRY(input.parse_group(Delimiter::Parenthesis, &inner));
      SYNTAX_TRY(parse_expr_list(inner));
      kind = Expr::Kind::Call;
    } else if (input.peek_group(Delimiter::Bracket)) {
      SYNTAX_TRY(input.parse_group(Delimiter::Bracket, &inner));
      SYNTAX_TRY(parse_expr_at(inner));
      SYNTAX_TRY(expect_inner_end(inner));
      kind = Expr::Kind::Index;
    } else {
      return kind;
    }
  }
}

// Prefix operators, a postfix expression and `as` casts: one operand of a binary
// operator.
Result<Expr::Kind> parse_operand(ParseStream& input) {
  SYNTAX_TRY(parse_outer_attributes(input));
  std::optional<Expr::Kind> prefix;  // the outermost prefix operator
  for (;;) {
    Expr::Kind kind = Expr::Kind::Unary;
    if (input.peek_punct("-") && !input.peek_punct("-=") && !input.peek_punct("->")) {
      SYNTAX_TRY(input.parse_punct("-"));
    } else if (input.peek_punct("!") && !input.peek_punct("!=")) {
      SYNTAX_TRY(input.parse_punct("!"));
    } else if (input.peek_punct("*") && !input.peek_punct("*=")) {
      SYNTAX_TRY(input.parse_punct("*"));
    } else if (input.peek_punct("&") && !input.peek_punct("&=")) {
      SYNTAX_TRY(input.parse_punct("&"));
      if (input.peek_keyword("mut")) SYNTAX_TRY(input.parse_keyword("mut"));
      kind = Expr::Kind::Reference;
    } else {
      break;
    }
    if (!prefix) prefix = kind;
  }
  SYNTAX_ASSIGN(Expr::Kind kind, parse_postfix(input));
  if (prefix) kind = *prefix;
  while (input.peek_keyword("as")) {
    SYNTAX_TRY(input.parse_keyword("as"));
    SYNTAX_TRY(parse_type_no_bounds(input));
    kind = Expr::Kind::Cast;
  }
  return kind;
}

// Operands joined by binary operators, up to the first token that continues neither.
// Nothing is built, so a flat loop suffices; a stack of the pending operators'
// precedences catches chained comparisons such as `a < b < c`.
Result<Expr::Kind> parse_expr_at(ParseStream& input) {
  SYNTAX_ASSIGN(Expr::Kind kind, parse_operand(input));
  // Held as uint32_t: a vector of a type the engine already uses costs nothing more to
  // compile.
  std::vector<uint32_t> pending;
  for (;;) {
    std::string_view op = peek_binary_op(input);
    if (op.empty()) {
      if (!input.peek_punct_exact("=")) return kind;
      op = "=";
    }
    Precedence prec = precedence(op);
    while (!pending.empty() && (pending.back() > prec ||
                                (pending.back() == prec && prec != kAssign && prec != kCompare))) {
      pending.pop_back();
    }
    if (prec == kCompare && !pending.empty() && pending.back() == kCompare) {
      return input.error("comparison operators cannot be chained");
    }
    pending.push_back(prec);
    SYNTAX_TRY(input.parse_punct(op));
    SYNTAX_TRY(parse_operand(input));
    kind = Expr::Kind::Binary;
  }
}

}  // namespace

std::string_view peek_binary_op(const ParseStream& input) {
  for (std::string_view op : kBinaryOperators) {
    if (input.peek_punct(op)) return op;
  }
  return {};
}

Result<std::vector<Punct>> parse_binary_op(ParseStream& input) {
  std::string_view op = peek_binary_op(input);
  if (op.empty()) return input.error("expected binary operator");
  return input.parse_punct(op);
}

Result<Expr> parse_expr(ParseStream& input) {
  ParseStream start = input.fork();
  SYNTAX_ASSIGN(Expr::Kind kind, parse_expr_at(input));
  if (!at_end(input) && !input.peek_punct(",")) return input.error("unexpected token");
  Expr expr;
  expr.kind = kind;
  expr.tokens = input.tokens_since(start);
  return expr;
}

}  // namespace syntax
