// The zip package of an xlsx: its parts read within the reading limits, and written.
#include "platform/workbook/workbook.h"

#include <zip.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/workbook/workbook_internal.h"

namespace tamrel::workbook {

namespace detail {

// --- zip ---------------------------------------------------------------------------------

// Unpacks one open part of the declared size; `seen` learns of each chunk as it comes (and may
// refuse). One byte past the declared size is asked for: the declared size must be the true one.
std::string UnpackPart(zip_file_t* f, long long size, const std::string& name, const std::string& book,
                       const std::function<void(const std::string& data, long long got)>& seen) {
  std::string data;
  data.reserve(static_cast<std::size_t>(std::min<long long>(size, 1 << 20)));
  char chunk[1 << 16];
  zip_int64_t got = 0;
  while (static_cast<long long>(data.size()) <= size) {
    const long long want = std::min<long long>(static_cast<long long>(sizeof chunk), size + 1 - static_cast<long long>(data.size()));
    got = zip_fread(f, chunk, static_cast<zip_uint64_t>(want));
    if (got <= 0) break;
    data.append(chunk, static_cast<std::size_t>(got));
    if (seen) seen(data, got);
  }
  if (got < 0 || static_cast<long long>(data.size()) != size) Damaged(book, "часть " + name + " не распаковывается");
  return data;
}

std::vector<std::pair<std::string, std::string>> ReadZip(const std::string& bytes, const std::string& book) {
  const ReadLimits& lim = Limits();
  zip_error_t err;
  zip_error_init(&err);
  zip_source_t* src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &err);
  if (!src) Damaged(book, "архив не открывается");
  zip_t* za = zip_open_from_source(src, ZIP_RDONLY, &err);
  if (!za) {
    zip_source_free(src);
    std::string why = zip_error_strerror(&err);
    zip_error_fini(&err);
    Damaged(book, "архив zip: " + why);
  }
  struct Closer {
    zip_t* z;
    ~Closer() { zip_discard(z); }
  } closer{za};
  zip_int64_t n = zip_get_num_entries(za, 0);
  if (n < 0) Damaged(book, "архив zip без оглавления");
  if (n > lim.maxParts) TooLarge(book, "частей в архиве " + std::to_string(n));
  std::vector<std::pair<std::string, std::string>> parts;
  long long total = 0;
  for (zip_int64_t i = 0; i < n; ++i) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(za, i, 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME) || !(st.valid & ZIP_STAT_SIZE))
      Damaged(book, "запись архива " + std::to_string(i));
    std::string name = st.name;
    if (!name.empty() && name.back() == '/') continue;
    long long size = static_cast<long long>(st.size);
    if (size > lim.maxPartBytes) TooLarge(book, "часть " + name + " размером " + std::to_string(size) + " байт");
    total += size;
    if (total > lim.maxTotalBytes) TooLarge(book, "распакованный размер больше " + std::to_string(lim.maxTotalBytes) + " байт");
    // Many small parts that each pass the test of one part still make a bomb together.
    if (total > (1 << 20) && static_cast<double>(total) > lim.maxCompressionRatio * static_cast<double>(bytes.size()))
      TooLarge(book, "книга сжата подозрительно сильно");
    // Sizes are claims of the file: a packed size larger than the archive is a lie, and the
    // unpacked one is not trusted with memory before the data is there.
    if ((st.valid & ZIP_STAT_COMP_SIZE) && st.comp_size > bytes.size())
      Damaged(book, "часть " + name + " длиннее архива");
    if ((st.valid & ZIP_STAT_COMP_SIZE) && size > (1 << 20) &&
        static_cast<double>(size) > lim.maxCompressionRatio * static_cast<double>(std::max<zip_uint64_t>(st.comp_size, 1)))
      TooLarge(book, "часть " + name + " сжата подозрительно сильно");
    zip_file_t* f = zip_fopen_index(za, i, 0);
    if (!f) Damaged(book, "часть " + name + " не распаковывается");
    struct FileCloser {
      zip_file_t* f;
      ~FileCloser() { zip_fclose(f); }
    } fileCloser{f};
    std::string data = UnpackPart(f, size, name, book);
    parts.emplace_back(std::move(name), std::move(data));
  }
  return parts;
}

std::string WriteZip(const std::vector<std::pair<std::string, std::string>>& parts) {
  zip_error_t err;
  zip_error_init(&err);
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &err);
  if (!buffer) Fail("Не удалось подготовить книгу к записи (нет памяти).");
  zip_source_keep(buffer);
  zip_t* za = zip_open_from_source(buffer, ZIP_TRUNCATE, &err);
  if (!za) {
    zip_source_free(buffer);
    Fail("Не удалось подготовить книгу к записи.");
  }
  for (const auto& [name, data] : parts) {
    zip_source_t* s = zip_source_buffer(za, data.data(), data.size(), 0);
    zip_int64_t idx = s ? zip_file_add(za, name.c_str(), s, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE) : -1;
    if (idx < 0) {
      if (s) zip_source_free(s);
      zip_discard(za);
      zip_source_free(buffer);
      Fail("Не удалось записать часть книги " + name + ".");
    }
    zip_set_file_compression(za, idx, ZIP_CM_DEFLATE, 1);
  }
  if (zip_close(za) != 0) {
    zip_discard(za);
    zip_source_free(buffer);
    Fail("Не удалось записать книгу.");
  }
  std::string out;
  if (zip_source_open(buffer) == 0) {
    zip_source_seek(buffer, 0, SEEK_END);
    zip_int64_t size = zip_source_tell(buffer);
    zip_source_seek(buffer, 0, SEEK_SET);
    out.resize(static_cast<std::size_t>(std::max<zip_int64_t>(size, 0)));
    zip_int64_t got = size > 0 ? zip_source_read(buffer, out.data(), size) : 0;
    zip_source_close(buffer);
    if (got != size) out.clear();
  }
  zip_source_free(buffer);
  if (out.empty()) Fail("Не удалось записать книгу.");
  return out;
}

}  // namespace detail

}  // namespace tamrel::workbook
