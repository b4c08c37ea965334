// Carrying an institution's forms of the period to the current blanks.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <system_error>

#include "calc/recalc.h"
#include "catalog/temporaries.h"
#include "catalog/institutions.h"
#include "catalog/paths.h"
#include "catalog/period_catalog.h"
#include "catalog/school.h"
#include "forms/formmodel.h"
#include "forms/guardedopen.h"
#include "forms/line769.h"
#include "forms/lineplan.h"
#include "forms/passes.h"
#include "forms/properties.h"
#include "platform/gui/ui_port.h"
#include "platform/os/clock.h"
#include "platform/os/file.h"
#include "platform/os/leftovers.h"
#include "platform/os/paths.h"
#include "platform/os/swap.h"
#include "platform/os/swap_progress.h"
#include "platform/xbase/context.h"
#include "platform/xbase/functions.h"
#include "platform/xbase/memvars.h"
#include "ui/runprogress.h"
#include "update/update.h"

namespace tamrel::update {

namespace {

struct Report {
  std::string fail;  // FAIL trimmed
  int group = 0;
  double kod = 0;  // the catalogue's code of the form
};

// Why Update_All leaves an institution as it was when its forms no longer give what was asked.
const char* const kChangedSinceAsked =
    "формы учреждения изменились после вопроса: данные, для которых нет места в бланках, другие, чем были названы";

bool Conversion769(int group) {
  const WorkContext& c = Ctx();
  return c.GODD == 2016 && c.nKvart == 4 && c.MEDIKI == 1 && forms::Lines769(group);
}
// Forms that stay as they are in these periods (their blanks did not change the layout).
bool KeptUnchanged(int group) {
  const WorkContext& c = Ctx();
  return (c.GODD == 2016 && c.nKvart == 4 && (group == 775 || group == 768)) ||
         (c.GODD == 2017 && c.nKvart >= 2 && forms::Lines769(group));
}

std::string Code(const forms::FormModel& m, long rec) {
  const int pos = m.FieldPos("KODSTR");
  return pos ? AllTrim(m.Text(rec, pos)) : std::string();
}
std::string LineName(const forms::FormModel& m, long rec) {
  const std::string code = Code(m, rec);
  return code.empty() ? "без кода (запись " + std::to_string(rec) + ")" : code;
}
std::string Amount(double v) { return AllTrim(Str(v, 22, 2)); }

// A record of the new form: a line of the blank, or an old 0503769 account line the blank
// lacks, with the figures it takes (1-based).
struct Entry {
  long blankRec = 0;
  long oldRec = 0;
  std::vector<double> n;
};

// One form as it will be carried: planned in memory while the old form is held, written only
// once the user has seen what finds no place.
struct FormPlan {
  std::string stem, target, blank;
  int group = 0;
  double kod = 0;
  forms::FormModel old, now;  // now: the blank with the old figures carried
  std::vector<Entry> order;   // the new form's records, in order
};

// An old 0503769 detail line: its account (five digits of its twelve: КВР, КФО, account, КОСГУ).
long Account769(double kodpokaz) {
  const long long code = static_cast<long long>(std::llround(kodpokaz));
  return static_cast<long>((code / 1000) % 100000);
}

using forms::WhyNotWhole;

// An old value as the list names it: a figure with its own decimals (two at least for amounts).
std::string Shown(const forms::FormModel& m, long rec, int pos) {
  const table::FieldDef& f = m.structure()[static_cast<std::size_t>(pos - 1)];
  if (f.type == 'N')
    return AllTrim(Str(m.Num(rec, pos), 24, forms::LineColumnOf(f) == forms::LineColumn::Amount ? std::max(2, f.decimals)
                                                                                                : f.decimals));
  return AllTrim(m.Text(rec, pos));
}
bool Empty(const forms::FormModel& m, long rec, int pos) {
  const table::FieldDef& f = m.structure()[static_cast<std::size_t>(pos - 1)];
  return f.type == 'N' ? m.Num(rec, pos) == 0 : AllTrim(m.Text(rec, pos)).empty();
}

// Writes old's cell (rec, op) into to's (r, pos) when the column holds it whole; else returns why
// not and leaves the cell as it is. Columns of another type than 'C' or 'N' are passed over.
std::string CopyWhole(const forms::FormModel& old, long rec, int op, forms::FormModel& to, long r, int pos) {
  const table::FieldDef& f = to.structure()[static_cast<std::size_t>(pos - 1)];
  if (f.type == 'N') {
    const double v = old.Num(rec, op);
    std::string why = WhyNotWhole(f, v);
    if (why.empty()) to.SetNum(r, pos, v);
    return why;
  }
  if (f.type != 'C') return {};
  const std::string& v = old.Text(rec, op);
  std::string why = WhyNotWhole(f, v);
  if (why.empty()) to.SetText(r, pos, RTrim(v));
  return why;
}

// Lines without a code are matched among themselves by their place, as coded lines are among
// the lines of their code; deleted records match nothing.
const char* const kUncoded = "\x1f";
std::vector<std::string> PlanCodes(const forms::FormModel& m, const std::function<std::string(long)>& code) {
  std::vector<std::string> out(static_cast<std::size_t>(m.RecCount()));
  for (long r = 1; r <= m.RecCount(); ++r) {
    if (m.Deleted(r)) continue;
    const std::string c = code(r);
    out[static_cast<std::size_t>(r - 1)] = c.empty() ? kUncoded : c;
  }
  return out;
}

// Carries the old form into the blank in memory, each old line to the blank's line of its own
// code and place among that code's lines (forms::PlanByCodeAndPlace). What finds no place goes
// to `lost` (form, line, column, value): a figure, code or text of a line without a place of its
// code, or of a column the blank lacks, and a value the blank's column cannot hold whole. The
// old 0503769 detail lines that match no line of the blank are kept in `extra`, to be added.
class Carrier {
 public:
  Carrier(const std::string& stem, const forms::FormModel& from, forms::FormModel& to, int formGroup,
          std::vector<std::string>& lost)
      : stem_(stem), old(from), now(to), group(formGroup), lost_(lost),
        props(forms::PropertiesOf(formGroup, Ctx().GODD, Ctx().MEDIKI)),
        used(static_cast<std::size_t>(from.RecCount()) + 1, false) {
    std::map<std::string, int> count;
    for (long r = 1; r <= old.RecCount(); ++r)
      if (!old.Deleted(r)) ++count[Code(old, r)];
    for (const auto& [code, n] : count)
      if (n > 1) repeated_.insert(code);
  }

  std::vector<Entry> Run() {
    if (Conversion769(group)) Converted();
    else ByCode();
    for (long r = 1; r <= old.RecCount(); ++r) {
      if (old.Deleted(r) || used[r]) continue;
      carryRest(0, r, 0);
      loseEntered(r);
    }
    return extra;
  }

