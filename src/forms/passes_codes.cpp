// The pass engine and the code-column passes: detail codes of 712, 714 and 724, account
// codes of the 0503769 family and of 425.
#include <chrono>
#include <cmath>
#include <thread>

#include "catalog/paths.h"
#include "catalog/select.h"
#include "forms/passes.h"
#include "forms/testing.h"
#include "platform/gui/ui_port.h"
#include "platform/os/paths.h"
#include "platform/table/table.h"
#include "platform/xbase/context.h"
#include "platform/xbase/functions.h"
#include "forms/line769.h"

namespace tamrel {

namespace {

// Tries first and looks at the clock afterwards, so even a wait of zero makes one attempt. The
// steady clock keeps a change of the system time from stretching or cutting the wait.
bool Poll(const std::function<bool()>& attempt) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(forms::FormLockWaitSeconds());
  for (;;) {
    if (attempt()) return true;
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

// Record 0 stands for the table as a whole, so no record number is shown for it.
void TellBusy(const std::string& path, long rec) {
  std::string text = "Форма " + os::FileNameOf(path) + " занята другим пользователем";
  if (rec > 0) text += " (запись " + std::to_string(rec) + ")";
  gui::Ui().Message(text + ".\rИзменения в форму не внесены.", "Внимание");
}

}  // namespace


// The order is fixed: file lock, appends, read, change in memory, write, commit. The callback sees
// the appended records as part of the form and should touch nothing but the model, since what it
// does elsewhere is not undone when the write is refused.
bool RunPass(int append, const std::function<void(forms::FormModel&)>& apply, bool zeroAppended) {
  table::WorkArea* wa = table::Areas().Current();
  if (!wa) return false;
  const std::string path = wa->path();
  if (append > 0) {
    // Records are moved or added: the whole table is ours first, or nothing happens.
    if (!Poll([wa] { return wa->FLock(); })) {
      TellBusy(path, 0);
      return false;
    }
  }
  // The appends and the writes are one run of the table: a refusal, a failure or a kill midway
  // leaves the form as it was. The run ends before the locks go.
  long refused = -1;
  std::string error;
  {
    const table::RunLabel label("заполнение формы", Ctx().IZZ);
    try {
      // Each way out of this block other than Commit leaves the run uncommitted, including an
      // exception thrown by the callback.
      table::WriteRun run(*wa, forms::FormLockWaitSeconds());
      for (int i = 0; i < append && refused < 0; ++i) {
        if (!wa->AppendBlank()) {
          refused = 0;
          break;
        }
        if (zeroAppended) {
          // Fields are numbered from 1, so the loop runs up to and including FieldCount.
          for (int f = 1; f <= wa->FieldCount(); ++f) {
            if (wa->Field(f).type == 'N') wa->Put(f, Value(0.0));
          }
        }
      }
      if (refused < 0) {
        // Read after the appends, so that the passes can address the new records by number, such
        // as record 87 of a table that had 73.
        forms::FormModel m = forms::FormModel::Read(*wa);
        apply(m);
        const auto r = m.Write(*wa);
        // A failed write without an error text is a lock held by someone else; one with a text is
        // a real failure. The two are told in different messages.
        if (!r.ok && r.error.empty()) refused = r.refusedRecord;
        else if (!r.ok) error = r.error;
        else run.Commit();
      }
    } catch (const table::TableError& e) {
      error = e.what();
    }
  }
  // Stands after the block, when the run has already ended. With append 0 no file lock was taken
  // here, so there is none to release.
  if (append > 0) wa->UnlockAll();
  if (!error.empty()) {
    gui::Ui().Message("Форма " + os::FileNameOf(path) + " не записана:\r" + error, "Внимание");
    return false;
  }
  if (refused >= 0) {
    TellBusy(path, refused);
    return false;
  }
  return true;
}

// ---------------------------------------------------------------- conversions

std::string DigitsIn(double n, int w) { return StrTran(Str(std::trunc(n), w, 0), " "); }

// A leading zero is lost: "0702" gives 702. Part1 puts it back when a name is composed.
double ValueOf(const std::string& text) { return std::trunc(Val(LTrim(text))); }

// The comparison is exact, so the code must come without blanks. RAZNE24SV writes the number
// itself as the name when the result is empty.
std::string ShortName724(const std::string& code) {
  static const std::pair<const char*, const char*> kNames[] = {
      {"211", "Заработная плата"},
      {"212", "Прочие несоциальн.выплаты персоналу"},
      {"213", "Начисления на выплаты"},
      {"221", "Услуги связи"},
      {"222", "Транспортные услуги"},
      {"223", "Коммунальные услуги"},
      {"224", "Арендная плата"},
      {"225", "Работы, услуги по содерж."},
      {"226", "Прочие работы, услуги"},
      {"290", "Прочие расходы"},
      {"241", "Безвозмездные перечисления"},
      {"251", "Перечисления другим бюджетам"},
      {"310", "Увеличение стоимости ОС"},
      {"340", "Увеличение стоимости МЗ"},
      {"261", "Пенсии, пособия"},
      {"262", "Пособия по соц.пом.в денежной форме"},
      {"320", "Увеличение стоимости НМА"},
      {"330", "Увеличение стоимости НПА"},
      {"242", "Безвозмездные перечисления"},
      {"263", "Пособия по соц.пом.в натуральн.форме"},
      {"291", "Налоги, пошлины и сборы"},
      {"292", "Штрафы за нарушение законд. о налогах"},
      {"293", "Штрафы за нарушение законд. о закупках"},
      {"294", "Штрафные санкции"},
      {"295", "Другие экономические санкции"},
      {"296", "Иные выплаты текущ.хар. физлицам"},
      {"273", "Чрезвычайные расходы"},
      {"274", "Убытки от обесценения активов"},
      {"350", "Увеличение стоимости права"},
      {"227", "Страхование"},
      {"228", "Услуги, работы для капит.вложений"},
      {"229", "Арендная плата за польз.земельн.участк."},
      {"264", "Пенсии, пособия бывшим работникам"},
      {"266", "Социальные пос.персоналу в ден.форме"},
      {"297", "Иные выплаты текущ.характера организ."},
      {"341", "Увелич.стоим. лекарств.препаратов"},
      {"342", "Увелич.стоим. продуктов питания"},
      {"343", "Увелич.стоим. ГСМ"},
      {"344", "Увелич.стоим. строит.материалов"},
      {"345", "Увелич.стоим. мягкого инвентаря"},
      {"346", "Увелич.стоим. прочих оборотных зап."},
      {"349", "Увелич.стоим. прочих МЗ однократного примен."},
  };
  for (const auto& [c, name] : kNames)
    if (code == c) return name;
  return "";
}

namespace {

using forms::FormModel;

// A code column read as a number whatever its type.
double Code(const FormModel& m, long r, const char* field) {
  // A column the form lacks reads as 0, which the passes treat as not filled, so they fall back on
  // the name.
  const int pos = m.FieldPos(field);
  if (!pos) return 0;
  if (m.structure()[pos - 1].type == 'C') return ValueOf(m.Text(r, pos));
  return m.Num(r, pos);
}
// In a character column the code is stored as bare digits from the left, without padding; a
// missing column is skipped.
void SetCode(FormModel& m, long r, const char* field, double v) {
  const int pos = m.FieldPos(field);
  if (!pos) return;
  if (m.structure()[pos - 1].type == 'C') m.SetText(r, pos, DigitsIn(v, 20));
  else m.SetNum(r, pos, v);
}
bool HasFields(const FormModel& m, std::initializer_list<const char*> fields) {
  for (const char* f : fields)
    if (!m.HasField(f)) return false;
  return true;
}
long Kodn(const FormModel& m, long r) { return std::lround(m.Num(r, "KODN")); }
std::string Trimmed(const FormModel& m, long r) { return AllTrim(m.Text(r, "NAME")); }
// DigitsIn returns asterisks for a number wider than its place, so a star in a composed code means
// that it does not fit.
bool Starred(const std::string& s) { return s.find('*') != std::string::npos; }

// Collects the refused lines of one pass into a single message; an empty list shows nothing.
void TellRefused(const std::vector<long>& codes) {
  if (codes.empty()) return;
  std::string list;
  for (long k : codes) list += (list.empty() ? "" : ", ") + std::to_string(k);
  gui::Ui().Message("Код строки не помещается в свою позицию наименования.\rСтроки с кодами " + list +
                        " не изменены: исправьте коды в графах кодов.",
                    "Внимание");
}

// Part 1 of a composite code (712, 714, 769): four digits, a code below 1000 with a zero in
// front; empty when the column is not filled.
std::string Part1(double t1) {
  // 702 gives "0702" and 1003 gives "1003"; 10000 does not fit four places and gives "****", which
  // the callers refuse.
  if (t1 <= 10) return "";
  return t1 < 1000 ? "0" + DigitsIn(t1, 3) : DigitsIn(t1, 4);
}

// A detail line of 712 or 714 carries a code: in its code columns or at the start of its name.
bool IsDetail712(const FormModel& m, long r) {
  // One positive code column is enough. Without one the first character of the name decides, so a
  // caption that begins with a letter is left alone.
  for (const char* f : {"TTN1", "TTN2", "TTN3", "TTN4", "TTN5"})
    if (Code(m, r, f) > 0) return true;
  const std::string name = Trimmed(m, r);
  return !name.empty() && name[0] >= '0' && name[0] <= '9';
}

// Passes leave the form on its first record; the area is looked up again and may be absent.
void GoTopCurrent() {
  if (table::WorkArea* wa = table::Areas().Current()) wa->GoTop();
}

}  // namespace

// ---------------------------------------------------------------- 712 and 714

int RAZNES712() {
  // Rebuilds NAME from the code columns: characters 1-4 from TTN1, 5-14 from TTN2, 15-17 from
  // TTN3, a blank, 19-24 from TTN4 and 25-27 from TTN5. With MEDIKI other than 2, the codes 702,
  // 111, 302110 and 730 give "07020000000000111 302110730".
  table::WorkArea* wa = table::Areas().Current();
  if (!wa || !wa->HasField("TTN1") || !wa->HasField("NAME")) return 0;
  const int mediki = Ctx().MEDIKI;
  std::vector<long> refused;
  RunPass(0, [&](FormModel& m) {
    for (long r = 1; r <= m.RecCount(); ++r) {
      if (m.Deleted(r) || Kodn(m, r) >= 305 || !IsDetail712(m, r)) continue;
      const std::string name = Trimmed(m, r);
      auto piece = [&name](int p, int w) { return SubStr(name, p, w); };
      const double t1 = Code(m, r, "TTN1"), t2 = Code(m, r, "TTN2"), t3 = Code(m, r, "TTN3"),
                   t4 = Code(m, r, "TTN4"), t5 = Code(m, r, "TTN5");
      // A column that is not filled takes its piece from the same place of the present name, so a
      // half-filled line keeps the rest of its code.
      const std::string p1 = t1 > 10 ? Part1(t1) : piece(1, 4);
      std::string p2 = "0000000000";
      // Characters 5-14 carry a value for MEDIKI 2 only; otherwise they are ten zeros, even if the
      // old name had something there.
      if (mediki == 2) p2 = t2 > 100000 ? DigitsIn(t2, 10) : piece(5, 10);
      const std::string p3 = t3 > 100 ? DigitsIn(t3, 3) : piece(15, 3);
      const std::string p4 = t4 < 10 ? piece(19, 6) : DigitsIn(t4, 6);
      const std::string p5 = t5 < 10 ? piece(25, 3) : DigitsIn(t5, 3);
      const std::string composed = p1 + p2 + p3 + " " + p4 + p5;
      // The line is skipped before anything is written to it, while the other lines of the form
      // are still converted.
      if (Starred(p1 + p2 + p3 + p4 + p5)) {
        refused.push_back(Kodn(m, r));
        continue;
      }
      m.SetText(r, "NAME", composed);
    }
  });
  TellRefused(refused);
  GoTopCurrent();
  return 0;
}

// Composes the name with the same layout as RAZNES712, but also fills the empty columns TTN1,
// TTN3, TTN4 and TTN5 from the pieces of the name, so that afterwards columns and name agree.
int RAZNES714() {
  table::WorkArea* wa = table::Areas().Current();
  if (!wa || !wa->HasField("TTN1") || !wa->HasField("NAME")) return 0;
  const int mediki = Ctx().MEDIKI, year = Ctx().GODD;
  std::vector<long> refused;
  RunPass(0, [&](FormModel& m) {
    for (long r = 1; r <= m.RecCount(); ++r) {
      const long k = Kodn(m, r);
      // Captions ("Расходы текущего года, всего") carry no code: their names stay.
      if (m.Deleted(r) || k < 80 || k >= 1200 || !IsDetail712(m, r)) continue;
      const std::string name = Trimmed(m, r);
      auto piece = [&name](int p, int w) { return SubStr(name, p, w); };
      const double t1 = Code(m, r, "TTN1"), t2 = Code(m, r, "TTN2"), t3 = Code(m, r, "TTN3"),
                   t4 = Code(m, r, "TTN4"), t5 = Code(m, r, "TTN5");
      // The values are held back until the whole code has been checked, so a refused line keeps
      // its columns as well as its name.
      std::vector<std::pair<const char*, double>> back;  // code columns taken from the name
      std::string p1 = Part1(t1);
      if (t1 <= 10) {
        p1 = piece(1, 4);
        back.push_back({"TTN1", ValueOf(p1)});
      }
      std::string p2 = "0000000000";
      if (mediki == 2) p2 = t2 > 100000 ? DigitsIn(t2, 10) : piece(5, 10);
      std::string p3 = "000";
      if (t3 > 100) {
        p3 = DigitsIn(t3, 3);
      } else if (year < 2020) {
        p3 = piece(15, 3);
        back.push_back({"TTN3", ValueOf(p3)});
      }
      std::string p4 = DigitsIn(t4, 6);
      if (t4 < 10) {
        p4 = piece(19, 6);
        back.push_back({"TTN4", ValueOf(p4)});
      }
      std::string p5 = DigitsIn(t5, 3);
      if (t5 < 10) {
        p5 = piece(25, 3);
        back.push_back({"TTN5", ValueOf(p5)});
      }
      if (Starred(p1 + p2 + p3 + p4 + p5)) {
        refused.push_back(k);
        continue;
      }
      for (const auto& [f, v] : back) SetCode(m, r, f, v);
      m.SetText(r, "NAME", p1 + p2 + p3 + " " + p4 + p5);
    }
  });
  TellRefused(refused);
  GoTopCurrent();
  return 0;
}

// Goes the opposite way to RAZNES714: "07020000000000111 302110730" is split into 702, 111, 302110
// and 730. TTN2 is set to 0, and a piece without leading digits gives 0.
int RAZNE714SV() {
  table::WorkArea* wa = table::Areas().Current();
  if (!wa || !wa->HasField("TTN1")) return 0;
  RunPass(0, [](FormModel& m) {
    for (long r = 1; r <= m.RecCount(); ++r) {
      const long k = Kodn(m, r);
      if (m.Deleted(r) || k < 80 || k >= 1200) continue;
      const std::string name = Trimmed(m, r);
      SetCode(m, r, "TTN1", ValueOf(SubStr(name, 1, 4)));
      SetCode(m, r, "TTN2", 0);
      SetCode(m, r, "TTN3", ValueOf(SubStr(name, 15, 3)));
      SetCode(m, r, "TTN4", ValueOf(SubStr(name, 19, 6)));
      SetCode(m, r, "TTN5", ValueOf(SubStr(name, 25, 3)));
    }
  });
  GoTopCurrent();
  return 0;
}

// Splits a name of the form code#first#second. The two tails go to TTN6 and TTN7, the code itself
// to TTN1 and TTN3 to TTN5, and NAME keeps the part in front of the first "#".
int RAZNE712SV() {
  table::WorkArea* wa = table::Areas().Current();
  if (!wa || !wa->HasField("TTN1")) return 0;
  const int mediki = Ctx().MEDIKI;
  RunPass(0, [mediki](FormModel& m) {
    for (long r = 1; r <= m.RecCount(); ++r) {
      if (m.Deleted(r)) continue;
      const long k = Kodn(m, r);
      if (k < 101 || k >= 305) {
        // Lines outside 101 to 304 carry no code to split; for MEDIKI 2 the two totals just get
        // their captions.
        if (mediki == 2 && k == 305) m.SetText(r, "NAME", "Итого 1");
        if (mediki == 2 && k == 306) m.SetText(r, "NAME", "Итого 2");
        continue;
      }
      const std::string full = m.Text(r, "NAME");
      std::string code = full, rest = full;
      // Without a "#" both variables keep the full name, so TTN6 and TTN7 are then read from the
      // name's own characters 1-4 and 6-11.
      if (const int p = At("#", full); p > 1) {
        code = Left(full, p - 1);
        rest = SubStr(full, p + 1);
      }
      std::string a = Left(rest, 4), b = SubStr(rest, 6, 6);
      // With a second "#", as in the tail "0113#244", TTN6 gets 113 and TTN7 gets 244; without it
      // the tail is cut at fixed places.
      if (const int q = At("#", rest); q > 1) {
        a = Left(rest, q - 1);
        b = SubStr(rest, q + 1, 3);
      }
      SetCode(m, r, "TTN6", ValueOf(a));
      SetCode(m, r, "TTN7", ValueOf(b));
      const std::string name = AllTrim(full);
      SetCode(m, r, "TTN1", ValueOf(SubStr(name, 1, 4)));
      SetCode(m, r, "TTN2", 0);
      SetCode(m, r, "TTN3", ValueOf(SubStr(name, 15, 3)));
      SetCode(m, r, "TTN4", ValueOf(SubStr(name, 19, 6)));
      SetCode(m, r, "TTN5", ValueOf(SubStr(name, 25, 3)));
      m.SetText(r, "NAME", code);
    }
  });
  GoTopCurrent();
  return 0;
}

// ---------------------------------------------------------------- 724

int RAZNES24() {
  // Moves the amount from N1 to N4 and puts the codes into N1, N2 and N3. This may happen once
  // only: a second run would take the code in N1 for an amount.
  table::WorkArea* wa = table::Areas().Current();
  if (!wa) return 0;
  if (wa->HasField("TTN1")) {
    wa->GoTop();
    return 0;
  }
  forms::FormModel probe = forms::FormModel::Read(*wa);
  // The conversion reads and writes these columns by name, so a form without one of them is left
  // as it is.
  if (!HasFields(probe, {"KODN", "NAME", "K1", "K2", "N1", "N2", "N3", "N4", "PRIZNAK1", "PRIZNAK2"})) {
    wa->GoTop();
    return 0;
  }
  for (long r = 1; r <= probe.RecCount(); ++r) {
    if (probe.Deleted(r) || Kodn(probe, r) != 900) continue;
    if (probe.Num(r, "PRIZNAK1") == 8 && probe.Num(r, "PRIZNAK2") == 8) {
      wa->GoTop();
      return 0;
    }
    break;
  }
  const std::string razdel = AllTrim(Ctx().RAZZDEL[1]);
  // The marker on line 900 is written with the conversion, never without it.
  RunPass(0, [&razdel](FormModel& m) {
    for (long r = 1; r <= m.RecCount(); ++r) {
      if (m.Deleted(r)) continue;
      const double oldN1 = m.Num(r, "N1");
      if (Kodn(m, r) == 900) {
        m.SetNum(r, "N1", 0);
        m.SetNum(r, "N2", 0);
        m.SetNum(r, "N3", 0);
        m.SetNum(r, "N4", oldN1);
        m.SetNum(r, "PRIZNAK1", 8);
        m.SetNum(r, "PRIZNAK2", 8);
        continue;
      }
      const std::string s = StrTran(Trimmed(m, r), " ");
      const int len = Len(s);
      double c1 = m.Num(r, "K1"), c2 = m.Num(r, "K2");
      const double c3 = razdel.empty() ? 0 : ValueOf(razdel);
      if (len >= 6) {
        // The last six characters of the name hold two codes: "0113 244 211" without blanks ends
        // in "244211", so N2 gets 244 and N1 gets 211. They win over K1 and K2 when they differ; a
        // shorter name leaves K1 and K2 in force.
        const std::string kv = SubStr(s, len - 5, 3), kg = Right(s, 3);
        if (kv != Str(c2, 3, 0)) c2 = ValueOf(kv);
        if (kg != Str(c1, 3, 0)) c1 = ValueOf(kg);
      }
      m.SetNum(r, "N1", c1);
      m.SetNum(r, "N2", c2);
      m.SetNum(r, "N3", c3);
      m.SetNum(r, "N4", oldN1);
    }
  });
  GoTopCurrent();
  return 0;
}

// Replaces the name by the short name of the operation code in N1: 221 gives "Услуги связи", and a
// code the table lacks, such as 999, stays as the number. It has to follow RAZNES24, since before
// that N1 holds an amount.
int RAZNE24SV() {
  table::WorkArea* wa = table::Areas().Current();
  if (!wa || !wa->HasField("N1") || !wa->HasField("NAME")) return 0;
  RunPass(0, [](FormModel& m) {
    for (long r = 1; r <= m.RecCount(); ++r) {
      if (m.Deleted(r) || Kodn(m, r) == 900) continue;
      const double n1 = m.Num(r, "N1");
      if (n1 <= 100) continue;
      const std::string t = Str(std::trunc(n1), 3, 0);
      // A number of four or more digits does not fit three places and comes back as asterisks, so
      // its line is skipped.
      if (Starred(t)) continue;  // not an operation code
      const std::string name = ShortName724(t);
      m.SetText(r, "NAME", name.empty() ? t : name);
    }
  });
  GoTopCurrent();
  return 0;
}

// ---------------------------------------------------------------- 769 family and 425

int RAZNES769() {
  // Works in two directions on each detail line: filled code columns go into the name, and empty
  // ones are filled from it. KODPOKAZ and K1 are then brought into line with the new name.
  table::WorkArea* wa = table::Areas().Current();
  if (!wa) return 0;
  if (!wa->HasField("TTN1")) {
    wa->GoTop();
    return 0;
  }
  const int mediki = Ctx().MEDIKI;
  std::vector<long> refused;
  RunPass(0, [&](FormModel& m) {
    const bool hasK1 = m.HasField("K1");
    for (long r = 1; r <= m.RecCount(); ++r) {
      if (m.Deleted(r)) continue;
      const double kod = m.Num(r, "KODPOKAZ");
      // Lines with neither an indicator code nor K1 are not details; the two totals recognised by
      // their exact name get their K1 here.
      if (kod == 0 && hasK1 && m.Num(r, "K1") == 0) {
        const std::string name = Trimmed(m, r);
        if (name == "Итого по коду счета 430234000") m.SetNum(r, "K1", 30234);
        if (name == "Итого по коду счета 240160000") m.SetNum(r, "K1", 40160);
        continue;
      }
      if (!forms::IsDetail769(kod)) continue;
      // Positions are counted in the name without blanks: 1-3 prefix, 4-7 TTN1, 8-17 TTN2, 18-20
      // TTN3, 21-26 account, 27-29 TTN5.
      const std::string s = StrTran(Trimmed(m, r), " ");
      auto sp = [&s](int p, int w) { return SubStr(s, p, w); };
      std::vector<std::pair<const char*, double>> back;
      const double t1 = Code(m, r, "TTN1"), t3 = Code(m, r, "TTN3"), t5 = Code(m, r, "TTN5");
      std::string p1 = Part1(t1);
      if (t1 <= 10) {
        p1 = sp(4, 4);
        back.push_back({"TTN1", ValueOf(p1)});
      }
      std::string p2 = "0000000000", ttn2 = "0000000000";
      if (mediki == 2) {
        const std::string own = AllTrim(m.Text(r, "TTN2"));
        // For MEDIKI 2 the text of TTN2 wins over the name; otherwise both the name and the column
        // get ten zeros.
        p2 = ttn2 = own.empty() ? sp(8, 10) : own;
      }
      std::string p3 = DigitsIn(t3, 3);
      if (t3 <= 100) {
        p3 = sp(18, 3);
        back.push_back({"TTN3", ValueOf(p3)});
      }
      std::string p5 = DigitsIn(t5, 3);
      if (t5 <= 100) {
        p5 = sp(27, 3);
        back.push_back({"TTN5", ValueOf(p5)});
      }
      if (Starred(p1 + p3 + p5)) {
        refused.push_back(std::lround(m.Num(r, "KODN")));
        continue;
      }
      // Blanks go back in after the prefix, the ten digits and TTN3, so the account stands at
      // 24-29 and TTN5 at 30-32, as in "111 07020000000000 244 302210730". Cutting at 29 drops the
      // old last three digits before p5 is added.
      std::string code = sp(1, 3) + " " + p1 + p2 + " " + p3 + " " + SubStr(s, 21);
      code = Left(code, 29) + p5;
      for (const auto& [f, v] : back) SetCode(m, r, f, v);
      if (m.HasField("TTN2") && m.structure()[m.FieldPos("TTN2") - 1].type == 'C') m.SetText(r, "TTN2", ttn2);
      // The indicator code follows a КВР or КОСГУ typed into the code columns, as the name does.
      const double moved = forms::IndicatorCodeAfterRename(kod, Trimmed(m, r), code);
      if (moved != kod) m.SetNum(r, "KODPOKAZ", moved);
      m.SetText(r, "NAME", code);
      const std::string d = DigitsIn(kod, 20);
      // Digits 4-9 of the code are its account: 111230303000 has 230303. The test uses the code as
      // it was read, and this write comes last, so it replaces the value set two steps earlier.
      if (SubStr(code, 24, 6) == "230403" && SubStr(d, 4, 6) == "230303") m.SetNum(r, "KODPOKAZ", 111230403000.0);
      if (hasK1 && SubStr(code, 24, 6) == "530406" && SubStr(d, 4, 6) == "530406" && m.Num(r, "K1") == 30403)
        m.SetNum(r, "K1", 0);
    }
  });
  TellRefused(refused);
  GoTopCurrent();
  return 0;
}

std::pair<std::string, std::string> AccountCodes425(const std::string& ima) {
  // The file name's case varies between installations: the prefix is compared without it.
  const std::string prefix = Upper(Left(AllTrim(ima), 3));
  if (prefix == "FBB") return {"120551661", "121002151"};
  if (prefix == "FAA") return {"120551561", "121002151"};
  if (prefix == "FOO") return {"140110191", "110138310"};
  if (prefix == "FPP") return {"140110195", "110136310"};
  if (prefix == "FNN") return {"140120251", "121002151"};
  // A prefix not listed above, including that of an empty file name, gets the same pair as FAA.
  return {"120551561", "121002151"};
}

// Completes the lines of a 425 form from the reference book of organisations. A missing or empty
// book means no change at all, not even for the account codes.
int RAZNES425() {
  const auto& c = Ctx();
  const std::string book = WedPath("GUR_SPR3.dbf");
  if (!os::FileExists(book)) return 0;
  const auto entries = GetDataKARB(book);
  if (entries.empty()) return 0;
  table::WorkArea* wa = table::Areas().Current();
  if (!wa) return 0;
  // A column that is missing from the entry or is not text gives an empty string, so it matches no
  // code and can be written without a check.
  auto text = [](const std::vector<Value>& e, std::size_t i) {
    return i < e.size() && e[i].IsChar() ? AllTrim(e[i].str()) : std::string();
  };
  const auto codes = AccountCodes425(c.IMA);
  const std::string prefix = Upper(Left(AllTrim(c.IMA), 3));
  // With these three prefixes a CTN10 that is already filled is kept; with the others the code of
  // the pair replaces it.
  const bool ownCtn10 = prefix == "FOO" || prefix == "FPP" || prefix == "FNN";
  RunPass(0, [&](FormModel& m) {
    auto set = [&m](long r, const char* f, const std::string& v) {
      if (m.HasField(f)) m.SetText(r, f, v);
    };
    for (long r = 1; r <= m.RecCount(); ++r) {
      if (m.Deleted(r)) continue;
      // Lines without an amount in N7 and N8, and lines computed by a formula, are left untouched.
      if (m.Num(r, "N7") == 0 && m.Num(r, "N8") == 0) continue;
      if (!AllTrim(m.Text(r, "FORMULA")).empty()) continue;
      std::string ctn10 = codes.second;
      if (ownCtn10 && !AllTrim(m.Text(r, "CTN10")).empty()) ctn10 = m.Text(r, "CTN10");
      set(r, "CTN5", c.GLAVVA);
      set(r, "CTN7", codes.first);
      set(r, "CTN10", ctn10);
      set(r, "CTN12", c.GLAVVA);
      if (!AllTrim(c.OKTMOkod).empty()) set(r, "CTN13", c.OKTMOkod);
      const std::string own = AllTrim(c.ry5);
      // The search needs a full ten-character number and takes the first entry that begins with
      // it, so longer text in the book still matches.
      if (Len(own) == 10) {
        for (const auto& e : entries)
          if (text(e, 6).rfind(own, 0) == 0) {
            set(r, "CTN11", text(e, 2));
            set(r, "CIMM_MY", own);
            break;
          }
      }
      auto takeName = [&](const std::vector<Value>& e) {
        const std::string name = AllTrim(m.Text(r, "NAME"));
        // A name of 20 characters or more is taken as complete and kept; a shorter or empty one is
        // replaced from the book.
        if (name.empty() || Len(name) < 20) set(r, "NAME", text(e, 1));
      };
      const std::string inn = AllTrim(m.Text(r, "CINN_KON"));
      if (Len(inn) == 10) {
        for (const auto& e : entries)
          if (text(e, 6).rfind(inn, 0) == 0) {
            takeName(e);
            set(r, "CTN1", text(e, 2));
            set(r, "CTN2", text(e, 3));
            set(r, "CTN3", text(e, 4));
            set(r, "CTN4", text(e, 5));
            break;
          }
      }
      // Read after the search by CINN_KON, which may just have filled CTN1. When both searches
      // find an entry, CTN2, CTN3, CTN4 and CINN_KON end up with the values of this second one.
      const std::string org = AllTrim(m.Text(r, "CTN1"));
      if (Len(org) == 8) {
        for (const auto& e : entries)
          if (text(e, 2).rfind(org, 0) == 0) {
            takeName(e);
            set(r, "CTN2", text(e, 3));
            set(r, "CTN3", text(e, 4));
            set(r, "CTN4", text(e, 5));
            set(r, "CINN_KON", text(e, 6));
            break;
          }
      }
    }
  });
  GoTopCurrent();
  return 0;
}

}  // namespace tamrel
