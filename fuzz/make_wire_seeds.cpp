// Writes the wire encoding of each Rust file given on the command line into OUTDIR (created),
// as seeds for fuzz_wire: make_wire_seeds OUTDIR FILE...
#include <cstdio>
#include <filesystem>
#include <string>

#include "syntax/lexer.h"
#include "syntax/wire.h"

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
    std::string bytes = syntax::wire::encode(*tokens, syntax::wire::kFlagProvideSupported);
    std::string out_path = std::string(argv[1]) + "/seed" + std::to_string(i - 1);
    std::FILE* out = std::fopen(out_path.c_str(), "wb");
    if (!out || std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size()) return 1;
    std::fclose(out);
  }
  return 0;
}
