#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/macro/macro.h"

namespace {

using namespace tamrel;

// 10,000 distinct formulas of 20 terms over the form-cell variables A1..A440.
struct Fixture {
  MemVars vars;
  std::vector<std::shared_ptr<const macro::Expression>> formulas;
  std::vector<std::string> texts;

  Fixture() {
    for (int i = 1; i <= 440; ++i) vars.DeclarePublic("A" + std::to_string(i), Value(i * 1.25));
    for (int f = 0; f < 10000; ++f) {
      std::string text;
      for (int t = 0; t < 20; ++t) {
        if (t > 0) text += (t % 3 == 0) ? '-' : '+';
        text += "A" + std::to_string((f * 7 + t * 13) % 440 + 1);
      }
      text += "+" + std::to_string(f);  // every text distinct
      std::shared_ptr<const macro::Expression> e;
      macro::Error err;
      if (!macro::Compile(text, e, err)) std::abort();
      formulas.push_back(std::move(e));
      texts.push_back(std::move(text));
    }
  }
};

Fixture& TheFixture() {
  static Fixture f;
  return f;
}

void BM_EvaluateCompiled10000(benchmark::State& state) {
  Fixture& f = TheFixture();
  macro::Evaluator eval(f.vars);
  for (auto _ : state) {
    double sum = 0;
    for (const auto& e : f.formulas) sum += eval.Evaluate(*e).value().num();
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_EvaluateCompiled10000)->Unit(benchmark::kMillisecond);

// The same through the text cache, as the checks call it.
void BM_EvaluateByText10000(benchmark::State& state) {
  Fixture& f = TheFixture();
  macro::Evaluator eval(f.vars);
  for (auto _ : state) {
    double sum = 0;
    for (const auto& t : f.texts) sum += eval.Evaluate(t).value().num();
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_EvaluateByText10000)->Unit(benchmark::kMillisecond);

// Compiling the 10,000 distinct texts from an empty cache, each evaluated once.
void BM_CompileAndEvaluate10000(benchmark::State& state) {
  Fixture& f = TheFixture();
  macro::Evaluator eval(f.vars);
  for (auto _ : state) {
    macro::ClearCache();
    double sum = 0;
    for (const auto& t : f.texts) sum += eval.Evaluate(t).value().num();
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_CompileAndEvaluate10000)->Unit(benchmark::kMillisecond);

}  // namespace
