// Field shorthand in message templates (`{path}`, `{0:?}`, `{r#type}`) and detection of
// the names that the user passed explicitly as `name = value`.
#include "src/fmt.h"

#include <cstdint>
#include <utility>

#include "src/ast.h"
#include "src/attr.h"
#include "src/scan_expr.h"
#include "syntax/literal.h"
#include "syntax/quote.h"
#include "syntax/tree.h"

namespace mishap {
namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}
bool is_alpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_word_char(char c) {
  return is_alpha(c) || is_digit(c) || c == '_';
}

// The trait that a format spec ending in `last` asks for.
Trait trait_for_spec_end(char last) {
  switch (last) {
    case '?':
      return Trait::Debug;
    case 'o':
      return Trait::Octal;
    case 'x':
      return Trait::LowerHex;
    case 'X':
      return Trait::UpperHex;
    case 'p':
      return Trait::Pointer;
    case 'b':
      return Trait::Binary;
    case 'e':
      return Trait::LowerExp;
    case 'E':
      return Trait::UpperExp;
    default:
      return Trait::Display;
  }
}

// The value of a run of decimal digits, when it fits 32 unsigned bits.
std::optional<uint32_t> digits_value(std::string_view digits) {
  uint64_t value = 0;
  for (char c : digits) {
    value = value * 10 + static_cast<uint64_t>(c - '0');
    if (value > UINT32_MAX) return std::nullopt;
  }
  return static_cast<uint32_t>(value);
}

// The field that `member` names. A name written without `r#` also names the field
// written with it, so that `{type}` names the field `r#type`.
std::optional<size_t> field_position(const std::vector<Field>& fields, const Member& member) {
  for (size_t i = 0; i < fields.size(); ++i) {
    const Member& other = fields[i].member;
    if (member == other || (member.named && other.named && !member.ident.raw && other.ident.raw &&
                            other.ident.text == member.ident.text))
      return i;
  }
  return std::nullopt;
}

syntax::Punct punct(char c, syntax::Span span) {
  return syntax::Punct{c, syntax::Spacing::Alone, span};
}

bool is_comma(syntax::TokenView tree) {
  return tree && tree->is_punct(',');
}

// `name =` where the `=` is not the start of `==`, looking `offset` tokens ahead.
bool peek_name_eq(const syntax::ParseStream& input, size_t offset) {
  syntax::TokenView name = input.peek_nth(offset);
  syntax::TokenView eq = input.peek_nth(offset + 1);
  if (!name || !name->is_ident() || !eq || !eq->is_punct('=')) return false;
  if (eq->spacing() != syntax::Spacing::Joint) return true;
  syntax::TokenView after = input.peek_nth(offset + 2);
  return !(after && after->is_punct('='));
}

// Whether a token of the arguments may stand for a name that the generated `fmt` binds.
bool reaches_fmt_names(syntax::TokenView token, const NameSet& locals) {
  if (token->is_ident()) return token.is_ident("self") || locals.contains(token.text());
  return token->is_literal() && token.text().find('{') != std::string_view::npos &&
         syntax::literal_kind(token.as_literal()) == syntax::LiteralKind::Str;
}

// Gives the tokens in `tokens`, at any depth, that reach the generated `fmt`'s own names
// the resolution of the call site, where `fmt` takes `self` and fields_pat binds the
// locals, keeping their location: `self`, the identifiers that are the local of one of
// `fields` (`code`, `_0`: what `.code` and `.0` became, or a local named directly) and
// string literals with a `{`, whose placeholders a nested formatting macro captures.
void resolve_fmt_names_at_call_site(syntax::TokenBuffer& tokens, const std::vector<Field>& fields) {
  if (tokens.empty()) return;
  NameSet locals;
  for (const Field& field : fields)
    locals.insert(field.member.named ? field.member.ident.text
                                     : "_" + std::to_string(field.member.index));
  for (syntax::TokenIndex i{0}; i < tokens.end(); ++i.value) {
    if (tokens[i].is_group() || !reaches_fmt_names(syntax::TokenView(tokens, i), locals)) continue;
    syntax::Token& token = tokens.at(i);
    token.span = syntax::located_at_call_site(token.span);
    if (syntax::is_name_keyword(tokens.text(token))) token.bits |= syntax::Token::kRaw;
  }
}

FmtArguments named_args_of(const syntax::TokenBuffer& args) {
  if (args.empty()) return FmtArguments{};
  syntax::TokenBuffer buffer(args);
  syntax::ParseStream stream(buffer);
  return explicit_named_args(stream);
}

}  // namespace

std::string take_int(std::string_view& rest) {
  size_t n = 0;
  while (n < rest.size() && is_digit(rest[n]))
    ++n;
  std::string digits(rest.substr(0, n));
  rest.remove_prefix(n);
  return digits;
}

std::optional<syntax::Ident> take_ident(std::string_view& rest) {
  bool raw = rest.substr(0, 2) == "r#";
  if (raw) rest.remove_prefix(2);
  size_t n = 0;
  while (n < rest.size() && is_word_char(rest[n]))
    ++n;
  std::string_view word = rest.substr(0, n);
  rest.remove_prefix(n);
  if (word.empty() || is_digit(word.front())) return std::nullopt;
  // The run stops inside a longer name (`größe`): the ASCII prefix is no identifier
  // that the template meant.
  if (!rest.empty() && static_cast<unsigned char>(rest.front()) >= 0x80) return std::nullopt;
  if (raw && syntax::is_raw_reserved(word)) return std::nullopt;
  return syntax::Ident{std::string(word), raw, syntax::Span::call_site()};
}

