// 0503769's own steps around the generic load: the codes the export recodes or writes from a
// row's name, the rows set aside for the lines of their own codes, and the totals and turnover
// rows the file says nothing of.
#include "treasury/import/engine.h"
#include "treasury/import/engine_internal.h"

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <set>

#include "forms/line769.h"
#include "forms/lineplan.h"
#include "platform/xbase/functions.h"
#include "treasury/format/exchange_file.h"

namespace tamrel::treasury::fkimport::internal {

namespace {

// The row code a 73x or 56x line of the export may stand for (83x, 66x); "" for any other.
std::string RecodedFrom769(const std::string& key) {
  if (key.size() != 12) return std::string();
  const std::string kosgu = key.substr(9, 3);
  if (kosgu.rfind("73", 0) == 0) return key.substr(0, 9) + "83" + kosgu.substr(2);
  if (kosgu.rfind("56", 0) == 0) return key.substr(0, 9) + "66" + kosgu.substr(2);
  return std::string();
}

// An account row's code as the export writes it: from its name (chapter, section, target
// article, КВР, КФО, account, КОСГУ: the last twelve digits without blanks), which a КОСГУ typed
// into the name changes even where the row's KODPOKAZ kept the old one; with the replacements of
// the parse (Replace769). The row's KODPOKAZ code where the name holds no such code.
std::string NameCode769(const std::string& name, const std::string& code12, int mediki) {
  std::string packed;
  for (char ch : name)
    if (ch != ' ') packed += ch;
  if (packed.size() >= 29) packed.erase(0, 3);
  if (packed.size() != 26 || packed.find_first_not_of("0123456789") != std::string::npos) return code12;
  std::string code = packed.substr(14);
  const std::string account = code.substr(4, 5);
  if (mediki == 1 && code[3] == '2' && account == "20589") code = "180220581000";
  if (mediki == 1 && code[3] == '2' && account == "20582") code = "180220582000";
  return code;
}

// The section and target article a line of the file gives (its first fourteen characters), as
// forms::SectionOf769 reads them from a row's name.
std::string Section769(const ParsedLine& line) {
  if (line.codes.size() < 4) return std::string();
  const std::string section = line.codes[0] + line.codes[3];
  return section.size() == 14 && section.find_first_not_of("0123456789") == std::string::npos ? section : std::string();
}
// A line's code in the plan: its section where it has one, then its twelve digits.
std::string Sectioned(const std::string& section, const std::string& code) {
  return section.empty() || code.empty() ? code : section + code;
}
std::string Unsectioned(const std::string& code) { return code.size() > 12 ? code.substr(code.size() - 12) : code; }

// The code the export writes a row of this code with: 73x for 83x, 56x for 66x; "" for any other.
std::string WrittenAs769(const std::string& code) {
  if (code.size() != 12) return std::string();
  const std::string kosgu = code.substr(9, 3);
  if (kosgu.rfind("83", 0) == 0) return code.substr(0, 9) + "73" + kosgu.substr(2);
  if (kosgu.rfind("66", 0) == 0) return code.substr(0, 9) + "56" + kosgu.substr(2);
  return std::string();
}

// The row codes a 0503769 line of the export may stand for, its own first: the export writes
// KOSGU 83x as 73x and 66x as 56x, and the balance lines of 401.40 (table 03) and 401.60
// (table 04) with the KOSGU (and for 401.40 the expense kind) the treasury expects.
// In the order they are tried: tables 03 and 04 carry balance lines only, so there the codes
// recoded from come first; a 73x or 56x line is its own code first.
std::vector<std::string> Keys769(const ParsedLine& line) {
  const std::string& key = line.key;
  std::vector<std::string> out{key};
  if (key.size() != 12) return out;
  const std::string kvr = key.substr(0, 3), fin = key.substr(3, 1), acc = key.substr(4, 5), kosgu = key.substr(9, 3);
  if (const std::string other = RecodedFrom769(key); !other.empty()) out.push_back(other);
  std::vector<std::string> balance;
  if (line.table == 3 && acc == "40140" && (kosgu == "131" || kosgu == "152")) {
    balance.push_back(kvr + fin + acc + "000");
    if (kvr == "130" || kvr == "150") balance.push_back("000" + fin + acc + "000");
  }
  if (line.table == 4 && acc == "40160" && (kosgu == "211" || kosgu == "213")) balance.push_back(kvr + fin + acc + "000");
  out.insert(out.begin(), balance.begin(), balance.end());
  return out;
}

// 0503769: lines the export recoded go back to the rows they came from, a line writes its
// codes into the row, and the account totals and turnover rows the file has no line for are named.
class Steps769 : public LoadSteps {
 public:
  // The debt a year ago (N11-N13) of an account total is entered there and rebuilt by no
  // recalculation; the file may have no line for it (the export leaves out the totals of
  // 401.40 and 401.60, and of group 401): such a row keeps it, and the message says so.
  void BeforeZeroing(Loader& load) override {
    forms::FormModel& model = load.model;
    if (!model.NPos(13)) return;
    for (const RowInfo& row : load.rows) {
      if (row.k1 <= 0) continue;
      TotalRow total{row.rec, forms::KindOf(0, row.k1) == forms::Kind769::AccountTotal, false,
                     {model.N(row.rec, 11), model.N(row.rec, 12), model.N(row.rec, 13)}};
      for (int column = 1; column <= 13; ++column) total.any = total.any || model.N(row.rec, column) != 0;
      // The totals the export never writes are named whatever they hold.
      total.any = total.any || Left(PadL(std::to_string(static_cast<long long>(row.k1)), 5, U'0'), 3) == "401";
      totals_.push_back(total);
    }
    for (const RowInfo& row : load.rows)
      if (!row.code12.empty())
        for (int column = 4; column <= 7; ++column) turnoversBefore_[{row.rec, column}] = model.N(row.rec, column);
    for (const RowInfo& row : load.rows) {
      if (row.code12.empty()) continue;
      std::array<long long, 13>& figures = figuresBefore_[row.rec];
      for (int column = 1; column <= 13; ++column)
        figures[static_cast<std::size_t>(column - 1)] = model.NPos(column) ? Kopecks(model.N(row.rec, column)) : 0;
    }
    if (const int posName = model.FieldPos("NAME"))
      for (const RowInfo& row : load.rows)
        if (!row.code12.empty()) namesBefore_[row.rec] = AllTrim(model.Text(row.rec, posName));
  }

