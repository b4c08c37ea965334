// The export items of the toolbar's two pop-ups and what an independent reader needs to judge
// each file: the XML kinds' schemas and tables (the entries of check_tax_xml.py's cover manifest)
// and the treasury kinds' layout checkers (check_737.py, check_rows.py, check_cash.py) and
// tables. Shared by the pop-up tests and the road test.
#pragma once

#include <gtest/gtest.h>

#include <QProcess>
#include <QStringList>

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/os/hang_guard.h"
#include "shell/mainwindow.h"

namespace tamrel::testing {

// The report-kind codes of a pop-up's items that call `action`, in menu order.
inline std::vector<int> ItemCodes(const std::vector<MenuEntry>& items, const std::string& action) {
  std::vector<int> codes;
  std::function<void(const std::vector<MenuEntry>&)> walk = [&](const std::vector<MenuEntry>& list) {
    for (const MenuEntry& e : list) {
      if (e.kind == MenuEntry::Kind::Submenu) walk(e.items);
      for (const auto& call : e.calls)
        if (call.name == action && call.args) codes.push_back(static_cast<int>(call.args().at(1).num()));
    }
  };
  walk(items);
  return codes;
}

// The demo schema an XML kind's file is valid against (under the root).
inline std::string XmlSchemaOf(int code) {
  if (code >= 1772) return "XML/XSD_GOV_737.xsd";
  if (code <= 5) return "XML/XML2026/XSD_FHD.xsd";
  if (code == 6) return "XML/XML2026/XSD_BAL_0503130.xsd";
  if (code == 7) return "XML/XML2026/XSD_BAL_0503730.xsd";
  if (code == 8) return "XML/XML2026/XSD_721.xsd";
  if (code >= 900) return "XML/XML2026/XSD_769.xsd";
  return "XML/XML2026/XSD_779.xsd";
}

inline std::string JsonText(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    if (static_cast<unsigned char>(c) < 0x20) {
      out += ' ';
      continue;
    }
    out += c;
  }
  return out + "\"";
}

// The resources an XML kind's file is judged by, under `root` (tables in `tables`): the cover
// manifest's entry without file and message.
inline std::string XmlManifestEntry(int code, const std::string& root, const std::string& tables) {
  static const std::map<int, const char*> stems = {
      {1, "F737"},  {2, "F73B"},  {3, "F73C"},  {4, "F73D"},  {5, "F73S"},  {6, "F1"},    {7, "F1"},
      {8, "F2"},    {101, "F79A"}, {102, "F79B"}, {103, "F79D"}, {104, "F79P"}, {912, "F69P"}, {914, "F69G"},
      {915, "F69"}, {916, "F69I"}, {917, "F69M"}, {922, "F39P"}, {924, "F39G"}, {925, "F39"},  {926, "F39I"},
      {927, "F39M"}, {1772, "F73B"}, {1774, "F737"}, {1775, "F73C"}, {1776, "F73D"}, {1777, "F73S"}};
  const std::string year = root + "/XML/XML2026/";
  auto q = [](const std::string& s) { return "\"" + s + "\""; };
  std::string mode = "tree", xsd = root + "/" + XmlSchemaOf(code), templ, second, kodan = year + "F737.DBF";
  if (code <= 5) templ = year + "XML_FHD.DBF";
  if (code == 6) templ = year + "XML_BALKZ.DBF", second = tables + "/F30263.DBF";
  if (code == 7) templ = year + "XML_BALAV.DBF", second = tables + "/F300263.DBF";
  if (code == 8) templ = year + "XML_721.DBF", kodan = year + "F721.DBF";
  if (code > 100 && code < 200) templ = year + "XML_779.DBF", kodan = year + "F721.DBF";
  if (code > 900 && code < 1000) mode = "769";
  if (code >= 1772) mode = "gov", templ = root + "/XML/XML_GOV_737.DBF", kodan = root + "/XML/F177.DBF";
  return "\"mode\": " + q(mode) + ", \"kind\": " + std::to_string(code) + ", \"xsd\": " + q(xsd) +
         ", \"template\": " + q(templ) + ", \"first\": " + q(tables + "/" + stems.at(code) + "263.DBF") +
         ", \"second\": " + q(second) + ", \"kodan\": " + q(kodan);
}

