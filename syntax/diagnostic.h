// The kinds of message the derive reports (the table is diagnostic_kind.def). Code
// that reports an error names its kind; the text is written only in the table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace syntax {

enum class Diag : uint16_t {
#define DIAGNOSTIC(kind, text) kind,
#define CRATE_DIAGNOSTIC(kind, text)
#include "syntax/diagnostic_kind.def"
#undef DIAGNOSTIC
#undef CRATE_DIAGNOSTIC
};

inline constexpr std::string_view kDiagnosticTexts[] = {
#define DIAGNOSTIC(kind, text) text,
#define CRATE_DIAGNOSTIC(kind, text)
#include "syntax/diagnostic_kind.def"
#undef DIAGNOSTIC
#undef CRATE_DIAGNOSTIC
};

constexpr std::string_view diagnostic_text(Diag kind) {
  return kDiagnosticTexts[static_cast<size_t>(kind)];
}

// How many `{}` places a text has.
constexpr size_t diagnostic_arity(std::string_view text) {
  size_t n = 0;
  for (size_t at = text.find("{}"); at != std::string_view::npos; at = text.find("{}", at + 2))
    ++n;
  return n;
}

// Never defined: a kind given the wrong number of arguments calls it while it is
// converted at compile time, which fails the build at that site.
void diagnostic_takes_another_number_of_arguments();

// A kind whose text has `N` places.
template <size_t N>
struct DiagWith {
  consteval DiagWith(Diag kind) : text(diagnostic_text(kind)) {
    if (diagnostic_arity(text) != N) diagnostic_takes_another_number_of_arguments();
  }
  std::string_view text;
};

// A message with its argument in place; only diag() makes one.
struct FilledDiag {
  std::string text;
};

// The kind's text with its `{}` replaced by `arg`.
FilledDiag diag(DiagWith<1> kind, std::string_view arg);

// What the error constructors take: a kind without places, or what diag() filled in
// (which must outlive it: pass it straight on).
class DiagText {
 public:
  consteval DiagText(Diag kind) : text_(DiagWith<0>(kind).text) {}
  DiagText(const FilledDiag& filled) : text_(filled.text) {}
  std::string_view view() const { return text_; }

 private:
  std::string_view text_;
};

}  // namespace syntax
