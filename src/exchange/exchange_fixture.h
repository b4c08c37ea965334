#pragma once
// Fixture of the exchange's tests: a data root with a catalogue of three forms (the third
// of a whole-file group), their blanks, institutions 1 and 2, an exchange folder, a private
// context, memory variables, work areas and the scripted UI port without dialogs.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "catalog/school.h"
#include "exchange/exchange.h"
#include "platform/gui/events.h"
#include "platform/gui/ui_port.h"
#include "platform/os/file.h"
#include "platform/os/paths.h"
#include "platform/table/table.h"
#include "platform/table/testing.h"
#include "platform/xbase/context.h"
#include "platform/xbase/functions.h"
#include "platform/xbase/memvars.h"
#include "platform/xbase/testing.h"
#include "support/dbf_fixture.h"
#include "ui/actions.h"

namespace tamrel::testing {

// The layout of the exchange settings table PARAMB.dbf.
inline const table::Structure kParamb = {{"ID", 'N', 6, 0},  {"PARAMR", 'C', 20, 0}, {"NAME", 'C', 30, 0},
                                         {"VAL_L", 'L', 1, 0}, {"VAL_C", 'C', 50, 0}, {"VAL_N", 'N', 9, 0}};

// Written and read under the exact name: the program's own helpers find a name in any letter case.
inline bool WriteExact(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  return static_cast<bool>(out.flush());
}
inline std::optional<std::string> ReadExact(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A user's own files and folders under near names in every folder a run reads or writes (the
// forms folder, the medium, the data root, the import and export folders and theirs, the
// system's temporary folder). {path, bytes}; a path ending in "/" is a folder holding one file.
inline std::map<std::string, std::string> PlantClutter(const std::vector<std::string>& folders) {
  std::map<std::string, std::string> planted;
  const std::vector<std::string> names = {
      "F1263.DBF.backup", "F1263.DBF.Backup", "F1263.DBF.copy01", "F1263.DBF.2026Q3", "F1263.DBF.BACKUP",
      "F2263.dbf.backup", "F724263.DBF.abc123", "F724263.dbf.OLD001", "F1263.DBF~", "F1263.DBF.orig",
      "F1263 - копия.DBF", "F1263.DBF.bak", "REINN.DBF.backup", "OPIS.TXT.copy01", "FORM263.DBF.2026Q3",
      "PRIEM-D1.RUN.backup", "PRIEM-D1.RUN.copy01", ".F1263.DBF.mine", ".F1263.DBF.tamrel-backup",
      "A1012343.zip.mine", "A1012343.zip.backup", "A1012343 - копия.zip", "a1012343.zip.orig", "notes.part",
      "A1012343.zip.txt.orig", "FTPReportReceiver.log.backup"};
  const std::vector<std::string> folderNames = {"unpack-2026/", "Unpack-copy01/", "tamrel-media-mine/",
                                                ".tamrel-media-old/", "tamrel-send-mine/", "D1.copy01/",
                                                "F1263.DBF.backup.d/", "A1012343 копия/"};
  int n = 0;
  for (const std::string& at : folders) {
    for (const std::string& name : names) {
      const std::string bytes = "user's own " + name + " #" + std::to_string(++n);
      EXPECT_TRUE(WriteExact(at + name, bytes)) << at + name;
      planted[at + name] = bytes;
    }
    for (const std::string& name : folderNames) {
      os::MakeFolders(at + name);
      const std::string bytes = "kept in " + name + " #" + std::to_string(++n);
      EXPECT_TRUE(WriteExact(at + name + "keep.txt", bytes));
      planted[at + name + "keep.txt"] = bytes;
    }
  }
  return planted;
}

// The clutter as it was planted, byte for byte; the first difference named.
inline std::string ClutterChanged(const std::map<std::string, std::string>& planted) {
  for (const auto& [path, bytes] : planted) {
    const std::optional<std::string> now = ReadExact(path);
    if (!now) return path + " is gone";
    if (*now != bytes) return path + " changed";
  }
  return "";
}

class ExchangeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gui::EnsureApplication();
    SetContextForTests(&ctx_);
    vars_.SetFallback(LookupContextField);
    SetMemvarsForTests(&vars_);
    table::SetWorkspaceForTests(&ws_);
    ui_.showDialogs = false;
    exchange::RememberExchangeFolder("");  // each test starts as a fresh session
    root = root_.path() + "/";
    ctx_.MARV = root;
    ctx_.MARREG = root;
    ctx_.GODD = 2026;
    ctx_.nKvart = 3;
    ctx_.nam_peri = "9 месяцев 2026 г.";
    ctx_.IMOTH = "OTHE263.DBF";
    ctx_.IMFOR = "FORM263.DBF";
    ctx_.IMPROV = "PROV263.DBF";
    ctx_.P_PRM_USER = 1;
    Choose(1);
    media = root + "MEDIA/";
    os::MakeFolders(media);
    os::MakeFolders(root + "WED/20263");
    os::MakeFolders(root + "DBF/D1");
    os::MakeFolders(root + "DBF/D2");
    MakeDbf(root + "WED/OTHE263.DBF",
            {{"KOD", 'N', 3, 0}, {"NAME", 'C', 100, 0}, {"FORMA", 'C', 20, 0}, {"FAIL", 'C', 12, 0}, {"GRUPPA", 'N', 4, 0}},
            {{Value(1), Value("Баланс"), Value("0503730"), Value("F1.DBF"), Value(1)},
             {Value(2), Value("Результаты"), Value("0503721"), Value("F2.DBF"), Value(2)},
             {Value(3), Value("Выбытия"), Value("0503723"), Value("F724.DBF"), Value(724)}});
    MakeDbf(root + "WED/FORM263.DBF", {{"IDEN", 'C', 10, 0}}, {{Value("A1")}});
    MakeDbf(root + "WED/PROV263.DBF", {{"NFORM1", 'N', 3, 0}}, {{Value(1)}});
    for (const char* stem : {"F1", "F2", "F724"}) MakeForm(root + "WED/20263/" + stem + ".DBF", 4, {});
    MakeDbf(root + "REGIM.DBF",
            {{"BANK", 'C', 100, 0}, {"INNO", 'C', 12, 0}, {"RYKORG", 'C', 40, 0}, {"GLABUX", 'C', 40, 0},
             {"RYKFIN", 'C', 40, 0}, {"TEL", 'C', 20, 0}},
            {{Value("Управление образования"), Value("9901000115"), Value("Кравцова"), Value("Лапшина"),
              Value("Осипов"), Value("12-34-56")}});
    MakeSchool({{1, "МБОУ СОШ № 1", "9901012343", 0}, {2, "МБОУ СОШ № 3", "9901045677", 0}});
  }
  void TearDown() override {
    ws_.CloseAll();
    table::SetWorkspaceForTests(nullptr);
    SetMemvarsForTests(nullptr);
    SetContextForTests(nullptr);
  }

