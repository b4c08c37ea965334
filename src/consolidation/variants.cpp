#include "consolidation/variants.h"

#include <algorithm>

#include "consolidation/keyed.h"
#include "platform/text/codepage.h"
#include "platform/xbase/context.h"
#include "platform/xbase/functions.h"

namespace tamrel {

namespace {

using keyed::Entry;
using keyed::EntryList;
using keyed::PutIf;

bool ThirdQuarter2019OrLater() {
  const auto& c = Ctx();
  return c.GODD > 2019 || (c.GODD == 2019 && c.nKvart >= 3);
}

// Replaces `len` characters from position `from` (1-based).
std::string Replace(const std::string& s, int from, int len, const std::string& with) {
  return Left(s, from - 1) + with + SubStr(s, from + len);
}

// Entries ordered by their sort texts, compared by character code.
std::vector<const Entry*> Ordered(const EntryList& list, const std::function<std::string(const Entry&)>& sortText) {
  std::vector<std::pair<std::string, const Entry*>> s;
  for (const Entry& e : list.entries()) s.push_back({sortText(e), &e});
  std::stable_sort(s.begin(), s.end(), [](const auto& a, const auto& b) { return text::Compare866(a.first, b.first) < 0; });
  std::vector<const Entry*> out;
  for (const auto& p : s) out.push_back(p.second);
  return out;
}

// ---------------------------------------------------------------- 0503769 (variant 1)

class Variant769 : public KeyedVariant {
 public:
  void Collect(const forms::FormModel& f, const VariantMember&) override {
    const int pName = f.FieldPos("NAME"), pKp = f.FieldPos("KODPOKAZ"), pK1 = f.FieldPos("K1");
    for (long r = 1; r <= f.RecCount(); ++r) {
      if (f.Deleted(r)) continue;
      const std::string name = pName ? f.Text(r, pName) : std::string();
      const double kp = f.Num(r, pKp), k1 = f.Num(r, pK1);
      std::string key = RTrim(name);
      const std::string trimmed = AllTrim(name);
      if (kp > 800000000 && Len(trimmed) >= 32) key = RTrim(Normalize(trimmed, Ctx().GODD));
      Entry* e = list_.Find(key);
      if (!e) {
        if (k1 <= 0) {
          e = &list_.Add(key);
          e->code = kp;
        } else if (k1 > 1000) {
          // Totals under another title keep their own line.
          e = &list_.Add(key);
          e->total = k1;
        } else {
          continue;
        }
      }
      for (int c = 1; c <= 13; ++c) e->sum[c] += f.N(r, c);
    }
  }

  bool Write(table::WorkArea& svod, const forms::FormModel&, std::string*) override {
    auto order = Ordered(list_, [](const Entry& e) -> std::string {
      if (e.code > 100000) {
        const std::string t = AllTrim(e.key);
        const int n = Len(t);
        if (n < 13) return "A" + t + "A";
        std::string rotated = SubStr(t, n - 8, 9) + SubStr(t, n - 12, 4);
        if (Left(e.key, 4) == "    ") rotated += "    ";
        rotated += Left(t, n - 13);
        return "A" + rotated + "A";
      }
      return "W" + e.key;
    });
    std::vector<const Entry*> rows;
    for (int pass = 0; pass < 4; ++pass) {
      for (const Entry* e : order) {
        const bool in = pass == 0   ? e->code > 100000
                        : pass == 1 ? e->total > 1000 && e->total < 88888
                        : pass == 2 ? e->total > 88888 && e->total < 88000000
                                    : e->total >= 88000000;
        if (in) rows.push_back(e);
      }
    }
    std::vector<long> recs = keyed::VisibleRecords(svod);
    while (recs.size() < rows.size()) recs.push_back(keyed::AppendRecord(svod));
    for (long rec : recs) {
      svod.GoTo(rec);
      PutIf(svod, "NAME", Value(""));
      PutIf(svod, "KODN", Value(static_cast<double>(rec + 100)));
      PutIf(svod, "KODSTR", Value(Str(static_cast<double>(rec + 100), 6)));
      PutIf(svod, "KODPOKAZ", Value(0));
      PutIf(svod, "K1", Value(0));
      for (int c = 1; c <= 13; ++c) PutIf(svod, "N" + std::to_string(c), Value(0));
    }
    std::size_t i = 0;
    for (; i < rows.size(); ++i) {
      const Entry& e = *rows[i];
      svod.GoTo(recs[i]);
      PutIf(svod, "NAME", Value(e.key));
      PutIf(svod, "KODPOKAZ", Value(e.code > 100000 ? e.code : 0));
      PutIf(svod, "K1", Value(e.code > 100000 ? 0 : (e.total >= 88000000 ? 88000000 : e.total)));
      for (int c = 1; c <= 13; ++c) PutIf(svod, "N" + std::to_string(c), Value(e.sum[c]));
    }
    for (; i < recs.size(); ++i) {
      svod.GoTo(recs[i]);
      PutIf(svod, "KODPOKAZ", Value(0));
      PutIf(svod, "K1", Value(44444));
    }
    if (ThirdQuarter2019OrLater()) keyed::RAZNES769(svod);
    svod.GoTop();
    return true;
  }

