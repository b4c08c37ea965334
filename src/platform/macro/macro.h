#pragma once
// The formula evaluator: the expression language of row formulas, in-form check
// formulas, norm rules and link formulas. Formulas come in data that institutions send
// and users edit, so this is a sandbox: it reads memory variables and fields, calls a
// fixed list of pure functions, and assigns, opens and runs nothing.
//
// Not thread-safe: compiled expressions keep per-store caches; everything runs on the
// user-interface thread.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/xbase/memvars.h"
#include "platform/xbase/value.h"

namespace tamrel::macro {

// An error of one formula: the caller reports it for that formula and goes on.
struct Error {
  enum class Kind { Syntax, UnknownName, TypeMismatch };
  Kind kind = Kind::Syntax;
  std::string message;  // Russian; names what was refused
  std::string text;     // the formula text
  int position = 0;     // 1-based character position in the text (0: none)
  // message + " (позиция N): text"
  std::string Describe() const;
};

// A value or an error.
class Result {
 public:
  Result() = default;
  Result(Value v) : value_(std::move(v)) {}
  Result(Error e) : ok_(false), error_(std::move(e)) {}
  bool ok() const { return ok_; }
  explicit operator bool() const { return ok_; }
  const Value& value() const { return value_; }
  const Error& error() const { return error_; }

 private:
  bool ok_ = true;
  Value value_;
  Error error_;
};

// What a formula reads besides memory variables: the fields of work areas.
class FieldSource {
 public:
  virtual ~FieldSource() = default;
  // Field `name` of the current work area (alias empty) or of the area open under `alias`
  // (case-insensitive). At end of file a field reads blank. False when there is no such
  // area or field.
  virtual bool ReadField(std::string_view alias, std::string_view name, Value& out) = 0;
};

// The table engine's work areas (platform/table) as a field source.
FieldSource& TableFields();

class Expression;  // a compiled formula (immutable but for its lookup caches)

// Compiles a formula; compiled formulas (and refusals) are cached by their text.
// On success `out` is set and the result is true; otherwise `error` tells why.
bool Compile(std::string_view text, std::shared_ptr<const Expression>& out, Error& error);
void ClearCache();

class Evaluator {
 public:
  // fields may be null (memory variables only).
  explicit Evaluator(MemVars& vars, FieldSource* fields = nullptr) : vars_(vars), fields_(fields) {}
  // Compiles (cached) and evaluates.
  Result Evaluate(std::string_view text) const;
  Result Evaluate(const Expression& expression) const;
  // The value as a number; an error when the formula fails or its value is not numeric.
  bool EvaluateNumber(std::string_view text, double& out, Error& error) const;

 private:
  MemVars& vars_;
  FieldSource* fields_;
};

// Compiles only: true when the text is a valid formula, otherwise false and the refusal.
bool Check(std::string_view text, Error& error);

// Evaluates over the program's memory variables and work areas.
Result Eval(std::string_view text);

// The range marker expansion of row formulas and in-form check formulas: the formula
// with its first [[A<i>+A<j>]] replaced by A<i>+A<i+1>+...+A<j>; unchanged without
// markers; the empty text when the marker is malformed.
std::string OBRRA_FM(std::string_view formula);
// The same expansion for callers that must tell a malformed marker (false) from a marker
// that expands to nothing (`out` untouched then); a record number of more than four digits
// is malformed.
bool ExpandRangeMarker(std::string_view formula, std::string& out);

}  // namespace tamrel::macro
