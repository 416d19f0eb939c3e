// What mishap-expand reports about an expansion: the compile errors in it, rendered as
// the compiler renders diagnostics, and the listing of the emitted tokens that carry
// spans of the input.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "syntax/lexer.h"
#include "syntax/token.h"

namespace tools {

// The input file: its name as shown to the user, its text and the spans of its tokens.
struct SourceFile {
  std::string name;
  std::string text;
  syntax::SourceMap map;
  std::vector<uint32_t> line_starts;  // byte offset of every line's first byte

  SourceFile(std::string name, std::string text);
  // 1-based line and column (in characters) of a byte offset.
  std::pair<uint32_t, uint32_t> line_col(uint32_t offset) const;
  // The text of the 1-based line, without its line break.
  std::string_view line(uint32_t number) const;
  bool knows(syntax::Span span) const {
    const uint32_t id = syntax::location_of(span).id;
    return id != 0 && id < map.ranges.size();
  }
};

struct Diagnostic {
  std::string message;
  syntax::Span start;
  syntax::Span end;
};

// The `::core::compile_error! { "..." }` invocations at the top level of an expansion.
std::vector<Diagnostic> compile_errors(const syntax::TokenStream& expansion);

// `error: MESSAGE`, ` --> file:line:col`, the source lines with the range underlined
// from the start span to the end span, and a blank line. `color` adds terminal colours.
std::string render_diagnostic(const Diagnostic& diagnostic, const SourceFile& file, bool color);

// `//` comment lines listing, for each run of emitted tokens that share a span of the
// input, the tokens, where the span starts and the source text it covers; runs located
// at the input whose names resolve at the call site say so.
std::string span_listing(const syntax::TokenStream& expansion, const SourceFile& file);

}  // namespace tools
