#pragma once
// Test helpers of the treasury export: a data root with form tables, a working context.
#include <string>
#include <vector>

#include "platform/os/paths.h"
#include "platform/xbase/context.h"
#include "platform/xbase/testing.h"
#include "support/dbf_fixture.h"

namespace tamrel::treasury::testfix {

inline table::Structure Structure737() {
  table::Structure s{{"KODN", 'N', 5, 0}, {"KODSTR", 'C', 10, 0}, {"NAME", 'C', 60, 0}};
  for (int k = 1; k <= 7; ++k) s.push_back({"N" + std::to_string(k), 'N', 15, 2});
  return s;
}

// A line of 0503737: code, printed code and the seven amounts (missing ones 0).
inline testing::Row Line737(double kodn, const std::string& kodstr, std::vector<double> n) {
  testing::Row r{Value(kodn), Value(kodstr), Value("")};
  n.resize(7, 0.0);
  for (double v : n) r.push_back(Value(v));
  return r;
}

// An institution context on a temporary root: institution 1 with its INN and head.
struct Root {
  testing::TempRoot root{"tamrel-fk"};
  WorkContext ctx;
  Root() {
    ctx.GODD = 2026, ctx.nKvart = 3, ctx.MEDIKI = 1, ctx.CHE = 1;
    ctx.MARV = os::WithSeparator(root.path());
    ctx.kodorg = 1, ctx.GLAVVA = "075", ctx.ry5 = "7701234567", ctx.ry2 = "Иванов И.И.";
    ctx.Imma = "Учреждение 1";
    SetContextForTests(&ctx);
  }
  ~Root() { SetContextForTests(nullptr); }
  std::string Institution(const std::string& file) const { return root.File("DBF/D1/" + file); }
};

}  // namespace tamrel::treasury::testfix