  // The whole file is planned over the form before a line is written (forms::PlanWithPairs):
  // every line goes to the row of its own code and place among that code's rows. The export
  // writes a row of КОСГУ 83x (66x) with the code 73x (56x), in the form's row order, so where no
  // line of the file names the 83x row as its own, the k-th 73x line of the file is the k-th of
  // the rows written 73x; only where the counts differ (a file from elsewhere, a row with no
  // figures) the figures tell them apart: the increase of the debt (N4, N5: 73x, 56x) or its
  // decrease (N6, N7: 83x, 66x); a line of both or neither takes the one row of the pair left
  // free, else it is not loaded, named. A line whose code has no row takes a row of a code it
  // may have been recoded from, never one another line of the file names as its own; a line
  // still without a row takes the first free row of its account by the layout's rule.
  void Plan(Loader& load, std::vector<ParsedLine>& lines) override {
    lines_ = &lines;
    std::vector<const RowInfo*> rows;
    std::set<std::string> hasRows, writtenRows;
    forms::PairedLines in;
    for (const RowInfo& row : load.rows) {
      if (row.code12.empty()) continue;
      const std::string name = load.namePos ? load.model.Text(row.rec, load.namePos) : std::string();
      const std::string own = load.namePos ? NameCode769(name, row.code12, load.mediki) : row.code12;
      const std::string section = forms::SectionOf769(name);
      recOf_.push_back(row.rec);
      rows.push_back(&row);
      hasRows.insert(Sectioned(section, own));
      ownCode_[row.rec] = own;
      sectionOf_[row.rec] = section;
      const std::string written = WrittenAs769(own);
      writtenRows.insert(Sectioned(section, written));
      in.targetCodes.push_back(Sectioned(section, own));
      in.writtenCodes.push_back(Sectioned(section, written));
      in.targetSides.push_back(!written.empty()               ? forms::PairSide::Decrease
                               : !RecodedFrom769(own).empty() ? forms::PairSide::Increase
                                                              : forms::PairSide::None);
    }
    std::vector<std::vector<std::string>> keys(lines.size());
    for (std::size_t s = 0; s < lines.size(); ++s) {
      ParsedLine& line = lines[s];
      std::string code;
      if (line.passedOver.empty() && !line.total) {
        keys[s] = Keys769(line);
        // The balance codes of tables 03 and 04 stand before the line's own; the code a 73x (56x)
        // line may have been recoded from is no code of its own.
        // The section tells two rows of one code apart; a row whose name holds no section is
        // known by the twelve digits alone.
        const std::string recoded = RecodedFrom769(line.key), section = Section769(line);
        code = Sectioned(section, line.key);
        if (!hasRows.count(code) && !writtenRows.count(code) && (hasRows.count(line.key) || writtenRows.count(line.key)))
          code = line.key;
        for (const std::string& key : keys[s])
          if (key != recoded && (hasRows.count(Sectioned(section, key)) || hasRows.count(key))) {
            code = hasRows.count(Sectioned(section, key)) ? Sectioned(section, key) : key;
            break;
          }
      }
      const bool up = line.slot[4] != 0 || line.slot[5] != 0, down = line.slot[6] != 0 || line.slot[7] != 0;
      in.sourceCodes.push_back(code);
      in.sourceSides.push_back(up && down ? forms::PairSide::Both
                               : up       ? forms::PairSide::Increase
                               : down     ? forms::PairSide::Decrease
                                          : forms::PairSide::None);
    }
    forms::PairedPlan paired = forms::PlanWithPairs(in);
    SettleByFigures(lines, in, paired);
    const std::set<std::size_t> undecided(paired.undecided.begin(), paired.undecided.end());
    forms::PlaceRestByRank(paired.plan, in.sourceCodes, paired.planCodes, [&](std::size_t s, std::size_t t) {
      if (in.sourceCodes[s].empty() || undecided.count(s)) return -1;
      // A row of the line's codes in another section only after every row of its own section.
      const auto at = std::find(keys[s].begin(), keys[s].end(), Unsectioned(in.targetCodes[t]));
      if (at == keys[s].end()) return -1;
      const bool otherSection = in.targetCodes[t].size() > 12 && in.targetCodes[t] != Sectioned(Section769(lines[s]), *at);
      return static_cast<int>(at - keys[s].begin()) * 2 + (otherSection ? 1 : 0);
    });
    for (std::size_t s = 0; s < lines.size(); ++s) {
      const long t = paired.plan.targetOf[s];
      if (t == forms::kNoLine) continue;
      const RowInfo* row = rows[static_cast<std::size_t>(t)];
      load.reserved[static_cast<std::size_t>(row->rec)] = 1;
      planned_[&lines[s]] = row;
    }
    auto takerOf = [&](std::size_t t) -> const ParsedLine* {
      const long s = paired.plan.sourceOf[t];
      return s == forms::kNoLine ? nullptr : &lines[static_cast<std::size_t>(s)];
    };
    // A line whose code has rows, all taken by earlier lines (one given twice, or more lines than
    // rows): it takes no row of another code, and names the line that took its own.
    for (std::size_t s = 0; s < lines.size(); ++s) {
      if (paired.plan.targetOf[s] != forms::kNoLine || in.sourceCodes[s].empty() || undecided.count(s)) continue;
      const forms::PairSide side = in.sourceSides[s];
      const bool sided = side == forms::PairSide::Increase || side == forms::PairSide::Decrease;
      std::size_t first = rows.size();
      for (std::size_t t = 0; t < rows.size() && first == rows.size(); ++t)
        if (paired.planCodes[t] == in.sourceCodes[s] && (!sided || in.targetSides[t] == forms::PairSide::None ||
                                                         in.targetSides[t] == side))
          first = t;
      for (std::size_t t = 0; t < rows.size() && first == rows.size(); ++t)
        if (paired.planCodes[t] == in.sourceCodes[s]) first = t;
      if (first == rows.size()) continue;
      exhausted_.insert(&lines[s]);
      lines[s].rival = takerOf(first);
    }
    for (const std::size_t s : paired.undecided) {
      ParsedLine* line = &lines[s];
      const std::string other = RecodedFrom769(line->key);
      const bool up = in.sourceSides[s] == forms::PairSide::Both;
      const std::string own = line->key.size() > 9 ? line->key.substr(9) : line->key,
                        theirs = other.size() == 12 ? other.substr(9) : std::string();
      line->passedOver = (line->fileLine > 0 ? "строка " + std::to_string(line->fileLine) + " файла" : std::string("строка файла")) +
                         " (" + AllTrim(line->list) + "): кодом КОСГУ " + own + " выгрузка пишет и строку " + own +
                         ", и строку " + theirs + " формы, а в строке " +
                         (up ? "есть и увеличение, и уменьшение задолженности" : "нет ни увеличения, ни уменьшения задолженности") +
                         ": не определить, в какую из них ее записать";
    }
    for (const std::size_t t : paired.undecidedTargets) undecided_.insert(rows[t]->rec);
    // The rows of a code whose count of lines the file does not match, where the form as it was
    // did not tell: which line was written from which row is a guess, said of every such row.
    std::set<long> bySideRecs;
    for (const std::size_t s : paired.bySide) bySideRecs.insert(rows[static_cast<std::size_t>(paired.plan.targetOf[s])]->rec);
    for (std::size_t t = 0; t < rows.size(); ++t) {
      const std::string& code = paired.planCodes[t];
      if (!guessed_.count(code)) continue;
      guessedRows_.insert(rows[t]->rec);
      const long s = paired.plan.sourceOf[t];
      const std::string counts = ": строк с кодом КОСГУ " + Unsectioned(code).substr(std::min<std::size_t>(9, Unsectioned(code).size())) +
                                 " этого счета, как их пишет выгрузка, в форме " +
                                 std::to_string(std::count(paired.planCodes.begin(), paired.planCodes.end(), code)) +
                                 ", а в файле " +
                                 std::to_string(std::count(in.sourceCodes.begin(), in.sourceCodes.end(), code));
      if (s == forms::kNoLine) {
        guessedFree_[rows[t]->rec] = counts + ", для этой строки формы строки файла не осталось";
        continue;
      }
      const ParsedLine& line = lines[static_cast<std::size_t>(s)];
      load.result.notCarried.push_back(
          load.rowName(rows[t]->rec) + ": все графы взяты из " +
          (line.fileLine > 0 ? "строки " + std::to_string(line.fileLine) + " файла" : std::string("строки файла")) +
          (bySideRecs.count(rows[t]->rec) ? " по графам увеличения и уменьшения задолженности" : " по порядку строк") + counts +
          ": какая строка файла из какой строки формы, не определить");
    }
  }

