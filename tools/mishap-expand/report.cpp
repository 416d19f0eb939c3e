/*
 * Turns spans of the expanded tokens back into places in the source and prints them for people.
 * SourceFile indexes the line starts once, and its lookups serve the rest: compile_errors picks
 * the compile_error! calls out of an expansion, render_diagnostic draws each one under its source
 * lines, and span_listing pairs runs of emitted tokens with the text they point at. Offsets are
 * bytes from 0 with exclusive ends, while lines and columns count from 1. The source map must have
 * been filled by lexing the same text before spans are looked up.
 */
#include "tools/mishap-expand/report.h"

#include <algorithm>
#include <cctype>

#include "syntax/literal.h"
#include "syntax/unicode.h"

namespace tools {

namespace {

using syntax::TokenTree;
using syntax::TreeVector;

// Terminal escape sequences. kReset ends any of the styles, so paint appends it to whatever it
// colours.
constexpr const char* kReset = "\x1b[0m";
constexpr const char* kBoldRed = "\x1b[1;31m";
constexpr const char* kBoldBlue = "\x1b[1;34m";
constexpr const char* kBold = "\x1b[1m";

// Lines are shown with tabs as four spaces, as the compiler shows them.
std::string displayed(std::string_view line) {
  std::string out;
  for (char c : line) {
    if (c == '\t') {
      out += "    ";
    } else {
      out += c;
    }
  }
  return out;
}

// The 1-based display column of the character at `offset` of `line`.
uint32_t display_column(std::string_view line, size_t offset) {
  uint32_t column = 1;
  for (size_t i = 0; i < offset && i < line.size(); ++i) {
    if (line[i] == '\t') {
      // Must agree with the four spaces written by displayed, or the carets drift away from the
      // text. In a line made of a tab and `ab`, the `b` at offset 2 is in column 6: 1, plus 4 for
      // the tab, plus 1 for `a`.
      column += 4;
    } else if (!syntax::is_utf8_continuation(line[i])) {
      ++column;
    }
  }
  return column;
}

// Draws a single diagnostic: `out_` is appended to and not cleared, so render_diagnostic makes a
// new Renderer for each one.
class Renderer {
 public:
  Renderer(const SourceFile& file, bool color) : file_(file), color_(color) {}

  std::string render(const Diagnostic& d) {
    uint32_t begin = file_.map.range(d.start).begin;
    uint32_t end = file_.map.range(d.end).end;
    // If the end span lies before the start, the start's own range is shown instead, which keeps
    // the subtractions below from wrapping around.
    if (end < begin) end = file_.map.range(d.start).end;
    const auto [line, column] = file_.line_col(begin);
    // The line of the range's last character.
    const uint32_t last = end > begin ? end - 1 : begin;
    const uint32_t last_line = file_.line_col(last).first;
    // The last line has the largest number printed, so its digits set the gutter's width for all
    // the lines.
    width_ = static_cast<int>(std::to_string(last_line).size());

    out_ += paint(kBoldRed, "error");
    out_ += paint(kBold, ": " + d.message);
    out_ += '\n';
    out_ += std::string(static_cast<size_t>(width_), ' ') + paint(kBoldBlue, "--> ");
    out_ += file_.name + ":" + std::to_string(line) + ":" + std::to_string(column) + "\n";
    gutter("");
    out_ += '\n';

    const std::string_view first_text = file_.line(line);
    const size_t first_offset = begin - file_.line_starts[line - 1];
    const uint32_t start_col = display_column(first_text, first_offset);
    if (last_line == line) {
      source_line(line, "");
      const uint32_t end_col = display_column(first_text, last - file_.line_starts[line - 1]);
      // Both columns are inclusive, hence the + 1: bytes 4 to 8 of a plain ASCII line give columns
      // 5 and 8, so four carets. An empty range still gets one caret, to show the place.
      const size_t carets = end > begin ? end_col - start_col + 1 : 1;
      gutter("");
      out_ += ' ' + std::string(start_col - 1, ' ') + paint(kBoldRed, std::string(carets, '^'));
      out_ += "\n\n";
      return out_;
    }

    // With only blanks before the range, a `/` beside the source line is enough to open it.
    // Otherwise an extra line of underscores leads to a caret under the first character.
    const bool from_line_start =
        std::all_of(first_text.begin(), first_text.begin() + static_cast<long>(first_offset),
                    [](char c) { return c == ' ' || c == '\t'; });
    if (from_line_start) {
      source_line(line, paint(kBoldRed, "/") + " ");
    } else {
      // Two blanks as wide as the `/ ` and `| ` markers, so the source text of a multi-line range
      // stays aligned.
      source_line(line, "  ");
      gutter("");
      out_ += ' ' + paint(kBoldRed, underscores(' ', start_col)) + "\n";
    }
    // The number of lines strictly between the first and the last. It can't wrap, as ranges on a
    // single line have returned above.
    const uint32_t inner = last_line - line - 1;
    for (uint32_t n = line + 1; n <= last_line; ++n) {
      // Long ranges show their first and last lines only.
      if (inner > 5 && n == line + 3) {
        out_ += paint(kBoldBlue, "...") + "\n";
        n = last_line - 2;
        continue;
      }
      source_line(n, paint(kBoldRed, "|") + " ");
    }
    const uint32_t end_col =
        display_column(file_.line(last_line), last - file_.line_starts[last_line - 1]);
    gutter("");
    out_ += ' ' + paint(kBoldRed, underscores('|', end_col)) + "\n\n";
    return out_;
  }

