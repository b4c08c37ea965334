// Fuzz target: a formula as institutions send it: range markers expanded, then compiled and
// evaluated over a few variables of every type.
#include <cstdint>
#include <string>

#include "platform/macro/macro.h"
#include "platform/xbase/memvars.h"

using namespace tamrel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static MemVars* vars = [] {
    auto* v = new MemVars();
    for (int i = 1; i <= 60; ++i) v->DeclarePublic("A" + std::to_string(i), Value(i * 1.5));
    v->DeclarePublic("NAME", Value("Учреждение"));
    v->DeclarePublic("OK", Value(true));
    v->DeclarePublic("GODD", Value(2026));
    return v;
  }();
  const std::string text(reinterpret_cast<const char*>(data), size);
  macro::Evaluator eval(*vars);
  (void)eval.Evaluate(text);
  const std::string expanded = macro::OBRRA_FM(text);
  if (!expanded.empty() && expanded != text) (void)eval.Evaluate(expanded);
  macro::Error error;
  (void)macro::Check(text, error);
  // The cache keeps every distinct text: a long run must not grow without bound.
  static unsigned runs = 0;
  if (++runs % 1000 == 0) macro::ClearCache();
  return 0;
}