  // Where a code's lines in the file are not as many as its rows (a row with no figures the
  // export left out, a file from elsewhere), the form as it was may still tell: when every line of
  // the code, in file order, finds a row of it further down whose figures are the line's (the
  // file read back into the form it was written from), that is the plan; otherwise the code's
  // placing is a guess, said (guessed_).
  void SettleByFigures(const std::vector<ParsedLine>& lines, const forms::PairedLines& in, forms::PairedPlan& paired) {
    std::map<std::string, std::vector<std::size_t>> rowsOf, linesOf;
    for (std::size_t t = 0; t < paired.planCodes.size(); ++t)
      if (!paired.planCodes[t].empty()) rowsOf[paired.planCodes[t]].push_back(t);
    for (std::size_t s = 0; s < in.sourceCodes.size(); ++s)
      if (!in.sourceCodes[s].empty()) linesOf[in.sourceCodes[s]].push_back(s);
    for (const auto& [code, sources] : linesOf) {
      const auto rowsIt = rowsOf.find(code);
      if (rowsIt == rowsOf.end() || rowsIt->second.size() == sources.size()) continue;
      const std::vector<std::size_t>& targets = rowsIt->second;
      std::vector<std::size_t> found;
      std::size_t next = 0;
      for (const std::size_t s : sources) {
        while (next < targets.size() && !SameFigures(lines[s], recOf_[targets[next]])) ++next;
        if (next == targets.size()) break;
        found.push_back(targets[next++]);
      }
      if (found.size() != sources.size()) {
        guessed_.insert(code);
        continue;
      }
      for (const std::size_t t : targets) paired.plan.sourceOf[t] = forms::kNoLine;
      for (std::size_t i = 0; i < sources.size(); ++i) {
        paired.plan.targetOf[sources[i]] = static_cast<long>(found[i]);
        paired.plan.sourceOf[found[i]] = static_cast<long>(sources[i]);
      }
      auto of = [&](std::size_t s) { return in.sourceCodes[s] == code; };
      paired.bySide.erase(std::remove_if(paired.bySide.begin(), paired.bySide.end(), of), paired.bySide.end());
      paired.undecided.erase(std::remove_if(paired.undecided.begin(), paired.undecided.end(), of), paired.undecided.end());
      paired.undecidedTargets.erase(std::remove_if(paired.undecidedTargets.begin(), paired.undecidedTargets.end(),
                                                   [&](std::size_t t) { return paired.planCodes[t] == code; }),
                                    paired.undecidedTargets.end());
    }
  }