 private:
  const SourceFile& file_;
  bool color_;
  int width_ = 1;
  std::string out_;

  std::string paint(const char* style, const std::string& text) const {
    return color_ ? style + text + kReset : text;
  }

  // `first`, `count` underscores and a caret: the line from the side of a range to its
  // start or end.
  static std::string underscores(char first, size_t count) {
    std::string line(1, first);
    line.append(count, '_');
    line += '^';
    return line;
  }

  // The `  |` column, with a line number (left-aligned, as the compiler has it) or blank.
  void gutter(const std::string& number) {
    // The padding is computed before painting, because escape sequences take no room on screen.
    // `number` must not be longer than `width_`, or the unsigned subtraction wraps.
    out_ += paint(kBoldBlue,
                  number + std::string(static_cast<size_t>(width_) - number.size(), ' ') + " |");
  }

  void source_line(uint32_t number, const std::string& marker) {
    gutter(std::to_string(number));
    const std::string text = displayed(file_.line(number));
    // An empty line without a marker gets no trailing space.
    out_ += text.empty() && marker.empty() ? "" : " " + marker + text;
    out_ += '\n';
  }
};

// Expects a tree that isn't a group; flatten takes groups apart itself.
std::string token_text(const TokenTree& tree) {
  if (tree.is_ident()) return tree.as_ident().to_string();
  if (tree.is_literal()) return tree.text;
  return std::string(1, tree.ch);
}

// A one-line excerpt: runs of whitespace collapsed, long texts cut in the middle.
std::string excerpt(std::string_view text) {
  std::string out;
  bool space = false;
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      // Noted but not written until another character follows, which drops blanks at both ends.
      // Newlines go too, so an excerpt can't break out of its comment line.
      space = !out.empty();
      continue;
    }
    if (space) out += ' ';
    space = false;
    out += c;
  }
  constexpr size_t kMax = 60;
  if (out.size() <= kMax) return out;
  size_t head = kMax / 2;
  while (head > 0 && syntax::is_utf8_continuation(out[head]))
    --head;
  // Leaves room for the dots: of 100 bytes, the first 30 and the last 27 stay, which with `...`
  // makes 60. The loops around this move both cuts away from the middle of a UTF-8 character,
  // which can only shorten the result.
  size_t tail = out.size() - kMax / 2 + 3;
  while (tail < out.size() && syntax::is_utf8_continuation(out[tail]))
    ++tail;
  return out.substr(0, head) + "..." + out.substr(tail);
}

struct Piece {
  std::string text;
  syntax::Span span;
  bool joint = false;  // punctuation joined to the next piece
};

// Needs a non-empty text. The cast matters because isalnum is undefined for negative values, which
// bytes of non-ASCII identifiers can be as plain char.
bool is_word(const Piece& piece) {
  const unsigned char c = static_cast<unsigned char>(piece.text[0]);
  return std::isalnum(c) || c == '_' || c == '"' || c == '\'' || c >= 0x80;
}

// Whether a space goes between two pieces of a run, for a source-like look.
bool spaced(const Piece& prev, const Piece& cur) {
  if (prev.joint) return false;
  static constexpr std::string_view kNoSpaceBefore[] = {",", ";", ".", ")", "]", "!", "?"};
  static constexpr std::string_view kNoSpaceAfter[] = {"(", "[", ".", "&", "#"};
  for (std::string_view p : kNoSpaceBefore) {
    if (cur.text == p) return false;
  }
  for (std::string_view p : kNoSpaceAfter) {
    if (prev.text == p) return false;
  }
  // A parenthesis hugs a word but not an operator. Together with the lists above, the pieces of a
  // call come out as `foo(a, b)`, while `= (` keeps its space.
  return !(cur.text == "(" && is_word(prev));
}

