/*
 * Writes DBF tables from rows held in memory and reads them back, each time through a workspace
 * local to the call. MakeDbf is MakeDbfDeleted with an empty list of marks. ReadDbf opens the
 * table read-only and walks it by record number.
 */
#include "dbf_fixture.h"

#include "platform/os/paths.h"
#include "support/main/temp_folder.h"

namespace tamrel::testing {

TempRoot::TempRoot(std::string_view prefix) : path_(TempFolder(prefix)) {}
TempRoot::~TempRoot() { os::RemoveFolderTree(path_); }

std::string TempRoot::File(std::string_view relative) const {
  std::string p = os::JoinPath(path_, relative);
  std::string folder = os::FolderOf(p);
  if (!folder.empty()) os::MakeFolders(folder);
  return p;
}

void MakeDbfDeleted(const std::string& path, const table::Structure& structure,
                    const std::vector<Row>& rows, const std::vector<bool>& deleted,
                    text::CodePage codePage) {
  table::CreateTable(path, structure, codePage);
  table::Workspace ws;
  table::OpenOptions o;
  o.exclusive = true;
  o.codePage = codePage;
  o.codePageGiven = true;
  o.alias = "FIXTURE";
  table::WorkArea& w = ws.Use(path, o);
  for (std::size_t r = 0; r < rows.size(); ++r) {
    w.AppendBlank();
    // Field numbers start at 1 and row values at 0, so value 0 goes to field 1. Values beyond the
    // structure's last field are dropped.
    for (std::size_t i = 0; i < rows[r].size() && i < structure.size(); ++i)
      if (!rows[r][i].IsNil()) w.Put(static_cast<int>(i) + 1, rows[r][i]);
    // A list of marks shorter than the rows leaves the remaining records unmarked.
    if (r < deleted.size() && deleted[r]) w.Delete();
  }
  w.Commit();
}

void MakeDbf(const std::string& path, const table::Structure& structure, const std::vector<Row>& rows,
             text::CodePage codePage) {
  MakeDbfDeleted(path, structure, rows, {}, codePage);
}

std::vector<Row> ReadDbf(const std::string& path, std::vector<bool>* deleted, text::CodePage codePage) {
  table::Workspace ws;
  table::OpenOptions o;
  o.readOnly = true;
  o.codePage = codePage;
  o.alias = "READBACK";
  table::WorkArea& w = ws.Use(path, o);
  std::vector<Row> rows;
  // Emptied first, so that deleted[0] belongs to record 1 even when the caller's vector held marks
  // before.
  if (deleted) deleted->clear();
  long n = w.LastRec();
  for (long r = 1; r <= n; ++r) {
    w.GoTo(r);
    Row row;
    for (int i = 1; i <= w.FieldCount(); ++i) row.push_back(w.Get(i));
    rows.push_back(std::move(row));
    if (deleted) deleted->push_back(w.Deleted());
  }
  return rows;
}

}  // namespace tamrel::testing
