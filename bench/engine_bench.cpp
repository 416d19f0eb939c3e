// Engine microbenchmarks: the derive on inputs lexed once up front, as the compiler
// hands them over. Each input runs twice: `Derive` is the expansion alone (token
// stream in, token stream out), `Entry` is the C entry the proc-macro crate calls,
// with the input already in its wire form (decode, expand, encode the answer).
//
// Besides the time per item, every benchmark reports `per_token`, the time per input
// token (groups count as one token each, plus their contents). At the end the run
// prints how the time per token of the largest enum compares with the smallest: an
// expansion linear in its input keeps that ratio near 1.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "bridge/ffi.h"
#include "src/lib.h"
#include "syntax/lexer.h"
#include "syntax/token.h"
#include "syntax/wire.h"

namespace {

std::string unit_struct() {
  return R"rs(#[error("the operation failed")] pub struct Failed;)rs";
}

std::string shorthand_from_struct() {
  return R"rs(#[error("cannot read the configuration: {source} (kind {:?})", .source.kind())]
pub struct ConfigError { #[from] source: std::io::Error })rs";
}

// Thirty variants over the shapes that matter: plain messages, shorthand over named
// and positional fields, explicit sources, #[from] with and without a backtrace,
// transparent forwarding and generic fields whose bounds must be inferred.
std::string generic_enum() {
  std::string s = "pub enum Mixed<T, E> where E: std::error::Error + 'static {\n";
  for (int i = 0; i < 30; ++i) {
    std::string n = std::to_string(i);
    switch (i % 6) {
      case 0:
        s += "#[error(\"plain failure " + n + "\")] Plain" + n + ",\n";
        break;
      case 1:
        s += "#[error(\"value {value:?} out of {lo}..{hi}\")] Range" + n +
             " { value: T, lo: i64, hi: i64 },\n";
        break;
      case 2:
        s += "#[error(\"wrapped: {0}\")] Wrapped" + n + "(#[source] E),\n";
        break;
      case 3:
        s += "#[error(\"parse failed: {source}\")] Parse" + n + " { #[from] source: errors::Parse" +
             n + ", backtrace: std::backtrace::Backtrace },\n";
        break;
      case 4:
        s += "#[error(transparent)] Other" + n + "(#[from] errors::Other" + n + "),\n";
        break;
      default:
        s += "#[error(\"{0}: {1:?} ({})\", .1.len())] Pair" + n + "(String, Vec<T>),\n";
        break;
    }
  }
  return s + "}";
}

// A field whose type is nested `depth` parentheses deep: a syntax node at every level
// of the nesting.
std::string nested_field(int depth) {
  return "#[error(\"x\")] pub struct E { f: " + std::string(depth, '(') + "u8" +
         std::string(depth, ')') + " }";
}

std::string enum_of(int variants) {
  std::string s = "pub enum Many {\n";
  for (int i = 0; i < variants; ++i) {
    std::string n = std::to_string(i);
    s += "#[error(\"failure " + n + " at {line}: {detail}\")] Variant" + n +
         " { line: u32, detail: String },\n";
  }
  return s + "}";
}

size_t count_tokens(const syntax::TokenStream& stream) {
  size_t n = 0;
  for (const syntax::TokenTree& tree : stream.trees) {
    n += 1;
    if (tree.is_group()) n += count_tokens(tree.stream);
  }
  return n;
}

struct Input {
  syntax::TokenStream tokens;
  std::string wire;
  size_t token_count = 0;
};

Input prepare(const std::string& source) {
  syntax::SourceMap map;
  syntax::Result<syntax::TokenStream> lexed = syntax::lex(source, map);
  if (!lexed) {
    std::fprintf(stderr, "benchmark input does not lex: %s\n", lexed.error().message.c_str());
    std::exit(2);
  }
  Input input;
  input.tokens = std::move(lexed).value();
  input.wire = syntax::wire::encode(input.tokens, 0);
  input.token_count = count_tokens(input.tokens);
  return input;
}

// An expansion that answered with compile_error! measures the error path, not the
// derive: refuse such an input.
void require_expansion(const std::string& name, const Input& input) {
  syntax::TokenStream out =
      mishap::derive_error(syntax::TokenBuffer(input.tokens), mishap::Options{false});
  std::string text = syntax::to_source_string(out);
  if (text.find("compile_error") != std::string::npos || out.empty()) {
    std::fprintf(stderr, "benchmark input %s does not expand cleanly:\n%s\n", name.c_str(),
                 text.c_str());
    std::exit(2);
  }
}

void set_counters(benchmark::State& state, const Input& input) {
  state.SetItemsProcessed(state.iterations());
  state.counters["tokens"] = static_cast<double>(input.token_count);
  state.counters["per_token"] = benchmark::Counter(
      static_cast<double>(input.token_count),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void bench_derive(benchmark::State& state, const Input* input) {
  const mishap::Options options{false};
  for (auto _ : state) {
    syntax::TokenStream out = mishap::derive_error(syntax::TokenBuffer(input->tokens), options);
    benchmark::DoNotOptimize(out);
  }
  set_counters(state, *input);
}

void bench_entry(benchmark::State& state, const Input* input) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(input->wire.data());
  for (auto _ : state) {
    uint8_t* out = nullptr;
    size_t out_len = 0;
    int status = mishap_expand(bytes, input->wire.size(), &out, &out_len);
    benchmark::DoNotOptimize(status);
    if (status == 0) mishap_free(out, out_len);
  }
  set_counters(state, *input);
}

// Keeps the console output and remembers the time per token of every benchmark: the
// median when the run has repetitions, else the single run.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> per_token;

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      auto it = run.counters.find("per_token");
      if (it == run.counters.end()) continue;
      if (run.run_type == Run::RT_Iteration && run.repetitions <= 1)
        per_token[run.run_name.function_name] = it->second.value;
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
        per_token[run.run_name.function_name] = it->second.value;
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::pair<std::string, std::string>> sources = {
      {"unit_struct", unit_struct()},
      {"shorthand_from_struct", shorthand_from_struct()},
      {"generic_enum_30", generic_enum()},
  };
  for (int n : {10, 100, 1000, 10000})
    sources.emplace_back("enum_" + std::to_string(n), enum_of(n));
  for (int n : {100, 1000})
    sources.emplace_back("nested_field_" + std::to_string(n), nested_field(n));

  // Registered benchmarks keep pointers into this map, which outlives the run.
  std::map<std::string, Input> inputs;
  for (const auto& [name, source] : sources) {
    Input& input = inputs[name] = prepare(source);
    require_expansion(name, input);
    benchmark::RegisterBenchmark(("Derive/" + name).c_str(), bench_derive, &input);
    benchmark::RegisterBenchmark(("Entry/" + name).c_str(), bench_entry, &input);
  }

  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  for (const char* kind : {"Derive", "Entry"}) {
    std::string small = std::string(kind) + "/enum_10";
    std::string large = std::string(kind) + "/enum_10000";
    auto a = reporter.per_token.find(small);
    auto b = reporter.per_token.find(large);
    if (a == reporter.per_token.end() || b == reporter.per_token.end() || a->second <= 0) continue;
    std::printf(
        "%s: per token %.1f ns (10 variants), %.1f ns (10,000 variants): ratio %.2f "
        "(target <= 1.50)\n",
        kind, a->second * 1e9, b->second * 1e9, b->second / a->second);
  }
  return 0;
}
