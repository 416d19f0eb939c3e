// The compiler's parallel front end may run several derives at once. Eight threads
// expand different inputs at the same time, through the derive and through the C entry
// that the proc-macro crate calls, and every answer must equal the single-threaded
// one. Under ThreadSanitizer (the tsan preset) this also proves that no state is shared.
// The compiler's threads have 8 MiB of stack, which must hold any accepted input.
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "bridge/ffi.h"
#include "fuzz/answer_check.h"
#include "src/lib.h"
#include "syntax/lexer.h"
#include "syntax/token.h"
#include "syntax/wire.h"

namespace {

using namespace syntax;

constexpr int kThreads = 8;
constexpr int kRounds = 20;

// Two inputs per thread: accepted items of every shape, and rejected ones.
const char* const kInputs[] = {
    "#[error(\"failed to read {path}\")] pub struct ReadError { path: String, #[source] cause: "
    "std::io::Error }",
    "#[error(\"bad {0:?}\")] struct Bad<T: std::fmt::Debug>(T);",
    "pub enum DataStoreError { #[error(\"data store disconnected\")] Disconnect(#[from] "
    "std::io::Error), #[error(\"the data for key `{0}` is not available\")] Redaction(String), "
    "#[error(\"invalid header (expected {expected:?}, found {found:?})\")] InvalidHeader { "
    "expected: String, found: String }, #[error(\"unknown\")] Unknown }",
    "#[error(transparent)] pub struct Opaque(Box<dyn std::error::Error + Send + Sync>);",
    "#[error(\"with backtrace: {msg}\")] struct Traced { msg: &'static str, backtrace: "
    "std::backtrace::Backtrace }",
    "enum Chain<E> { #[error(\"io\")] Io { #[from] source: std::io::Error, backtrace: "
    "std::backtrace::Backtrace }, #[error(\"inner {0}\")] Inner(#[source] Option<E>) }",
    "#[error(\"code {0:#x} ({0})\")] enum Code<'a> { A(u32), B(u32, &'a str), #[error(\"c "
    "{1}\")] C(u32, String) }",
    "#[error(\"{r#type} {{lit}} {0:>8}\", r#type = .1)] struct Raw(u8, u16) where u8: Copy;",
    "#[error(\"buffer of {N} bytes overflowed by {extra}\")] struct Overflow<const N: usize> { "
    "extra: usize, data: [u8; N] }",
    "#[error(\"first letter must be lowercase but was {:?}\", first_char(.0))] struct "
    "WrongCase(String);",
    "#[error(\"x\")] union U { a: u8 }",
    "struct Missing { #[from] a: std::io::Error, #[from] b: std::io::Error }",
    "#[error(transparent)] #[error(\"x\")] struct Both(std::io::Error);",
    "enum Broken { #[error(\"{0}\", .0u8)] A(u8) }",
    "#[error(\"x\")] struct NotAnItem {} junk",
    "#[error(\"{a}{b}{c}\")] struct Many<A, B, C> { a: A, b: B, c: C, #[backtrace] trace: "
    "std::backtrace::Backtrace }",
};
constexpr int kInputCount = sizeof(kInputs) / sizeof(kInputs[0]);
static_assert(kInputCount == 2 * kThreads, "two inputs per thread");

// Every field of every token tree, spans included.
std::string dump(const TokenStream& tokens) {
  std::string out;
  std::vector<std::pair<const TokenStream*, size_t>> stack{{&tokens, 0}};
  while (!stack.empty()) {
    auto& [stream, index] = stack.back();
    if (index == stream->size()) {
      stack.pop_back();
      out += ") ";
      continue;
    }
    const TokenTree& t = stream->trees[index++];
    out += std::to_string(static_cast<int>(t.kind)) + t.text + (t.raw ? "r" : "") + t.ch +
           std::to_string(static_cast<int>(t.spacing)) + "@" + std::to_string(t.span.id) + " ";
    if (t.is_group()) {
      out += std::to_string(static_cast<int>(t.delimiter)) + "@" + std::to_string(t.span_open.id) +
             "," + std::to_string(t.span_close.id) + "( ";
      stack.push_back({&t.stream, 0});
    }
  }
  return out;
}

struct Answers {
  std::string derived;  // dump of derive_error's tokens
  std::string entry;    // bytes answered by the C entry
};

Answers answer(const std::string& text) {
  SourceMap map;
  Result<TokenStream> tokens = lex(text, map);
  if (!tokens.ok()) return {"lex error: " + tokens.error().message, ""};
  Answers out;
  out.derived = dump(mishap::derive_error(TokenBuffer(*tokens), mishap::Options{}));
  std::string in = wire::encode(*tokens, wire::kFlagProvideSupported);
  uint8_t* bytes = nullptr;
  size_t len = 0;
  if (mishap_expand(reinterpret_cast<const uint8_t*>(in.data()), in.size(), &bytes, &len) != 0) {
    return {out.derived, "no answer"};
  }
  out.entry.assign(reinterpret_cast<const char*>(bytes), len);
  mishap_free(bytes, len);
  return out;
}

TEST(Threads, EightThreadsExpandingAtOnceAnswerAsOneThreadDoes) {
  std::vector<Answers> expected;
  for (const char* input : kInputs) {
    expected.push_back(answer(input));
    ASSERT_FALSE(expected.back().entry.empty()) << input;
  }

  std::atomic<int> waiting{kThreads};
  std::vector<int> mismatches(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Start together so that the expansions overlap.
      waiting.fetch_sub(1);
      while (waiting.load() > 0)
        std::this_thread::yield();
      for (int round = 0; round < kRounds; ++round) {
        for (int i : {t, t + kThreads}) {
          Answers got = answer(kInputs[i]);
          const Answers& want = expected[static_cast<size_t>(i)];
          if (got.derived != want.derived || got.entry != want.entry) ++mismatches[t];
        }
      }
    });
  }
  for (std::thread& thread : threads)
    thread.join();
  for (int t = 0; t < kThreads; ++t)
    EXPECT_EQ(mismatches[t], 0) << "thread " << t;
}