  bool SameFigures(const ParsedLine& line, long rec) const {
    const auto it = figuresBefore_.find(rec);
    if (it == figuresBefore_.end()) return false;
    for (std::size_t k = 1; k <= 13; ++k)
      if (Kopecks(line.slot[k]) != it->second[k - 1]) return false;
    return true;
  }

  const RowInfo* RowFirstTried(Loader&, const ParsedLine& line, bool* ownRow, bool* noOther) override {
    *noOther = exhausted_.count(&line) != 0;
    const auto it = planned_.find(&line);
    if (it == planned_.end()) return nullptr;
    // A row of the code the line was recoded from keeps its own name and codes.
    const auto own = ownCode_.find(it->second->rec);
    *ownRow = (own != ownCode_.end() ? own->second : it->second->code12) != line.key;
    return it->second;
  }

  void WriteRow(Loader& load, const ParsedLine& line, const RowInfo& row) override {
    forms::FormModel& model = load.model;
    // A line takes a free row of its account whatever that row's expense kind and КОСГУ: the row
    // then carries the line's codes, which is said (a row of 30226730 taking a line of 30226226).
    if (const auto was = namesBefore_.find(row.rec); was != namesBefore_.end() && !was->second.empty()) {
      auto packed = [](const std::string& text) { return StrTran(text, " ", ""); };
      const std::string now = AllTrim(line.list);
      if (packed(was->second) != packed(now))
        load.result.notCarried.push_back("\xC2\xAB" + was->second + "\xC2\xBB: строка формы заняла строка файла" +
                                         (line.fileLine > 0 ? " " + std::to_string(line.fileLine) : std::string()) +
                                         " с другими кодами, ее коды заменены: \xC2\xAB" + now + "\xC2\xBB");
    }
    // The row's code follows the codes its name took (КВР, КОСГУ), so that the code, the name
    // and the code columns say one thing, and a КОСГУ typed later moves the code again.
    if (const int posKp = model.FieldPos("KODPOKAZ"); posKp && load.namePos) {
      const auto was = namesBefore_.find(row.rec);
      const double kodpokaz = model.Num(row.rec, posKp);
      const double moved = was == namesBefore_.end()
                               ? kodpokaz
                               : forms::IndicatorCodeAfterRename(kodpokaz, was->second, model.Text(row.rec, load.namePos));
      if (moved != kodpokaz) load.SetNum(row.rec, posKp, moved, line, "KODPOKAZ", "");
    }
    auto code = [&](const char* field, const std::string& text) {
      const int pos = model.FieldPos(field);
      if (pos && model.structure()[static_cast<std::size_t>(pos - 1)].type == 'N')
        load.SetNum(row.rec, pos, CodeValue(text), line, field, AllTrim(text));
    };
    code("TTN1", line.codes[0]);
    code("TTN3", line.codes[1]);
    code("TTN5", line.codes[2]);
    const int posTtn2 = model.FieldPos("TTN2");
    if (load.mediki == 2 && posTtn2 && model.structure()[static_cast<std::size_t>(posTtn2 - 1)].type == 'C')
      load.SetText(row.rec, posTtn2, line.codes[3], line, "TTN2");
  }

