// dbfdump [--cp 866|1251] TABLE [INDEX]: the structure and every record of a DBF table
// as UTF-8 text (deleted records marked with '*'), or with an NTX file its keys and
// record numbers in index order.
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/table/internal.h"
#include "platform/table/table.h"

using namespace tamrel;

namespace {

int Usage() {
  std::fprintf(stderr, "Использование: dbfdump [--cp 866|1251] ТАБЛИЦА [ИНДЕКС]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  text::CodePage cp = text::CodePage::CP866;
  bool cpGiven = false;
  std::string tablePath, indexPath;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--cp" && i + 1 < argc) {
      std::string v = argv[++i];
      if (v == "866")
        cp = text::CodePage::CP866;
      else if (v == "1251")
        cp = text::CodePage::CP1251;
      else
        return Usage();
      cpGiven = true;
    } else if (a.rfind("--", 0) == 0) {
      return Usage();
    } else if (tablePath.empty()) {
      tablePath = a;
    } else if (indexPath.empty()) {
      indexPath = a;
    } else {
      return Usage();
    }
  }
  if (tablePath.empty()) return Usage();
  try {
    table::SetDeleted(false);
    table::Workspace ws;
    table::OpenOptions o;
    o.readOnly = true;
    o.codePage = cp;
    o.codePageGiven = cpGiven;
    o.alias = "DUMP";
    table::WorkArea& w = ws.Use(tablePath, o);
    if (!indexPath.empty()) {
      auto ntx = table::detail::Ntx::Open(indexPath, false);
      std::printf("Индекс: %s\nКлюч: %s\nДлина ключа: %d\n", indexPath.c_str(), ntx->expression().c_str(),
                  ntx->keyLength());
      for (const auto& e : ntx->All())
        std::printf("%s|%u\n", text::Decode(e.key, w.codePage()).c_str(), e.rec);
      return 0;
    }
    long n = w.LastRec();
    std::printf("Таблица: %s\nКодовая страница: %s\nЗаписей: %ld\n", w.path().c_str(),
                w.codePage() == text::CodePage::CP866 ? "866" : "1251", n);
    for (const auto& f : w.structure())
      std::printf("%-10s %c %3d %2d\n", f.name.c_str(), f.type, f.length, f.decimals);
    for (long r = 1; r <= n; ++r) {
      w.GoTo(r);
      std::string line = std::to_string(r) + (w.Deleted() ? "*" : " ");
      for (int i = 1; i <= w.FieldCount(); ++i) {
        line += '|';
        line += text::Decode(w.Raw(i), w.codePage());
      }
      std::printf("%s\n", line.c_str());
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
