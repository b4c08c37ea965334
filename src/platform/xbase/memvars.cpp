/*
 * Keeps named values in one public table and a stack of private scopes, both keyed by upper-cased
 * name. Reads and assignments go through Find, which returns a pointer into the innermost table
 * that holds the name; Lookup alone goes on to the fallback. Calls that may create, hide or remove
 * a variable take a fresh generation number, so holders of such pointers know to look them up
 * again. Memvars hands out the process-wide store, or a test's own while one is set.
 */
#include "platform/xbase/memvars.h"

#include <atomic>

#include "platform/os/paths.h"
#include "platform/xbase/context.h"
#include "platform/xbase/testing.h"

namespace tamrel {

std::string UpperName(std::string_view name) { return os::UpperAscii(name); }

// The first number given out is 1. The counter is atomic, so stores used on different threads
// still get distinct numbers.
std::uint64_t MemVars::NextGeneration() {
  static std::atomic<std::uint64_t> counter{0};
  return ++counter;
}

void MemVars::Bump() { generation_ = NextGeneration(); }

void MemVars::DeclarePublic(std::string_view name) {
  std::string key = UpperName(name);
  if (publics_.find(key) == publics_.end()) {
    publics_.emplace(key, Value(false));
    Bump();
  }
}

void MemVars::DeclarePublic(std::string_view name, Value init) {
  publics_[UpperName(name)] = std::move(init);
  Bump();
}

void MemVars::DeclarePrivate(std::string_view name, Value init) {
  Bump();
  // Outside any routine scope a private lives as long as the program: kept with the publics.
  if (privates_.empty()) {
    publics_[UpperName(name)] = std::move(init);
    return;
  }
  privates_.back().vars[UpperName(name)] = std::move(init);
}

void MemVars::PushScope() { privates_.emplace_back(); }

// With no scope open nothing is removed, but the generation changes all the same.
void MemVars::PopScope() {
  if (!privates_.empty()) privates_.pop_back();
  Bump();
}

Value* MemVars::FindKey(std::string_view key) {
  for (auto it = privates_.rbegin(); it != privates_.rend(); ++it) {
    auto f = it->vars.find(key);
    if (f != it->vars.end()) return &f->second;
  }
  auto f = publics_.find(key);
  return f != publics_.end() ? &f->second : nullptr;
}

Value* MemVars::Find(std::string_view name) {
  bool lower = false;
  for (char c : name) lower |= c >= 'a' && c <= 'z';
  if (!lower) return FindKey(name);
  char buf[64];
  // Names of up to 64 bytes are upper-cased on the stack; a longer one costs a string.
  if (name.size() > sizeof buf) return FindKey(UpperName(name));
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    buf[i] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
  }
  return FindKey(std::string_view(buf, name.size()));
}

const Value* MemVars::Find(std::string_view name) const {
  return const_cast<MemVars*>(this)->Find(name);
}

Value MemVars::Get(std::string_view name) const {
  const Value* v = Find(name);
  return v ? *v : Value();
}

void MemVars::Set(std::string_view name, Value v) {
  if (Value* existing = Find(name)) {
    *existing = std::move(v);
    return;
  }
  Bump();
  if (privates_.empty())
    publics_[UpperName(name)] = std::move(v);
  else
    privates_.back().vars[UpperName(name)] = std::move(v);
}

double MemVars::GetNum(std::string_view name) const {
  const Value* v = Find(name);
  return v ? v->num() : 0.0;
}

// Removes only the innermost variable of that name: releasing a private 1999 that hides a public
// 2024 makes 2024 visible again.
void MemVars::Release(std::string_view name) {
  Bump();
  std::string key = UpperName(name);
  for (auto it = privates_.rbegin(); it != privates_.rend(); ++it) {
    if (it->vars.erase(key)) return;
  }
  publics_.erase(key);
}

// Open scopes go too, so a later Set creates a public and the pops still due find nothing to
// remove. The fallback stays.
void MemVars::Clear() {
  Bump();
  publics_.clear();
  privates_.clear();
}

bool MemVars::Lookup(std::string_view name, Value& out) const {
  if (const Value* v = Find(name)) {
    out = *v;
    return true;
  }
  return fallback_ && fallback_(name, out);
}

namespace {
MemVars& DefaultStore() {
  // Never deleted, so the store outlives the destruction of other statics at exit.
  static MemVars* store = [] {
    auto* s = new MemVars();
    s->SetFallback(LookupContextField);
    return s;
  }();
  return *store;
}
MemVars* g_testStore = nullptr;
}  // namespace

MemVars& Memvars() { return g_testStore ? *g_testStore : DefaultStore(); }

void SetMemvarsForTests(MemVars* store) { g_testStore = store; }

}  // namespace tamrel