std::string repeat(std::string_view piece, int n) {
  std::string out;
  for (int i = 0; i < n; ++i)
    out += piece;
  return out;
}

// Inputs nested exactly to the cap in the places where the parser recurses deepest, each
// expanded on a thread with the compiler's stack size rather than on the test's main
// thread, whose stack depends on the environment.
TEST(Threads, InputsAtTheCapExpandOnACompilerSizedStack) {
  const int n = kMaxNestingDepth - 1;  // the tuple's parentheses or the struct's braces
  const std::string inputs[] = {
      "#[error(\"x\")] struct E(" + repeat("Option<", n) + "u8" + repeat(">", n) + ");",
      "#[error(\"x\")] struct E(" + repeat("&", n) + "u8);",
      "#[error(\"x\")] struct E { f: " + repeat("(", n) + "u8" + repeat(")", n) + " }",
      "#[error(\"x\")] struct E<T: " + repeat("Tr<", n - 1) + "u8" + repeat(">", n - 1) + ">(T);",
      "#[error(\"{}\", " + repeat("f(", n - 1) + "1" + repeat(")", n - 1) + ")] struct E;",
  };
  struct Job {
    const std::string* text;
    std::string problem;
  };
  for (const std::string& text : inputs) {
    Job job{&text, "not run"};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    ASSERT_EQ(pthread_attr_setstacksize(&attr, size_t{8} << 20), 0);
    pthread_t thread;
    auto body = [](void* arg) -> void* {
      auto* job = static_cast<Job*>(arg);
      SourceMap map;
      Result<TokenStream> tokens = lex(*job->text, map);
      if (!tokens.ok()) {
        job->problem = "lex error: " + tokens.error().message;
        return nullptr;
      }
      TokenStream out = mishap::derive_error(TokenBuffer(*tokens), mishap::Options{});
      job->problem = mishap_check::check_answer(*tokens, out);
      if (job->problem.empty() && mishap_check::detail::mentions_compile_error(out)) {
        job->problem = "answered with a compile error";
      }
      return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attr, body, &job), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
    EXPECT_EQ(job.problem, "") << text.substr(0, 60);
  }
}

}  // namespace