  void AfterLines(Loader& load) override {
    // The rows of the codes of a line not loaded: the file does say something of them.
    if (lines_)
      for (const ParsedLine& line : *lines_) {
        if (line.state != ParsedLine::State::Pending || line.total || line.key.empty()) continue;
        const std::vector<std::string> keys = Keys769(line);
        const std::string section = Section769(line);
        for (const RowInfo& row : load.rows) {
          if (row.code12.empty() || load.Used(row.rec) || !SameSection(section, row.rec)) continue;
          const auto own = ownCode_.find(row.rec);
          const std::string& code = own != ownCode_.end() ? own->second : row.code12;
          if (std::find(keys.begin(), keys.end(), code) != keys.end()) undecided_.insert(row.rec);
        }
      }
    load.result.undecided.assign(undecided_.begin(), undecided_.end());
    NameOtherSide(load);
    for (const auto& [rec, said] : guessedFree_)
      if (!load.Used(rec)) load.result.notCarried.push_back(load.rowName(rec) + ": все графы пусты" + said);
    PlaceTurnovers(load);
    NameTotalsNotInFile(load);
    NameTurnovers(load);
  }

 private:
  struct TotalRow {
    long rec;
    bool account, any;
    std::array<double, 3> yearAgo;
  };

  // A line placed by its code and place on a row of the pair's other side (an increase on a
  // 66x row, which the export writes 56x), where that row did not hold these figures and a row
  // of the line's own side of the same account is left free (institution 3's 564 row beside its
  // 660 row, and a treasury file without a decrease): the file cannot tell which of the two the
  // line is meant for, so the figures stay where the code puts them and the user is told.
  void NameOtherSide(Loader& load) const {
    if (!lines_) return;
    // The pair a row's code is of (КВР, КФО, account and 56 or 73), and its side.
    auto pairOf = [](const std::string& code) -> std::string {
      if (code.size() != 12) return {};
      const std::string k = code.substr(9, 2);
      if (k == "56" || k == "66") return code.substr(0, 9) + "56";
      if (k == "73" || k == "83") return code.substr(0, 9) + "73";
      return {};
    };
    auto ownOf = [&](const RowInfo& row) {
      const auto own = ownCode_.find(row.rec);
      return own != ownCode_.end() ? own->second : row.code12;
    };
    for (const ParsedLine& line : *lines_) {
      if (line.state != ParsedLine::State::Loaded || line.total || line.row <= 0 || SameFigures(line, line.row)) continue;
      const bool up = line.slot[4] != 0 || line.slot[5] != 0, down = line.slot[6] != 0 || line.slot[7] != 0;
      if (up == down) continue;
      const RowInfo* row = nullptr;
      for (const RowInfo& r : load.rows)
        if (r.rec == line.row) row = &r;
      if (!row || row->code12.empty()) continue;
      const std::string own = ownOf(*row), pair = pairOf(own);
      const bool rowDown = !WrittenAs769(own).empty();
      if (pair.empty() || rowDown == down) continue;
      // A row of the account in another section is no candidate: the section tells.
      for (const RowInfo& other : load.rows) {
        if (other.code12.empty() || other.rec == row->rec || load.Used(other.rec) || !SameSection(sectionOf_.at(row->rec), other.rec))
          continue;
        const std::string code = ownOf(other);
        if (pairOf(code) != pair || WrittenAs769(code).empty() != rowDown) continue;
        load.result.notCarried.push_back(
            load.rowName(row->rec) + ": записана строка " +
            (line.fileLine > 0 ? std::to_string(line.fileLine) + " " : std::string()) + "файла (" + AllTrim(line.list) +
            ") с " + (up ? "увеличением" : "уменьшением") + " задолженности, а строка формы - строка " +
            (rowDown ? "уменьшения" : "увеличения") + " (выгрузка пишет ее кодом КОСГУ " +
            (rowDown ? WrittenAs769(own) : own).substr(9) + "); строка " + load.rowName(other.rec) +
            " того же счета свободна: в какую из них записать строку файла, не определить");
        break;
      }
    }
  }

