// The expression scanner: a state machine over constant rule tables. Each state is an
// ordered list of rules; the first rule whose matcher accepts the next tokens decides
// the step. A depth counts `if`, `while`, `match` and `for ... in` constructs whose body
// has not been seen yet: while it is above zero, a brace group after an operand is that
// body rather than the fields of a struct literal.
#include "src/scan_expr.h"

#include "syntax/tree.h"

namespace mishap {
namespace scanner {
namespace {

using enum Matcher;

extern const State INIT, POSTFIX, ASYNC, BLOCK, BREAK_LABEL, BREAK_VALUE, CLOSURE, CLOSURE_ARGS,
    CLOSURE_RET, CONST, CONTINUE, DOT, FOR, IF_ELSE, IF_THEN, METHOD, PATH, PATTERN, RANGE, RAW,
    REFERENCE, RETURN, ATTRIBUTE, LABEL, CAST, CLOSURE_RET_TYPE;

constexpr Rule go(Matcher matcher, const State& target) {
  return {matcher, {}, Step::Goto, &target};
}
constexpr Rule go(Matcher matcher, std::string_view text, const State& target) {
  return {matcher, text, Step::Goto, &target};
}
constexpr Rule then(Matcher matcher, Step step) {
  return {matcher, {}, step, nullptr};
}
constexpr Rule then(Matcher matcher, std::string_view text, Step step) {
  return {matcher, text, step, nullptr};
}

// Where an operand begins.
constexpr Rule kInit[] = {
    go(AnyGroup, POSTFIX),           go(Word, "async", ASYNC),
    go(Word, "break", BREAK_LABEL),  go(Word, "const", CONST),
    go(Word, "continue", CONTINUE),  go(Word, "for", FOR),
    then(Word, "if", Step::Nest),    go(Word, "let", PATTERN),
    go(Word, "loop", BLOCK),         then(Word, "match", Step::Nest),
    go(Word, "move", CLOSURE),       go(Word, "return", RETURN),
    go(Word, "static", CLOSURE),     go(Word, "unsafe", BLOCK),
    then(Word, "while", Step::Nest), go(Word, "yield", RETURN),
    go(Word, "_", POSTFIX),          go(Symbol, "!", INIT),
    go(Symbol, "#", ATTRIBUTE),      go(Symbol, "&", REFERENCE),
    go(Symbol, "*", INIT),           go(Symbol, "-", INIT),
    go(Symbol, "..=", INIT),         go(Symbol, "..", RANGE),
    go(Symbol, "|", CLOSURE_ARGS),   go(LifetimeToken, LABEL),
    go(LiteralToken, POSTFIX),       go(RequirePath, PATH),
};

// After a complete operand.
constexpr Rule kPostfix[] = {
    go(Word, "as", CAST),     go(Symbol, "..=", INIT),
    go(Symbol, "..", RANGE),  go(Symbol, ".", DOT),
    go(Symbol, "?", POSTFIX), go(BinaryOperator, INIT),
    go(Symbol, "=", INIT),    go(NestedBraceGroup, IF_THEN),
    go(AnyGroup, POSTFIX),    then(ArgumentEnd, Step::Accept),
};

// After `async`: `move`, a closure, or the block.
constexpr Rule kAsync[] = {
    go(Word, "move", ASYNC),
    go(Symbol, "|", CLOSURE_ARGS),
    go(BraceGroup, POSTFIX),
};

// A block must follow.
constexpr Rule kBlock[] = {
    go(BraceGroup, POSTFIX),
};

// After `break`: an optional label.
constexpr Rule kBreakLabel[] = {
    go(LifetimeToken, BREAK_VALUE),
    go(Always, BREAK_VALUE),
};

// After `break` and its label: an optional value.
constexpr Rule kBreakValue[] = {
    go(NestedBraceGroup, IF_THEN),
    go(ExprStart, INIT),
    go(Always, POSTFIX),
};

// A closure's prefix (`async`, `move`, a `for<...>` binder) up to its `|`.
constexpr Rule kClosure[] = {
    go(Word, "async", CLOSURE), go(Word, "move", CLOSURE),     go(Symbol, ",", CLOSURE),
    go(Symbol, ">", CLOSURE),   go(Symbol, "|", CLOSURE_ARGS), go(LifetimeToken, CLOSURE),
};

// Inside a closure's parameter list, up to the closing `|`.
constexpr Rule kClosureArgs[] = {
    go(Symbol, "|", CLOSURE_RET),
    go(AnyTree, CLOSURE_ARGS),
};

// After a closure's parameters: a return type or the body.
constexpr Rule kClosureRet[] = {
    go(Symbol, "->", CLOSURE_RET_TYPE),
    go(Always, INIT),
};

// After `const`: a closure or the block.
constexpr Rule kConst[] = {
    go(Symbol, "|", CLOSURE_ARGS),
    go(BraceGroup, POSTFIX),
};

// After `continue`: an optional label.
constexpr Rule kContinue[] = {
    go(LifetimeToken, POSTFIX),
    go(Always, POSTFIX),
};

// After `.`: `await`, a field or method name, or a tuple index.
constexpr Rule kDot[] = {
    go(Word, "await", POSTFIX),
    go(PlainIdent, METHOD),
    go(LiteralToken, POSTFIX),
};

// After `for`: a closure binder or a loop pattern.
constexpr Rule kFor[] = {
    go(Symbol, "<", CLOSURE),
    go(Always, PATTERN),
};

// After `else`.
constexpr Rule kIfElse[] = {
    go(Word, "if", INIT),
    then(BraceGroup, Step::Unnest),
};

// After the body of a nested construct.
constexpr Rule kIfThen[] = {
    go(Word, "else", IF_ELSE),
    then(Always, Step::Unnest),
};

// After `.name`: generic arguments of a method call.
constexpr Rule kMethod[] = {
    go(OptionalTurbofish, POSTFIX),
};

// After a path.
constexpr Rule kPath[] = {
    go(Symbol, "!=", INIT),
    go(Symbol, "!", INIT),
    go(NestedBraceGroup, IF_THEN),
    go(Always, POSTFIX),
};

// A pattern after `let` or `for`, up to its `=` or `in`.
constexpr Rule kPattern[] = {
    go(AnyGroup, PATTERN),     go(Word, "box", PATTERN),  then(Word, "in", Step::Nest),
    go(Word, "mut", PATTERN),  go(Word, "ref", PATTERN),  go(Word, "_", PATTERN),
    go(Symbol, "!", PATTERN),  go(Symbol, "&", PATTERN),  go(Symbol, "..=", PATTERN),
    go(Symbol, "..", PATTERN), go(Symbol, "=", INIT),     go(Symbol, "@", PATTERN),
    go(Symbol, "|", PATTERN),  go(LiteralToken, PATTERN), go(RequirePath, PATTERN),
};

// After `..`.
constexpr Rule kRange[] = {
    go(Symbol, "..=", INIT),       go(Symbol, "..", RANGE),         go(Symbol, ".", DOT),
    go(NestedBraceGroup, IF_THEN), then(ArgumentEnd, Step::Accept), go(Always, INIT),
};

// After `&raw`.
constexpr Rule kRaw[] = {
    go(Word, "const", INIT),
    go(Word, "mut", INIT),
    go(Always, POSTFIX),
};

// After `&`.
constexpr Rule kReference[] = {
    go(Word, "mut", INIT),
    go(Word, "raw", RAW),
    go(Always, INIT),
};

// After `return` or `yield`: an optional value.
constexpr Rule kReturn[] = {
    go(ExprStart, INIT),
    go(Always, POSTFIX),
};

// After `#`: the attribute's brackets.
constexpr Rule kAttribute[] = {
    go(AnyGroup, INIT),
};

// After a lifetime at an operand start: the `:` of a labelled loop or block.
constexpr Rule kLabel[] = {
    go(Symbol, ":", INIT),
};

// After `as`.
constexpr Rule kCast[] = {
    go(RequireType, POSTFIX),
};

// After `->` in a closure: the return type, then the block.
constexpr Rule kClosureRetType[] = {
    go(RequireType, BLOCK),
};

#define MISHAP_SCANNER_STATE(name, rules) \
  constinit const State name {            \
#name, rules, std::size(rules)        \
  }

MISHAP_SCANNER_STATE(INIT, kInit);
MISHAP_SCANNER_STATE(POSTFIX, kPostfix);
MISHAP_SCANNER_STATE(ASYNC, kAsync);
MISHAP_SCANNER_STATE(BLOCK, kBlock);
MISHAP_SCANNER_STATE(BREAK_LABEL, kBreakLabel);
MISHAP_SCANNER_STATE(BREAK_VALUE, kBreakValue);
MISHAP_SCANNER_STATE(CLOSURE, kClosure);
MISHAP_SCANNER_STATE(CLOSURE_ARGS, kClosureArgs);
MISHAP_SCANNER_STATE(CLOSURE_RET, kClosureRet);
MISHAP_SCANNER_STATE(CONST, kConst);
MISHAP_SCANNER_STATE(CONTINUE, kContinue);
MISHAP_SCANNER_STATE(DOT, kDot);
MISHAP_SCANNER_STATE(FOR, kFor);
MISHAP_SCANNER_STATE(IF_ELSE, kIfElse);
MISHAP_SCANNER_STATE(IF_THEN, kIfThen);
MISHAP_SCANNER_STATE(METHOD, kMethod);
MISHAP_SCANNER_STATE(PATH, kPath);
MISHAP_SCANNER_STATE(PATTERN, kPattern);
MISHAP_SCANNER_STATE(RANGE, kRange);
MISHAP_SCANNER_STATE(RAW, kRaw);
MISHAP_SCANNER_STATE(REFERENCE, kReference);
MISHAP_SCANNER_STATE(RETURN, kReturn);
MISHAP_SCANNER_STATE(ATTRIBUTE, kAttribute);
MISHAP_SCANNER_STATE(LABEL, kLabel);
MISHAP_SCANNER_STATE(CAST, kCast);
MISHAP_SCANNER_STATE(CLOSURE_RET_TYPE, kClosureRetType);

#undef MISHAP_SCANNER_STATE

constexpr const State* kStates[] = {
    &INIT,        &POSTFIX,
    &ASYNC,       &BLOCK,
    &BREAK_LABEL, &BREAK_VALUE,
    &CLOSURE,     &CLOSURE_ARGS,
    &CLOSURE_RET, &CONST,
    &CONTINUE,    &DOT,
    &FOR,         &IF_ELSE,
    &IF_THEN,     &METHOD,
    &PATH,        &PATTERN,
    &RANGE,       &RAW,
    &REFERENCE,   &RETURN,
    &ATTRIBUTE,   &LABEL,
    &CAST,        &CLOSURE_RET_TYPE,
};

// An integer or float literal: the only literals whose text begins with a digit.
bool is_number(syntax::TokenView tree) {
  return tree && tree->is_literal() && !tree.text().empty() && tree.text()[0] >= '0' &&
         tree.text()[0] <= '9';
}

bool peek_word(const syntax::ParseStream& input, std::string_view word) {
  syntax::TokenView next = input.peek_token();
  return next && next.is_ident(word);
}

bool peek_plain_ident(const syntax::ParseStream& input) {
  syntax::TokenView next = input.peek_token();
  if (!next || !next->is_ident()) return false;
  return next->raw() || (next.text() != "_" && !syntax::is_keyword(next.text()));
}

// A literal token, `true`, `false`, or a `-` directly before a number.
bool peek_literal_token(const syntax::ParseStream& input) {
  if (input.peek_literal() || peek_word(input, "true") || peek_word(input, "false")) return true;
  syntax::TokenView minus = input.peek_nth(0);
  return minus && minus->is_punct('-') && is_number(input.peek_nth(1));
}

// Moves past the next `count` tokens (identifiers, punctuation characters, literals)
// that a peek has just found. A token standing directly in the stream is stepped over
// in place; one inside an invisible group is read through the parser, which enters
// the group as the peek looked into it.
syntax::Status skip_tokens(syntax::ParseStream& input, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    syntax::TokenView next = input.peek_token();
    if (!next) return input.error(syntax::Diag::ExpectedToken);
    if (input.peek_tree() == next) {
      input.skip_tree();
    } else if (next->is_ident()) {
      SYNTAX_TRY(input.parse_any_ident());
    } else if (next->is_literal()) {
      SYNTAX_TRY(input.parse_literal());
    } else {
      const char ch = next->ch;
      SYNTAX_TRY(input.parse_punct(std::string_view(&ch, 1)));
    }
  }
  return syntax::ok_status();
}

// Applies one matcher: true when it matched (and consumed what it matched), false when
// it did not (nothing consumed), or the parser's error that ends the scan.
syntax::Result<bool> match(const Rule& rule, syntax::ParseStream& input, size_t depth) {
  switch (rule.matcher) {
    case Word:
      if (!peek_word(input, rule.text)) return false;
      SYNTAX_TRY(skip_tokens(input, 1));
      return true;
    case Symbol:
      if (!input.peek_punct(rule.text)) return false;
      SYNTAX_TRY(skip_tokens(input, rule.text.size()));
      return true;
    case AnyTree:
      if (input.is_empty()) return false;
      input.skip_tree();
      return true;
    case BinaryOperator: {
      const std::string_view op = syntax::peek_binary_op(input);
      if (op.empty()) return false;
      SYNTAX_TRY(skip_tokens(input, op.size()));
      return true;
    }
    case NestedBraceGroup:
      if (depth == 0) return false;
      [[fallthrough]];
    case BraceGroup:
      if (!input.peek_group(syntax::Delimiter::Brace)) return false;
      SYNTAX_TRY(input.parse_group(syntax::Delimiter::Brace, nullptr));
      return true;
    case AnyGroup:
      if (!input.peek_any_group()) return false;
      SYNTAX_TRY(input.parse_any_group(nullptr));
      return true;
    case PlainIdent:
      if (!peek_plain_ident(input)) return false;
      SYNTAX_TRY(skip_tokens(input, 1));
      return true;
    case LifetimeToken:
      if (!input.peek_lifetime()) return false;
      SYNTAX_TRY(skip_tokens(input, 2));
      return true;
    case LiteralToken:
      if (!peek_literal_token(input)) return false;
      SYNTAX_TRY(skip_tokens(input, input.peek_punct("-") ? 2 : 1));
      return true;
    case RequirePath:
      SYNTAX_TRY(syntax::parse_expr_path(input));
      return true;
    case OptionalTurbofish:
      if (input.peek_punct("::")) SYNTAX_TRY(syntax::parse_turbofish(input));
      return true;
    case RequireType:
      SYNTAX_TRY(syntax::parse_type_no_bounds(input));
      return true;
    case ExprStart:
      return syntax::can_begin_expr(input);
    case Always:
      return true;
    case ArgumentEnd:
      return input.is_empty() || input.peek_punct(",");
  }
  return false;
}

syntax::SyntaxError unsupported(const syntax::ParseStream& input) {
  return syntax::error_at(input.span(), syntax::Diag::UnsupportedExpression);
}

}  // namespace

StateList all_states() {
  return {kStates, std::size(kStates)};
}

}  // namespace scanner

syntax::Status scan_expr(syntax::ParseStream& input) {
  using scanner::Rule;
  using scanner::Step;
  const scanner::State* state = &scanner::INIT;
  size_t depth = 0;
  for (;;) {
    const Rule* chosen = nullptr;
    for (const Rule& rule : *state) {
      SYNTAX_ASSIGN(bool matched, scanner::match(rule, input, depth));
      if (matched) {
        chosen = &rule;
        break;
      }
    }
    if (!chosen) return scanner::unsupported(input);
    switch (chosen->step) {
      case Step::Goto:
        state = chosen->target;
        break;
      case Step::Nest:
        ++depth;
        state = &scanner::INIT;
        break;
      case Step::Unnest:
        --depth;
        state = &scanner::POSTFIX;
        break;
      case Step::Accept:
        if (depth != 0) return scanner::unsupported(input);
        return syntax::ok_status();
    }
  }
}

}  // namespace mishap
