#pragma once
// Memory variables: case-insensitive names, public and private scopes.
// Variables addressed by computed name (form cells A<n>, check results AA<k>, norm
// values Y<code>, collector figures) live here.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/xbase/value.h"

namespace tamrel {

class MemVars {
 public:
  // PUBLIC: created with .F. unless an initial value is given; an existing public keeps its value
  // when no initial value is given.
  void DeclarePublic(std::string_view name);
  void DeclarePublic(std::string_view name, Value init);
  // PRIVATE in the current private scope (hides a public of the same name until the scope ends).
  void DeclarePrivate(std::string_view name, Value init = Value());
  // A private scope: privates declared inside are released when it is popped.
  void PushScope();
  void PopScope();

  // Lookup: private (innermost) first, then public; nullptr when unknown.
  Value* Find(std::string_view name);
  const Value* Find(std::string_view name) const;
  bool Exists(std::string_view name) const { return Find(name) != nullptr; }
  // Value or NIL.
  Value Get(std::string_view name) const;
  // Assignment: to the visible variable; an unknown name is created as a private of the
  // current scope (public when no scope is open), as the runtime did.
  void Set(std::string_view name, Value v);
  // Numeric helpers for the hot paths of form cells.
  double GetNum(std::string_view name) const;
  void Release(std::string_view name);
  void Clear();

  // A fallback for names that are not variables: the working-context fields are readable
  // by name through it (link formulas may name them).
  using Fallback = std::function<bool(std::string_view name, Value& out)>;
  void SetFallback(Fallback f) {
    fallback_ = std::move(f);
    Bump();
  }
  bool Lookup(std::string_view name, Value& out) const;  // variable, then fallback

  // Bumped by every change that creates, hides, releases or clears a variable, or replaces
  // the fallback (not by assigning to an existing variable): compiled formulas keep pointers
  // to values and look them up again only when it changes. Generations are unique across
  // all stores, so a new store at a destroyed one's address is never taken for it.
  std::uint64_t generation() const { return generation_; }

 private:
  // Looked up by the upper-cased name as a string_view: no string is built per lookup.
  struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
  };
  using Table = std::unordered_map<std::string, Value, NameHash, std::equal_to<>>;
  struct Scope {
    Table vars;
  };
  Value* FindKey(std::string_view upperKey);
  Table publics_;
  std::vector<Scope> privates_;
  Fallback fallback_;
  void Bump();
  std::uint64_t generation_ = NextGeneration();
  static std::uint64_t NextGeneration();
};

// The program's one store (replaceable in tests).
MemVars& Memvars();

std::string UpperName(std::string_view name);  // ASCII upper-casing for names

}  // namespace tamrel
