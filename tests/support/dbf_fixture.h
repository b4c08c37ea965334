#pragma once
// Fixture builder for tests: temporary data roots, DBF tables from a structure and rows
// in one call, and tables read back into rows.
#include <string>
#include <string_view>
#include <vector>

#include "platform/table/table.h"
#include "platform/xbase/value.h"

namespace tamrel::testing {

using Row = std::vector<Value>;

// A fresh temporary folder removed when the object goes away.
class TempRoot {
 public:
  explicit TempRoot(std::string_view prefix = "tamrel-test");
  ~TempRoot();
  TempRoot(const TempRoot&) = delete;
  TempRoot& operator=(const TempRoot&) = delete;
  const std::string& path() const { return path_; }
  // path() joined with a relative name; folders on the way are made.
  std::string File(std::string_view relative) const;

 private:
  std::string path_;
};

// Creates the table and appends the rows (values in structure order; a Nil value or a
// short row leaves the field blank).
void MakeDbf(const std::string& path, const table::Structure& structure, const std::vector<Row>& rows,
             text::CodePage codePage = text::CodePage::CP866);
// Same, with a deletion mark per row.
void MakeDbfDeleted(const std::string& path, const table::Structure& structure,
                    const std::vector<Row>& rows, const std::vector<bool>& deleted,
                    text::CodePage codePage = text::CodePage::CP866);

// Every record in record order, deleted ones included (deleted[i] tells when given).
std::vector<Row> ReadDbf(const std::string& path, std::vector<bool>* deleted = nullptr,
                         text::CodePage codePage = text::CodePage::CP866);

}  // namespace tamrel::testing