  static std::string Normalize(std::string c, int godd) {
    auto sub = [&](int from, int len) { return SubStr(c, from, len); };
    if (sub(5, 4) == "0000") c = Replace(c, 5, 4, "0704");
    const std::string fk = sub(24, 1);
    if (sub(25, 4) == "2052") {
      c = Replace(c, 20, 3, "120");
    } else if (sub(25, 4) == "2053") {
      c = Replace(c, 20, 3, "130");
    } else if (sub(24, 6) == "520552") {
      c = Replace(c, 20, 3, godd < 2020 ? "180" : "150");
    } else if (sub(25, 5) == "40160") {
      if (fk == "4" || fk == "2") {
        if (sub(25, 8) == "40160211") c = Replace(c, 20, 3, "111");
        else if (sub(25, 8) == "40160213") c = Replace(c, 20, 3, "119");
      }
    } else if (sub(25, 5) == "40140") {
      c = Replace(c, 20, 3, "000");
      const std::string op = sub(30, 3);
      std::string to = op;
      if (fk == "4") to = (op == "131" || Left(op, 2) == "18" || op == "000") ? op : "131";
      else if (fk == "5") to = (op == "152" || op == "000") ? op : "152";
      else if (fk == "2") to = (Left(op, 2) == "73" || Left(op, 2) == "83") ? "131" : op;
      if (to != op) c = Left(c, 29) + to;
    }
    if (sub(30, 3) != "000") {
      const std::string syn = sub(25, 3);
      std::string op;
      if (syn == "205") op = "561";
      else if (syn == "208") op = "567";
      else if (syn == "302") op = "734";
      else if (syn == "303") op = "731";
      else if (sub(25, 5) == "30403") op = "737";
      else if (syn == "206") op = "564";
      if (!op.empty()) c = Left(c, 29) + op;
    }
    return Left(PadR(c, 40), 40);
  }

 private:
  EntryList list_;
};

// ---------------------------------------------------------------- 724 (variant 6)

class Variant724 : public KeyedVariant {
 public:
  void Collect(const forms::FormModel& f, const VariantMember&) override {
    bool first = true;
    for (long r = 1; r <= f.RecCount(); ++r) {
      if (f.Deleted(r)) continue;
      const bool isFirst = first;
      first = false;
      const double n4 = f.N(r, 4);
      if (n4 == 0) continue;
      const double n1 = f.N(r, 1), n2 = f.N(r, 2), n3 = f.N(r, 3);
      double c1 = n1, c2 = n2, c3 = n3;
      if (n3 < 100) c3 = 704;
      if (n1 < 100 && n2 < 100) {
        c1 = 225;
        c2 = 244;
      }
      if (n1 >= 290 && n1 < 291) {
        c1 = n2 == 851 || n2 == 852 ? 291 : n2 == 853 ? 292 : 296;
      }
      if (n1 == 340) c1 = 346;
      std::string key = isFirst ? "Расходы, всего"
                                : AllTrim(Str(c1, 3)) + "#" + AllTrim(Str(c2, 4)) + "#" + AllTrim(Str(c3, 4));
      Entry* e = list_.Find(key);
      if (!e) {
        e = &list_.Add(key);
        if (!isFirst) {
          e->sum[1] = c1;
          e->sum[2] = c2;
          e->sum[3] = c3;
        }
        e->kodn = f.Num(r, "KODN");
        e->code = isFirst ? 900 : e->kodn;
      }
      e->sum[4] += n4;
    }
  }

  bool Write(table::WorkArea& svod, const forms::FormModel&, std::string*) override {
    auto order = Ordered(list_, [](const Entry& e) { return (e.code == 900 ? "AAAAA" : "NNNNN") + e.key; });
    std::vector<long> recs = keyed::VisibleRecords(svod);
    const std::size_t blankCount = recs.size();
    if (recs.empty()) recs.push_back(keyed::AppendRecord(svod));
    // The blank's detail records first; more entries grow the table (never one over another).
    for (std::size_t i = 1; i < recs.size(); ++i) {
      svod.GoTo(recs[i]);
      PutIf(svod, "NAME", Value("0000"));
      for (const char* f : {"N1", "N2", "N3"}) PutIf(svod, f, Value(0));
    }
    std::size_t next = 1;
    for (const Entry* e : order) {
      if (e->code == 900) {
        svod.GoTo(recs[0]);
        PutIf(svod, "N4", Value(e->sum[4]));
        continue;
      }
      if (e->sum[4] == 0) continue;
      if (next >= recs.size()) recs.push_back(keyed::AppendRecord(svod));
      svod.GoTo(recs[next++]);
      PutIf(svod, "NAME", Value(e->key));
      for (int c = 1; c <= 4; ++c) PutIf(svod, "N" + std::to_string(c), Value(e->sum[c]));
    }
    const long last = recs.back();
    if (last > 200 || recs.size() > blankCount) {
      svod.GoTo(recs[0]);
      PutIf(svod, "FORMULA", Value("[[A2+A" + AllTrim(Str(static_cast<double>(last), 4)) + "]]"));
    }
    keyed::RAZNE24SV(svod);
    return true;
  }

 private:
  EntryList list_;
};

}  // namespace

std::string NormalizeCode769(const std::string& code, int year) { return Variant769::Normalize(code, year); }

std::unique_ptr<KeyedVariant> MakeKeyedVariant(int es_NN) {
  switch (es_NN) {
    case 1: return std::make_unique<Variant769>();
    case 6: return std::make_unique<Variant724>();
    default: return nullptr;
  }
}

}  // namespace tamrel
