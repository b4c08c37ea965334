// One form carried between MARDB and the medium: read whole from its source, matched against
// its target (made from the period's blank when missing), and written all or nothing under its
// record locks.
#include <algorithm>
#include <optional>

#include "catalog/tables.h"
#include "catalog/temporaries.h"
#include "exchange/formjudge.h"
#include "exchange/media.h"
#include "forms/blankform.h"
#include "forms/formmodel.h"
#include "forms/properties.h"
#include "platform/os/file.h"
#include "platform/os/paths.h"
#include "platform/table/table.h"
#include "platform/xbase/functions.h"
#include "ui/reclock.h"

namespace tamrel::exchange {

namespace {

// The whole-file copy takes a table of the blank's structure only.
std::string StructureDiffers(const table::Structure& blank, const table::Structure& src) {
  if (blank.size() != src.size()) return "другое число полей (" + std::to_string(src.size()) + " вместо " +
                                         std::to_string(blank.size()) + ")";
  for (const table::FieldDef& f : blank) {
    auto it = std::find_if(src.begin(), src.end(), [&f](const table::FieldDef& s) { return Upper(s.name) == Upper(f.name); });
    if (it == src.end()) return "нет поля " + f.name;
    if (it->type != f.type || it->length != f.length || it->decimals != f.decimals)
      return "поле " + f.name + " другого типа или размера";
  }
  return "";
}

forms::FormModel::LockFn RecLockFn() {
  return [](table::WorkArea& wa, long rec) { return RECLOCK(wa, rec, 5); };
}

}  // namespace

FormOutcome CarryForm(const FormJob& job) {
  FormOutcome out;
  auto refuse = [&out](const std::string& why) {
    out.refused = why;
    return out;
  };
  forms::FormModel src;
  try {
    src = forms::FormModel::Load(job.source);
  } catch (const std::exception& e) {
    return refuse(std::string("не прочитана: ") + e.what());
  }
  if (src.NPos(1) == 0) return refuse("не является таблицей отчета (нет графы N1)");
  const std::vector<long> srcRecs = VisibleRecords(src);
  out.sourceRecords = static_cast<long>(srcRecs.size());
  const bool fromBlank = !os::FileExists(job.target);
  if (fromBlank) {
    const std::optional<std::string> blank = os::Resolve(job.blank);
    if (!blank) return refuse("нет бланка " + job.blank);
    std::string error;
    if (const std::string refused = forms::BlankRefusal(job.target); !refused.empty())
      return refuse("бланк не скопирован: " + refused);
    // Made through the run's marked temporary, which the sweep of a cut-off receive knows.
    if (!CopyMarked(*blank, job.target, job.token, &error)) return refuse("бланк не скопирован: " + error);
  }

  if (job.wholeFile) {
    // Whole-file groups carry rows of their own; the table itself is checked instead, and
    // the blank's first line, which another form of the layout does not share (a received
    // one has been judged as every received table is).
    const std::optional<std::string> blank = os::Resolve(job.blank);
    if (!blank) return refuse("нет бланка " + job.blank);
    std::string why, codes;
    try {
      if (!job.received) why = StructureDiffers(table::ReadStructure(*blank), src.structure());
      if (!job.received && why.empty()) {
        const forms::FormModel form = forms::FormModel::Load(*blank);
        codes = WholeFileLineMismatch(src, srcRecs, form, VisibleRecords(form), "на носителе", job.consolidatedLines);
      }
    } catch (const std::exception& e) {
      return refuse(std::string("бланк не прочитан: ") + e.what());
    }
    if (!why.empty()) return refuse("таблица на носителе не соответствует бланку: " + why);
    if (!codes.empty()) return refuse("коды строк не совпадают, " + codes);
    // Replaced whole, as the archive replaces it: held for this run alone, never from under a
    // workplace that has it open.
    table::Workspace held;
    if (const std::string open = HoldFormAlone(held, os::ResolveOrSame(job.target)); !open.empty())
      return refuse(open + ", форма не изменена");
    std::string error;
    // Through the run's marked temporary; the rename reaches the disk with its folder entry, as
    // every other write of a form does.
    const bool copied = CopyMarked(job.source, os::ResolveOrSame(job.target), job.token, &error);
    held.CloseAll();
    if (!copied) return refuse("не записана: " + error);
    out.written = true;
    return out;
  }

  ScopedTable t(os::ResolveOrSame(job.target));
  if (!t) return refuse("не открыта: " + t.error());
  forms::FormModel tgt;
  try {
    tgt = forms::FormModel::Read(*t);
  } catch (const std::exception& e) {
    return refuse(std::string("не прочитана: ") + e.what());
  }
  const std::vector<long> tgtRecs = VisibleRecords(tgt);
  if (const std::string why = CodeMismatch(src, srcRecs, tgt, tgtRecs, job.sourceSide, fromBlank ? "в бланке" : job.targetSide);
      !why.empty())
    return refuse("коды строк не совпадают, " + why);
  const std::size_t n = std::min(srcRecs.size(), tgtRecs.size());
  // A line carries its amounts and, with them, its codes and texts (a budget code in NAME, a
  // contractor's ИНН, a date): the receiver's old ones would put the figures under another
  // line, or say what the sender's form does not. An amount column the source lacks is 0; a
  // code or text column it lacks stays the target's.
  struct Carried {
    int tp = 0, sp = 0;
    bool numeric = false, amount = false;
  };
  std::vector<Carried> carried;
  for (int tp = 1; tp <= static_cast<int>(tgt.structure().size()); ++tp) {
    const table::FieldDef& f = tgt.structure()[static_cast<std::size_t>(tp - 1)];
    if (!forms::TravelsWithLine(f)) continue;
    const bool amount = forms::LineColumnOf(f) == forms::LineColumn::Amount;
    const int sp = src.FieldPos(f.name);
    const bool same = sp > 0 && src.structure()[static_cast<std::size_t>(sp - 1)].type == f.type;
    if (!same && !amount) continue;
    carried.push_back({tp, same ? sp : 0, f.type == 'N', amount});
  }
  // A value the form's column cannot hold whole (a text longer, a figure with more decimals or
  // wider) is never cut or rounded: the form is left as it was and each such value named (the
  // first ten, and how many more). A NAME of zeros is the blank's empty slot, nothing entered:
  // a narrower one keeps the form's own.
  std::string unfit;
  std::size_t unfitCount = 0;
  const int codePos = src.FieldPos("KODSTR");
  auto why = [&](std::size_t k, const Carried& col) {
    const table::FieldDef& f = tgt.structure()[static_cast<std::size_t>(col.tp - 1)];
    return col.numeric ? forms::WhyNotWhole(f, src.Num(srcRecs[k], col.sp))
                       : forms::WhyNotWhole(f, src.Text(srcRecs[k], col.sp));
  };
  auto zeroSlot = [&](std::size_t k, const Carried& col) {
    const table::FieldDef& f = tgt.structure()[static_cast<std::size_t>(col.tp - 1)];
    return !col.numeric && forms::LineColumnOf(f) == forms::LineColumn::Name &&
           forms::IsZeroSlot(AllTrim(src.Text(srcRecs[k], col.sp)));
  };
  for (std::size_t k = 0; k < n; ++k) {
    for (const Carried& col : carried) {
      if (col.sp == 0) continue;
      const table::FieldDef& f = tgt.structure()[static_cast<std::size_t>(col.tp - 1)];
      const std::string said = why(k, col);
      if (said.empty() || zeroSlot(k, col)) continue;
      if (++unfitCount > 10) continue;
      const std::string code = codePos ? AllTrim(src.Text(srcRecs[k], codePos)) : std::string();
      const std::string value =
          col.numeric ? AllTrim(Str(src.Num(srcRecs[k], col.sp), 40,
                                    src.structure()[static_cast<std::size_t>(col.sp - 1)].decimals))
                      : RTrim(src.Text(srcRecs[k], col.sp));
      unfit += std::string(unfit.empty() ? "" : "; ") +
               (code.empty() ? "строка без кода (запись " + std::to_string(srcRecs[k]) + ")" : "строка " + code) + ", графа " + f.name + " — " +
               value + said;
    }
  }
  if (unfitCount > 10) unfit += "; … и еще " + std::to_string(unfitCount - 10);
  if (!unfit.empty()) return refuse("значения не помещаются в графы формы, форма не изменена: " + unfit);
  for (std::size_t k = 0; k < n; ++k) {
    for (const Carried& col : carried) {
      if (col.sp > 0 && zeroSlot(k, col) && !why(k, col).empty()) continue;
      if (col.numeric) tgt.SetNum(tgtRecs[k], col.tp, col.sp > 0 ? src.Num(srcRecs[k], col.sp) : 0.0);
      else tgt.SetText(tgtRecs[k], col.tp, RTrim(src.Text(srcRecs[k], col.sp)));
    }
  }
  out.surplusTarget = tgtRecs.size() > n ? static_cast<long>(tgtRecs.size() - n) : 0;
  out.droppedSource = srcRecs.size() > n ? static_cast<long>(srcRecs.size() - n) : 0;
  const forms::FormModel::WriteResult w = tgt.Write(*t, RecLockFn(), 5);
  if (w.refusedRecord > 0)
    return refuse("запись " + std::to_string(w.refusedRecord) + " занята, форма не изменена");
  if (!w.ok) return refuse("ошибка записи: " + w.error);
  out.written = true;
  return out;
}

}  // namespace tamrel::exchange
