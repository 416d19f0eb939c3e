// Parsers of derive inputs, attributes, visibility, generics, types and type paths.
//
// Every parser records the tokens it consumed with ParseStream::tokens_since, so that a
// node prints back exactly as written, spans included. Recursion (types inside generic
// arguments, references, tuples, bounds, qualified paths, invisible groups) carries an
// explicit depth that starts at the stream's own group depth; beyond kMaxNestingDepth
// the parse stops with "nesting too deep" at the token where it would descend.
//
// The parsers of this file fill a node the caller owns and return a Status; only the
// public entry points wrap a node in a Result. One Result type for every internal call
// keeps each propagation site small: no node is moved out of a Result on the way up.
#include "syntax/tree.h"

#include <utility>

namespace syntax {

namespace {

// Callers test `depth > kMaxNestingDepth` before they consume anything, so a node at depth 1024 is
// still parsed and one at 1025 ends here, with the stream still standing on its first token.
SyntaxError nesting_too_deep(const ParseStream& input) {
  return error_at(input.span(), Diag::NestingTooDeep);
}

// For use on the content of a group after its parser has finished. The outer stream has already
// moved past the whole group by then, so without this test leftover tokens inside it, as in `(Tr
// x)`, would be dropped silently.
Status expect_end(const ParseStream& input) {
  if (!input.is_empty()) return input.error(Diag::UnexpectedToken);
  return ok_status();
}

// `::`-separated path segments may also be these keywords.
bool is_path_keyword(TokenView tree) {
  // The null test has to come first, since the stream may be at its end. A raw identifier is not a
  // path keyword here: `r#super` takes the same way as an ordinary name in parse_segment_ident.
  if (!tree || !tree->is_ident() || tree->raw()) return false;
  const std::string_view t = tree.text();
  // Most names start differently from all five; only they are compared in full.
  if (t.empty() || (t[0] != 's' && t[0] != 'S' && t[0] != 'c' && t[0] != '$')) return false;
  // The `syntax::` is needed: inside the unnamed namespace the plain name finds this TokenView
  // overload and hides the one that takes text. `$crate` is compared separately because that table
  // does not hold it.
  return t == "$crate" || syntax::is_path_keyword(t);
}

// Tells `T: Bound` from `T::Assoc`: a colon that begins `::` also passes the first test, so the
// second one rules it out.
bool peek_single_colon(const ParseStream& input) {
  return input.peek_punct(":") && !input.peek_punct("::");
}

// Tells the `=` of a default, a binding or a discriminant from the first character of `==` and
// `=>`.
bool peek_single_eq(const ParseStream& input) {
  return input.peek_punct("=") && !input.peek_punct("==") && !input.peek_punct("=>");
}

// A qualified path such as `<T as Tr>::X` does not count as a path start. parse_type_at recognises
// the `<` itself and hands it to parse_qself_type.
bool peek_path_start(const ParseStream& input) {
  return input.peek_non_keyword_ident() || is_path_keyword(input.peek_token()) ||
         input.peek_punct("::");
}

// `n` counts from the token at hand, which is 0, and each punctuation character counts by itself.
// In `::<` the `<` is therefore at 2. A position past the end gives false.
bool nth_is_punct(const ParseStream& input, size_t n, char c) {
  TokenView tree = input.peek_nth(n);
  return tree && tree->is_punct(c);
}

// `::<`: generic arguments written turbofish-style.
bool peek_turbofish(const ParseStream& input) {
  return input.peek_punct("::") && nth_is_punct(input, 2, '<');
}

// A lifetime takes two positions, the quote and the name, so index 2 is the token after it: in `'a
// + Tr` that is the `+`.
bool peek_lifetime_arg(const ParseStream& input) {
  // `'a + Trait` is a bare trait object, not a lifetime argument.
  return input.peek_lifetime() && !nth_is_punct(input, 2, '+');
}

// `[const]`, the bracketed constness of a trait bound.
bool peek_bracket_const(const ParseStream& input) {
  if (!input.peek_group(Delimiter::Bracket)) return false;
  TokenView group = input.peek_token();
  // The buffer is flat: the first token inside a group directly follows the group's own token, and
  // `end` is the index just past a tree. The ends of `first` and `group` are equal when one tree
  // fills the brackets, so `[const]` passes while `[const T]` does not.
  TokenView first(group.buffer(), TokenIndex{group.index().value + 1});
  return first->end == group->end && first.is_ident("const");
}

// The modifiers a trait bound may start with: `for<'a>`, `const`, `~const`, `[const]`,
// `async`, `?` and `!`.
bool peek_bound_modifier(const ParseStream& input) {
  // The loop in parse_bound_at runs for as long as this returns true, and each modifier named here
  // has a branch there that consumes it. A modifier added here needs its own branch too, or it
  // falls into the last one, which expects `?` or `!`.
  return input.peek_keyword("for") || input.peek_keyword("const") || input.peek_punct("~") ||
         peek_bracket_const(input) || input.peek_keyword("async") || input.peek_punct("?") ||
         (input.peek_punct("!") && !input.peek_punct("!="));
}

// Decides whether a bound list may be empty and whether a `+` is a trailing one (see
// parse_bounds_at). A start that is missing here makes the list end early and leaves its tokens
// for the caller, which will usually report them as unexpected.
bool peek_bound_start(const ParseStream& input) {
  return input.peek_lifetime() || input.peek_group(Delimiter::Parenthesis) ||
         peek_bound_modifier(input) || input.peek_keyword("use") || peek_path_start(input);
}

// `dyn` before bounds: a trait object in every edition. Where no bound can follow it is
// a type's name, which it may be in an edition 2015 crate (`Vec<dyn>`, `dyn<T>`).
bool peek_dyn_bounds(const ParseStream& input) {
  if (!input.peek_keyword("dyn")) return false;
  // The look past `dyn` happens on a fork, so `input` stays on the keyword whatever the answer.
  // For `dyn Tr` the fork reaches a path start and the result is true; for `Vec<dyn>` it reaches
  // `>` and for `dyn<T>` it reaches `<`, so both give false.
  ParseStream after = input.fork();
  return after.parse_any_ident().ok() && peek_bound_start(after);
}

// A const generic argument: a literal, `-` literal, `true`/`false` or a `{ block }`.
bool peek_const_arg(const ParseStream& input) {
  // A const parameter passed by its name is not recognised here: the `N` of `Foo<N>` looks like
  // any path, so parse_generic_argument_at records it as a Type argument.
  if (input.peek_literal() || input.peek_group(Delimiter::Brace)) return true;
  if (input.peek_keyword("true") || input.peek_keyword("false")) return true;
  if (input.peek_punct("-")) {
    TokenView next = input.peek_nth(1);
    // A `-` counts only with a literal behind it, because parse_const_arg takes exactly that pair.
    return next && next->is_literal();
  }
  return false;
}

// Expects that peek_const_arg has just returned true. It only moves the stream over the argument;
// the value is kept nowhere but in the token range the caller records afterwards. A `{ block }` is
// stepped over as one group and its content is not looked at.
Status parse_const_arg(ParseStream& input) {
  if (input.peek_group(Delimiter::Brace)) {
    ParseStream block = input.fork();
    SYNTAX_TRY(input.parse_group(Delimiter::Brace, &block));
    return ok_status();
  }
  if (input.peek_keyword("true") || input.peek_keyword("false")) {
    SYNTAX_TRY(input.parse_any_ident());
    return ok_status();
  }
  if (input.peek_punct("-")) SYNTAX_TRY(input.parse_punct("-"));
  SYNTAX_TRY(input.parse_literal());
  return ok_status();
}

Status parse_segment_ident(ParseStream& input, Ident& ident) {
  if (is_path_keyword(input.peek_token())) {
    // SYNTAX_ASSIGN expands to several statements, so the braces around each use under an `if` or
    // `else` must stay. SYNTAX_TRY is a single statement and may stand without them.
    SYNTAX_ASSIGN(ident, input.parse_any_ident());
  } else {
    SYNTAX_ASSIGN(ident, input.parse_ident());
  }
  return ok_status();
}

// Appends the outer attributes that follow to `attrs`.
Status parse_attributes(ParseStream& input, std::vector<Attribute>& attrs);

// `'b + 'c` after the colon of a lifetime parameter; a trailing `+` is accepted.
Status parse_lifetime_bounds(ParseStream& input) {
  // No lifetime at all is fine too, as in `'a:`. After a `+` the loop condition decides: another
  // lifetime goes on, anything else makes that `+` the trailing one.
  while (input.peek_lifetime()) {
    SYNTAX_TRY(input.parse_lifetime());
    if (!input.peek_punct("+")) break;
    SYNTAX_TRY(input.parse_punct("+"));
  }
  return ok_status();
}

// `for<'a, 'b: 'a>`.
Status parse_bound_lifetimes(ParseStream& input) {
  SYNTAX_TRY(input.parse_keyword("for"));
  SYNTAX_TRY(input.parse_punct("<"));
  // The loop condition covers both `for<>` and a trailing comma, as in `for<'a,>`. The attributes
  // and lifetimes read here are not stored; they survive in the token range of the enclosing bound
  // or type.
  while (!input.peek_punct(">")) {
    std::vector<Attribute> attrs;
    SYNTAX_TRY(parse_attributes(input, attrs));
    SYNTAX_TRY(input.parse_lifetime());
    if (peek_single_colon(input)) {
      SYNTAX_TRY(input.parse_punct(":"));
      SYNTAX_TRY(parse_lifetime_bounds(input));
    }
    if (input.peek_punct(">")) break;
    Lookahead lookahead = input.lookahead();
    if (!lookahead.peek_punct(",")) {
      // The answer is not needed, since `>` was ruled out above. The peek is made so that the
      // error can name `>` beside `,` as something that could stand here.
      lookahead.peek_punct(">");
      return lookahead.error();
    }
    SYNTAX_TRY(input.parse_punct(","));
  }
  SYNTAX_TRY(input.parse_punct(">"));
  return ok_status();
}

// A path of plain identifiers (keywords allowed) without generic arguments, as in
// attributes and `pub(in a::b)`.
Status parse_mod_path(ParseStream& input, Path& path) {
  // A fork taken before anything is consumed marks where the node starts, and tokens_since(start)
  // then yields all that was read since. It has to come before the leading `::` is taken, or the
  // path would lose it when printed back.
  ParseStream start = input.fork();
  if (input.peek_punct("::")) {
    SYNTAX_TRY(input.parse_punct("::"));
    path.leading_colon = true;
  }
  for (;;) {
    // A `::` obliges another segment to follow: `a::b` goes round twice, while `a::` ends here
    // with an error.
    if (!input.peek_ident()) return input.error(Diag::ExpectedIdentifier);
    SYNTAX_ASSIGN(Ident ident, input.parse_any_ident());
    path.segments.emplace_back().ident = std::move(ident);
    if (!input.peek_punct("::")) break;
    SYNTAX_TRY(input.parse_punct("::"));
  }
  path.tokens = input.tokens_since(start);
  return ok_status();
}

// Types, paths and bounds contain one another, hence the declarations ahead of their definitions.
// `depth` is the level of the node about to be parsed, and a caller that descends passes `depth +
// 1`. `allow_plus` says whether a `+` after the type may extend it into a list of bounds; it is
// false after `&`, `*` and `->`, where the `+` is left for whoever called.
Status parse_type_at(ParseStream& input, bool allow_plus, int depth, Type& ty);
Status parse_path_at(ParseStream& input, int depth, Path& path);
// Appends the bounds to `bounds`.
Status parse_bounds_at(ParseStream& input, bool allow_plus, bool allow_empty, int depth,
                       std::vector<TypeParamBound>& bounds);

// The order of the tests matters. Lifetimes and const arguments are known by their first tokens,
// and whatever is left is read as a type. Only the token after that type shows whether it was
// really the name of an associated item.
Status parse_generic_argument_at(ParseStream& input, int depth, GenericArgument& arg) {
  ParseStream start = input.fork();
  if (peek_lifetime_arg(input)) {
    arg.kind = GenericArgument::Kind::Lifetime;
    SYNTAX_ASSIGN(arg.lifetime, input.parse_lifetime());
  } else if (peek_const_arg(input)) {
    arg.kind = GenericArgument::Kind::Const;
    SYNTAX_TRY(parse_const_arg(input));
  } else {
    // Parsed in place as a Type argument, and taken apart when it turns out to name an
    // associated item.
    arg.kind = GenericArgument::Kind::Type;
    Type& ty = arg.ty.emplace_back();
    SYNTAX_TRY(parse_type_at(input, true, depth + 1, ty));
    // `Item = T`, `N = 3`, `Item<'a> = T` and `Item: Bound` start like a type that is a
    // single plain segment.
    bool assoc_name = ty.kind == Type::Kind::Path && !ty.qself && !ty.path.leading_colon &&
                      ty.path.segments.size() == 1 &&
                      ty.path.segments[0].arguments.kind != PathArguments::Kind::Parenthesized;
    // For `Item = u8` the type parser has read `Item`, a single plain segment, and the stream
    // stands on `=`. The name moves to `arg.ident`, `arg.ty` is emptied, and then filled again
    // with `u8`. For `N = 3` it stays empty and the kind becomes AssocConst.
    if (assoc_name && peek_single_eq(input)) {
      // `ty` refers to the element inside `arg.ty`, so the name must be copied out before clear()
      // destroys it, and `ty` must not be used afterwards. Of `Item<'a> = T` just the name is
      // copied; the `<'a>` remains in `arg.tokens` alone.
      arg.ident = ty.path.segments[0].ident;
      arg.ty.clear();
      SYNTAX_TRY(input.parse_punct("="));
      if (peek_const_arg(input)) {
        arg.kind = GenericArgument::Kind::AssocConst;
        SYNTAX_TRY(parse_const_arg(input));
      } else {
        arg.kind = GenericArgument::Kind::AssocType;
        SYNTAX_TRY(parse_type_at(input, true, depth + 1, arg.ty.emplace_back()));
      }
    } else if (assoc_name && peek_single_colon(input)) {
      arg.kind = GenericArgument::Kind::Constraint;
      arg.ident = ty.path.segments[0].ident;
      arg.ty.clear();
      SYNTAX_TRY(input.parse_punct(":"));
      // The bounds are parsed to find where the argument ends and are then dropped; `arg.tokens`
      // still holds them as written. An empty list, as in `Item:`, is accepted.
      std::vector<TypeParamBound> bounds;
      SYNTAX_TRY(parse_bounds_at(input, true, true, depth + 1, bounds));
    }
  }
  arg.tokens = input.tokens_since(start);
  return ok_status();
}

// `<...>`, the stream standing on `<`.
Status parse_angle_arguments_at(ParseStream& input, int depth, PathArguments& args) {
  ParseStream start = input.fork();
  args.kind = PathArguments::Kind::AngleBracketed;
  SYNTAX_TRY(input.parse_punct("<"));
  // Accepts `<>` and a trailing comma. One `>` is taken per list, so in `Vec<Vec<u8>>` the inner
  // call takes the first and leaves the second to close the outer list.
  while (!input.peek_punct(">")) {
    SYNTAX_TRY(parse_generic_argument_at(input, depth, args.args.emplace_back()));
    if (input.peek_punct(">")) break;
    Lookahead lookahead = input.lookahead();
    if (!lookahead.peek_punct(",")) {
      lookahead.peek_punct(">");
      return lookahead.error();
    }
    SYNTAX_TRY(input.parse_punct(","));
  }
  SYNTAX_TRY(input.parse_punct(">"));
  args.tokens = input.tokens_since(start);
  return ok_status();
}

// `(A, B) -> C` after a segment such as `Fn`.
Status parse_parenthesized_arguments_at(ParseStream& input, int depth, PathArguments& args) {
  ParseStream start = input.fork();
  args.kind = PathArguments::Kind::Parenthesized;
  // `content` starts as a copy merely to have a stream to overwrite; parse_group points it at the
  // inside of the parentheses and moves `input` past them.
  ParseStream content = input.fork();
  SYNTAX_TRY(input.parse_group(Delimiter::Parenthesis, &content));
  while (!content.is_empty()) {
    SYNTAX_TRY(parse_type_at(content, true, depth + 1, args.inputs.emplace_back()));
    if (content.is_empty()) break;
    SYNTAX_TRY(content.parse_punct(","));
  }
  if (input.peek_punct("->")) {
    SYNTAX_TRY(input.parse_punct("->"));
    // `+` is not allowed in the output: in `Fn() -> A + Send` the type ends at `A`, and `+ Send`
    // goes back to the bound list that holds the `Fn`.
    SYNTAX_TRY(parse_type_at(input, false, depth + 1, args.output.emplace_back()));
  }
  args.tokens = input.tokens_since(start);
  return ok_status();
}

// Leaves `args` as it is (no arguments) when none follow.
Status parse_type_path_arguments(ParseStream& input, int depth, PathArguments& args) {
  // Must be tested before `<`, and before parse_path_segments looks for its separator: the `::` of
  // `a::<T>` belongs to the arguments and does not begin a new segment.
  if (peek_turbofish(input)) {
    ParseStream start = input.fork();
    SYNTAX_TRY(input.parse_punct("::"));
    SYNTAX_TRY(parse_angle_arguments_at(input, depth, args));
    args.turbofish = true;
    // Replaces the range that parse_angle_arguments_at has just stored. That one begins at `<`;
    // this one also covers the `::` in front of it, so that the arguments print back as written.
    args.tokens = input.tokens_since(start);
    return ok_status();
  }
  if (input.peek_punct("<")) return parse_angle_arguments_at(input, depth, args);
  if (input.peek_group(Delimiter::Parenthesis))
    return parse_parenthesized_arguments_at(input, depth, args);
  return ok_status();
}

// Segments `a<T>::b::c`, appended to `path`.
Status parse_path_segments(ParseStream& input, Path& path, int depth) {
  for (;;) {
    // The reference is good until the next emplace_back on the same vector. The two calls below
    // fill this segment and do not add to `path.segments`; paths nested in its arguments have
    // vectors of their own.
    PathSegment& segment = path.segments.emplace_back();
    SYNTAX_TRY(parse_segment_ident(input, segment.ident));
    // Comes before the test for `::`, so that the `::` of a turbofish is consumed here. If the
    // order were turned round, `a::<T>` would fail on `<` where a name is expected.
    SYNTAX_TRY(parse_type_path_arguments(input, depth, segment.arguments));
    if (!input.peek_punct("::")) break;
    SYNTAX_TRY(input.parse_punct("::"));
  }
  return ok_status();
}

Status parse_path_at(ParseStream& input, int depth, Path& path) {
  if (depth > kMaxNestingDepth) return nesting_too_deep(input);
  ParseStream start = input.fork();
  if (input.peek_punct("::")) {
    SYNTAX_TRY(input.parse_punct("::"));
    path.leading_colon = true;
  }
  SYNTAX_TRY(parse_path_segments(input, path, depth));
  path.tokens = input.tokens_since(start);
  return ok_status();
}

Status parse_bound_at(ParseStream& input, int depth, TypeParamBound& bound) {
  if (depth > kMaxNestingDepth) return nesting_too_deep(input);
  ParseStream start = input.fork();
  if (input.peek_lifetime()) {
    bound.kind = TypeParamBound::Kind::Lifetime;
    SYNTAX_ASSIGN(bound.lifetime, input.parse_lifetime());
  } else if (input.peek_group(Delimiter::Parenthesis)) {
    ParseStream content = input.fork();
    SYNTAX_TRY(input.parse_group(Delimiter::Parenthesis, &content));
    // A bound in parentheses, such as `(?Sized)` or `(Tr)`, is read into a record of its own, and
    // its kind, path and lifetime are then lifted into `bound`. Its token range is not: the one
    // stored at the end of this function runs from `start` and so includes the parentheses.
    TypeParamBound inner;
    SYNTAX_TRY(parse_bound_at(content, depth + 1, inner));
    SYNTAX_TRY(expect_end(content));
    bound.kind = inner.kind;
    bound.path = std::move(inner.path);
    bound.lifetime = std::move(inner.lifetime);
  } else if (input.peek_keyword("use") && nth_is_punct(input, 1, '<')) {
    // Precise capture `use<'a, T>`: kept as written.
    bound.kind = TypeParamBound::Kind::Verbatim;
    SYNTAX_TRY(input.parse_keyword("use"));
    SYNTAX_TRY(input.parse_punct("<"));
    while (!input.peek_punct(">")) {
      // Without this test a list such as `use<'a` would have no way out of the loop, because `>`
      // is never found at the end of a stream.
      if (input.is_empty()) return input.error(diag(Diag::ExpectedQuoted, ">"));
      input.skip_tree();
    }
    SYNTAX_TRY(input.parse_punct(">"));
  } else {
    // Modifiers before the trait. The compiler has already checked their order and
    // combination, so any sequence of them is taken.
    bool modified = false;
    // Modifiers leave no mark in the fields of the bound. `?Sized` and `Sized` both become kind
    // Trait with the path `Sized`, so code that must tell them apart has to look at
    // `bound.tokens`.
    while (peek_bound_modifier(input)) {
      modified = true;
      if (input.peek_keyword("for")) {
        SYNTAX_TRY(parse_bound_lifetimes(input));
      } else if (input.peek_punct("~")) {
        SYNTAX_TRY(input.parse_punct("~"));
        SYNTAX_TRY(input.parse_keyword("const"));
      } else if (input.peek_group(Delimiter::Bracket)) {
        input.skip_tree();
      } else if (input.peek_ident()) {
        SYNTAX_TRY(input.parse_any_ident());  // `const` or `async`
      } else {
        SYNTAX_TRY(input.parse_punct(input.peek_punct("?") ? "?" : "!"));
      }
    }
    // Gives the clearer message when nothing here looks like a bound. After a modifier the test is
    // skipped, and parse_path_at reports what is wrong with the path.
    if (!modified && !peek_path_start(input)) return input.error(Diag::ExpectedTraitOrLifetime);
    bound.kind = TypeParamBound::Kind::Trait;
    SYNTAX_TRY(parse_path_at(input, depth, bound.path));
  }
  bound.tokens = input.tokens_since(start);
  return ok_status();
}

Status parse_bounds_at(ParseStream& input, bool allow_plus, bool allow_empty, int depth,
                       std::vector<TypeParamBound>& bounds) {
  // With `allow_empty`, as for `T:` before a comma, nothing is consumed and `bounds` stays as it
  // was. Otherwise the first parse_bound_at must succeed.
  if (allow_empty && !peek_bound_start(input)) return ok_status();
  for (;;) {
    SYNTAX_TRY(parse_bound_at(input, depth, bounds.emplace_back()));
    // Without `allow_plus` exactly one bound is read: for `&dyn A + B` the list ends after `A` and
    // the `+` stays in the stream.
    if (!allow_plus || !input.peek_punct("+")) break;
    SYNTAX_TRY(input.parse_punct("+"));
    if (!peek_bound_start(input)) break;  // a trailing `+`
  }
  return ok_status();
}

// After a path type `A` (or `(A)`) in a position that allows bounds, `+ B + 'a` turns it
// into a bare trait object.
Status continue_bare_trait_object(ParseStream& input, Type& ty, const ParseStream& start,
                                  int depth) {
  // Expects `ty` to be a path, or parentheses around a path without a qself, and `ty.tokens` to be
  // set already. The result is built apart from `ty` because its first bound takes the path and
  // the tokens out of it. `(Tr) + Send` gives two bounds, the first with the path `Tr` and the
  // tokens `(Tr)`.
  Type object;
  object.kind = Type::Kind::TraitObject;
  TypeParamBound& first = object.bounds.emplace_back();
  first.kind = TypeParamBound::Kind::Trait;
  first.path = ty.kind == Type::Kind::Path ? std::move(ty.path) : std::move(ty.elems[0].path);
  first.tokens = ty.tokens;
  SYNTAX_TRY(input.parse_punct("+"));
  SYNTAX_TRY(parse_bounds_at(input, true, true, depth + 1, object.bounds));
  // Runs from the start of the original type, so it covers the first bound and all that followed.
  // Callers return this result directly and record no range of their own.
  object.tokens = input.tokens_since(start);
  ty = std::move(object);
  return ok_status();
}

// `[for<'a>] [unsafe] [extern ["abi"]] fn(args) [-> R]`.
Status parse_bare_fn(ParseStream& input, int depth) {
  // Takes no Type to fill: the parts of the signature are checked and stepped over, and a BareFn
  // type is known just by its kind and by the tokens that parse_type_at records.
  if (input.peek_keyword("for")) SYNTAX_TRY(parse_bound_lifetimes(input));
  if (input.peek_keyword("unsafe")) SYNTAX_TRY(input.parse_keyword("unsafe"));
  if (input.peek_keyword("extern")) {
    SYNTAX_TRY(input.parse_keyword("extern"));
    if (input.peek_string_literal()) SYNTAX_TRY(input.parse_string_literal());
  }
  SYNTAX_TRY(input.parse_keyword("fn"));
  ParseStream args = input.fork();
  SYNTAX_TRY(input.parse_group(Delimiter::Parenthesis, &args));
  while (!args.is_empty()) {
    std::vector<Attribute> attrs;
    SYNTAX_TRY(parse_attributes(args, attrs));
    // An optional argument name: `x:` or `_:`.
    TokenView next = args.peek_token();
    if (next && next->is_ident()) {
      // The name is tried on a fork, and the real stream moves only once a single colon has been
      // seen. `x: u8` goes on at `u8`, whereas `a::B` stays at `a` and is read whole as a type.
      ParseStream named = args.fork();
      SYNTAX_TRY(named.parse_any_ident());
      if (peek_single_colon(named)) {
        SYNTAX_TRY(named.parse_punct(":"));
        args.advance_to(named);
      }
    }
    // A variadic marker ends the list: after it a single comma may follow and nothing else. As a
    // name has been stepped over already, `args: ...` is accepted as well.
    if (args.peek_punct("...")) {
      SYNTAX_TRY(args.parse_punct("..."));
      if (args.peek_punct(",")) SYNTAX_TRY(args.parse_punct(","));
      SYNTAX_TRY(expect_end(args));
      break;
    }
    Type arg;
    SYNTAX_TRY(parse_type_at(args, true, depth + 1, arg));
    if (args.is_empty()) break;
    SYNTAX_TRY(args.parse_punct(","));
  }
  if (input.peek_punct("->")) {
    SYNTAX_TRY(input.parse_punct("->"));
    Type output;
    SYNTAX_TRY(parse_type_at(input, false, depth + 1, output));
  }
  return ok_status();
}

// The kinds of type, each from its first token; `start` stands where the type begins.
// The two that may turn out to begin a bare trait object (`(Tr) + Send`, `Tr + Send`)
// finish the type themselves; the others leave `ty.tokens` to parse_type_at.

// `(T)`, `(A, B)` or `()`.
Status parse_paren_type(ParseStream& input, bool allow_plus, int depth, const ParseStream& start,
                        Type& ty) {
  ParseStream content = input.fork();
  SYNTAX_TRY(input.parse_group(Delimiter::Parenthesis, &content));
  // The kind starts as Tuple and is corrected once the content is known. `()` stays a tuple
  // without elements, and `(T)` becomes Paren because the content ends without a comma. `(T,)`
  // enters the loop, takes the comma, stops, and remains a tuple of one.
  ty.kind = Type::Kind::Tuple;
  if (!content.is_empty()) {
    SYNTAX_TRY(parse_type_at(content, true, depth + 1, ty.elems.emplace_back()));
    if (content.is_empty()) {
      ty.kind = Type::Kind::Paren;
    } else {
      while (!content.is_empty()) {
        SYNTAX_TRY(content.parse_punct(","));
        if (content.is_empty()) break;
        SYNTAX_TRY(parse_type_at(content, true, depth + 1, ty.elems.emplace_back()));
      }
    }
  }
  // Has to be set before the step below, which takes `ty.tokens` as the tokens of the first bound.
  ty.tokens = input.tokens_since(start);
  if (ty.kind == Type::Kind::Paren && allow_plus && input.peek_punct("+") &&
      ty.elems[0].kind == Type::Kind::Path && !ty.elems[0].qself) {
    return continue_bare_trait_object(input, ty, start, depth);
  }
  return ok_status();
}

// `[T]` or `[T; N]`.
Status parse_bracket_type(ParseStream& input, int depth, Type& ty) {
  ParseStream content = input.fork();
  SYNTAX_TRY(input.parse_group(Delimiter::Bracket, &content));
  SYNTAX_TRY(parse_type_at(content, true, depth + 1, ty.elems.emplace_back()));
  if (content.is_empty()) {
    ty.kind = Type::Kind::Slice;
    return ok_status();
  }
  ty.kind = Type::Kind::Array;
  SYNTAX_TRY(content.parse_punct(";"));
  // Refuses `[T;]`. A length that is present is not parsed: `ty.len` keeps the remaining tokens of
  // the brackets as they are, so nothing can be left over.
  if (content.is_empty()) return content.error(Diag::ExpectedExpression);
  ty.len = content.parse_rest();
  return ok_status();
}

// `&'a mut T`.
Status parse_reference_type(ParseStream& input, int depth, Type& ty) {
  ty.kind = Type::Kind::Reference;
  // Takes one `&` at a time: `&&T` becomes a reference to a reference through the recursion below,
  // and each of them counts as a level of depth.
  SYNTAX_TRY(input.parse_punct("&"));
  if (input.peek_lifetime()) {
    SYNTAX_ASSIGN(ty.lifetime, input.parse_lifetime());
  }
  if (input.peek_keyword("mut")) {
    SYNTAX_TRY(input.parse_keyword("mut"));
    ty.mutability = true;
  }
  // The referenced type may not take a `+`, so `&A + B` ends after `A`.
  return parse_type_at(input, false, depth + 1, ty.elems.emplace_back());
}

// `*const T` or `*mut T`.
Status parse_ptr_type(ParseStream& input, int depth, Type& ty) {
  ty.kind = Type::Kind::Ptr;
  SYNTAX_TRY(input.parse_punct("*"));
  Lookahead lookahead = input.lookahead();
  if (lookahead.peek_keyword("const")) {
    SYNTAX_TRY(input.parse_keyword("const"));
  } else if (lookahead.peek_keyword("mut")) {
    SYNTAX_TRY(input.parse_keyword("mut"));
    ty.mutability = true;
  } else {
    return lookahead.error();
  }
  return parse_type_at(input, false, depth + 1, ty.elems.emplace_back());
}

// `<T as Trait>::Rest` or `<T>::Rest`.
Status parse_qself_type(ParseStream& input, int depth, const ParseStream& start, Type& ty) {
  ty.kind = Type::Kind::Path;
  SYNTAX_TRY(input.parse_punct("<"));
  QSelf qself;
  SYNTAX_TRY(parse_type_at(input, true, depth + 1, qself.ty.emplace_back()));
  Lookahead lookahead = input.lookahead();
  if (lookahead.peek_keyword("as")) {
    SYNTAX_TRY(input.parse_keyword("as"));
    SYNTAX_TRY(parse_path_at(input, depth + 1, ty.path));
    // The number of leading segments that belong to the trait. For `<T as a::Tr>::X` the path ends
    // up as `a`, `Tr`, `X` with position 2. It must be read before parse_path_segments appends the
    // rest to the same path.
    qself.position = ty.path.segments.size();
  } else if (!lookahead.peek_punct(">")) {
    return lookahead.error();
  } else {
    // Without a trait, the `::` behind the `>` is the start of the path, so `<T>::X` is stored as
    // one with a leading colon.
    ty.path.leading_colon = true;
  }
  SYNTAX_TRY(input.parse_punct(">"));
  SYNTAX_TRY(input.parse_punct("::"));
  SYNTAX_TRY(parse_path_segments(input, ty.path, depth));
  ty.qself = std::move(qself);
  // Replaces the range that parse_path_at may have stored for the trait alone; the path's tokens
  // now begin at the `<`.
  ty.path.tokens = input.tokens_since(start);
  return ok_status();
}

// What follows `fn`, `unsafe`, `extern` or `for`: a function pointer, or after
// `for<'a>` possibly a trait object.
Status parse_fn_or_for_type(ParseStream& input, bool allow_plus, int depth, Type& ty) {
  bool bare_fn = true;
  if (input.peek_keyword("for")) {
    // `for<'a> fn(&'a u8)` is a function pointer; `for<'a> Tr<'a>` a trait object.
    ParseStream after = input.fork();
    // The fork steps over `for<'a>` just to see what follows. `input` still stands on `for`, and
    // whichever parser is chosen below reads the lifetimes again as part of its own syntax.
    SYNTAX_TRY(parse_bound_lifetimes(after));
    bare_fn =
        after.peek_keyword("fn") || after.peek_keyword("unsafe") || after.peek_keyword("extern");
  }
  if (bare_fn) {
    ty.kind = Type::Kind::BareFn;
    return parse_bare_fn(input, depth);
  }
  ty.kind = Type::Kind::TraitObject;
  return parse_bounds_at(input, allow_plus, false, depth + 1, ty.bounds);
}

// A path, a macro invocation in type position, or a bare trait object `Tr + Send`.
Status parse_path_type(ParseStream& input, bool allow_plus, int depth, const ParseStream& start,
                       Type& ty) {
  ty.kind = Type::Kind::Path;
  SYNTAX_TRY(parse_path_at(input, depth, ty.path));
  // A macro call needs a visible group behind the `!`. Without one the `!` is left in the stream
  // and the type stays a plain path. The body is stepped over unread, and `ty.path` keeps the
  // macro's name.
  if (input.peek_punct("!") && !input.peek_punct("!=")) {
    TokenView body = input.peek_nth(1);
    if (body && body->is_group() && body->delimiter != Delimiter::None) {
      ty.kind = Type::Kind::Macro;
      SYNTAX_TRY(input.parse_punct("!"));
      input.skip_tree();
    }
  }
  // Set before a `+` is looked at, since continue_bare_trait_object gives these tokens to its
  // first bound. When no bound follows, they are final.
  ty.tokens = input.tokens_since(start);
  if (ty.kind == Type::Kind::Path && allow_plus && input.peek_punct("+")) {
    return continue_bare_trait_object(input, ty, start, depth);
  }
  return ok_status();
}

// Chooses a parser by the first token. Each branch either returns with `ty.tokens` already set or
// falls through to the common end, which records the range from `start`. A new branch has to do
// one or the other, or the type will print back empty.
Status parse_type_at(ParseStream& input, bool allow_plus, int depth, Type& ty) {
  if (depth > kMaxNestingDepth) return nesting_too_deep(input);
  ParseStream start = input.fork();

  TokenView tree = input.peek_tree();
  if (tree && tree->is_group(Delimiter::None)) {
    // A type interpolated by macro_rules! (`$t:ty`).
    ParseStream content = input.fork();
    SYNTAX_TRY(input.parse_group(Delimiter::None, &content));
    // The group sets its content apart, so a `+` is allowed inside it even where `allow_plus` is
    // false for the type around it.
    SYNTAX_TRY(parse_type_at(content, true, depth + 1, ty.elems.emplace_back()));
    SYNTAX_TRY(expect_end(content));
    ty.kind = Type::Kind::Group;
  } else if (input.peek_group(Delimiter::Parenthesis)) {
    return parse_paren_type(input, allow_plus, depth, start, ty);
  } else if (input.peek_group(Delimiter::Bracket)) {
    SYNTAX_TRY(parse_bracket_type(input, depth, ty));
  } else if (input.peek_punct("&")) {
    SYNTAX_TRY(parse_reference_type(input, depth, ty));
  } else if (input.peek_punct("*")) {
    SYNTAX_TRY(parse_ptr_type(input, depth, ty));
  } else if (input.peek_punct("!")) {
    ty.kind = Type::Kind::Never;
    SYNTAX_TRY(input.parse_punct("!"));
  } else if (input.peek_punct("<")) {
    SYNTAX_TRY(parse_qself_type(input, depth, start, ty));
  } else if (input.peek_keyword("_")) {
    ty.kind = Type::Kind::Infer;
    SYNTAX_TRY(input.parse_any_ident());
  } else if (peek_dyn_bounds(input) || input.peek_keyword("impl")) {
    // Here a `dyn` has bounds after it, because peek_dyn_bounds has just said so. A `dyn` without
    // them does not enter this branch and may still be read as a type's name further down.
    ty.kind = input.peek_keyword("dyn") ? Type::Kind::TraitObject : Type::Kind::ImplTrait;
    SYNTAX_TRY(input.parse_any_ident());
    SYNTAX_TRY(parse_bounds_at(input, allow_plus, false, depth + 1, ty.bounds));
  } else if (input.peek_keyword("fn") || input.peek_keyword("unsafe") ||
             input.peek_keyword("extern") || input.peek_keyword("for")) {
    SYNTAX_TRY(parse_fn_or_for_type(input, allow_plus, depth, ty));
  } else if (allow_plus && (input.peek_lifetime() || input.peek_punct("?"))) {
    // A bare trait object starting with a lifetime or `?Trait`.
    ty.kind = Type::Kind::TraitObject;
    SYNTAX_TRY(parse_bounds_at(input, true, false, depth + 1, ty.bounds));
  } else if (peek_path_start(input)) {
    return parse_path_type(input, allow_plus, depth, start, ty);
  } else {
    return input.error(Diag::ExpectedType);
  }
  ty.tokens = input.tokens_since(start);
  return ok_status();
}

// ---------------------------------------------------------------- attributes

// The meta of an attribute: path, then nothing, a delimited list or `= value`.
Status parse_meta(ParseStream& input, Attribute& attr) {
  // Consumes the whole stream in each form that succeeds: nothing is left after a bare path, a
  // list must be followed by the end, and a value takes all that remains. parse_attribute relies
  // on this and does not check the stream again.
  SYNTAX_TRY(parse_mod_path(input, attr.path));
  if (input.is_empty()) {
    attr.meta = Attribute::Meta::Path;
    return ok_status();
  }
  TokenView next = input.peek_token();
  if (next && next->is_group() && next->delimiter != Delimiter::None) {
    attr.meta = Attribute::Meta::List;
    ParseStream content = input.fork();
    SYNTAX_ASSIGN(TokenView group, input.parse_group(next->delimiter, &content));
    attr.list_delimiter = group->delimiter;
    // The spans of the delimiters and of `=` are kept so that an error can point at the exact
    // place where an attribute goes on too long; require_path_only does so.
    attr.list_open = group->span_open();
    attr.list_close = group->span_close();
    attr.list_tokens = content.parse_rest();
    return expect_end(input);
  }
  if (peek_single_eq(input)) {
    attr.meta = Attribute::Meta::NameValue;
    SYNTAX_ASSIGN(Punct eq, input.parse_punct("="));
    attr.eq = eq.span;
    if (input.is_empty()) return input.error(Diag::ExpectedExpression);
    attr.value = input.parse_rest();
    return ok_status();
  }
  return input.error(Diag::UnexpectedToken);
}

Status parse_attribute(ParseStream& input, Attribute& attr) {
  ParseStream start = input.fork();
  SYNTAX_ASSIGN(Punct pound, input.parse_punct("#"));
  // The spans of `#` and of the brackets are the two ends of the range that Attribute::error
  // reports.
  attr.pound = pound.span;
  ParseStream body = input.fork();
  SYNTAX_ASSIGN(TokenView bracket, input.parse_group(Delimiter::Bracket, &body));
  attr.bracket = bracket->span;
  // Only `unsafe` directly before a group in parentheses is a wrapper. Otherwise the word is left
  // to parse_meta, which takes keywords as path segments.
  if (body.peek_keyword("unsafe") && body.peek_nth(1) &&
      body.peek_nth(1)->is_group(Delimiter::Parenthesis)) {
    // `#[unsafe(no_mangle)]`: the meta inside the wrapper.
    SYNTAX_TRY(body.parse_keyword("unsafe"));
    ParseStream wrapped = body.fork();
    SYNTAX_TRY(body.parse_group(Delimiter::Parenthesis, &wrapped));
    SYNTAX_TRY(parse_meta(wrapped, attr));
    SYNTAX_TRY(expect_end(body));
  } else {
    SYNTAX_TRY(parse_meta(body, attr));
  }
  attr.tokens = input.tokens_since(start);
  return ok_status();
}

Status parse_attributes(ParseStream& input, std::vector<Attribute>& attrs) {
  // Stops at `#!`, which begins an inner attribute, and leaves it in the stream. Attributes
  // already in `attrs` are kept and new ones go behind them.
  while (input.peek_punct("#") && !nth_is_punct(input, 1, '!'))
    SYNTAX_TRY(parse_attribute(input, attrs.emplace_back()));
  return ok_status();
}

// ---------------------------------------------------------------- generics

// Tokens of a const parameter's default: trees up to a top-level `,` or `>`.
Status skip_const_default(ParseStream& input) {
  // A default needs at least one tree, so `const N: usize = >` is an error. In the loop a group
  // counts as one tree, and the `>` in `{ A > B }` does not end the default.
  if (input.is_empty() || input.peek_punct(",") || input.peek_punct(">"))
    return input.error(Diag::ExpectedExpression);
  while (!input.is_empty() && !input.peek_punct(",") && !input.peek_punct(">"))
    input.skip_tree();
  return ok_status();
}

// Records several views of one parameter. For `T: Clone = u8`, `name_tokens` is `T`, `impl_tokens`
// is `T: Clone`, `default_value` is `u8` and `tokens` is all of it. split_for_impl builds its two
// lists from the first two.
Status parse_generic_param(ParseStream& input, int depth, GenericParam& param) {
  ParseStream start = input.fork();
  SYNTAX_TRY(parse_attributes(input, param.attrs));
  Lookahead lookahead = input.lookahead();
  if (lookahead.peek_lifetime()) {
    param.kind = GenericParam::Kind::Lifetime;
    ParseStream name = input.fork();
    SYNTAX_ASSIGN(param.lifetime, input.parse_lifetime());
    param.ident = param.lifetime.ident;
    param.name_tokens = input.tokens_since(name);
    if (peek_single_colon(input)) {
      SYNTAX_TRY(input.parse_punct(":"));
      ParseStream bounds = input.fork();
      SYNTAX_TRY(parse_lifetime_bounds(input));
      param.bounds = input.tokens_since(bounds);
    }
    param.impl_tokens = input.tokens_since(start);
  } else if (lookahead.peek_keyword("const")) {
    param.kind = GenericParam::Kind::Const;
    SYNTAX_TRY(input.parse_keyword("const"));
    ParseStream name = input.fork();
    SYNTAX_ASSIGN(param.ident, input.parse_ident());
    param.name_tokens = input.tokens_since(name);
    SYNTAX_TRY(input.parse_punct(":"));
    SYNTAX_TRY(parse_type_at(input, true, depth, param.const_ty.emplace_back()));
    // Taken before the `=`, as in the Type branch, because Rust allows no parameter defaults in an
    // impl header.
    param.impl_tokens = input.tokens_since(start);
    if (peek_single_eq(input)) {
      SYNTAX_TRY(input.parse_punct("="));
      ParseStream value = input.fork();
      SYNTAX_TRY(skip_const_default(input));
      param.default_value = input.tokens_since(value);
    }
  } else if (lookahead.peek_ident()) {
    param.kind = GenericParam::Kind::Type;
    ParseStream name = input.fork();
    SYNTAX_ASSIGN(param.ident, input.parse_ident());
    param.name_tokens = input.tokens_since(name);
    if (peek_single_colon(input)) {
      SYNTAX_TRY(input.parse_punct(":"));
      ParseStream bounds = input.fork();
      // Parsed to check the bounds and to find where they end. Just the token range is kept, and
      // it is empty for `T:`.
      std::vector<TypeParamBound> parsed;
      SYNTAX_TRY(parse_bounds_at(input, true, true, depth, parsed));
      param.bounds = input.tokens_since(bounds);
    }
    param.impl_tokens = input.tokens_since(start);
    if (peek_single_eq(input)) {
      SYNTAX_TRY(input.parse_punct("="));
      ParseStream value = input.fork();
      Type value_ty;
      SYNTAX_TRY(parse_type_at(input, true, depth, value_ty));
      param.default_value = input.tokens_since(value);
    }
  } else {
    return lookahead.error();
  }
  param.tokens = input.tokens_since(start);
  return ok_status();
}

// A where-clause predicate runs up to a `,` outside angle brackets, or up to the body
// (`{`, `;`) or the end. `->` inside `Fn() -> T` does not close an angle bracket.
Status skip_where_predicate(ParseStream& input) {
  // The number of angle brackets open at this point. In `T: Tr<A, B>, U: X` the first comma is met
  // at 1 and stepped over, and the second is met at 0 and ends the predicate.
  int angle = 0;
  while (!input.is_empty()) {
    TokenView tree = input.peek_tree();
    if (!tree) break;
    // A brace ends the predicate only outside angle brackets, so the const argument in `T: Tr<{ N
    // }>` is not taken for the item's body.
    if (angle == 0 &&
        (tree->is_punct(',') || tree->is_punct(';') || tree->is_group(Delimiter::Brace)))
      break;
    if (tree->is_punct('-') && input.peek_punct("->")) {
      // Takes both characters at once, so that the `>` of the arrow does not reach the count
      // below.
      SYNTAX_TRY(input.parse_punct("->"));
      continue;
    }
    if (tree->is_punct('<')) ++angle;
    if (tree->is_punct('>') && angle > 0) --angle;
    input.skip_tree();
  }
  return ok_status();
}

// Tokens of a discriminant expression: up to a top-level `,`. Generic arguments after
// `::<` may hold commas of their own.
void skip_discriminant(ParseStream& input) {
  // Unlike in a where clause, a `<` counts here only after `::` or inside brackets opened that
  // way; elsewhere in an expression it may be a comparison or a shift, as in `1 << 3`. In `f::<A,
  // B>()` the comma is met at 1 and stepped over.
  int angle = 0;
  while (!input.is_empty()) {
    TokenView tree = input.peek_tree();
    if (!tree || (angle == 0 && tree->is_punct(','))) break;
    if (peek_turbofish(input)) {
      // Three trees, for the two colons and the `<`.
      input.skip_tree();
      input.skip_tree();
      input.skip_tree();
      ++angle;
      continue;
    }
    if (angle > 0) {
      if (tree->is_punct('-') && nth_is_punct(input, 1, '>')) {
        // Steps over the `-` alone; the skip at the end of the loop then takes the `>`, so an
        // arrow does not lower the count.
        input.skip_tree();
      } else if (tree->is_punct('<')) {
        ++angle;
      } else if (tree->is_punct('>')) {
        --angle;
      }
    }
    input.skip_tree();
  }
}

// ---------------------------------------------------------------- visibility

Status parse_visibility_into(ParseStream& input, Visibility& vis) {
  ParseStream start = input.fork();
  if (input.peek_group(Delimiter::None)) {
    // A `$v:vis` fragment that matched nothing arrives as an empty invisible group.
    ParseStream ahead = input.fork();
    ParseStream content = input.fork();
    // Tried on a fork, so a group that does hold something leaves `input` where it was, and the
    // test for `pub` below goes on from there.
    SYNTAX_TRY(ahead.parse_group(Delimiter::None, &content));
    if (!content.peek_token()) {
      input.advance_to(ahead);
      vis.tokens = input.tokens_since(start);
      return ok_status();
    }
  }
  // With no visibility written, nothing is consumed, and `vis` keeps its default kind and has no
  // tokens.
  if (!input.peek_keyword("pub")) return ok_status();
  SYNTAX_TRY(input.parse_keyword("pub"));
  vis.kind = Visibility::Kind::Public;
  if (input.peek_group(Delimiter::Parenthesis)) {
    // `pub(crate)`, `pub(self)`, `pub(super)` and `pub(in path)` restrict; anything
    // else in parentheses is a tuple field's type, as in `pub (A, B)`.
    ParseStream after = input.fork();
    ParseStream content = input.fork();
    SYNTAX_TRY(after.parse_group(Delimiter::Parenthesis, &content));
    bool restricted = false;
    if (content.peek_keyword("in")) {
      // From here on the parse is committed: `in` cannot begin a type, so a bad path is an error
      // and not a sign of a tuple field.
      SYNTAX_TRY(content.parse_keyword("in"));
      Path path;
      SYNTAX_TRY(parse_mod_path(content, path));
      SYNTAX_TRY(expect_end(content));
      restricted = true;
    } else if (content.peek_keyword("crate") || content.peek_keyword("self") ||
               content.peek_keyword("super")) {
      SYNTAX_TRY(content.parse_any_ident());
      // The keyword must be alone. In `pub (crate::A, B)` tokens remain after `crate`, so
      // `restricted` stays false, `input` does not move past the group, and the field's type is
      // read from it.
      restricted = content.is_empty();
    }
    if (restricted) {
      vis.kind = Visibility::Kind::Restricted;
      input.advance_to(after);
    }
  }
  vis.tokens = input.tokens_since(start);
  return ok_status();
}

// ---------------------------------------------------------------- generics

Status parse_generics_into(ParseStream& input, Generics& generics) {
  if (!input.peek_punct("<")) return ok_status();
  // Parameters stand one level inside the `<`, so their types and bounds start one deeper than the
  // stream itself.
  int depth = input.depth() + 1;
  SYNTAX_ASSIGN(generics.lt, input.parse_punct("<"));
  while (!input.peek_punct(">")) {
    SYNTAX_TRY(parse_generic_param(input, depth, generics.params.emplace_back()));
    if (input.peek_punct(">")) {
      // Keeps `commas` parallel to `params`: an empty entry stands for a last parameter without a
      // comma. `<A, B>` gives a comma and an empty entry; `<A, B,>` gives two commas.
      generics.commas.emplace_back();
      break;
    }
    Lookahead lookahead = input.lookahead();
    if (!lookahead.peek_punct(",")) {
      lookahead.peek_punct(">");
      return lookahead.error();
    }
    SYNTAX_ASSIGN(generics.commas.emplace_back(), input.parse_punct(","));
  }
  SYNTAX_ASSIGN(generics.gt, input.parse_punct(">"));
  return ok_status();
}

Status parse_where_clause_into(ParseStream& input, std::optional<WhereClause>& result) {
  // Leaves `result` empty when there is no `where`. A `where` with no predicates gives a clause
  // with an empty list, which where_clause_tokens prints as nothing.
  if (!input.peek_keyword("where")) return ok_status();
  WhereClause& clause = result.emplace();
  SYNTAX_ASSIGN(Ident where, input.parse_keyword("where"));
  clause.where_span = where.span;
  while (!input.is_empty() && !input.peek_punct(";") && !input.peek_group(Delimiter::Brace)) {
    // Refuses a comma at the start or after another one, either of which would otherwise make a
    // predicate without tokens.
    if (input.peek_punct(",")) return input.error(Diag::ExpectedLifetimeOrType);
    ParseStream start = input.fork();
    WherePredicate predicate;
    // The stream does not stand on `,`, `;` or `{` here, so at least one tree is consumed and the
    // loop moves on. A predicate that ends without a comma is the last, since what follows it also
    // ends the loop.
    SYNTAX_TRY(skip_where_predicate(input));
    predicate.tokens = input.tokens_since(start);
    if (input.peek_punct(",")) {
      SYNTAX_ASSIGN(predicate.comma, input.parse_punct(","));
    }
    clause.predicates.push_back(std::move(predicate));
  }
  return ok_status();
}

// ---------------------------------------------------------------- derive input

Status parse_field(ParseStream& input, bool named, Field& field) {
  ParseStream start = input.fork();
  SYNTAX_TRY(parse_attributes(input, field.attrs));
  SYNTAX_TRY(parse_visibility_into(input, field.vis));
  if (named) {
    // `unsafe a: T`, an unsafe field.
    if (input.peek_keyword("unsafe")) SYNTAX_TRY(input.parse_keyword("unsafe"));
    SYNTAX_ASSIGN(field.ident, input.parse_ident());
    SYNTAX_TRY(input.parse_punct(":"));
  }
  // Tuple fields come straight to the type. The depth starts at that of the group's content, so
  // fields in an item that is itself nested count from there.
  SYNTAX_TRY(parse_type_at(input, true, input.depth(), field.ty));
  // Taken before a default value is read, so the field's range covers its attributes, visibility,
  // name and type but not `= 3`.
  const std::pair<Span, Span> range = input.tokens_since(start).span_range();
  field.span_start = range.first;
  field.span_end = range.second;
  if (peek_single_eq(input)) {
    // A default value, `a: u8 = 3`: part of the item, of no use to the derive.
    SYNTAX_TRY(input.parse_punct("="));
    ParseStream value = input.fork();
    // A default ends like a discriminant, at a comma outside groups and generic arguments, so the
    // same skipper serves both. It reports nothing itself, hence the test for an empty range after
    // it.
    skip_discriminant(input);
    if (input.tokens_since(value).empty()) return input.error(Diag::ExpectedExpression);
  }
  return ok_status();
}

// `{ a: A, b: B }` or `(A, B)`; the stream stands on the group.
Status parse_fields(ParseStream& input, bool named, Fields& fields) {
  ParseStream start = input.fork();
  fields.kind = named ? Fields::Kind::Named : Fields::Kind::Unnamed;
  ParseStream content = input.fork();
  SYNTAX_TRY(input.parse_group(named ? Delimiter::Brace : Delimiter::Parenthesis, &content));
  // Accepts an empty group and a trailing comma; between two fields the comma is required.
  while (!content.is_empty()) {
    SYNTAX_TRY(parse_field(content, named, fields.fields.emplace_back()));
    if (content.is_empty()) break;
    SYNTAX_TRY(content.parse_punct(","));
  }
  fields.span = input.tokens_since(start).span_range().first;
  return ok_status();
}

Status parse_variant(ParseStream& input, Variant& variant) {
  ParseStream start = input.fork();
  SYNTAX_TRY(parse_attributes(input, variant.attrs));
  // The compiler accepts a visibility on a variant syntactically; it carries no meaning.
  Visibility vis;
  SYNTAX_TRY(parse_visibility_into(input, vis));
  SYNTAX_ASSIGN(variant.ident, input.parse_ident());
  if (input.peek_group(Delimiter::Brace)) {
    SYNTAX_TRY(parse_fields(input, true, variant.fields));
  } else if (input.peek_group(Delimiter::Parenthesis)) {
    SYNTAX_TRY(parse_fields(input, false, variant.fields));
  }
  // The discriminant is kept as unparsed tokens. Having `=` with nothing behind it, as in `A = ,`,
  // is an error.
  if (peek_single_eq(input)) {
    SYNTAX_TRY(input.parse_punct("="));
    ParseStream value = input.fork();
    skip_discriminant(input);
    variant.discriminant = input.tokens_since(value);
    if (variant.discriminant.empty()) return input.error(Diag::ExpectedExpression);
  }
  // Taken after the discriminant, so for `A = 3` it covers the value as well, unlike the range of
  // a field with a default.
  const std::pair<Span, Span> range = input.tokens_since(start).span_range();
  variant.span_start = range.first;
  variant.span_end = range.second;
  return ok_status();
}

// The place of the where clause depends on the form: before the body in `struct A<T> where T: X {
// .. }`, but after the fields in `struct A<T>(T) where T: X;`. Only the braced form ends without a
// `;`. A unit struct leaves `item.fields` as it was constructed.
Status parse_struct_body(ParseStream& input, DeriveInput& item) {
  Lookahead lookahead = input.lookahead();
  if (lookahead.peek_keyword("where")) {
    SYNTAX_TRY(parse_where_clause_into(input, item.generics.where_clause));
    Lookahead body = input.lookahead();
    if (body.peek_group(Delimiter::Brace)) {
      SYNTAX_TRY(parse_fields(input, true, item.fields));
    } else if (body.peek_punct(";")) {
      SYNTAX_TRY(input.parse_punct(";"));
    } else {
      return body.error();
    }
  } else if (lookahead.peek_group(Delimiter::Parenthesis)) {
    SYNTAX_TRY(parse_fields(input, false, item.fields));
    Lookahead after = input.lookahead();
    if (after.peek_keyword("where")) {
      SYNTAX_TRY(parse_where_clause_into(input, item.generics.where_clause));
    } else if (!after.peek_punct(";")) {
      return after.error();
    }
    SYNTAX_TRY(input.parse_punct(";"));
  } else if (lookahead.peek_group(Delimiter::Brace)) {
    SYNTAX_TRY(parse_fields(input, true, item.fields));
  } else if (lookahead.peek_punct(";")) {
    SYNTAX_TRY(input.parse_punct(";"));
  } else {
    return lookahead.error();
  }
  return ok_status();
}

// `where ...` (optional) and then a brace group, for enums and unions.
Status parse_where_then_brace(ParseStream& input, DeriveInput& item) {
  // Only checks that the brace group is there and leaves the stream standing on it, because a
  // union reads fields from it and an enum reads variants.
  Lookahead lookahead = input.lookahead();
  if (lookahead.peek_keyword("where")) {
    SYNTAX_TRY(parse_where_clause_into(input, item.generics.where_clause));
    Lookahead body = input.lookahead();
    if (!body.peek_group(Delimiter::Brace)) return body.error();
  } else if (!lookahead.peek_group(Delimiter::Brace)) {
    return lookahead.error();
  }
  return ok_status();
}

}  // namespace

// Construction, moves and destruction of the records of tree.h, defined out of line:
// compiled once here, not in every unit that uses them.
GenericArgument::GenericArgument() = default;
GenericArgument::GenericArgument(GenericArgument&&) noexcept = default;
GenericArgument::~GenericArgument() = default;

PathArguments::PathArguments() = default;
PathArguments::PathArguments(PathArguments&&) noexcept = default;
PathArguments::~PathArguments() = default;

PathSegment::PathSegment() = default;
PathSegment::PathSegment(PathSegment&&) noexcept = default;
PathSegment::~PathSegment() = default;

Path::Path() = default;
Path::Path(Path&&) noexcept = default;
Path::~Path() = default;

QSelf::QSelf() = default;
QSelf::QSelf(QSelf&&) noexcept = default;
QSelf::~QSelf() = default;

TypeParamBound::TypeParamBound() = default;
// Being noexcept lets a std::vector of bounds move its elements when it grows, without the risk of
// failing half-way through.
TypeParamBound::TypeParamBound(TypeParamBound&&) noexcept = default;
TypeParamBound::~TypeParamBound() = default;

Type::Type() = default;
Type::Type(Type&&) noexcept = default;
Type::~Type() = default;

SyntaxError Attribute::error(DiagText message) const {
  return error_over(pound, bracket, message);
}

Attribute::Attribute() = default;
Attribute::Attribute(Attribute&&) noexcept = default;
Attribute::~Attribute() = default;

GenericParam::GenericParam() = default;
GenericParam::GenericParam(GenericParam&&) noexcept = default;
GenericParam::~GenericParam() = default;

WhereClause::WhereClause() = default;
WhereClause::WhereClause(WhereClause&&) noexcept = default;
WhereClause::~WhereClause() = default;

Generics::Generics() = default;
Generics::Generics(Generics&&) noexcept = default;
Generics::~Generics() = default;

SplitGenerics::SplitGenerics() = default;
SplitGenerics::SplitGenerics(SplitGenerics&&) noexcept = default;
SplitGenerics::~SplitGenerics() = default;

Field::Field() = default;
Field::Field(Field&&) noexcept = default;
Field::~Field() = default;

Fields::Fields() = default;
Fields::Fields(Fields&&) noexcept = default;
Fields::~Fields() = default;

Variant::Variant() = default;
Variant::Variant(Variant&&) noexcept = default;
Variant::~Variant() = default;

DeriveInput::DeriveInput() = default;
DeriveInput::DeriveInput(DeriveInput&&) noexcept = default;
DeriveInput::~DeriveInput() = default;

// ---------------------------------------------------------------- paths and types

bool Path::is_ident(std::string_view name) const {
  // Compares the name as written, so a raw identifier matches with its prefix: the path `r#type`
  // is "r#type" and not "type".
  const Ident* ident = get_ident();
  return ident != nullptr && ident->to_string() == name;
}

const Ident* Path::get_ident() const {
  // Returns null for `::a`, `a::b` and `a<T>`. The pointer leads into this path's own segment and
  // is good as long as the path and its segments stay in place.
  if (leading_colon || segments.size() != 1) return nullptr;
  if (segments[0].arguments.kind != PathArguments::Kind::None) return nullptr;
  return &segments[0].ident;
}

Result<Type> parse_type(ParseStream& input) {
  Type ty;
  SYNTAX_TRY(parse_type_at(input, true, input.depth(), ty));
  return ty;
}

Result<Type> parse_type_no_bounds(ParseStream& input) {
  Type ty;
  // For `A + B` this returns `A` and leaves the stream on the `+`, where parse_type would go on
  // and return a trait object with both.
  SYNTAX_TRY(parse_type_at(input, false, input.depth(), ty));
  return ty;
}

Result<Path> parse_type_path(ParseStream& input) {
  Path path;
  SYNTAX_TRY(parse_path_at(input, input.depth(), path));
  return path;
}

Result<PathArguments> parse_angle_bracketed_arguments(ParseStream& input) {
  PathArguments args;
  // The stream must stand on the `<`; a turbofish is refused here, since only
  // parse_type_path_arguments steps over the `::`.
  SYNTAX_TRY(parse_angle_arguments_at(input, input.depth(), args));
  return args;
}

// ---------------------------------------------------------------- attributes

Result<std::vector<Attribute>> parse_outer_attributes(ParseStream& input) {
  std::vector<Attribute> attrs;
  SYNTAX_TRY(parse_attributes(input, attrs));
  return attrs;
}

Status require_path_only(const Attribute& attr) {
  // The span used for each kind is the one parse_meta fills for that kind, so the error points at
  // the opening delimiter or at the `=`, not at the whole attribute.
  switch (attr.meta) {
    case Attribute::Meta::Path:
      return ok_status();
    case Attribute::Meta::List:
      return error_at(attr.list_open, Diag::UnexpectedTokenInAttribute);
    case Attribute::Meta::NameValue:
      return error_at(attr.eq, Diag::UnexpectedTokenInAttribute);
  }
  return ok_status();
}

// ---------------------------------------------------------------- generics

size_t Generics::type_param_count() const {
  // Lifetime and const parameters do not count: `<'a, T, const N: usize>` gives 1.
  size_t count = 0;
  for (const GenericParam& param : params)
    if (param.kind == GenericParam::Kind::Type) ++count;
  return count;
}

Result<Generics> parse_generics(ParseStream& input) {
  Generics generics;
  SYNTAX_TRY(parse_generics_into(input, generics));
  return generics;
}

Result<std::optional<WhereClause>> parse_where_clause(ParseStream& input) {
  std::optional<WhereClause> where_clause;
  SYNTAX_TRY(parse_where_clause_into(input, where_clause));
  return where_clause;
}

TokenBuffer where_clause_tokens(const std::optional<WhereClause>& where_clause) {
  TokenBuffer out;
  if (!where_clause || where_clause->predicates.empty()) return out;
  // The keyword is made anew but at the span of the written `where`, so that messages about the
  // clause still point at the user's code.
  out.push(Ident{"where", false, where_clause->where_span});
  const std::vector<WherePredicate>& predicates = where_clause->predicates;
  for (size_t i = 0; i < predicates.size(); ++i) {
    predicates[i].tokens.append_to(out);
    // Commas are kept as they came. In a parsed clause just the last predicate can lack one, and
    // none is added after it; the made-up comma is for a list put together in another way.
    if (predicates[i].comma) {
      out.push(*predicates[i].comma);
    } else if (i + 1 < predicates.size()) {
      out.push(Punct{',', Spacing::Alone, Span::call_site()});
    }
  }
  return out;
}

SplitGenerics split_for_impl(const Generics& generics) {
  SplitGenerics split;
  // An item without parameters gets no brackets at all, even when it was written with an empty
  // `<>`.
  if (!generics.params.empty()) {
    Punct lt = generics.lt.value_or(Punct{'<', Spacing::Alone, Span::call_site()});
    Punct gt = generics.gt.value_or(Punct{'>', Spacing::Alone, Span::call_site()});
    split.impl_generics.push(lt);
    split.ty_generics.push(lt);
    for (size_t i = 0; i < generics.params.size(); ++i) {
      const GenericParam& param = generics.params[i];
      // For `<'a, T: Clone = u8>` the first list becomes `<'a, T: Clone>`, to declare the
      // parameters on an impl, and the second `<'a, T>`, to name the type. The same separators go
      // into both.
      param.impl_tokens.append_to(split.impl_generics);
      param.name_tokens.append_to(split.ty_generics);
      std::optional<Punct> comma;
      // `commas` may be shorter than `params` if parameters were added after parsing, so the index
      // is checked, and a missing comma between two parameters is made up at the call site.
      if (i < generics.commas.size()) comma = generics.commas[i];
      if (!comma && i + 1 < generics.params.size())
        comma = Punct{',', Spacing::Alone, Span::call_site()};
      if (comma) {
        split.impl_generics.push(*comma);
        split.ty_generics.push(*comma);
      }
    }
    split.impl_generics.push(gt);
    split.ty_generics.push(gt);
  }
  split.where_clause = where_clause_tokens(generics.where_clause);
  return split;
}

// ---------------------------------------------------------------- derive input

Status check_nesting(const TokenRange& tokens, int max_depth) {
  // The ends of the groups around the token at hand. An invisible group that the range
  // holds in part is not one of them.
  std::vector<uint32_t> ends;
  // Visits every token in order, those inside groups included, and keeps the open groups in a
  // vector. There is no recursion, so the check itself takes no more stack for a deeper input.
  for (TokenIndex i = tokens.begin; i < tokens.end; ++i.value) {
    // Drops the groups that end at or before this token; what is left are the ones around it, so
    // the size of `ends` is its depth.
    while (!ends.empty() && ends.back() <= i.value)
      ends.pop_back();
    const Token& t = (*tokens.buffer)[i];
    if (!t.is_group() || tokens.end < t.end) continue;
    // Tested before the push, so exactly `max_depth` groups may be open at once. In `((a))` the
    // second group is met with one open: a limit of 1 refuses it and a limit of 2 lets it pass.
    if (ends.size() >= static_cast<size_t>(max_depth))
      return error_at(t.span, Diag::NestingTooDeep);
    ends.push_back(t.end.value);
  }
  return ok_status();
}

namespace {

// Attributes, visibility, the item's keyword, its name and its parameters.
Status parse_item_head(ParseStream& input, DeriveInput& item) {
  SYNTAX_TRY(parse_attributes(input, item.attrs));
  SYNTAX_TRY(parse_visibility_into(input, item.vis));
  Lookahead lookahead = input.lookahead();
  if (lookahead.peek_keyword("struct")) {
    item.data = DeriveInput::Data::Struct;
  } else if (lookahead.peek_keyword("enum")) {
    item.data = DeriveInput::Data::Enum;
  } else if (lookahead.peek_keyword("union")) {
    item.data = DeriveInput::Data::Union;
  } else {
    return lookahead.error();
  }
  // The lookahead has only peeked, so the keyword is consumed here. parse_any_ident serves for all
  // three, because `struct` and `enum` are keywords while `union` is an ordinary identifier.
  SYNTAX_TRY(input.parse_any_ident());
  SYNTAX_ASSIGN(item.ident, input.parse_ident());
  // Stops before any where clause, since its place depends on the kind of item; each caller reads
  // it at the right point.
  return parse_generics_into(input, item.generics);
}

}  // namespace

Result<DeriveInput> parse_derive_input(const TokenBuffer& tokens) {
  // Everything below may copy or recurse over nested groups; none of it sees an input
  // deeper than the cap.
  SYNTAX_TRY(check_nesting(tokens.all()));
  ParseStream input(tokens);
  // The token ranges stored in the item refer to `tokens` and hold no copy of it, so the buffer
  // must outlive the item.
  DeriveInput item;
  SYNTAX_TRY(parse_item_head(input, item));
  switch (item.data) {
    case DeriveInput::Data::Struct:
      SYNTAX_TRY(parse_struct_body(input, item));
      break;
    case DeriveInput::Data::Union: {
      SYNTAX_TRY(parse_where_then_brace(input, item));
      // parse_where_then_brace has made sure that a brace group is next, and a union's fields are
      // read like those of a braced struct.
      SYNTAX_TRY(parse_fields(input, true, item.fields));
      break;
    }
    case DeriveInput::Data::Enum: {
      SYNTAX_TRY(parse_where_then_brace(input, item));
      ParseStream body = input.fork();
      SYNTAX_TRY(input.parse_group(Delimiter::Brace, &body));
      while (!body.is_empty()) {
        // The variants are separated by commas, with a trailing one allowed; each is parsed in
        // place in the item's list.
        SYNTAX_TRY(parse_variant(body, item.variants.emplace_back()));
        if (body.is_empty()) break;
        SYNTAX_TRY(body.parse_punct(","));
      }
      break;
    }
  }
  SYNTAX_TRY(expect_end(input));
  const std::pair<Span, Span> range = tokens.all().span_range();
  item.span_start = range.first;
  item.span_end = range.second;
  return item;
}

Result<DeriveInput> parse_derive_head(const TokenBuffer& tokens) {
  // Nothing is copied from the input while it is parsed; the parts of the head that
  // the stubs repeat are checked before they are.
  ParseStream input(tokens);
  // Just the head is filled in. Fields and variants stay empty, and the body is neither parsed nor
  // checked, so an error inside it goes unnoticed here and tokens after the head are not refused.
  DeriveInput item;
  SYNTAX_TRY(parse_item_head(input, item));
  // A tuple struct's where clause follows its fields.
  if (item.data == DeriveInput::Data::Struct && input.peek_group(Delimiter::Parenthesis))
    input.skip_tree();
  // For the other forms the where clause comes directly after the parameters, so nothing has to be
  // skipped before it.
  SYNTAX_TRY(parse_where_clause_into(input, item.generics.where_clause));
  for (const GenericParam& param : item.generics.params)
    SYNTAX_TRY(check_nesting(param.impl_tokens));
  if (item.generics.where_clause) {
    // These ranges, with the `impl_tokens` above, are what split_for_impl copies apart from single
    // names and punctuation. Parameter defaults are not among them and are therefore not checked.
    for (const WherePredicate& predicate : item.generics.where_clause->predicates)
      SYNTAX_TRY(check_nesting(predicate.tokens));
  }
  const std::pair<Span, Span> range = tokens.all().span_range();
  item.span_start = range.first;
  item.span_end = range.second;
  return item;
}

}  // namespace syntax