 private:
  // A line of a code the old form repeats is told by its record as well.
  std::string lineName(long rec) const {
    const std::string code = Code(old, rec);
    return !code.empty() && repeated_.count(code) ? LineName(old, rec) + " (запись " + std::to_string(rec) + ")" : LineName(old, rec);
  }
  void name(long rec, const std::string& column, const std::string& value, const std::string& why = {}) {
    lost_.push_back(stem_ + ": строка " + lineName(rec) + ", графа " + column + " — " + value + why);
  }
  void lose(long rec, int c, double v) {
    if (v != 0) name(rec, "N" + std::to_string(c), Amount(v));
  }
  // The figures of a line beyond the columns it takes.
  void loseFrom(long rec, int first) {
    for (int c = first; c <= old.NCount(); ++c) lose(rec, c, old.N(rec, c));
  }
  // The number c of an amount column N<c> of the old form (N1…N20, within its run or not), 0 else.
  int amountNumber(int op) const {
    const table::FieldDef& f = old.structure()[static_cast<std::size_t>(op - 1)];
    return forms::LineColumnOf(f) == forms::LineColumn::Amount ? std::stoi(f.name.substr(1)) : 0;
  }
  // The amounts of a line past the first `columns` (carried by position): each goes to the
  // blank's column of its name where the blank has one (a column outside the run of N1, N2, …,
  // as 0503769's N4 beside N1 alone), else it is named. r = 0: the line has no place.
  void carryRest(long r, long from, int columns) {
    for (int op = 1; op <= static_cast<int>(old.structure().size()); ++op) {
      const int c = amountNumber(op);
      if (c <= columns) continue;
      const int pos = r ? now.FieldPos(old.structure()[static_cast<std::size_t>(op - 1)].name) : 0;
      if (pos && now.structure()[static_cast<std::size_t>(pos - 1)].type == 'N') {
        const std::string why = CopyWhole(old, from, op, now, r, pos);
        if (!why.empty()) name(from, "N" + std::to_string(c), Shown(old, from, op), why);
      } else {
        lose(from, c, old.Num(from, op));
      }
    }
  }
  // An added line: Fill copies every column of the blank by name, so only the amounts past the
  // first `columns` whose column the blank lacks are named.
  void loseAmountsWithoutColumn(long from, int columns) {
    for (int op = 1; op <= static_cast<int>(old.structure().size()); ++op) {
      const int c = amountNumber(op);
      if (c <= columns) continue;
      const int pos = now.FieldPos(old.structure()[static_cast<std::size_t>(op - 1)].name);
      if (!pos || now.structure()[static_cast<std::size_t>(pos - 1)].type != 'N') lose(from, c, old.Num(from, op));
    }
  }
  // The codes and texts the institution entered on a line that finds no place. A name is the
  // institution's where the form says so, or where it holds no caption (no letters: a code typed
  // into the blank's empty slot, which a placed line carries).
  void loseEntered(long rec) {
    const table::Structure& was = old.structure();
    for (int op = 1; op <= static_cast<int>(was.size()); ++op) {
      const table::FieldDef& f = was[static_cast<std::size_t>(op - 1)];
      const forms::LineColumn kind = forms::LineColumnOf(f);
      const bool entered = kind == forms::LineColumn::Entered || (kind == forms::LineColumn::Name && enteredName(rec, op));
      if (entered && !Empty(old, rec, op)) name(rec, was[static_cast<std::size_t>(op - 1)].name, Shown(old, rec, op));
    }
  }
  // Whether the old line's NAME is the institution's entry, by its own text: where the form says
  // so, or where it holds no caption (a budget code typed into a slot). A slot of zeros is the
  // blank's, nothing entered.
  bool enteredName(long rec, int op) const {
    const table::FieldDef& f = old.structure()[static_cast<std::size_t>(op - 1)];
    if (f.type == 'N') return old.Num(rec, op) != 0;
    const std::string text = AllTrim(old.Text(rec, op));
    return !text.empty() && !forms::IsZeroSlot(text) && forms::TravelsToNewBlank(props, f, text);
  }
  // The old NAME onto the placed line r, where the blank's line leaves it to the institution:
  // whole or named. Where the blank has a caption there, the caption stays and an entry of the
  // institution's is named. A zero slot the blank holds narrower keeps the blank's.
  void carryName(long r, long from, int pos) {
    const table::FieldDef& f = now.structure()[static_cast<std::size_t>(pos - 1)];
    const int op = old.FieldPos(f.name);
    if (!op || old.structure()[static_cast<std::size_t>(op - 1)].type != f.type || Empty(old, from, op)) return;
    const std::string blankText = f.type == 'C' ? now.Text(r, pos) : std::string();
    if (forms::TravelsToNewBlank(props, f, blankText)) {
      const std::string why = CopyWhole(old, from, op, now, r, pos);
      if (!why.empty() && !(f.type == 'C' && forms::IsZeroSlot(AllTrim(old.Text(from, op)))))
        name(from, f.name, Shown(old, from, op), why);
      return;
    }
    if (enteredName(from, op) && AllTrim(old.Text(from, op)) != AllTrim(blankText))
      name(from, f.name, Shown(old, from, op), " (в бланке на этой строке заголовок)");
  }
  // Old amount N<oldColumn> of line `from` into N<c> of line r: whole, or named.
  void amount(long r, int c, long from, int oldColumn) {
    const double v = old.N(from, oldColumn);
    const std::string why = WhyNotWhole(now.structure()[static_cast<std::size_t>(now.NPos(c) - 1)], v);
    if (why.empty()) now.SetN(r, c, v);
    else name(from, "N" + std::to_string(oldColumn), Shown(old, from, old.NPos(oldColumn)), why);
  }

  // The codes and texts the institution entered on the old line go with its figures to the new
  // line (forms::TravelsToNewBlank: TTN…, KOD_ANALI, TE…, NAME where it is the institution's);
  // an entered code whose column the blank no longer has is named as a figure is, and so is one
  // the blank's column cannot hold whole.
  void carryEntered(long r, long from) {
    const table::Structure& s = now.structure();
    for (int pos = 1; pos <= static_cast<int>(s.size()); ++pos) {
      const table::FieldDef& f = s[static_cast<std::size_t>(pos - 1)];
      const forms::LineColumn kind = forms::LineColumnOf(f);
      if (kind == forms::LineColumn::Amount) continue;
      if (kind == forms::LineColumn::Name) {
        carryName(r, from, pos);
        continue;
      }
      if (!forms::TravelsToNewBlank(props, f, std::string_view())) continue;
      const int op = old.FieldPos(f.name);
      if (!op || old.structure()[static_cast<std::size_t>(op - 1)].type != f.type) continue;
      const std::string why = CopyWhole(old, from, op, now, r, pos);
      if (!why.empty()) name(from, f.name, Shown(old, from, op), why);
    }
    loseDroppedEntered(from);
  }
  // The entered codes and texts of a line whose column the blank no longer has (or has of
  // another type), NAME where it is the institution's.
  void loseDroppedEntered(long from) {
    const table::Structure& s = now.structure();
    const table::Structure& was = old.structure();
    for (int op = 1; op <= static_cast<int>(was.size()); ++op) {
      const table::FieldDef& f = was[static_cast<std::size_t>(op - 1)];
      const forms::LineColumn kind = forms::LineColumnOf(f);
      if (kind != forms::LineColumn::Entered && kind != forms::LineColumn::Name) continue;
      const int pos = now.FieldPos(f.name);
      if (pos && s[static_cast<std::size_t>(pos - 1)].type == f.type) continue;
      const bool entered = kind == forms::LineColumn::Entered ? !Empty(old, from, op) : enteredName(from, op);
      if (entered) name(from, f.name, Shown(old, from, op));
    }
  }

