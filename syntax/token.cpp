#include "syntax/token.h"

#include "syntax/parse.h"

namespace syntax {

Failure::Failure(SyntaxError error) noexcept : error(std::move(error)) {}
Failure::Failure(const Failure& other) = default;
Failure::Failure(Failure&& other) noexcept = default;
Failure& Failure::operator=(Failure&& other) noexcept = default;
Failure::~Failure() = default;

namespace {

// Both printers walk the whole trees of a range of a flat buffer with an explicit stack,
// the ends of the open groups, so that printing never recurses.
template <class EmitToken>
void walk(const TokenRange& range, EmitToken&& emit) {
  std::vector<std::pair<uint32_t, Delimiter>> open;
  TokenIndex tree;
  for (TokenIndex p = range.begin; range.next(p, tree);) {
    for (uint32_t i = tree.value; i < p.value; ++i) {
      while (!open.empty() && open.back().first == i) {
        emit.close(open.back().second);
        open.pop_back();
      }
      const Token& t = (*range.buffer)[TokenIndex{i}];
      if (t.is_group()) {
        emit.open(t.delimiter);
        open.emplace_back(t.end.value, t.delimiter);
      } else {
        emit.token(t.kind, t.ch, t.raw(), t.spacing(), range.buffer->text(t));
      }
    }
    for (; !open.empty(); open.pop_back())
      emit.close(open.back().second);
  }
}

struct CanonicalPrinter {
  std::string out;
  bool need_space = false;
  bool after_quote = false;

  void sep() {
    if (need_space && !after_quote) out += ' ';
    after_quote = false;
  }
  // An invisible group prints as its content alone, so `Vec<$t>` with `$t` = `u8`
  // prints like `Vec<u8>`.
  void open(Delimiter d) {
    if (char c = open_char(d)) {
      sep();
      out += c;
      need_space = true;
    }
  }
  void close(Delimiter d) {
    if (char c = close_char(d)) {
      sep();
      out += c;
      need_space = true;
    }
  }
  void token(TokenKind kind, char ch, bool raw, Spacing, std::string_view text) {
    sep();
    if (kind == TokenKind::Punct) {
      out += ch;
      after_quote = ch == '\'';
    } else {
      if (kind == TokenKind::Ident && raw) out += "r#";
      out += text;
    }
    need_space = true;
  }
};

struct SourcePrinter {
  std::string out;
  bool need_space = false;

  void sep() {
    if (need_space) out += ' ';
  }
  void open(Delimiter d) {
    sep();
    if (char c = open_char(d)) out += c;
    need_space = false;
  }
  void close(Delimiter d) {
    if (char c = close_char(d)) out += c;
    need_space = true;
  }
  void token(TokenKind kind, char ch, bool raw, Spacing spacing, std::string_view text) {
    sep();
    if (kind == TokenKind::Punct) {
      out += ch;
      // A joint punct glues to what follows; so does the quote of a lifetime.
      need_space = !(spacing == Spacing::Joint || ch == '\'');
    } else {
      if (kind == TokenKind::Ident && raw) out += "r#";
      out += text;
      need_space = true;
    }
  }
};

}  // namespace

std::string to_canonical_string(const TokenRange& tokens) {
  CanonicalPrinter p;
  walk(tokens, p);
  return std::move(p.out);
}

std::string to_canonical_string(const TokenBuffer& tokens) {
  return to_canonical_string(tokens.all());
}

std::string to_source_string(const TokenBuffer& tokens) {
  SourcePrinter p;
  walk(tokens.all(), p);
  return std::move(p.out);
}

SyntaxError error_over(Span start, Span end, DiagText message) {
  return SyntaxError{std::string(message.view()), start, end};
}

SyntaxError error_at(Span span, DiagText message) {
  return SyntaxError{std::string(message.view()), span, span};
}

FilledDiag diag(DiagWith<1> kind, std::string_view arg) {
  const size_t at = kind.text.find("{}");
  FilledDiag filled;
  filled.text.reserve(kind.text.size() + arg.size());
  filled.text.append(kind.text.substr(0, at)).append(arg).append(kind.text.substr(at + 2));
  return filled;
}

bool is_keyword(std::string_view text) {
  // The keywords of each length, written back to back: a name is compared only with
  // the keywords of its own length, character by character (unoptimised builds turn
  // neither a search nor a comparison of views into inline code).
  static constexpr const char* kByLength[9] = {
      "",
      "",
      "asdofnifin",
      "boxdynforletmodmutpubreftryuse",
      "Selfelseenumimplloopmoveprivselftruetype",
      "asyncawaitbreakconstcratefalsefinalmacromatchsupertraitwherewhileyield",
      "becomeexternreturnstaticstructtypeofunsafe",
      "unsizedvirtual",
      "abstractcontinueoverride"};
  const size_t n = text.size();
  if (n < 2 || n > 8) return false;
  const char* s = text.data();
  for (const char* k = kByLength[n]; *k != 0; k += n) {
    size_t i = 0;
    while (i < n && k[i] == s[i])
      ++i;
    if (i == n) return true;
  }
  return false;
}

bool is_name_keyword(std::string_view text) {
  return text == "async" || text == "await" || text == "dyn" || text == "try";
}

// The path keywords, then `_`. crates/mishap-derive holds a copy of this table, which
// its tests check against this line.
constexpr std::string_view kRawReserved[] = {"self", "Self", "super", "crate", "_"};

bool is_path_keyword(std::string_view text) {
  for (size_t i = 0; i < 4; ++i)
    if (kRawReserved[i] == text) return true;
  return false;
}

bool is_raw_reserved(std::string_view text) {
  return text == kRawReserved[4] || is_path_keyword(text);
}

}  // namespace syntax
