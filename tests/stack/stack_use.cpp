// Stack use of the engine as the proc-macro crate builds it: links the engine library
// that the crate's build script made, calls the C entry on inputs nested to the cap on
// a thread whose stack is painted beforehand, and reads how much of it was written.
// Prints the stack per nesting level of each kind of nesting and fails when an input at
// the cap takes more than the budget. Usage: stack_use [BUDGET_BYTES].
#include <pthread.h>
#include <sys/mman.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bridge/ffi.h"
#include "syntax/lexer.h"
#include "syntax/wire.h"

namespace {

constexpr size_t kStack = size_t{64} << 20;
constexpr unsigned char kPaint = 0xa5;

struct Call {
  std::string input;
  bool answered = false;
  bool error = false;
};

void* call(void* arg) {
  Call* c = static_cast<Call*>(arg);
  uint8_t* out = nullptr;
  size_t len = 0;
  if (mishap_expand(reinterpret_cast<const uint8_t*>(c->input.data()), c->input.size(), &out,
                    &len) == 0) {
    c->answered = true;
    c->error = std::string_view(reinterpret_cast<char*>(out), len).find("compile_error") !=
               std::string_view::npos;
    mishap_free(out, len);
  }
  return nullptr;
}

std::string repeat(const std::string& piece, int n) {
  std::string out;
  for (int i = 0; i < n; ++i)
    out += piece;
  return out;
}

// Bytes of stack that one expansion of `text` wrote; 0 when it could not be run.
size_t stack_use(const std::string& text, bool* error) {
  syntax::SourceMap map;
  syntax::Result<syntax::TokenStream> tokens = syntax::lex(text, map, 1 << 20);
  if (!tokens) return 0;
  Call c;
  c.input = syntax::wire::encode(*tokens, 0);
  void* stack = mmap(nullptr, kStack, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (stack == MAP_FAILED) return 0;
  std::memset(stack, kPaint, kStack);
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstack(&attr, stack, kStack);
  pthread_t thread;
  bool ran = pthread_create(&thread, &attr, call, &c) == 0 && pthread_join(thread, nullptr) == 0;
  pthread_attr_destroy(&attr);
  const auto* bytes = static_cast<const unsigned char*>(stack);
  size_t untouched = 0;
  while (untouched < kStack && bytes[untouched] == kPaint)
    ++untouched;
  munmap(stack, kStack);
  *error = c.error;
  return ran && c.answered ? kStack - untouched : 0;
}

struct Case {
  const char* name;
  const char* before;
  const char* open;  // one level
  const char* core;
  const char* close;
  const char* after;
  int outer;              // levels of the item around the nesting
  bool rejected = false;  // answered with an error (and stubs) at every depth
};

// Every place where the engine recurses once per level, each as deep as the cap allows.
const Case kCases[] = {
    {"generic arguments", "#[error(\"{0:?}\")] struct E<T>(", "Option<", "T", ">", ");", 1},
    {"bound arguments", "#[error(\"{0}\")] struct E<T: ", "Tr<", "u8", ">", ">(T);", 1},
    {"type groups", "#[error(\"x\")] struct E { f: ", "(", "u8", ")", " }", 1},
    {"references", "#[error(\"x\")] struct E(", "&", "u8", "", ");", 1},
    {"qualified paths", "#[error(\"x\")] struct E(", "<", "u8", " as T>::A", ");", 1},
    {"function types", "#[error(\"x\")] struct E(", "Fn(", "u8", ")", ");", 1},
    {"message groups", "#[error(\"{}\", ", "(", "1", ")", ")] struct E;", 2},
    {"message calls", "#[error(\"{}\", ", "f(", ".0", ")", ")] struct E(u8);", 2},
    {"attribute groups", "#[doc", "(", "x", ")", "] #[error(\"x\")] struct E;", 1},
    {"stubs", "#[source] struct E<T: ", "Tr<", "u8", ">", ">(T);", 1, true},
};

}  // namespace

int main(int argc, char** argv) {
  const size_t budget = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : size_t{2} << 20;
  const int cap = syntax::kMaxNestingDepth;
  int failed = 0;
  std::printf("%-18s %12s %12s\n", "nesting", "bytes/level", "at the cap");
  for (const Case& c : kCases) {
    auto text = [&](int levels) {
      return c.before + repeat(c.open, levels) + c.core + repeat(c.close, levels) + c.after;
    };
    const int deepest = cap - c.outer, half = deepest / 2;
    bool error_half = false, error_cap = false, error_past = false;
    const size_t used_half = stack_use(text(half), &error_half);
    const size_t used_cap = stack_use(text(deepest), &error_cap);
    stack_use(text(deepest + 1), &error_past);
    const bool expected_errors = error_half == c.rejected && error_cap == c.rejected && error_past;
    std::printf("%-18s %12.0f %12zu%s\n", c.name, double(used_cap - used_half) / (deepest - half),
                used_cap, used_cap == 0 || used_cap > budget ? "  OVER BUDGET" : "");
    if (!expected_errors) std::printf("  unexpected answers at the cap or past it\n");
    if (used_cap == 0 || used_cap > budget || !expected_errors) ++failed;
  }
  std::printf("budget %zu bytes at the cap of %d levels: %s\n", budget, cap,
              failed ? "FAILED" : "ok");
  return failed ? 1 : 0;
}