  // An old line that finds no line of the blank and is added (0503769's account lines): its
  // figures as planned, whole or named; its codes and texts are checked as Fill will write them.
  void addLine(long r, const std::vector<double>& n) {
    Entry e;
    e.oldRec = r;
    e.n.assign(n.size(), 0.0);
    for (std::size_t c = 1; c < n.size(); ++c) {
      const std::string why = WhyNotWhole(now.structure()[static_cast<std::size_t>(now.NPos(static_cast<int>(c)) - 1)], n[c]);
      if (why.empty()) e.n[c] = n[c];
      else name(r, "N" + std::to_string(c), Amount(n[c]), why);
    }
    const table::Structure& s = now.structure();
    for (int pos = 1; pos <= static_cast<int>(s.size()); ++pos) {
      const table::FieldDef& f = s[static_cast<std::size_t>(pos - 1)];
      bool planned = false;  // written from the plan's figures
      for (std::size_t c = 1; c < n.size(); ++c) planned = planned || now.NPos(static_cast<int>(c)) == pos;
      if (planned) continue;
      const int op = old.FieldPos(f.name);
      if (!op || old.structure()[static_cast<std::size_t>(op - 1)].type != f.type) continue;
      const std::string why = f.type == 'N' ? WhyNotWhole(f, old.Num(r, op))
                              : f.type == 'C' ? WhyNotWhole(f, old.Text(r, op)) : std::string();
      if (!why.empty()) name(r, f.name, Shown(old, r, op), why);
    }
    loseDroppedEntered(r);
    used[r] = true;
    extra.push_back(e);
  }

  // The 2016 conversion of 0503769 to thirteen columns: the blank's lines above 1000 by
  // indicator code and place among that code's lines.
  void Converted() {
    const bool newLayout = old.HasField("N7");
    std::vector<std::vector<double>> conv(static_cast<std::size_t>(old.RecCount()) + 1);
    for (long r = 1; r <= old.RecCount(); ++r) {
      if (old.Deleted(r)) continue;
      std::vector<double> n(14, 0.0);
      for (int c = 1; c <= 13; ++c) n[c] = old.N(r, c);
      if (!newLayout) {
        const double n1 = old.N(r, 1), n4 = old.N(r, 4);
        n[4] = n4 - n1 > 0 ? n4 - n1 : 0;
        n[5] = 0;
        n[6] = n4 - n1 <= 0 ? n1 - n4 : 0;
        n[7] = 0;
        n[8] = n4;
        for (int c = 9; c <= 13; ++c) n[c] = 0;
      }
      conv[static_cast<std::size_t>(r)] = n;
    }
    auto indicator = [](const forms::FormModel& m, long r) {
      return AllTrim(Str(m.Num(r, "KODPOKAZ"), 24, 0));
    };
    const std::vector<std::string> from = PlanCodes(old, [&](long r) { return indicator(old, r); });
    std::vector<std::string> to = PlanCodes(now, [&](long r) { return indicator(now, r); });
    for (long r = 1; r <= now.RecCount(); ++r)
      if (!(now.Num(r, "KODPOKAZ") > 1000)) to[static_cast<std::size_t>(r - 1)].clear();
    const forms::LinePlan plan = forms::PlanByCodeAndPlace(from, to);
    auto loseConverted = [&](long rec) {
      for (int c = now.NCount() + 1; c <= 13; ++c) lose(rec, c, conv[static_cast<std::size_t>(rec)][c]);
    };
    for (long r = 1; r <= now.RecCount(); ++r) {
      const long s = plan.sourceOf[static_cast<std::size_t>(r - 1)];
      if (s == forms::kNoLine) continue;
      const long k = s + 1;
      const std::vector<double>& n = conv[static_cast<std::size_t>(k)];
      for (int c = 1; c <= 13 && c <= now.NCount(); ++c) {
        const std::string why = WhyNotWhole(now.structure()[static_cast<std::size_t>(now.NPos(c) - 1)], n[c]);
        if (why.empty()) now.SetN(r, c, n[c]);
        else name(k, "N" + std::to_string(c), Amount(n[c]), why);
      }
      carryEntered(r, k);
      loseConverted(k);
      used[k] = true;
    }
    for (long k = 1; k <= old.RecCount(); ++k) {
      if (old.Deleted(k) || used[k] || !forms::IsDetail769(old.Num(k, "KODPOKAZ"))) continue;
      const std::vector<double>& n = conv[static_cast<std::size_t>(k)];
      loseConverted(k);
      addLine(k, std::vector<double>(n.begin(), n.begin() + std::min(14, now.NCount() + 1)));
    }
  }

  // Whether an old line holds nothing of the institution's: no figure, code or text it entered.
  bool holdsNothing(long rec) const {
    const table::Structure& was = old.structure();
    for (int op = 1; op <= static_cast<int>(was.size()); ++op)
      switch (forms::LineColumnOf(was[static_cast<std::size_t>(op - 1)])) {
        case forms::LineColumn::Amount:
        case forms::LineColumn::Entered:
          if (!Empty(old, rec, op)) return false;
          break;
        case forms::LineColumn::Name:
          if (enteredName(rec, op)) return false;
          break;
        default: break;
      }
    return true;
  }
  // The plan's keys beside the codes. Lines without a code are told apart by the blank's
  // caption: a heading the blank has there takes no old spare line, and an old line of that
  // caption goes to it. Where the old form has more lines of a key than the blank, its lines that
  // hold nothing take no place, so that each filled one (0503790's objects) finds one.
  void planKeys(std::vector<std::string>& from, std::vector<std::string>& to) const {
    const int nameNow = now.FieldPos("NAME"), nameOld = old.FieldPos("NAME");
    std::set<std::string> captions;
    if (nameNow && now.structure()[static_cast<std::size_t>(nameNow - 1)].type == 'C')
      for (long r = 1; r <= now.RecCount(); ++r) {
        std::string& key = to[static_cast<std::size_t>(r - 1)];
        const std::string text = AllTrim(now.Text(r, nameNow));
        if (key != kUncoded || !forms::IsCaption(text)) continue;
        key += text;
        captions.insert(text);
      }
    if (nameOld && old.structure()[static_cast<std::size_t>(nameOld - 1)].type == 'C' && !captions.empty())
      for (long r = 1; r <= old.RecCount(); ++r) {
        std::string& key = from[static_cast<std::size_t>(r - 1)];
        const std::string text = AllTrim(old.Text(r, nameOld));
        if (key == kUncoded && captions.count(text)) key += text;
      }
    std::map<std::string, long> places, lines;
    for (const std::string& key : to)
      if (!key.empty()) ++places[key];
    for (const std::string& key : from)
      if (!key.empty()) ++lines[key];
    for (long r = 1; r <= old.RecCount(); ++r) {
      std::string& key = from[static_cast<std::size_t>(r - 1)];
      if (!key.empty() && lines[key] > places[key] && holdsNothing(r)) key.clear();
    }
  }

