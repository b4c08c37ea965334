#pragma once
// For tests and benchmarks: the parts of an xlsx package, to build altered or hostile books.
#include <zip.h>

#include <string>
#include <utility>
#include <vector>

namespace tamrel::workbook {

// Every part of the package held in `bytes`, by name, in the package's order.
inline std::vector<std::pair<std::string, std::string>> PackageParts(const std::string& bytes) {
  std::vector<std::pair<std::string, std::string>> parts;
  zip_error_t err;
  zip_error_init(&err);
  zip_source_t* src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &err);
  zip_t* za = zip_open_from_source(src, ZIP_RDONLY, &err);
  for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0); ++i) {
    zip_stat_t st;
    zip_stat_index(za, i, 0, &st);
    std::string buf(st.size, '\0');
    zip_file_t* f = zip_fopen_index(za, i, 0);
    zip_fread(f, buf.data(), st.size);
    zip_fclose(f);
    parts.emplace_back(st.name, buf);
  }
  zip_discard(za);
  return parts;
}

}  // namespace tamrel::workbook
