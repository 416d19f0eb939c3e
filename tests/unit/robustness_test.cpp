// Adversarial inputs: nesting far past the cap (through the lexer, and built directly so
// that the parser, the engine and the wire decoder must cap it themselves), very large
// items and templates, every kind of token at every place of a helper attribute, and
// items that lex but do not parse. Every answer is checked with the properties of
// fuzz/answer_check.h: one of the three answer shapes, and only spans that came in.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "fuzz/answer_check.h"
#include "src/lib.h"
#include "syntax/lexer.h"
#include "syntax/literal.h"
#include "syntax/token.h"
#include "syntax/wire.h"

namespace {

using namespace syntax;
using mishap_check::check_answer;
using mishap_check::check_answer_transport;

struct Lexed {
  std::string text;
  SourceMap map;
  TokenStream tokens;
};

Lexed lex_text(std::string text) {
  Lexed out;
  out.text = std::move(text);
  Result<TokenStream> tokens = lex(out.text, out.map);
  EXPECT_TRUE(tokens.ok()) << out.text.substr(0, 200) << "\n"
                           << (tokens.ok() ? "" : tokens.error().message);
  if (tokens.ok()) out.tokens = std::move(tokens).value();
  return out;
}

TokenStream expand(const TokenStream& input) {
  return mishap::derive_error(TokenBuffer(input), mishap::Options{});
}

std::string repeat(std::string_view piece, size_t n) {
  std::string out;
  out.reserve(piece.size() * n);
  for (size_t i = 0; i < n; ++i)
    out += piece;
  return out;
}

// The message of the leading `::core::compile_error!`, or "" when the answer has none.
std::string error_message(const TokenStream& out) {
  if (out.size() < 8 || !out.trees[5].is_ident("compile_error") || !out.trees[7].is_group() ||
      out.trees[7].stream.empty()) {
    return "";
  }
  return string_value(out.trees[7].stream.trees[0].as_literal()).value_or("");
}

// Every brace group that follows `match <scrutinee>`, in order.
std::vector<const TokenStream*> match_bodies(const TokenStream& out) {
  std::vector<const TokenStream*> bodies;
  std::vector<const TokenStream*> pending{&out};
  while (!pending.empty()) {
    const TokenStream* s = pending.back();
    pending.pop_back();
    for (size_t i = 0; i < s->size(); ++i) {
      const TokenTree& t = s->trees[i];
      if (t.is_ident("match")) {
        size_t j = i + 1;
        while (j < s->size() && !s->trees[j].is_group(Delimiter::Brace))
          ++j;
        if (j < s->size()) bodies.push_back(&s->trees[j].stream);
      }
    }
    // Visit nested groups after this level, keeping the source order of the bodies.
    for (size_t i = s->size(); i-- > 0;) {
      if (s->trees[i].is_group()) pending.push_back(&s->trees[i].stream);
    }
  }
  return bodies;
}

// The variant names of the arms of a match body, read from the `E :: V` at arm starts.
std::vector<std::string> arm_variants(const TokenStream& body, std::string_view ty) {
  std::vector<std::string> names;
  const auto& t = body.trees;
  for (size_t i = 0; i + 3 < t.size(); ++i) {
    bool starts_arm = i == 0 || t[i - 1].is_punct(',') || t[i - 1].is_group(Delimiter::Brace);
    if (starts_arm && t[i].is_ident(ty) && t[i + 1].is_punct(':') && t[i + 2].is_punct(':') &&
        t[i + 3].is_ident()) {
      names.push_back(t[i + 3].text);
    }
  }
  return names;
}

size_t count_idents(const TokenStream& out, std::string_view name) {
  size_t n = 0;
  mishap_check::for_each_tree(out, [&](const TokenTree& t, size_t) { n += t.is_ident(name); });
  return n;
}

// ------------------------------------------------------------------ nesting

// `levels` nested groups with delimiter `d` around `core`. Group k (0 = outermost)
// has the span ids base + 3k (whole), + 1 (open), + 2 (close). Built inside out by
// moves, so no step recurses.
TokenTree nested_groups(int levels, Delimiter d, TokenStream core, uint32_t base) {
  TokenStream inner = std::move(core);
  for (int k = levels - 1; k >= 0; --k) {
    uint32_t id = base + 3 * static_cast<uint32_t>(k);
    Group g{d, Span{id}, Span{id + 1}, Span{id + 2}, std::move(inner)};
    inner = TokenStream{};
    inner.push(TokenTree(std::move(g)));
  }
  return std::move(inner.trees[0]);
}

// Replaces the identifier `DEEP` in `tokens` by `tree`; returns the number of groups
// around the marker.
int splice_marker(TokenStream& tokens, TokenTree tree) {
  struct Frame {
    TokenStream* stream;
    int depth;
  };
  std::vector<Frame> pending{{&tokens, 0}};
  while (!pending.empty()) {
    Frame f = pending.back();
    pending.pop_back();
    for (TokenTree& t : f.stream->trees) {
      if (t.is_ident("DEEP")) {
        t = std::move(tree);
        return f.depth;
      }
      if (t.is_group()) pending.push_back({&t.stream, f.depth + 1});
    }
  }
  ADD_FAILURE() << "no DEEP marker";
  return 0;
}

constexpr int kDeep = 100000;

struct DeepCase {
  const char* name;
  const char* item;  // with the marker DEEP where the nested groups go
  Delimiter delimiter;
  const char* core;      // innermost tokens
  bool angled = false;   // inside generic brackets, which the parser counts as a level
  bool in_head = false;  // in the generics, so that past the cap no stubs can be written
};

const DeepCase kDeepCases[] = {
    {"FieldTypeParens", "#[error(\"x\")] struct E { f: DEEP }", Delimiter::Parenthesis, "u8"},
    {"TupleFieldSlices", "#[error(\"x\")] struct E(DEEP);", Delimiter::Bracket, "u8"},
    {"FieldTypeInvisible", "#[error(\"x\")] struct E { f: DEEP }", Delimiter::None, "u8"},
    {"GenericDefault", "#[error(\"x\")] struct E<T = DEEP>(T);", Delimiter::Parenthesis, "u8", true,
     true},
    {"WherePredicate", "#[error(\"x\")] struct E(u8) where DEEP: Sized;", Delimiter::Parenthesis,
     "u8", false, true},
    {"ErrorAttributeList", "#[error DEEP] struct E;", Delimiter::Parenthesis, "\"x\""},
    {"OtherAttributeList", "#[doc DEEP] #[error(\"x\")] struct E;", Delimiter::Parenthesis, "x"},
    {"FieldAttributeList", "#[error(\"x\")] struct E(#[source DEEP] std::io::Error);",
     Delimiter::Bracket, "x"},
    {"MessageArgumentParens", "#[error(\"{}\", DEEP)] struct E;", Delimiter::Parenthesis, "1"},
    {"MessageArgumentArrays", "#[error(\"{}\", DEEP)] struct E;", Delimiter::Bracket, "1"},
    {"MessageArgumentBlocks", "#[error(\"{}\", DEEP)] struct E;", Delimiter::Brace, "1"},
    {"MessageArgumentInvisible", "#[error(\"{}\", DEEP)] struct E;", Delimiter::None, "1"},
    {"VariantMessageCall", "enum E { #[error(\"{0}\", f DEEP)] V(u8) }", Delimiter::Parenthesis,
     ".0"},
    {"Discriminant", "enum E { #[error(\"x\")] V = DEEP }", Delimiter::Parenthesis, "1"},
};

TEST(DeepNesting, LexerStopsAtTheOffendingDelimiter) {
  for (const char* position :
       {"struct E { f: DEEP }", "#[error DEEP] struct E;", "#[error(\"{}\", DEEP)] struct E;"}) {
    for (auto [open, close] : {std::pair{'(', ')'}, std::pair{'[', ']'}, std::pair{'{', '}'}}) {
      std::string item = position;
      size_t at = item.find("DEEP");
      std::string text = item.substr(0, at) + std::string(kDeep, open) + "1" +
                         std::string(kDeep, close) + item.substr(at + 4);
      // The offending delimiter: the first one opened below kMaxNestingDepth levels.
      int depth = 0;
      size_t offending = std::string::npos;
      for (size_t i = 0; i < text.size() && offending == std::string::npos; ++i) {
        if (text[i] == '(' || text[i] == '[' || text[i] == '{') {
          if (++depth > kMaxNestingDepth) offending = i;
        }
        if (text[i] == ')' || text[i] == ']' || text[i] == '}') --depth;
      }
      SourceMap map;
      Result<TokenStream> tokens = lex(text, map);
      ASSERT_FALSE(tokens.ok()) << position << " " << open;
      EXPECT_EQ(tokens.error().message, kNestingTooDeepMessage);
      EXPECT_EQ(map.range(tokens.error().start).begin, offending) << position << " " << open;
    }
  }
}

// The depth of the offending group that an error names, from the spans of the nested
// groups; -1 when the error is not at one of them.
int depth_at(Span span, uint32_t base, int outer_depth) {
  if (span.id < base || span.id >= base + 3 * kDeep) return -1;
  return outer_depth + 1 + static_cast<int>((span.id - base) / 3);
}

// Moves every span id of `tokens` up by `offset`, so that separately lexed pieces do
// not share ids.
void shift_spans(TokenStream& tokens, uint32_t offset) {
  std::vector<TokenStream*> pending{&tokens};
  while (!pending.empty()) {
    TokenStream* s = pending.back();
    pending.pop_back();
    for (TokenTree& t : s->trees) {
      t.span.id += offset;
      if (t.is_group()) {
        t.span_open.id += offset;
        t.span_close.id += offset;
        pending.push_back(&t.stream);
      }
    }
  }
}

struct DeepInput {
  TokenStream tokens;
  uint32_t base;  // span id of the outermost nested group
  int outer;      // groups of the item around it
};

// The item of `c` with `levels` nested groups at its marker, or with as many as reach
// exactly the cap when `levels` is 0.
DeepInput deep_input(const DeepCase& c, int levels) {
  Lexed item = lex_text(c.item);
  Lexed core = lex_text(c.core);
  const uint32_t item_ids = static_cast<uint32_t>(item.map.ranges.size());
  shift_spans(core.tokens, item_ids);
  DeepInput in{item.tokens, item_ids + static_cast<uint32_t>(core.map.ranges.size()), 0};
  TokenStream probe = item.tokens;
  in.outer = splice_marker(probe, TokenTree(Ident{"x", false, Span::call_site()}));
  if (levels == 0) levels = kMaxNestingDepth - in.outer;
  splice_marker(in.tokens, nested_groups(levels, c.delimiter, core.tokens, in.base));
  return in;
}

// What is wrong with the answers to one deep input: of the derive, and of the derive
// after the wire decoder that the Rust side's buffer goes through first. "" when all is
// well.
std::string deep_case_problems(const DeepCase& c) {
  DeepInput in = deep_input(c, kDeep);
  TokenStream& input = in.tokens;
  const uint32_t base = in.base;
  const int outer = in.outer;

  std::string problems;
  TokenStream out = expand(input);
  std::string bad = check_answer(input, out);
  if (!bad.empty()) problems += bad + "\n";
  if (error_message(out) != kNestingTooDeepMessage) {
    problems += "derive: error \"" + error_message(out) + "\" instead of nesting too deep\n";
  } else if (depth_at(location_of(out.trees[0].span), base, outer) != kMaxNestingDepth + 1) {
    problems += "derive: error at span " + std::to_string(out.trees[0].span.id) + ", depth " +
                std::to_string(depth_at(location_of(out.trees[0].span), base, outer)) +
                ", not at the group " + std::to_string(kMaxNestingDepth + 1) + " levels deep\n";
  }
  // The error stands alone: the stubs follow it unless the item's generics are what is
  // nested too deep.
  if (c.in_head == (out.size() > 8)) problems += "derive: stubs missing or unexpected\n";
  // The decoder keeps the group past the cap without its content, and the engine
  // answers that as it answers the whole input.
  Result<wire::Decoded> decoded = wire::decode(wire::encode(input, 0));
  if (!decoded.ok()) {
    problems += "decoder: \"" + decoded.error().message + "\"\n";
  } else {
    std::string diff = mishap_check::compare_streams(expand(decoded->tokens), out);
    if (!diff.empty()) problems += "derive of the decoded input: " + diff + "\n";
  }
  mishap_check::dismantle(input);
  mishap_check::dismantle(out);
  return problems;
}

void PrintTo(const DeepCase& c, std::ostream* os) {
  *os << c.name;
}

class DeepNestingBuilt : public ::testing::TestWithParam<DeepCase> {};

// Runs in a child process, so that a stack overflow fails this case instead of ending
// the whole test program.
TEST_P(DeepNestingBuilt, ParserEngineAndDecoderStopAtTheOffendingGroup) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        std::string problems = deep_case_problems(GetParam());
        std::fputs(problems.c_str(), stderr);
        std::_Exit(problems.empty() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// The same places filled exactly to the cap: the input is taken (outside generic
// brackets it expands past the parser), and the answer, whose own groups come on top of
// the user's, still fits the depth that the Rust side rebuilds.
TEST_P(DeepNestingBuilt, AtTheCapTheAnswerFitsTheAnswerCap) {
  DeepInput in = deep_input(GetParam(), 0);
  EXPECT_TRUE(wire::decode(wire::encode(in.tokens, 0)).ok());
  TokenStream out = expand(in.tokens);
  EXPECT_EQ(check_answer(in.tokens, out), "");
  EXPECT_EQ(check_answer_transport(out), "");
  EXPECT_EQ(error_message(out) == kNestingTooDeepMessage, GetParam().angled) << error_message(out);
}

INSTANTIATE_TEST_SUITE_P(Positions, DeepNestingBuilt, ::testing::ValuesIn(kDeepCases),
                         [](const ::testing::TestParamInfo<DeepCase>& info) {
                           return std::string(info.param.name);
                         });

// Right at the cap everything still expands: no early cap, and no speculative parse
// that grows with depth faster than linearly.
TEST(DeepNesting, NestingAtTheCapExpands) {
  const int n = kMaxNestingDepth - 2;  // the attribute's brackets and list use two levels
  const std::string cases[] = {
      "#[error(\"x\")] struct E { f: " + repeat("(", n + 1) + "u8" + repeat(")", n + 1) + " }",
      "#[error(\"x\")] struct E(" + repeat("[", n) + "u8" + repeat("]", n) + ");",
      // Generic arguments count as nesting as well: the tuple's parentheses and 255 of them.
      "#[error(\"x\")] struct E(" + repeat("Option<", n + 1) + "u8" + repeat(">", n + 1) + ");",
      "#[error(\"x\")] struct E(" + repeat("&", n + 1) + "u8);",
      "#[error(\"{}\", " + repeat("(", n) + "1" + repeat(")", n) + ")] struct E;",
      "#[error(\"{}\", " + repeat("f(", n) + "1" + repeat(")", n) + ")] struct E;",
      "#[error(\"{}\", " + repeat("[", n) + "1" + repeat("]", n) + ")] struct E;",
      "#[error(\"{}\", " + repeat("{", n) + "1" + repeat("}", n) + ")] struct E;",
      "#[error(\"{}\", " + repeat("-", 5000) + "1)] struct E;",
      "#[error(\"{}\", 1" + repeat(" + 1", 5000) + ")] struct E;",
      "#[error(\"{}\", .0" + repeat(".f()", 5000) + ")] struct E(u8);",
      "#[error(\"{0}\", " + repeat("&", 5000) + ".0)] struct E(u8);",
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(text.substr(0, 80));
    Lexed item = lex_text(text);
    TokenStream out = expand(item.tokens);
    EXPECT_EQ(check_answer(item.tokens, out), "");
    EXPECT_EQ(error_message(out), "");
    EXPECT_EQ(check_answer_transport(out), "");
  }
}

// Nesting without groups, far past the cap: the parser holds types (generic arguments,
// references, pointers, qualified paths, bounds) to the same cap as groups. (Operator
// and method chains in message arguments are flat; see NestingAtTheCapExpands.)
TEST(DeepNesting, TypeNestingWithoutGroupsStopsAtTheCap) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto tuple = [](const std::string& ty) { return "#[error(\"x\")] struct E(" + ty + ");"; };
  const std::string cases[] = {
      tuple(repeat("Option<", kDeep) + "u8" + repeat(">", kDeep)),
      tuple(repeat("&", kDeep) + "u8"),
      tuple(repeat("*const ", kDeep) + "u8"),
      tuple(repeat("<", kDeep) + "u8" + repeat(" as T>::A", kDeep)),
      tuple("Box<" + repeat("dyn T<", kDeep) + "u8" + repeat(">", kDeep) + ">"),
      "#[error(\"x\")] struct E<T: " + repeat("T<", kDeep) + "u8" + repeat(">", kDeep) + ">(T);",
  };
  EXPECT_EXIT(
      {
        std::string problems;
        for (const std::string& text : cases) {
          Lexed item = lex_text(text);
          TokenStream out = expand(item.tokens);
          std::string bad = check_answer(item.tokens, out);
          if (bad.empty() && error_message(out) != kNestingTooDeepMessage) {
            bad = "error \"" + error_message(out) + "\"";
          }
          if (!bad.empty()) problems += text.substr(0, 60) + ": " + bad + "\n";
        }
        std::fputs(problems.c_str(), stderr);
        std::_Exit(problems.empty() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// ------------------------------------------------------------------ large inputs

TEST(LargeInputs, EnumWithTwentyThousandVariants) {
  constexpr int kVariants = 20000;
  std::string text = "enum E {";
  for (int i = 0; i < kVariants; ++i) {
    std::string n = std::to_string(i);
    text += i % 2 ? " #[error(\"v" + n + " {0}\")] V" + n + "(#[source] std::io::Error),"
                  : " #[error(\"v" + n + "\")] V" + n + ",";
  }
  text += " }";
  Lexed item = lex_text(text);
  TokenStream out = expand(item.tokens);
  ASSERT_EQ(check_answer(item.tokens, out), "");
  ASSERT_EQ(error_message(out), "");

  std::vector<std::string> expected;
  for (int i = 0; i < kVariants; ++i)
    expected.push_back("V" + std::to_string(i));
  std::vector<const TokenStream*> bodies = match_bodies(out);
  ASSERT_EQ(bodies.size(), 2u);  // source, then fmt; no backtraces, no provide
  for (const TokenStream* body : bodies)
    EXPECT_EQ(arm_variants(*body, "E"), expected);
  EXPECT_EQ(count_idents(out, "as_dyn_error"), size_t{kVariants / 2});
}

TEST(LargeInputs, StructWithFiveThousandFields) {
  constexpr int kFields = 5000;
  std::string tmpl;
  std::string fields;
  for (int i = 0; i < kFields; ++i) {
    tmpl += "{f" + std::to_string(i) + "}";
    fields += " f" + std::to_string(i) + ": u8,";
  }
  Lexed item = lex_text("#[error(\"" + tmpl + "\")] struct S {" + fields +
                        " #[source] cause: std::io::Error }");
  TokenStream out = expand(item.tokens);
  ASSERT_EQ(check_answer(item.tokens, out), "");
  ASSERT_EQ(error_message(out), "");
  // Each field is formatted once through the display adapter, under its own name, and
  // the template reaches the formatting macro unchanged.
  EXPECT_EQ(count_idents(out, "as_display"), size_t{kFields});
  for (int i : {0, 1, 2500, kFields - 1}) {
    EXPECT_EQ(count_idents(out, "f" + std::to_string(i)), 3u) << i;  // pattern, name, value
  }
  bool template_kept = false;
  mishap_check::for_each_tree(out, [&](const TokenTree& t, size_t) {
    if (t.is_literal() && string_value(t.as_literal()) == tmpl) template_kept = true;
  });
  EXPECT_TRUE(template_kept);
  EXPECT_EQ(count_idents(out, "cause"), 2u);  // bound and returned by `source`
}

TEST(LargeInputs, MegabyteTemplates) {
  constexpr size_t kMiB = size_t{1} << 20;
  struct Case {
    std::string tmpl;
    std::string rewritten;
  };
  const Case cases[] = {
      {std::string(kMiB, 'a'), std::string(kMiB, 'a')},
      {repeat("{0}", kMiB / 3), repeat("{_0}", kMiB / 3)},
      {repeat("{{x}} ", kMiB / 6) + "{x}", repeat("{{x}} ", kMiB / 6) + "{x}"},
  };
  for (const Case& c : cases) {
    Lexed item = lex_text("#[error(\"" + c.tmpl + "\")] struct E(u8, u8);");
    TokenStream out = expand(item.tokens);
    ASSERT_EQ(check_answer(item.tokens, out), "");
    ASSERT_EQ(error_message(out), "");
    size_t found = 0;
    mishap_check::for_each_tree(out, [&](const TokenTree& t, size_t) {
      if (t.is_literal() && t.text.size() > kMiB / 2) {
        ++found;
        EXPECT_TRUE(string_value(t.as_literal()) == c.rewritten) << c.tmpl.substr(0, 20);
      }
    });
    EXPECT_EQ(found, 1u);
    EXPECT_EQ(check_answer_transport(out), "");
  }
}

// ------------------------------------------------------------------ attributes

// Every token kind, one fragment each: identifiers, keywords, raw identifiers, every
// punctuation character alone and joint, every literal kind, a lifetime, groups of each
// delimiter, an invisible group.
std::vector<TokenStream> token_kinds() {
  std::vector<TokenStream> kinds;
  for (const char* text :
       {"x",     "self",   "Self",    "r#type",  "_",      "transparent", "error", "source",
        "\"s\"", "r\"s\"", "\"{0}\"", "b\"s\"",  "c\"s\"", "'c'",         "b'c'",  "1",
        "1u8",   "1.5",    "0x1f",    "'a",      "::",     "=>",          "..=",   "()",
        "[]",    "{}",     "(x)",     "[\"m\"]", "{\"m\"}"}) {
    kinds.push_back(lex_text(text).tokens);
  }
  for (char ch : std::string_view("=<>!~+-*/%^&|@.,;:#$?'")) {
    for (Spacing spacing : {Spacing::Alone, Spacing::Joint}) {
      TokenStream s;
      s.push(TokenTree(Punct{ch, spacing, Span::call_site()}));
      kinds.push_back(std::move(s));
    }
  }
  for (const char* inner : {"", "x", "\"m\""}) {
    TokenStream s;
    s.push(TokenTree(Group{Delimiter::None, Span::call_site(), Span::call_site(), Span::call_site(),
                           lex_text(inner).tokens}));
    kinds.push_back(std::move(s));
  }
  return kinds;
}

// A place inside an attribute: the stream and the index at which tokens go.
struct Place {
  std::vector<size_t> path;  // indices of the groups to enter, from the top
  size_t index;              // position in that stream
  bool replace;              // replace the tree at `index` instead of inserting before it
};

template <class Stream>
Stream& stream_at(Stream& root, const std::vector<size_t>& path) {
  Stream* s = &root;
  for (size_t i : path)
    s = &s->trees[i].stream;
  return *s;
}

// Every place in the attribute whose `#` is tree `first` of the stream at `path`.
std::vector<Place> places_of_attribute(const TokenStream& root, std::vector<size_t> path,
                                       size_t first) {
  std::vector<Place> places;
  std::vector<std::pair<std::vector<size_t>, std::pair<size_t, size_t>>> pending{
      {path, {first, first + 2}}};
  while (!pending.empty()) {
    auto [p, range] = pending.back();
    pending.pop_back();
    const TokenStream& s = stream_at(root, p);
    for (size_t i = range.first; i < range.second; ++i) {
      places.push_back({p, i, false});
      places.push_back({p, i, true});
      if (s.trees[i].is_group()) {
        std::vector<size_t> inner = p;
        inner.push_back(i);
        pending.push_back({inner, {0, s.trees[i].stream.size()}});
      }
    }
    places.push_back({p, range.second, false});
  }
  return places;
}

TEST(AttributePositions, EveryTokenKindAtEveryPlaceIsAnsweredInShape) {
  struct Base {
    const char* item;
    std::vector<size_t> path;  // where the attribute's `#` stands
    size_t first;
  };
  const Base bases[] = {
      {"#[error(\"x {0}\", .0)] struct E(u8);", {}, 0},
      {"#[error(transparent)] struct E(std::io::Error);", {}, 0},
      {"#[error(\"x\")] struct E(#[source] std::io::Error);", {4}, 0},
      {"#[error(\"x\")] struct E { #[from] f: std::io::Error }", {4}, 0},
      {"#[error(\"x\")] struct E(#[backtrace] std::backtrace::Backtrace);", {4}, 0},
      {"enum E { #[error(\"{0:?}\", .0)] V(u8) }", {2}, 0},
  };
  const std::vector<TokenStream> kinds = token_kinds();
  for (const Base& base : bases) {
    Lexed item = lex_text(base.item);
    const TokenStream expected_ok = expand(item.tokens);
    ASSERT_EQ(error_message(expected_ok), "") << base.item;
    for (const Place& place : places_of_attribute(item.tokens, base.path, base.first)) {
      for (const TokenStream& kind : kinds) {
        TokenStream input = item.tokens;
        TokenStream& s = stream_at(input, place.path);
        auto at = s.trees.begin() + static_cast<std::ptrdiff_t>(place.index);
        if (place.replace) at = s.trees.erase(at);
        s.trees.insert(at, kind.trees.begin(), kind.trees.end());
        TokenStream out = expand(input);
        std::string bad = check_answer(input, out);
        if (!bad.empty()) {
          ADD_FAILURE() << bad << "\n  input: " << to_source_string(input);
          return;
        }
      }
    }
  }
}

// ------------------------------------------------------------------ fuzz findings

// Inputs on which the fuzz targets once failed, rechecked with the targets' properties.
TEST(FuzzFindings, LexedTextsKeepTheLexerProperties) {
  for (const char* text : {
           // A lifetime's apostrophe and name share one span.
           "#[error(transparent)]\npub struct Opaque(Box<dyn std::error::Error + 'static>);",
           // Printed tokens that begin with `#!` are no shebang line.
           " #!#[becktr$ace*/]",
           "//)..=ner doc.]\n#! Inn",
       }) {
    SCOPED_TRACE(text);
    Lexed lexed = lex_text(text);
    EXPECT_EQ(mishap_check::check_lexed(lexed.text, lexed.tokens, lexed.map), "");
  }
}

TEST(FuzzFindings, DerivedAnswersKeepTheAnswerProperties) {
  for (const char* text : {
           // The user's `<`, joint with the `#` after it, comes back before a lifetime.
           "pub enum Code<#[backtrace]'a> { A(u32), B(u32, &'a str) }",
           // A placeholder named `compile_error` is passed on by name, not invoked.
           "#[error(\"{compile_error} {x\")] pub struct Named { code: u8 }",
       }) {
    SCOPED_TRACE(text);
    Lexed item = lex_text(text);
    TokenStream out = expand(item.tokens);
    EXPECT_EQ(check_answer(item.tokens, out), "");
    EXPECT_EQ(check_answer_transport(out), "");
  }
}

// ------------------------------------------------------------------ invalid items

TEST(InvalidItems, AnsweredWithOneCompileError) {
  struct Case {
    const char* text;
    bool is_item;  // parses as an item, so the stubs follow the error
  };
  const Case cases[] = {
      {"", false},
      {"struct", false},
      {"struct E", false},
      {"struct E(u8)", false},
      {"struct E {} junk", false},
      {"struct E;;", false},
      {"#[error(\"x\")] pub struct E {} ;", false},
      {"#[error(\"x\")] struct E(u8) struct F;", false},
      {"enum E { A B }", false},
      {"enum E { A = }", false},
      {"enum E { A(u8,,) }", false},
      {"struct E(,);", false},
      {"struct E { a: u8 b: u8 }", false},
      {"#[error(\"x\")] struct E { a: }", false},
      {"struct E { #[source] }", false},
      {"struct E<", false},
      {"struct E<T: {}", false},
      {"fn f() {}", false},
      {"impl E {}", false},
      {"union U", false},
      {"pub(crate) struct", false},
      {"# struct E;", false},
      {"#[] struct E;", false},
      {"#![error(\"x\")] struct E;", false},
      {"struct 1u8;", false},
      {"struct self;", false},
      {"#[from] struct E(u8) where;", true},
      {"#[source] struct E where {}", true},
      {"#[error(\"x\")] struct E { #[source] a: u8, #[source] b: u8, }", true},
      {"#[error(\"x\")] union U { a: u8 }", true},
      {"#[error] struct E;", true},
      {"#[error(\"x\")] #[error(\"y\")] struct E;", true},
      {"#[error(\"x\")] enum E { #[error(transparent)] A }", true},
      {"#[error(transparent)] struct r#struct;", true},
      {"#[error(\"x\")] struct E<T>(#[from] T, #[from] T);", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Lexed item = lex_text(c.text);
    TokenStream out = expand(item.tokens);
    EXPECT_EQ(check_answer(item.tokens, out), "");
    EXPECT_NE(error_message(out), "");
    EXPECT_EQ(out.size() > 8, c.is_item) << to_source_string(out);
  }
}

}  // namespace
