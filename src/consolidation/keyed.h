#pragma once
// Shared pieces of the keyed consolidations: an entry list kept in first-seen order with a
// map from key to entry, and field writes that pass over fields a blank lacks.
#include <array>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/table/table.h"

namespace tamrel::keyed {

struct Entry {
  std::string key;
  std::array<double, 18> sum{};  // sums (or codes) by column 1..17
  double code = 0;               // code number / entry code of the variant
  double total = 0;              // total code (K1) where the variant has one
  double kodn = 0;
  std::string text;              // a further text (formula, name) where the variant keeps one
};

class EntryList {
 public:
  // The entry of the key, nullptr when there is none.
  Entry* Find(const std::string& key) {
    auto it = index_.find(key);
    return it == index_.end() ? nullptr : &entries_[it->second];
  }
  Entry& Add(const std::string& key) {
    index_.emplace(key, entries_.size());
    entries_.push_back(Entry{});
    entries_.back().key = key;
    return entries_.back();
  }
  // The entry of the key; a new one takes the code.
  Entry& FindOrAdd(const std::string& key, double code) {
    if (Entry* e = Find(key)) return *e;
    Entry& e = Add(key);
    e.code = code;
    return e;
  }
  std::vector<Entry>& entries() { return entries_; }
  const std::vector<Entry>& entries() const { return entries_; }

 private:
  std::vector<Entry> entries_;
  std::unordered_map<std::string, std::size_t> index_;
};

// The visible records of the area, in stored order.
std::vector<long> VisibleRecords(table::WorkArea& wa);
// Writes the field when the table has it (numbers and texts).
void PutIf(table::WorkArea& wa, std::string_view field, const Value& v);
// Writes a value into field `pos` of the current record; a figure too wide for its column is
// refused (RunFailure) naming the form's line and column, not the table being built.
void PutChecked(table::WorkArea& wa, int pos, const Value& v);
double NumIf(table::WorkArea& wa, std::string_view field);
std::string TextIf(table::WorkArea& wa, std::string_view field);
// Appends a blank record and returns its number; RunFailure when the table refuses it.
long AppendRecord(table::WorkArea& wa);

// Runs a pass of the form editor (the code columns rebuilt from the codes) on the table.
void RunCodePass(table::WorkArea& wa, int (*pass)());

}  // namespace tamrel::keyed