  struct School {
    School(int k, std::string n, std::string i, int e, std::string c = "")
        : kod(k), name(std::move(n)), inn(std::move(i)), errors(e), city(std::move(c)) {}
    int kod;
    std::string name, inn;
    int errors;
    std::string city;
  };
  void MakeSchool(const std::vector<School>& rows, const std::vector<bool>& deleted = {}) {
    table::Structure s = SchoolStructure();
    std::vector<Row> data;
    for (const School& r : rows) {
      Row row(s.size());
      row[0] = Value(r.kod);
      row[1] = Value(r.name);
      row[2] = Value(r.inn);
      row[11] = Value(r.city);
      row[12] = Value("mail" + std::to_string(r.kod) + "@x.ru");
      row[18] = Value(r.errors);
      data.push_back(row);
    }
    std::vector<bool> del = deleted;
    del.resize(rows.size(), false);
    MakeDbfDeleted(root + "SCHOOL26.dbf", s, data, del);
  }

  void Choose(int kod) {
    ctx_.kodorg = kod;
    ctx_.CHE = 1;
    ctx_.MARDB = root + "DBF/D" + std::to_string(kod) + "/";
    ctx_.Imma = kod == 1 ? "МБОУ СОШ № 1" : "МБОУ СОШ № 3";
    ctx_.ry5 = kod == 1 ? "9901012343" : "9901045677";
    ctx_.ry2 = "Руководитель " + std::to_string(kod);
  }

  // The card of the chosen institution, as a send writes it: a receive takes no medium without one.
  void Card(const std::string& folder) {
    MakeDbf(folder + "REINN.DBF", {{"BANK", 'C', 100, 0}, {"INNO", 'C', 12, 0}}, {{Value(ctx_.Imma), Value(ctx_.ry5)}});
  }

