// The compiler's parallel front end may run several derives at once. Eight threads
// expand different inputs at the same time, through the derive and through the C entry
// that the proc-macro crate calls, and every answer must equal the single-threaded
// one. Under ThreadSanitizer (the tsan preset) this also proves that no state is shared.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "bridge/ffi.h"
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
  out.derived = dump(mishap::derive_error(*tokens, mishap::Options{}));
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
      while (waiting.load() > 0) std::this_thread::yield();
      for (int round = 0; round < kRounds; ++round) {
        for (int i : {t, t + kThreads}) {
          Answers got = answer(kInputs[i]);
          const Answers& want = expected[static_cast<size_t>(i)];
          if (got.derived != want.derived || got.entry != want.entry) ++mismatches[t];
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(mismatches[t], 0) << "thread " << t;
}

}  // namespace