  void NameTotalsNotInFile(Loader& load) const {
    for (const TotalRow& total : totals_) {
      if (load.Used(total.rec) || !total.any) continue;
      std::string said = load.rowName(total.rec) + ": в файле нет строки итога";
      std::string kept;
      if (total.account) {
        for (int column = 11; column <= 13; ++column) {
          const double value = total.yearAgo[static_cast<std::size_t>(column - 11)];
          load.model.SetN(total.rec, column, value);
          if (value != 0) kept += (kept.empty() ? "" : ", ") + ("N" + std::to_string(column) + " " + Figure(value));
        }
      }
      // The debt a year ago is spoken of only where the row holds one (the year-end report).
      said += kept.empty() ? ", итог пересчитывается из строк формы" : ", остаток прошлого года оставлен как был (" + kept + ")";
      load.result.notCarried.push_back(said);
    }
  }

  // A balance line of the file (КОСГУ 000, its turnovers summed in, as the export writes 401.40
  // and 401.60) whose turnover rows the file carries none of: the recalculation rebuilds the
  // balance row's turnovers from its turnover rows, so the line's turnovers (N4-N7) go into one
  // of them too, the one of the line's own КОСГУ, else the first; any other is named.
  void PlaceTurnovers(Loader& load) {
    forms::FormModel& model = load.model;
    if (!load.namePos || !model.NPos(7)) return;
    const int posK1 = model.FieldPos("K1");
    auto nameOf = [&](long rec) { return AllTrim(model.Text(rec, load.namePos)); };
    auto summed = [&](long rec) { return !posK1 || model.Num(rec, posK1) < 1; };
    for (const RowInfo& balance : load.rows) {
      const ParsedLine* line = load.takenBy[static_cast<std::size_t>(balance.rec)];
      if (!line || line->total || line->state != ParsedLine::State::Loaded || !summed(balance.rec)) continue;
      const std::string name = nameOf(balance.rec);
      if (!forms::IsBalanceName769(name)) continue;
      std::vector<long> turnovers;
      bool inFile = false;
      for (const RowInfo& row : load.rows) {
        if (!summed(row.rec) || forms::BalanceNameOf769(nameOf(row.rec)) != name) continue;
        turnovers.push_back(row.rec);
        inFile = inFile || load.Used(row.rec) || undecided_.count(row.rec);
      }
      if (turnovers.empty() || inFile) continue;
      // A second balance line of one name (a line the form editor added below the balance row):
      // the turnover rows took the first one's turnovers, which the recalculation sums into it.
      if (std::any_of(turnovers.begin(), turnovers.end(), [this](long rec) { return placed_.count(rec) != 0; })) {
        std::string lost;
        for (int column = 4; column <= 7; ++column)
          if (line->slot[static_cast<std::size_t>(column)] != 0)
            lost += (lost.empty() ? "" : ", ") + ("N" + std::to_string(column) + " " + Figure(line->slot[static_cast<std::size_t>(column)]));
        if (!lost.empty())
          load.result.notCarried.push_back(load.rowName(balance.rec) + ": обороты строки файла (" + lost +
                                           ") не записаны: строки оборотов счета уже взяли обороты строки выше");
        continue;
      }
      // The recalculation sums the turnover rows into the first balance row of the name alone: a
      // row below it keeps its own turnovers, which are no turnover row's.
      const auto first = std::find_if(load.rows.begin(), load.rows.end(), [&](const RowInfo& row) {
        return summed(row.rec) && !row.code12.empty() && nameOf(row.rec) == name;
      });
      if (first != load.rows.end() && first->rec != balance.rec) continue;
      // The turnover rows as the form holds them sum to the line's turnovers (the file read back
      // into the form it was written from): each keeps its own.
      if (turnovers.size() > 1) {
        bool split = true;
        for (int column = 4; column <= 7 && split; ++column) {
          long long sum = 0;
          for (const long rec : turnovers)
            if (const auto was = turnoversBefore_.find({rec, column}); was != turnoversBefore_.end()) sum += Kopecks(was->second);
          split = sum == Kopecks(line->slot[static_cast<std::size_t>(column)]);
        }
        if (split) {
          for (const long rec : turnovers) {
            for (int column = 4; column <= 7; ++column) {
              const auto was = turnoversBefore_.find({rec, column});
              const double value = was != turnoversBefore_.end() ? was->second : 0;
              load.SetNum(rec, model.NPos(column), value, *line, "N" + std::to_string(column), "");
              load.result.written.push_back({rec, column, value, "", line->held[static_cast<std::size_t>(column)], false});
            }
            placed_.insert(rec);
          }
          continue;
        }
      }
      const std::string kosgu = line->key.size() == 12 ? line->key.substr(9) : std::string();
      long into = turnovers.front();
      for (const long rec : turnovers)
        if (Right(nameOf(rec), 3) == kosgu) {
          into = rec;
          break;
        }
      // A turnover row that held other figures (a form not recalculated since) is told what changed.
      std::string changed;
      for (int column = 4; column <= 7; ++column) {
        const auto slot = static_cast<std::size_t>(column);
        load.SetNum(into, model.NPos(column), line->slot[slot], *line, "N" + std::to_string(column), line->text[slot]);
        load.result.written.push_back({into, column, line->slot[slot], line->text[slot], line->held[slot], false});
        const auto was = turnoversBefore_.find({into, column});
        if (was != turnoversBefore_.end() && was->second != 0 && Round(was->second, 2) != Round(line->slot[slot], 2))
          changed += (changed.empty() ? "" : ", ") + ("N" + std::to_string(column) + " " + Figure(was->second) + " -> " +
                                                      Figure(line->slot[slot]));
      }
      if (!changed.empty())
        load.result.notCarried.push_back(load.rowName(into) + ": обороты из строки файла " + load.rowName(balance.rec) +
                                         " (в файле одной суммой): " + changed);
      // The balance row itself was a guess among rows of one code: so is the row of its turnovers.
      bool any = false;
      for (int column = 4; column <= 7; ++column) any = any || line->slot[static_cast<std::size_t>(column)] != 0;
      if (any && changed.empty() && guessedRows_.count(balance.rec))
        load.result.notCarried.push_back(load.rowName(into) + ": записаны обороты строки файла, взятой в строку " +
                                         load.rowName(balance.rec) + " по порядку строк: какая строка файла из какой строки формы, не определить");
      // The row that took the sum is named too: its turnovers are those of every turnover row.
      if (turnovers.size() > 1 && any)
        load.result.notCarried.push_back(load.rowName(into) + ": обороты счета в файле переданы одной суммой, в эту строку записана "
                                         "сумма всех строк оборотов счета");
      for (const long rec : turnovers) {
        placed_.insert(rec);
        if (rec != into)
          load.result.notCarried.push_back(load.rowName(rec) + ": обороты счета в файле переданы одной суммой, записаны в строку " +
                                           load.rowName(into));
      }
    }
  }