// The form stems a treasury kind's file is written from.
inline std::vector<std::string> TreasuryStems(int code) {
  static const std::map<int, std::vector<std::string>> tables = {
      {7, {"F1", "F300"}},     {8, {"F2"}},        {7110, {"F110", "F712"}}, {7753, {"F75P", "F775", "F75C"}},
      {80101, {"F766"}},       {912, {"F69P"}},    {914, {"F69G"}},          {915, {"F69"}},
      {916, {"F69I"}},         {917, {"F69M"}},    {922, {"F39P"}},          {924, {"F39G"}},
      {925, {"F39"}},          {926, {"F39I"}},    {927, {"F39M"}},          {382, {"F382"}},
      {384, {"F384"}},         {385, {"F385"}},    {386, {"F386"}},          {387, {"F387"}},
      {388, {"F38N"}},         {7682, {"F68P"}},   {7684, {"F68"}},          {7685, {"F68C"}},
      {7686, {"F68I"}},        {779, {"F79P", "F79D", "F79B", "F79A", "F79I", "F79M"}},
      {723, {"F723", "F724"}}, {732, {"F74V"}},    {733, {"F74T"}},          {734, {"F774"}},
      {735, {"F773"}},         {736, {"F74I"}},    {737, {"F74M"}},
  };
  static const char* const stems737[] = {"F737", "F73B", "F73C", "F73D", "F73S"};
  if (code >= 1 && code <= 5) return {stems737[code - 1]};
  for (int base : {10000, 10010, 10015})
    if (code > base && code <= base + 5) return {stems737[code - base - 1]};
  const auto it = tables.find(code);
  return it == tables.end() ? std::vector<std::string>{} : it->second;
}

inline std::pair<int, std::string> RunPython(const QStringList& args) {
  QProcess p;
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start("/usr/bin/python3", args);
  EXPECT_TRUE(p.waitForFinished(os::HangGuardMs()));
  return {p.exitCode(), p.readAll().toStdString()};
}

#ifdef TAMREL_CHECK_ROWS
// The layout checker of a treasury kind run over `file`, dated `today` (its header's date),
// with the tables of `folder` (`table` gives a stem's table) and the institution's section
// (empty for a consolidated report, whose lines keep their own); its exit code and report.
inline std::pair<int, std::string> JudgeTreasury(int code, const std::string& file, const std::string& today,
                                                 const std::function<std::string(const std::string&)>& table,
                                                 const std::string& folder, const std::string& section, int period) {
  auto q = [](const std::string& s) { return QString::fromStdString(s); };
  // 0503737: the quarter's kinds and the three year-end dates' (the same kinds of support).
  int kind737 = 0;
  if (code >= 1 && code <= 5) kind737 = code;
  for (int base : {10000, 10010, 10015})
    if (code > base && code <= base + 5) kind737 = code - base;
  if (kind737)
    return RunPython({TAMREL_CHECK_737, q(table(TreasuryStems(code).front())), q(file), QString::number(kind737),
                      "2026", QString::number(period), q(today), QString::number(code)});
  if (code == 779 || code == 723 || (code >= 732 && code <= 737)) {
    QStringList args{TAMREL_CHECK_CASH, QString::number(code), q(file), q(folder), "26" + QString::number(period)};
    if (code == 723 && !section.empty()) args << QString::fromStdString(section);
    if (code >= 732) args << "075";
    return RunPython(args);
  }
  std::vector<std::string> stems = TreasuryStems(code);
  if (stems.empty()) return {1, "no reader for kind " + std::to_string(code)};
  if (code == 7753) stems = {"F775"};  // the reader finds the other kinds of activity beside it
  QStringList args{TAMREL_CHECK_ROWS, QString::number(code), q(file)};
  for (const std::string& stem : stems) args << q(table(stem));
  return RunPython(args);
}
#endif

}  // namespace tamrel::testing