  void ByCode() {
    const int columns = std::min(old.NCount(), now.NCount());
    const bool has769 = forms::Lines769(group) && old.HasField("KODPOKAZ");
    // A line is its code and its place among the lines of that code: where several share a code
    // the k-th of them in the old form goes to the k-th of them in the blank, so a blank with a
    // line more or fewer of a code moves no figure onto another line.
    std::vector<std::string> oldKeys = PlanCodes(old, [&](long r) { return Code(old, r); });
    std::vector<std::string> newKeys = PlanCodes(now, [&](long r) { return Code(now, r); });
    planKeys(oldKeys, newKeys);
    const forms::LinePlan plan = forms::PlanByCodeAndPlace(oldKeys, newKeys);
    // 0503768 of the short layout carried into a long blank moves its columns.
    const bool longBlank = Ctx().MEDIKI == 1 ? now.RecCount() >= 187 : now.RecCount() >= 64;
    const bool shortOld = Ctx().MEDIKI == 1 ? old.RecCount() <= 186 : old.RecCount() <= 63;
    const bool move768 = group == 768 && longBlank && shortOld;
    for (long r = 1; r <= now.RecCount(); ++r) {
      const long s = plan.sourceOf[static_cast<std::size_t>(r - 1)];
      if (s == forms::kNoLine) continue;
      const long from = s + 1;
      used[from] = true;
      carryEntered(r, from);
      if (move768) {
        auto set = [&](int c, int oldColumn) {
          if (c <= now.NCount()) amount(r, c, from, oldColumn);
          else lose(from, oldColumn, old.N(from, oldColumn));
        };
        auto zero = [&](int c) {
          if (c <= now.NCount()) now.SetN(r, c, 0);
        };
        set(1, 1);
        set(2, 2);
        if (old.NCount() >= 3) zero(3), zero(4), set(5, 3);
        if (old.NCount() >= 4) zero(6), zero(7), set(8, 4);
        loseFrom(from, 5);
        continue;
      }
      for (int c = 1; c <= columns; ++c) amount(r, c, from, c);
      carryRest(r, from, columns);
    }
    // An account line of 0503769 that the blank lacks is the institution's own: it is added.
    for (long r = 1; has769 && r <= old.RecCount(); ++r) {
      if (old.Deleted(r) || used[r] || !forms::IsDetail769(old.Num(r, "KODPOKAZ"))) continue;
      std::vector<double> n(static_cast<std::size_t>(columns) + 1, 0.0);
      for (int c = 1; c <= columns; ++c) n[static_cast<std::size_t>(c)] = old.N(r, c);
      loseAmountsWithoutColumn(r, columns);
      addLine(r, n);
    }
  }