  // The turnover rows of 401.40 and 401.60 the file gave nothing for: the export writes only
  // their balance lines, whose turnover columns the form sums from them again.
  void NameTurnovers(Loader& load) const {
    std::vector<std::string> balances;
    for (const RowInfo& row : load.rows) {
      if (load.Used(row.rec) || placed_.count(row.rec) || row.code12.empty()) continue;
      const std::string account = row.code12.substr(4, 5), kosgu = row.code12.substr(9, 3);
      if ((account == "40140" || account == "40160") && kosgu != "000") {
        load.result.notCarried.push_back(load.rowName(row.rec) + ": обороты счета в файле не передаются");
        const std::string balance = row.code12.substr(0, 9) + "000";
        if (std::find(balances.begin(), balances.end(), balance) == balances.end()) balances.push_back(balance);
      }
    }
    for (const RowInfo& row : load.rows)
      if (std::find(balances.begin(), balances.end(), row.code12) != balances.end())
        load.result.notCarried.push_back(load.rowName(row.rec) +
                                         ": обороты и остаток на конец пересчитываются без строк, не переданных в файле");
  }

  std::vector<TotalRow> totals_;
  std::vector<ParsedLine>* lines_ = nullptr;
  std::map<const ParsedLine*, const RowInfo*> planned_;  // the row set aside for a line (Plan)
  std::set<const ParsedLine*> exhausted_;                 // lines whose own rows are all taken (Plan)
  std::map<long, std::string> ownCode_;                   // an account row's code as the export writes it (Plan)
  std::map<long, std::string> sectionOf_;                 // an account row's section, "" when its name has none (Plan)
  // Whether an account row lies in this section (either not told: it may).
  bool SameSection(const std::string& section, long rec) const {
    const auto it = sectionOf_.find(rec);
    return section.empty() || it == sectionOf_.end() || it->second.empty() || it->second == section;
  }
  std::vector<long> recOf_;                               // the account rows' records, in the plan's order
  std::map<long, std::array<long long, 13>> figuresBefore_;  // N1-N13 of the account rows before the zeroing
  std::set<std::string> guessed_;                         // codes whose placing the file does not tell (Plan)
  std::set<long> guessedRows_;                            // the rows of those codes
  std::map<long, std::string> guessedFree_;               // their rows left without a line: what is said of each
  std::set<long> undecided_;  // rows of the codes of a line not loaded (LoadResult::undecided)
  std::set<long> placed_;  // turnover rows that took their balance line's turnovers (or were named)
  std::map<std::pair<long, int>, double> turnoversBefore_;  // N4-N7 of the account rows before the zeroing
  std::map<long, std::string> namesBefore_;                 // the account rows' names before the load
};

}  // namespace

std::unique_ptr<LoadSteps> MakeSteps769() { return std::make_unique<Steps769>(); }

}  // namespace tamrel::treasury::fkimport::internal
