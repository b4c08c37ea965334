#pragma once
#include "forms/consolidated769.h"
// The consolidation of the forms whose detail lines are united by their codes: each variant
// collects every member's form (read once into memory) and then writes the consolidated
// table, which it may grow by appending records.
#include <memory>
#include <string>
#include <vector>

#include "forms/formmodel.h"
#include "platform/table/table.h"

namespace tamrel {

struct VariantMember {
  int kod = 0;
  std::string name;
  std::string folder;
};

class KeyedVariant {
 public:
  virtual ~KeyedVariant() = default;
  // Every record of one member's form, in stored order.
  virtual void Collect(const forms::FormModel& form, const VariantMember& member) = 0;
  // Writes the entries into the consolidated table under construction (open exclusively,
  // `blank` is it as copied from the blank). False with a message text for the user when
  // the entries cannot be written; the old consolidated table then stays as it was.
  virtual bool Write(table::WorkArea& svod, const forms::FormModel& blank, std::string* error) = 0;
  // The fields of the member's form the variant reads (amount columns included): a member
  // without one of them, where the blank has it, is left out rather than read as zeros.
  virtual std::vector<std::string> Fields() const = 0;
  // Entries that could not be placed but did not stop the form (named in the summary).
  virtual std::vector<std::string> Notes() const { return {}; }
  // True when the write step sets every amount column the form carries (as sums, or as the
  // blank's codes): no column is left for the in-row rule to compute on the sums.
  virtual bool WritesEveryColumn() const { return true; }
};

// The code text of a 0503769 account line brought to one form (forms/consolidated769.h).
using forms::NormalizeCode769;

// The variant of the number (1..8), or nullptr when it is not built.
std::unique_ptr<KeyedVariant> MakeKeyedVariant(int es_NN);

}  // namespace tamrel
