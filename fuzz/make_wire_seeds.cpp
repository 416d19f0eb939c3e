// Writes the wire encoding of each Rust file given on the command line into OUTDIR (created),
// and that of the derive's answer to it, as seeds for fuzz_wire: make_wire_seeds OUTDIR FILE...
#include <cstdio>
#include <filesystem>
#include <string>

#include "src/lib.h"
#include "syntax/lexer.h"
#include "syntax/wire.h"

namespace {

bool write_file(const std::string& path, const std::string& bytes) {
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
  return std::fclose(out) == 0 && written;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  std::filesystem::create_directories(argv[1]);
  for (int i = 2; i < argc; ++i) {
    std::FILE* in = std::fopen(argv[i], "rb");
    if (!in) return 1;
    std::string text;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, in)) > 0)
      text.append(buf, n);
    std::fclose(in);
    syntax::SourceMap map;
    syntax::Result<syntax::TokenStream> tokens = syntax::lex(text, map);
    if (!tokens.ok()) {
      std::fprintf(stderr, "%s: %s\n", argv[i], tokens.error().message.c_str());
      return 1;
    }
    const std::string index = std::to_string(i - 1);
    std::string input = syntax::wire::encode(*tokens, syntax::wire::kFlagProvideSupported);
    // Answers hold TEXT records, which inputs never do.
    std::string answer =
        syntax::wire::encode_output(mishap::derive_error(syntax::TokenBuffer(*tokens), {}));
    if (!write_file(std::string(argv[1]) + "/seed" + index, input) ||
        !write_file(std::string(argv[1]) + "/answer" + index, answer))
      return 1;
  }
  return 0;
}