// Lists the tokens in source order, with a group's delimiters as pieces of their own because each
// has its own span. A group without visible delimiters adds just its contents.
void flatten(const syntax::TokenStream& stream, std::vector<Piece>& pieces) {
  for (const TokenTree& tree : stream.trees) {
    if (!tree.is_group()) {
      pieces.push_back(Piece{token_text(tree), tree.span,
                             tree.is_punct() && tree.spacing == syntax::Spacing::Joint});
      continue;
    }
    if (char c = syntax::open_char(tree.delimiter)) pieces.push_back(Piece{{c}, tree.span_open});
    flatten(tree.stream, pieces);
    if (char c = syntax::close_char(tree.delimiter)) pieces.push_back(Piece{{c}, tree.span_close});
  }
}

}  // namespace

SourceFile::SourceFile(std::string name_, std::string text_)
    : name(std::move(name_)), text(std::move(text_)) {
  // The first line starts at 0 even in an empty text, so line_col finds a line for any offset. The
  // text `a`, newline, `bc` gives the starts 0 and 2.
  line_starts.push_back(0);
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') line_starts.push_back(static_cast<uint32_t>(i + 1));
  }
}

std::pair<uint32_t, uint32_t> SourceFile::line_col(uint32_t offset) const {
  offset = std::min<uint32_t>(offset, static_cast<uint32_t>(text.size()));
  const auto next = std::upper_bound(line_starts.begin(), line_starts.end(), offset);
  const uint32_t line = static_cast<uint32_t>(next - line_starts.begin());
  uint32_t column = 1;
  for (uint32_t i = line_starts[line - 1]; i < offset; ++i) {
    if (!syntax::is_utf8_continuation(text[i])) ++column;
  }
  return {line, column};
}

std::string_view SourceFile::line(uint32_t number) const {
  // A number out of range gives an empty line. The view returned points into `text` and must not
  // outlive the SourceFile.
  if (number == 0 || number > line_starts.size()) return {};
  const uint32_t begin = line_starts[number - 1];
  uint32_t end =
      number < line_starts.size() ? line_starts[number] - 1 : static_cast<uint32_t>(text.size());
  if (end > begin && text[end - 1] == '\r') --end;
  return std::string_view(text).substr(begin, end - begin);
}

std::vector<Diagnostic> compile_errors(const syntax::TokenStream& expansion) {
  std::vector<Diagnostic> found;
  const TreeVector& t = expansion.trees;
  // Looks for the eight trees of `::core::compile_error!("...")` at the top level, without
  // descending into groups. Writing the bound as i + 7 keeps a short stream from wrapping the
  // unsigned size.
  for (size_t i = 0; i + 7 < t.size(); ++i) {
    const bool invocation = t[i].is_punct(':') && t[i + 1].is_punct(':') &&
                            t[i + 2].is_ident("core") && t[i + 3].is_punct(':') &&
                            t[i + 4].is_punct(':') && t[i + 5].is_ident("compile_error") &&
                            t[i + 6].is_punct('!') && t[i + 7].is_group() &&
                            t[i + 7].stream.size() == 1 && t[i + 7].stream.trees[0].is_literal();
    if (!invocation) continue;
    const auto message = syntax::string_value(t[i + 7].stream.trees[0].as_literal());
    if (!message) continue;
    found.push_back(Diagnostic{*message, t[i].span, t[i + 7].span});
    // Together with the loop's ++i this continues behind the whole call.
    i += 7;
  }
  return found;
}

std::string render_diagnostic(const Diagnostic& diagnostic, const SourceFile& file, bool color) {
  return Renderer(file, color).render(diagnostic);
}

// Joins neighbouring tokens that share a span into one entry and leaves out those whose span the
// file doesn't know. Each line is a Rust comment, so the listing can stand inside the printed
// code.
std::string span_listing(const syntax::TokenStream& expansion, const SourceFile& file) {
  std::vector<Piece> pieces;
  flatten(expansion, pieces);
  std::string out = "// emitted tokens with spans of the input <- line:column: source text\n";
  size_t i = 0;
  while (i < pieces.size()) {
    const syntax::Span span = pieces[i].span;
    if (!file.knows(span)) {
      ++i;
      continue;
    }
    std::string tokens;
    // The first piece matches its own span, so `i` moves on at least once. Spacing is decided
    // within the run only.
    for (const size_t first = i; i < pieces.size() && pieces[i].span == span; ++i) {
      if (i > first && spaced(pieces[i - 1], pieces[i])) tokens += ' ';
      tokens += pieces[i].text;
    }
    const syntax::SourceMap::Range range = file.map.range(span);
    const auto [line, column] = file.line_col(range.begin);
    out += "//   " + excerpt(tokens) + " <- " + std::to_string(line) + ":" +
           std::to_string(column) + ": " +
           excerpt(std::string_view(file.text).substr(range.begin, range.end - range.begin)) +
           (syntax::resolves_at_call_site(span) ? "  (names resolve at the call site)" : "") + "\n";
  }
  return out;
}

}  // namespace tools