  // A form of KODN, KODSTR and N1..Nn; rows {kodn, kodstr, n1, ...}; without rows, three
  // lines 010, 020, 030.
  static table::Structure FormLayout(int columns) {
    table::Structure s{{"KODN", 'N', 5, 0}, {"KODSTR", 'C', 10, 0}, {"NAME", 'C', 40, 0}};
    for (int i = 1; i <= columns; ++i) s.push_back({"N" + std::to_string(i), 'N', 15, 2});
    return s;
  }
  void MakeForm(const std::string& path, int columns, std::vector<Row> rows) {
    const table::Structure s = FormLayout(columns);
    if (rows.empty())
      rows = {{Value(10), Value("010"), Value("Строка 1")}, {Value(20), Value("020"), Value("Строка 2")},
              {Value(30), Value("030"), Value("Строка 3")}};
    MakeDbf(path, s, rows);
  }
  // The received tables whose lines are not their blank's three (010, 020, 030), each with the
  // words that name the fault after the side ("в архиве", "на носителе"): {what, form file,
  // table bytes, words, lines the medium takes}. The last is a form carried whole, empty. The
  // medium, which writes into the institution's form line by line, takes a table shorter than
  // its blank whose lines have the blank's codes (`mediumTakes` its live lines); the archive,
  // which replaces the file, refuses it.
  struct LinesCase {
    std::string what, file, bytes, says;
    int mediumTakes = 0;
  };
  std::vector<LinesCase> LinesCases(const std::string& side) {
    auto table = [&](const std::vector<Row>& rows, const std::vector<bool>& deleted = {}) {
      const std::string path = root + "lines-case.dbf";
      MakeDbfDeleted(path, FormLayout(4), rows, deleted.empty() ? std::vector<bool>(rows.size(), false) : deleted);
      std::string bytes = *os::ReadFile(path);
      os::EraseFile(path);
      return bytes;
    };
    std::vector<Row> cut = Lines(2, 5), runOn = Lines(3, 5);
    // Another form's lines after the blank's.
    runOn.push_back({Value(210), Value("210"), Value("Строка другой формы"), Value(7)});
    runOn.push_back({Value(220), Value("220"), Value("Строка другой формы"), Value(8)});
    return {{"no lines", "F1263.DBF", table({}), side + " нет строк, в бланке 3"},
            {"the first two lines", "F1263.DBF", table(cut), "строк " + side + " 2, в бланке 3", 2},
            {"every line marked deleted", "F1263.DBF", table(Lines(3, 5), {true, true, true}),
             side + " нет строк (помечены на удаление: 3), в бланке 3"},
            {"one line live, two marked deleted", "F1263.DBF", table(Lines(3, 5), {false, true, true}),
             "строк " + side + " 1 (помечены на удаление: 2), в бланке 3", 1},
            {"its lines followed by another form's", "F1263.DBF", table(runOn), "строк " + side + " 5, в бланке 3"},
            {"a form carried whole with no lines", "F724263.DBF", table({}), side + " нет строк, в бланке 3"}};
  }

  // n lines with codes 10, 20, ... and N1 = line * factor.
  std::vector<Row> Lines(int n, double factor, int columns = 4) {
    std::vector<Row> rows;
    for (int i = 1; i <= n; ++i) {
      char code[16];
      std::snprintf(code, sizeof code, "%03d", i * 10);
      Row r{Value(i * 10), Value(std::string(code)), Value("Строка " + std::to_string(i))};
      for (int c = 1; c <= columns; ++c) r.push_back(Value(i * factor + c));
      rows.push_back(r);
    }
    return rows;
  }

  int CountOf(const std::string& text, const std::string& part) const {
    int n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
  }
  int MessagesContaining(const std::string& part) const {
    int n = 0;
    for (const std::string& m : ui_.texts("message")) n += m.find(part) != std::string::npos;
    return n;
  }
  std::string LastMessage() const {
    const auto m = ui_.texts("message");
    return m.empty() ? std::string() : m.back();
  }

  TempRoot root_{"tamrel-exchange"};
  std::string root, media;
  WorkContext ctx_;
  MemVars vars_;
  table::Workspace ws_;
  gui::ScriptedUi ui_;
  gui::ScopedUi scoped_{ui_};
};

}  // namespace tamrel::testing
