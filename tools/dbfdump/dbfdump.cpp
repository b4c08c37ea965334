// dbfdump [--cp 866|1251] TABLE [INDEX]: the structure and every record of a DBF table
// as UTF-8 text (deleted records marked with '*'), or with an NTX file its keys and
// record numbers in index order.
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>
#include <algorithm>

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
  // Tells an explicit --cp 866 from the default 866: cp is the same in both cases, and only this
  // flag passes the difference on to the open options.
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
      // Also reached by --cp as the last argument, since the first branch requires a value after
      // it.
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
      // The table is open even for an index listing, because the keys are decoded with its code
      // page.
      auto ntx = table::detail::Ntx::Open(indexPath, false);
      std::printf("Индекс: %s\nКлюч: %s\nДлина ключа: %d\n", indexPath.c_str(), ntx->expression().c_str(),
                  ntx->keyLength());
      ntx->ForEach([&](std::string_view key, uint32_t rec) {
        std::printf("%s|%u\n", text::Decode(key, w.codePage()).c_str(), rec);
        return true;
      });
      return 0;
    }
    long n = w.LastRec();
    std::printf("Таблица: %s\nКодовая страница: %s\nЗаписей: %ld\n", w.path().c_str(),
                w.codePage() == text::CodePage::CP866 ? "866" : "1251", n);
    for (const auto& f : w.structure())
      std::printf("%-10s %c %3d %2d\n", f.name.c_str(), f.type, f.length, f.decimals);
    // One pass per record through a byte-to-UTF-8 table into a large output buffer: the
    // listing of a big table is bound by reading it, not by formatting.
    struct Utf8 {
      unsigned char len;
      char bytes[3];
    } utf8[256];
    for (int b = 0; b < 256; ++b) {
      const char byte = static_cast<char>(b);
      const std::string u = text::Decode(std::string_view(&byte, 1), w.codePage());
      // Three bytes hold any UTF-8 character up to U+FFFF, and the characters of both code pages
      // lie within that range.
      utf8[b].len = static_cast<unsigned char>(std::min<std::size_t>(u.size(), 3));
      std::memcpy(utf8[b].bytes, u.data(), utf8[b].len);
    }
    // Upper bound of one output line: 25 bytes for the record number, mark and newline, then for
    // each field its '|' and three bytes per stored byte. Fields of 10 and 5 bytes give 25 + 31 +
    // 16 = 72.
    long long lineMax = 24 + 1;
    for (int i = 1; i <= w.FieldCount(); ++i) lineMax += 1 + 3LL * w.Field(i).length;
    std::vector<char> out(static_cast<std::size_t>(std::max<long long>(lineMax, 1 << 20) + lineMax));
    char* const begin = out.data();
    // Room for one full line lies beyond this point. The check after each record flushes once p
    // reaches it, so a record starts with at least lineMax bytes free and the inner loops need no
    // bounds test.
    char* const flushAt = begin + (out.size() - static_cast<std::size_t>(lineMax));
    char* p = begin;
    const int fields = w.FieldCount();
    for (long r = 1; r <= n; ++r) {
      w.GoTo(r);
      p = std::to_chars(p, p + 24, r).ptr;
      *p++ = w.Deleted() ? '*' : ' ';
      for (int i = 1; i <= fields; ++i) {
        *p++ = '|';
        for (unsigned char c : w.Raw(i)) {
          if (c < 0x80) {
            *p++ = static_cast<char>(c);
          } else {
            // Copies a fixed three bytes but advances by the true length, so the next write covers
            // the surplus. lineMax reserves three per byte for this.
            std::memcpy(p, utf8[c].bytes, 3);
            p += utf8[c].len;
          }
        }
      }
      *p++ = '\n';
      if (p >= flushAt) {
        std::fwrite(begin, 1, static_cast<std::size_t>(p - begin), stdout);
        p = begin;
      }
    }
    // Writes the rows gathered since the last flush; a listing that never reached flushAt is
    // written here alone.
    std::fwrite(begin, 1, static_cast<std::size_t>(p - begin), stdout);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