  const std::string& stem_;
  const forms::FormModel& old;
  forms::FormModel& now;
  const int group;
  std::vector<std::string>& lost_;
  const forms::FormProperties props;
  std::vector<bool> used;
  std::vector<Entry> extra;
  std::set<std::string> repeated_;
};

std::vector<Entry> Carry(const std::string& stem, const forms::FormModel& old, forms::FormModel& now, int group,
                         std::vector<std::string>& lost) {
  return Carrier(stem, old, now, group, lost).Run();
}

bool OnlyTextAndNumbers(const forms::FormModel& m) {
  for (const table::FieldDef& f : m.structure())
    if (f.type != 'C' && f.type != 'N') return false;
  return true;
}

// Where the added 0503769 lines go: after the lines of their account (its total and its
// details), as the form editor adds one, else after their synthetic account's total; at the
// form's end when the blank has deleted records, formulas of its own or period formulas that
// read its lines by record number below the first one added (moving the lines would change
// what they read), and for a line whose account the blank has not.
void PlaceAdded(FormPlan& p, const std::vector<Entry>& extra) {
  const forms::FormModel& now = p.now;
  for (long r = 1; r <= now.RecCount(); ++r) p.order.push_back(Entry{r, 0, {}});
  if (extra.empty()) return;
  bool middle = OnlyTextAndNumbers(now) && now.HasField("K1") && now.HasField("KODPOKAZ");
  for (long r = 1; middle && r <= now.RecCount(); ++r)
    if (now.Deleted(r) || (now.HasField("FORMULA") && !AllTrim(now.Text(r, "FORMULA")).empty())) middle = false;
  auto placeAtEnd = [&p, &extra] {
    p.order.clear();
    for (long r = 1; r <= p.now.RecCount(); ++r) p.order.push_back(Entry{r, 0, {}});
    for (const Entry& e : extra) p.order.push_back(e);
  };
  if (!middle) {
    placeAtEnd();
    return;
  }
  auto codeOf = [&p](const Entry& e) {
    return e.blankRec ? p.now.Num(e.blankRec, "KODPOKAZ") : p.old.Num(e.oldRec, "KODPOKAZ");
  };
  for (const Entry& e : extra) {
    const long account = Account769(p.old.Num(e.oldRec, "KODPOKAZ"));
    long after = -1, afterGroup = -1;
    for (std::size_t i = 0; i < p.order.size(); ++i) {
      const Entry& at = p.order[i];
      const double code = codeOf(at);
      const double k1 = at.blankRec ? now.Num(at.blankRec, "K1") : 0;
      if (forms::IsDetail769(code) ? Account769(code) == account : (at.blankRec && k1 == account))
        after = static_cast<long>(i);
      if (at.blankRec && k1 == static_cast<double>(account / 100) * 100000) afterGroup = static_cast<long>(i);
    }
    if (after < 0) after = afterGroup;
    if (after < 0) {
      placeAtEnd();
      return;
    }
    p.order.insert(p.order.begin() + after + 1, e);
  }
  long firstMoved = 0;
  for (std::size_t i = 0; i < p.order.size() && !firstMoved; ++i)
    if (p.order[i].blankRec != static_cast<long>(i) + 1) firstMoved = static_cast<long>(i) + 1;
  if (firstMoved && !PeriodReadersBelow(p.kod, p.group, firstMoved - 1).empty()) placeAtEnd();
}

// Writes the planned form into the staged copy of its blank (open in `temp`).
forms::FormModel Fill(const FormPlan& p, table::WorkArea& temp) {
  for (std::size_t i = static_cast<std::size_t>(p.now.RecCount()); i < p.order.size(); ++i)
    if (!temp.AppendBlank()) throw std::runtime_error("строка не добавлена в " + os::FileNameOf(temp.path()));
    else
      for (int f = 1; f <= temp.FieldCount(); ++f)
        if (temp.Field(f).type == 'N') temp.Put(f, Value(0.0));
  forms::FormModel m = forms::FormModel::Read(temp);
  const table::Structure& s = m.structure();
  for (std::size_t i = 0; i < p.order.size(); ++i) {
    const long rec = static_cast<long>(i) + 1;
    const Entry& e = p.order[i];
    if (e.blankRec) {
      for (int pos = 1; pos <= static_cast<int>(s.size()); ++pos) {
        if (s[pos - 1].type == 'N') m.SetNum(rec, pos, p.now.Num(e.blankRec, pos));
        else if (s[pos - 1].type == 'C') m.SetText(rec, pos, p.now.Text(e.blankRec, pos));
      }
      continue;
    }
    // An added line: its codes and texts by name, its figures as planned. It starts empty: the
    // record it takes may be one a line of the blank held before the lines moved down.
    for (int pos = 1; pos <= static_cast<int>(s.size()); ++pos) {
      if (s[pos - 1].type == 'N') m.SetNum(rec, pos, 0);
      else if (s[pos - 1].type == 'C') m.SetText(rec, pos, "");
    }
    for (int pos = 1; pos <= static_cast<int>(s.size()); ++pos) {
      const table::FieldDef& f = s[pos - 1];
      const int from = p.old.FieldPos(f.name);
      if (!from || p.old.structure()[from - 1].type != f.type) continue;
      CopyWhole(p.old, e.oldRec, from, m, rec, pos);  // what it cannot hold whole was named in the plan
    }
    // The planned figures; a column past them keeps what came by name (or 0).
    for (int c = 1; c <= m.NCount() && c < static_cast<int>(e.n.size()); ++c) m.SetN(rec, c, e.n[static_cast<std::size_t>(c)]);
  }
  return m;
}

// The quiet recalculation of the converted 0503769 over its first 13 columns. A total too wide
// for its column would stay as the blank has it, so it is told ("" when none): the carry does not
// write a form whose totals disagree with its lines.
std::string ZAPO_FO22(forms::FormModel& m, int group, const std::string& stem) {
  calc::RecalcOptions o;
  o.quiet = true;
  o.grupa = group;
  o.GODD = Ctx().GODD;
  o.nKvart = Ctx().nKvart;
  o.istolb = 13;
  calc::RecalcReport report;
  calc::RecalculateModel(m, o, report);
  for (const calc::FormulaFailure& f : report.failures)
    if (f.tooWide) return stem + ": строка " + f.line + ", графа N" + std::to_string(f.column) + " — " + f.description;
  return {};
}

// From 2018 on the forms carry lines of their own (codes, detail lines) that the blanks do not
// have, so the carry is refused there, whoever asks for it.
bool RefusedYear() {
  if (Ctx().GODD < 2018) return false;
  gui::Ui().Message("Пользователю на разрешена данная операция!");
  return true;
}

}  // namespace

namespace {

// The first cell of a built form that its column cannot hold (a total the recalculation makes
// too wide; every carried value was judged in the plan), by the form's line and column.
std::string UnfitCell(const forms::FormModel& m, const std::string& stem) {
  const table::Structure& s = m.structure();
  for (long r = 1; r <= m.RecCount(); ++r)
    for (int pos = 1; pos <= static_cast<int>(s.size()); ++pos) {
      const table::FieldDef& f = s[static_cast<std::size_t>(pos - 1)];
      if (f.type != 'N' || Str(m.Num(r, pos), f.length, f.decimals).find('*') == std::string::npos) continue;
      return stem + ": строка " + LineName(m, r) + ", графа " + f.name + " — число " + AllTrim(Str(m.Num(r, pos), 40, f.decimals)) +
             " не помещается в графу бланка шириной " + std::to_string(f.length);
    }
  return {};
}

}  // namespace

// Builds every planned form in the swap's stage from its blank; the count staged (all of them,
// or the first failure is in out.failed and out.cause).
int StageForms(const std::vector<FormPlan>& plans, os::FileSwap& swap, InstitutionCarry& out) {
  auto& ws = table::Areas();
  // ISTOLB is the recalculation's column count only for the conversion; it is given back.
  MemVars& vars = Memvars();
  const bool hadIstolb = vars.Exists("ISTOLB");
  const Value istolb = hadIstolb ? vars.Get("ISTOLB") : Value();
  int staged = 0;
  for (std::size_t i = 0; i < plans.size(); ++i) {
    const FormPlan& p = plans[i];
    bool done = false;
    std::string why;
    try {
      const std::string work = swap.StagePath(p.target);
      std::string copyError;
      // Told through the run's own list, as a form that does not write is.
      if (!os::CopyFileSafe(p.blank, work, &copyError)) {
        why = "бланк не скопирован: " + copyError;
      } else {
        table::OpenOptions o;
        o.exclusive = true;
        o.alias = "A_TEMP";
        o.journal = false;  // built whole in the stage, then swapped in with the others
        table::WorkArea& temp = ws.Use(work, o);
        forms::FormModel now = Fill(p, temp);
        if (Conversion769(p.group)) {
          vars.Set("ISTOLB", Value(13.0));
          why = ZAPO_FO22(now, p.group, p.stem);
        }
        if (why.empty()) why = UnfitCell(now, p.stem);
        if (why.empty()) {
          const auto w = now.Write(temp);
          done = w.ok;
          if (!w.ok) why = p.stem + ": " + w.error;
        }
        ws.Close(temp.number());
      }
    } catch (const std::exception& e) {
      done = false;
      why = e.what();
    }
    if (ws.Find("A_TEMP")) ws.Close("A_TEMP");
    if (done) ++staged;
    else out.failed.push_back(os::FileNameOf(p.target));
    if (!done && out.cause.empty()) out.cause = why.empty() ? "форма не записана" : why;
    if (!done) break;
  }
  if (hadIstolb) vars.Set("ISTOLB", istolb);
  else vars.Release("ISTOLB");
  return staged;
}

// One institution's forms carried to the current blanks as one set: every new form is planned
// in memory while the old ones are held, the plan is shown (`confirm`), then every new form is
// built in the swap's stage and all replace the old ones in one step, or none does.
InstitutionCarry CarryInstitution(const std::string& cFolderOrg, const std::function<bool()>& stop,
                                  const std::function<bool(const InstitutionCarry&)>& confirm) {
  InstitutionCarry out;
  out.folder = cFolderOrg;
  auto& ws = table::Areas();
  ws.CloseAll();
  ws.Select(1);
  const std::string catalog = CatalogPath();
  std::vector<Report> reports;
  {
    std::vector<PeriodCatalogRow> rows;
    if (!ReadCatalogue(catalog, rows, &out.error)) return out;
    for (const PeriodCatalogRow& r : rows) reports.push_back({AllTrim(r.fail), static_cast<int>(r.gruppa), r.kod});
  }

  const std::string folderName = os::FileNameOf(os::WithoutSeparator(cFolderOrg));
  os::FileSwap swap(os::ResolveOrSame(DataRoot()), kCarryRunPrefix + folderName,
                    "Перенос форм на текущие бланки: " + folderName);
  std::string error;
  if (!swap.Begin(&error)) {
    out.error = error;
    return out;
  }
  for (const os::SwapRecovery& r : swap.Recovered()) out.recovered.push_back(os::DescribeSwapRecovery(r));
  // Another run over these forms left unsettled (a receive cut off midway) keeps this one out.
  if (const std::string other = os::UnsettledRunOver(DataRoot(), cFolderOrg); !other.empty()) {
    swap.Abandon();
    out.error = other;
    return out;
  }
  out.started = true;

  // The plan: every old form held (until the new ones are in place) and carried in memory.
  std::vector<FormPlan> plans;
  for (const Report& rep : reports) {
    if (stop && stop()) {
      out.stopped = true;
      break;
    }
    if (rep.fail.size() <= 4 || !os::IsBareFileName(rep.fail)) continue;
    const std::string stem = rep.fail.substr(0, rep.fail.size() - 4);
    const std::optional<std::string> blank = os::Resolve(BlankFolder() + rep.fail);
    const std::optional<std::string> target =
        os::Resolve(os::WithSeparator(cFolderOrg) + PeriodFileName(stem, ".DBF"));
    if (!blank || !target || KeptUnchanged(rep.group)) continue;

    int oldArea = 0;
    try {
      table::OpenOptions o;
      o.exclusive = true;
      o.alias = "A_REP" + std::to_string(plans.size() + 1);
      oldArea = ws.Use(*target, o).number();
    } catch (const table::TableError&) {
      (TableStateOf(*target) == TableState::Busy ? out.busy : out.failed).push_back(os::FileNameOf(*target));
      continue;
    }
    try {
      FormPlan p;
      p.stem = stem;
      p.target = *target;
      p.blank = *blank;
      p.group = rep.group;
      p.kod = rep.kod;
      p.old = forms::FormModel::Read(*ws.Select(oldArea));
      p.now = forms::FormModel::Load(*blank);
      const std::vector<Entry> extra = Carry(stem, p.old, p.now, rep.group, out.lost);
      PlaceAdded(p, extra);
      for (const Entry& e : extra) out.added.push_back(stem + ": " + LineName(p.old, e.oldRec));
      plans.push_back(std::move(p));
    } catch (const std::exception& e) {
      out.failed.push_back(os::FileNameOf(*target));
      if (out.cause.empty()) out.cause = e.what();
    }
  }
  bool go = !out.stopped && out.busy.empty() && out.failed.empty() && !plans.empty();
  // Nothing is written before the user has seen every figure that finds no place.
  if (go && confirm && !confirm(out)) {
    out.declined = true;
    go = false;
  }

  const int staged = go ? StageForms(plans, swap, out) : 0;
  go = go && staged == static_cast<int>(plans.size());

  if (!go || staged == 0) {
    swap.Abandon();
  } else if (swap.Commit(&error)) {
    out.replaced = staged;
  } else {
    out.error = error;
  }
  ws.CloseAll();
  ws.Select(1);
  return out;
}

namespace {

std::string Listed(const std::vector<std::string>& list) {
  std::string text;
  for (const std::string& s : list) text += "\r" + s;
  return text;
}

// What the question says of a plan: the figures that will find no place, and the lines added.
std::string PlanText(const std::vector<std::string>& lost, const std::vector<std::string>& added) {
  std::string text;
  if (!lost.empty())
    text += "\r\rВ текущих бланках нет места для данных (они не будут перенесены), всего " +
            std::to_string(lost.size()) + ":" + Listed(lost);
  if (!added.empty())
    text += "\r\rСтроки счетов, которых нет в бланках, будут добавлены в формы:" + Listed(added);
  return text;
}

}  // namespace

std::string DescribeCarry(const InstitutionCarry& r) {
  std::string text;
  auto add = [&text](const std::string& head, const std::vector<std::string>& list) {
    if (list.empty()) return;
    std::string joined;
    for (const auto& s : list) joined += (joined.empty() ? "" : ", ") + s;
    text += (text.empty() ? "" : "\r") + head + joined;
  };
  for (const std::string& line : r.recovered) text += (text.empty() ? "" : "\r") + line;
  add("Открыты на другом рабочем месте: ", r.busy);
  add("Не удалось обновить: ", r.failed);
  if (!r.failed.empty() && !r.cause.empty()) text += "\rПричина: " + r.cause;
  if (!r.error.empty()) text += (text.empty() ? "" : "\r") + r.error;
  if (r.stopped) text += std::string(text.empty() ? "" : "\r") + "Прервано пользователем.";
  if (r.declined && !r.cause.empty()) text += std::string(text.empty() ? "" : "\r") + "Причина: " + r.cause;
  const bool undone = r.started && (r.stopped || r.declined || !r.busy.empty() || !r.failed.empty() || !r.error.empty());
  if (undone) text += "\rФормы учреждения оставлены без изменений.";
  // Figures are lost and lines added only in forms that were carried.
  if (!undone && r.replaced > 0) {
    if (!r.lost.empty())
      text += std::string(text.empty() ? "" : "\r") + "Не перенесены данные, для которых нет места в текущих бланках, всего " +
              std::to_string(r.lost.size()) + ":" + Listed(r.lost);
    if (!r.added.empty())
      text += std::string(text.empty() ? "" : "\r") + "Добавлены строки счетов, которых нет в бланках:" + Listed(r.added);
  }
  return text;
}

namespace {

// The outcome of one institution's carry for Update_Cur and Update_CurGO: true when carried.
bool TellCarry(const InstitutionCarry& r) {
  if (!r.started) {
    gui::Ui().Message(r.error + "\rОбновление не выполнено.");
    return false;
  }
  if (r.declined) {
    // "Нет": nothing carried, but a cut-off run this one settled is still told.
    std::string settled;
    for (const std::string& line : r.recovered) settled += (settled.empty() ? "" : "\r") + line;
    if (!settled.empty()) gui::Ui().Message(settled);
    return false;
  }
  const bool whole = r.error.empty() && r.busy.empty() && r.failed.empty() && !r.stopped;
  const std::string summary = DescribeCarry(r);
  // A form held elsewhere, a failed form or a stop leaves every form as it was: not a success.
  if (!whole) {
    if (!summary.empty()) gui::Ui().Message(summary);
    return false;
  }
  gui::Ui().Message(summary.empty() ? "Обновление завершено!" : "Обновление завершено!\r\r" + summary);
  return true;
}

}  // namespace

void Update_Cur(const std::string& cFolderOrg, const std::string& cNameOrg) {
  const WorkContext& c = Ctx();
  if (RefusedYear()) return;
  if (AllTrim(c.MARDB).empty()) {
    gui::Ui().Message("Учреждение не выбрано.");
    return;
  }
  // Asked once the forms are read and held: the question names what the blanks have no place for.
  const InstitutionCarry r = CarryInstitution(c.MARDB, {}, [&](const InstitutionCarry& plan) {
    return gui::Ui().Confirm("Обновить выбранное учреждение?\r\r" + cNameOrg + "\r" + cFolderOrg +
                                 PlanText(plan.lost, plan.added),
                             "Подтверждение");
  });
  TellCarry(r);
}

bool Update_CurGO(const std::string& cFolderOrg) {
  if (RefusedYear()) return false;
  return TellCarry(CarryInstitution(cFolderOrg));
}

void Update_All() {
  if (RefusedYear()) return;
  const std::string path = GetDirSchool();
  if (path.empty() || !os::FileExists(path)) {
    gui::Ui().Message("Не найден справочник учреждений.\rОбновление не выполнено.");
    return;
  }
  // Every institution planned first (nothing written), so the question names every figure the
  // blanks have no place for; each institution is then carried only as it was shown.
  std::map<std::string, std::vector<std::string>> shown;
  std::vector<std::string> lost, added;
  std::string settled;
  {
    std::vector<InstitutionRow> rows;
    std::string error;
    if (ReadInstitutions(path, rows, &error))
      for (const InstitutionRow& row : rows) {
        const std::string folder = InstitutionFolder(static_cast<long>(row.kod));
        const std::string who = "Учреждение " + std::to_string(static_cast<long>(row.kod)) + ", ";
        const InstitutionCarry dry = CarryInstitution(folder, {}, [&](const InstitutionCarry& plan) {
          shown[folder] = plan.lost;
          for (const std::string& s : plan.lost) lost.push_back(who + s);
          for (const std::string& s : plan.added) added.push_back(who + s);
          return false;
        });
        // A cut-off run the plan settled is told now: the carry itself will find none.
        for (const std::string& r : dry.recovered) settled += (settled.empty() ? "" : "\r") + r;
      }
  }
  if (!settled.empty()) gui::Ui().Message(settled, "Обновление баз данных учреждений");
  if (!gui::Ui().Confirm("Вы действительно хотите обновить базы данных всех учреждений?" + PlanText(lost, added),
                         "Подтверждение"))
    return;
  const std::vector<InstitutionCarry> results = Update_AllGO(path, &shown);
  if (results.empty()) return;  // refused or nothing to carry: said already
  // An institution left as it was is no success: the end says how many, and the first cause.
  int left = 0;
  std::string cause;
  for (const InstitutionCarry& r : results) {
    const bool whole = r.started && !r.stopped && !r.declined && r.busy.empty() && r.failed.empty() && r.error.empty();
    if (whole) continue;
    ++left;
    if (!cause.empty()) continue;
    if (!r.error.empty()) cause = r.error;
    else if (!r.cause.empty()) cause = r.cause;
    else if (!r.busy.empty()) cause = "формы открыты на другом рабочем месте";
    else if (r.stopped) cause = "прервано пользователем";
    else if (r.declined) cause = kChangedSinceAsked;
  }
  if (left == 0) {
    gui::Ui().Message("Обновление завершено!");
    return;
  }
  gui::Ui().Message("Обновление выполнено не полностью: не обновлено учреждений — " + std::to_string(left) +
                    (cause.empty() ? std::string(".") : ".\rПричина: " + cause));
}

namespace {

// Update_All's own record in the data root (a run's progress record, see swap_progress.h): the
// institutions carried and those not yet, so a run cut off between institutions is told at the
// next start. A live run locks its mark file.
constexpr const char* kAllRecord = "UPDATEALL.RUN";
constexpr const char* kAllMark = "UPDATEALL.LCK";
constexpr long long kAllLiveByte = 0;
// The lines of the record: an institution carried or not yet.
const std::vector<std::string> kAllRecordKeys = {"carried", "pending"};

os::ProgressRecord AllRecord(const std::vector<std::pair<long, std::string>>& orgs, std::size_t carried,
                             const std::string& started) {
  os::ProgressRecord r;
  r.kind = kCarryAllKind;
  r.started = started;
  for (std::size_t i = 0; i < orgs.size(); ++i)
    r.lines.emplace_back(i < carried ? "carried" : "pending", std::to_string(orgs[i].first) + "\t" + orgs[i].second);
  return r;
}

}  // namespace

namespace {

// Tells a cut-off run's record and removes it; the caller holds the run's mark. A record of the
// previous version (the same lines without the kind's header) is told the same way.
bool TellInterruptedUpdateAll(const std::string& root) {
  const std::string record = os::ResolveOrSame(os::WithSeparator(root) + kAllRecord);
  const std::optional<os::ProgressRecord> rec = os::ReadProgressRecord(record);
  // A file of the record's name that does not read as one is the user's: kept, no run told.
  if (!rec || !os::IsRecordOfKind(*rec, kCarryAllKind, kAllRecordKeys)) return false;
  std::string carried, pending;
  for (const auto& [key, rest] : rec->lines) {
    const std::size_t tab2 = rest.find('\t');
    const std::string who = tab2 == std::string::npos ? rest
                                                      : rest.substr(0, tab2) +
                                                            (tab2 + 1 < rest.size() ? " «" + rest.substr(tab2 + 1) + "»" : "");
    std::string& list = key == "carried" ? carried : pending;
    if (key == "carried" || key == "pending") list += "\r" + who;
  }
  const std::string& started = rec->started;
  gui::Ui().Message("Обновление баз данных всех учреждений" + (started.empty() ? "" : ", начатое " + started) +
                        ", было прервано." + (carried.empty() ? "" : "\r\rОбновлены учреждения:" + carried) +
                        (pending.empty() ? "" : "\r\rНе обновлены или обновлены не до конца:" + pending) +
                        "\r\rВыполните обновление всех учреждений заново.",
                    "Обновление баз данных учреждений");
  os::EraseProgressRecord(record, kCarryAllKind, kAllRecordKeys);
  return true;
}

}  // namespace

bool SettleUpdateAllRecord(const std::string& root) {
  if (root.empty()) return false;
  const std::string at = os::WithSeparator(os::ResolveOrSame(root));
  // The temporaries of the record's rewrites a kill left: its marked ones
  // (".UPDATEALL.RUN.tamrel-<token>") and the safe write's ("UPDATEALL.RUN.tamrel-tmp.<token>"),
  // their tokens checked; a user's "UPDATEALL.RUN.tamrel-tmp.backup" or
  // ".UPDATEALL.RUN.tamrel-mycopy202603" is neither.
  bool marked = false;
  for (const std::string& left : os::FolderEntryNames(at)) {
    const std::optional<os::MarkedLeftover> m = os::MarkOf(left);
    marked = marked || (m && IsUpdateAllRecordName(m->base) && os::KindAt(at + left) == os::EntryKind::File);
  }
  // Nothing of a run (a user's "updateall.run" alone): no mark is made, nothing is touched.
  const std::optional<os::ProgressRecord> rec = os::ReadProgressRecord(at + kAllRecord);
  const bool record = rec && os::IsRecordOfKind(*rec, kCarryAllKind, kAllRecordKeys);
  if (!record && !marked) return false;
  os::File mark;
  const std::string markPath = os::ResolveOrSame(at + kAllMark);
  // Without its mark a live run cannot be told from a dead one: nothing is settled.
  if (!mark.Open(markPath, true) && !mark.Create(markPath)) return false;
  if (!mark.TryLock(kAllLiveByte, 1, os::File::LockKind::Exclusive)) return false;  // going on at another workplace
  EraseMarkedTemporaries(at, kAllRecord);
  os::LeftoverSweep ask;
  ask.kinds = {os::kSafeWriteKind};
  ask.only = kAllRecord;
  ask.callerHoldsRun = true;
  os::SweepLeftovers(at, ask);
  return TellInterruptedUpdateAll(root);
}

bool CheckInterruptedUpdateAll() { return SettleUpdateAllRecord(DataRoot()); }

bool IsUpdateAllRecordName(const std::string& fileName) { return os::UpperAscii(fileName) == kAllRecord; }

std::vector<InstitutionCarry> Update_AllGO(const std::string& cDirSchool,
                                           const std::map<std::string, std::vector<std::string>>* shown) {
  if (RefusedYear()) return {};
  std::vector<std::pair<long, std::string>> orgs;  // code, caption
  {
    std::vector<InstitutionRow> rows;
    std::string error;
    if (!ReadInstitutions(cDirSchool, rows, &error)) {
      gui::Ui().Message(error + "\rОбновление не выполнено.");
      return {};
    }
    for (const InstitutionRow& r : rows) orgs.push_back({static_cast<long>(r.kod), AllTrim(r.name)});
  }
  table::Areas().CloseAll();
  table::Areas().Select(1);

  // The run's record names every institution, carried or not, until the run has told its end.
  os::File live;
  const std::string markPath = DataPath(kAllMark);
  // A mark that cannot be made (a folder in its place, a root closed for writing) is a run that
  // could not be told live to another workplace: it does not go on.
  std::string markError;
  if (!live.Open(os::ResolveOrSame(markPath), true) && !live.Create(markPath, &markError)) {
    gui::Ui().Message("Не создан файл отметки хода обновления " + os::ResolveOrSame(markPath) +
                          (os::KindAt(os::ResolveOrSame(markPath)) == os::EntryKind::Folder ? ": на его месте папка"
                           : markError.empty()                                              ? ""
                                                                                            : ": " + markError) +
                          "\rОбновление не выполнено.",
                      "Обновление баз данных учреждений");
    return {};
  }
  if (!live.TryLock(kAllLiveByte, 1, os::File::LockKind::Exclusive)) {
    gui::Ui().Message("Обновление баз данных всех учреждений уже выполняется на другом рабочем месте. Повторите позже.");
    return {};
  }
  // The mark is this run's now: a record left is a dead run's (a lock of our own would refuse it).
  TellInterruptedUpdateAll(DataRoot());
  const std::string record = os::ResolveOrSame(DataPath(kAllRecord));
  const std::string started = os::StartedText();
  // Rewritten through the run's marked temporary, the one name the settle of a cut run takes.
  const std::string token = NewRunToken();
  // A run whose record cannot be written could not be told if it were cut off: it does not go
  // on without one.
  std::string recordError = os::WhyNotRecordPlace(record, kCarryAllKind, kAllRecordKeys);
  if (!recordError.empty() || !WriteMarked(record, os::ProgressRecordText(AllRecord(orgs, 0, started)), token, &recordError)) {
    gui::Ui().Message("Не записан файл хода обновления " + record + (recordError.empty() ? "" : ": " + recordError) +
                          "\rОбновление не выполнено.",
                      "Обновление баз данных учреждений");
    return {};
  }
  std::string recordCause;  // the record failed after an institution: the run stopped there

  std::vector<InstitutionCarry> results;
  RunProgress progress("Обновление баз данных учреждений", static_cast<double>(orgs.size()));
  bool stop = false;
  for (const auto& [kod, name] : orgs) {
    const std::string folder = InstitutionFolder(kod);
    if (stop || progress.StopRequested()) {
      stop = true;
      InstitutionCarry r;
      r.folder = folder;
      r.code = kod;
      r.name = name;
      r.stopped = true;
      r.cause = recordCause;
      results.push_back(r);
      continue;
    }
    progress.SetText("Обновляю: \r" + folder);
    // Asked before (Update_All): carried only when the blanks leave out what the question named.
    bool changed = false;
    std::function<bool(const InstitutionCarry&)> asShown;
    if (shown)
      asShown = [&](const InstitutionCarry& plan) {
        const auto it = shown->find(folder);
        changed = plan.lost != (it == shown->end() ? std::vector<std::string>{} : it->second);
        return !changed;
      };
    InstitutionCarry r = CarryInstitution(folder, [&progress] { return progress.StopRequested(); }, asShown);
    if (changed) r.cause = kChangedSinceAsked;
    r.code = kod;
    r.name = name;
    stop = stop || r.stopped;
    results.push_back(r);
    if (!r.stopped &&
        !WriteMarked(record, os::ProgressRecordText(AllRecord(orgs, results.size(), started)), token, &recordError)) {
      recordCause = "не записан файл хода обновления " + record + (recordError.empty() ? "" : ": " + recordError);
      stop = true;
    }
    progress.Step();
  }

  std::string summary;
  if (!recordCause.empty()) summary = "Обновление остановлено: " + recordCause + ".";
  for (const InstitutionCarry& r : results) {
    std::string line = "Учреждение " + std::to_string(r.code) + (r.name.empty() ? "" : " «" + r.name + "»") + ": ";
    if (r.replaced > 0) line += "обновлено форм: " + std::to_string(r.replaced);
    else if (r.stopped && !r.started) line += "не обновлено (прервано)";
    else if (r.started && r.busy.empty() && r.failed.empty() && r.error.empty() && !r.stopped && !r.declined)
      line += "форм для обновления нет";
    else line += "не обновлено";
    const std::string more = DescribeCarry(r);
    if (!more.empty() && !(r.stopped && !r.started)) line += "\r" + more;
    summary += (summary.empty() ? "" : "\r\r") + line;
  }
  if (results.empty() && summary.empty()) summary = "В справочнике учреждений нет ни одного учреждения.";
  gui::Ui().Message(summary, "Обновление баз данных учреждений");
  os::EraseProgressRecord(record, kCarryAllKind, kAllRecordKeys);
  return results;
}

}  // namespace tamrel::update