void expand_shorthand(Display& display, const std::vector<Field>& fields) {
  FmtArguments explicit_args = named_args_of(display.args);
  NameSet& names = explicit_args.names;

  const syntax::Span span = display.template_.span;
  const std::string& text = display.template_.value;
  std::string_view rest = text;
  std::string out;
  syntax::TokenBuffer new_args = display.args;
  resolve_fmt_names_at_call_site(new_args, fields);
  bool ends_with_comma = false;
  for (syntax::TokenIndex i{0}; i < display.args.end(); i = display.args[i].end)
    ends_with_comma = display.args[i].is_punct(',');
  bool adapter_used = false;
  FieldTraits pairs;

  // The first `}` at or after the scan position; the scan only moves forward, so the
  // search restarts only once the position has passed it.
  size_t next_close = text.find('}');
  if (next_close != std::string::npos) display.needs_write_macro = true;

  for (size_t open; (open = rest.find('{')) != std::string_view::npos;) {
    display.needs_write_macro = true;
    out.append(rest.substr(0, open + 1));
    rest.remove_prefix(open + 1);
    if (!rest.empty() && rest.front() == '{') {
      out += '{';
      rest.remove_prefix(1);
      continue;
    }
    if (rest.empty()) return;

    Member member;
    std::optional<size_t> field;
    const char first = rest.front();
    if (is_digit(first)) {
      std::string digits = take_int(rest);
      std::optional<uint32_t> index = digits_value(digits);
      if (!index) return;
      member.named = false;
      member.index = *index;
      member.span = span;
      field = field_position(fields, member);
      if (!field) {
        out += digits;
        continue;
      }
    } else if (is_alpha(first) || first == '_') {
      const std::string_view before = rest;
      std::optional<syntax::Ident> ident = take_ident(rest);
      if (!ident) {
        out.append(before.substr(0, before.size() - rest.size()));
        continue;
      }
      ident->span = span;
      member.named = true;
      member.ident = std::move(*ident);
      field = field_position(fields, member);
    } else {
      continue;
    }

    if (field) {
      const size_t offset = text.size() - rest.size();
      if (next_close != std::string::npos && next_close < offset)
        next_close = text.find('}', offset);
      if (next_close == std::string::npos) return;
      const size_t spec_len = next_close - offset;
      pairs.insert(*field, spec_len == 0 ? Trait::Display : trait_for_spec_end(rest[spec_len - 1]));
    }

    syntax::Ident local =
        member.named ? member.ident : syntax::format_ident("_", member.index, span);
    // The field's own spelling (`r#type` for `{type}`), resolved where fields_pat binds it.
    if (field && member.named) local.raw = fields[*field].member.ident.raw;
    syntax::Ident var{local.raw ? "r_" + local.text : local.text, false, span};
    if (field) {
      local.span = span;
      syntax::resolve_name_at_call_site(local);
    }
    std::string var_text = var.to_string();
    out += var_text;
    if (!names.insert(std::move(var_text)).second) continue;

    if (!ends_with_comma) new_args.push(punct(',', span));
    new_args.push(std::move(var));
    new_args.push(punct('=', span));
    new_args.push(std::move(local));
    if (field && !rest.empty() && rest.front() == '}') {
      adapter_used = true;
      new_args.push(punct('.', span));
      new_args.push(syntax::Ident{"as_display", false, span});
      new_args.push_group(syntax::Delimiter::Parenthesis, {}, span);
    }
    ends_with_comma = false;
  }
  out.append(rest);

  // The formatting macro captures the names still in the text (`{größe}`, a `w$` width)
  // with the literal's resolution, which then has to be the locals'.
  bool may_capture = false;
  for (char c : out)
    may_capture |= c == '$' || static_cast<unsigned char>(c) >= 0x80;
  syntax::Literal token =
      syntax::make_string_literal(out, may_capture ? syntax::located_at_call_site(span) : span);
  display.template_.value = std::move(out);
  display.template_.token = std::move(token);
  display.args = std::move(new_args);
  display.uses_as_display = adapter_used;
  display.field_traits = std::move(pairs);
}

FmtArguments explicit_named_args(syntax::ParseStream& input) {
  syntax::ParseStream ahead = input.fork();
  FmtArguments exact;
  if (try_explicit_named_args(ahead, exact).ok()) {
    input.advance_to(ahead);
    return exact;
  }
  ahead = input.fork();
  FmtArguments tolerant;
  if (fallback_explicit_named_args(ahead, tolerant).ok()) {
    input.advance_to(ahead);
    return tolerant;
  }
  while (!input.is_empty())
    input.skip_tree();
  return FmtArguments{};
}

syntax::Status try_explicit_named_args(syntax::ParseStream& input, FmtArguments& result) {
  for (;;) {
    if (input.is_empty()) return syntax::ok_status();
    SYNTAX_TRY(input.parse_punct(","));
    if (input.is_empty()) return syntax::ok_status();
    if (peek_name_eq(input, 0)) {
      SYNTAX_ASSIGN(syntax::Ident name, input.parse_any_ident());
      SYNTAX_TRY(input.parse_punct("="));
      result.names.insert(name.to_string());
    }
    SYNTAX_TRY(scan_expr(input));
  }
}

syntax::Status fallback_explicit_named_args(syntax::ParseStream& input, FmtArguments& result) {
  while (!input.is_empty()) {
    if (is_comma(input.peek_nth(0)) && peek_name_eq(input, 1)) {
      SYNTAX_TRY(input.parse_punct(","));
      SYNTAX_ASSIGN(syntax::Ident name, input.parse_any_ident());
      SYNTAX_TRY(input.parse_punct("="));
      result.names.insert(name.to_string());
      continue;
    }
    SYNTAX_TRY(input.parse_token_tree());
  }
  return syntax::ok_status();
}

}  // namespace mishap
