/*
 * Writes an element tree out as a flat template table and works on the rows of such tables.
 * WriteSkeleton replaces the file, opens it through TemplateTable and lets Fill walk the tree,
 * while AppendRecord adds to whichever work area is current. The table must therefore stay open
 * and selected for the whole walk. TransXML copies cell references between two such tables,
 * matching records by path and attribute.
 */
#include "xml/model/skeleton.h"

#include <filesystem>

#include "catalog/paths.h"
#include "catalog/tables.h"
#include "platform/gui/ui_port.h"
#include "platform/os/paths.h"
#include "platform/xbase/functions.h"

namespace tamrel::xml {

namespace {

// Despite its name, a non-empty parent is already the full path of e itself, because Fill adds the
// child's name before it recurses. Only a call with an empty parent, as for the root, falls back
// on the element's name.
std::string PathOf(const MyXMLElement& e, const std::string& parent) { return parent.empty() ? e.oName : parent; }

// Appends to the current work area and does nothing when there is none or the append fails. The
// blank record has to exist before RecNo() is read, since its number becomes the ID. The DB_*
// fields aren't written here.
void AppendRecord(const std::string& path, const std::string& attr) {
  table::WorkArea* area = table::Areas().Current();
  if (!area || !area->AppendBlank()) return;
  WriteFieldOnce(*area, "ID", Value(static_cast<double>(area->RecNo())));
  WriteFieldOnce(*area, "EL_NAME", Value(path));
  WriteFieldOnce(*area, "EL_ATTR", Value(attr));
  area->UnlockAll();
}

// Goes depth first: the attributes of e, then each child's subtree, then, for leaves, one record
// with an empty attribute. With root P having attribute a and a bare child Q, the records are "P"
// with "a" and, if leaves is set, "P;Q" with no attribute.
MyXMLElement& Fill(MyXMLElement& e, const std::string& parent, bool leaves) {
  const std::string path = PathOf(e, parent);
  for (const auto& a : e.aAttributs) AppendRecord(path, a->oName);
  for (auto& child : e.aElements) Fill(*child, path + ";" + child->oName, leaves);
  if (leaves && e.aElements.empty()) AppendRecord(path, "");
  return e;
}

std::string Trimmed(const table::WorkArea& area, std::string_view field) { return AllTrim(FieldText(area, field)); }

}  // namespace

TemplateTable::TemplateTable(const std::string& path, bool readOnly) {
  // Numbers the aliases, so that each table opened gets one of its own.
  static int counter = 0;
  auto& ws = table::Areas();
  // Has to be taken before Use, which makes the new area the current one.
  previous_ = ws.CurrentNumber();
  table::OpenOptions o;
  o.readOnly = readOnly;
  o.codePage = kTemplateCodePage;
  o.alias = "XMLTPL_" + std::to_string(++counter);
  try {
    area_ = &ws.Use(path, o);
    number_ = area_->number();
  } catch (const table::TableError& e) {
    error_ = e.what();
  }
}

TemplateTable::~TemplateTable() {
  auto& ws = table::Areas();
  // Closes first and then goes back to the earlier area. A zero number means that there is no such
  // area, and an area just closed isn't selected again.
  if (number_) ws.Close(number_);
  if (previous_ && previous_ != number_) ws.Select(previous_);
}

// Built once, on the first call. The order of the fields matters to code that reads records by
// position, as the tests do.
const table::Structure& TemplateStructure() {
  static const table::Structure s = {{"ID", 'N', 9, 0},      {"EL_NAME", 'C', 150, 0}, {"EL_ATTR", 'C', 50, 0},
                                     {"DB_ROW", 'C', 10, 0}, {"DB_CLM", 'C', 10, 0},   {"DB_NAME", 'C', 10, 0}};
  return s;
}

// Leaves the row unmarked, so the same row comes back until the caller sets lUsed; after that,
// repeats of a path are handed out in table order. The pointer goes into rows and dies if the
// vector reallocates.
TemplateRow* FindTemplateRow(std::vector<TemplateRow>& rows, std::string_view path, std::string_view attr) {
  for (auto& r : rows) {
    if (!r.lUsed && r.EL_NAME == path && r.EL_ATTR == attr) return &r;
  }
  return nullptr;
}

std::string GetDir_XMLDBFOB() { return DataPath("XML/OB_XML.DBF"); }

MyXMLElement& FillDBFob(MyXMLElement& oXML, const std::string& cParentName) { return Fill(oXML, cParentName, false); }

MyXMLElement& FillDBFob177(MyXMLElement& oXML, const std::string& cParentName) { return Fill(oXML, cParentName, true); }

bool WriteSkeleton(MyXMLElement& oXML, const std::string& path, bool leafRecords, std::string* error) {
  // An old file that can't be erased ends the call before anything new is created; a file that
  // doesn't exist is no obstacle.
  if (os::FileExists(path) && !os::EraseFile(os::ResolveOrSame(path))) {
    if (error) *error = "не удалось удалить старый файл " + path;
    return false;
  }
  try {
    table::CreateTable(path, TemplateStructure(), kTemplateCodePage);
  } catch (const table::TableError& e) {
    if (error) *error = e.what();
    return false;
  }
  // Opening the table also makes it the current area, which is where the fill below writes. It is
  // closed when t leaves scope on return.
  TemplateTable t(path, false);
  if (!t) {
    if (error) *error = t.error();
    return false;
  }
  leafRecords ? FillDBFob177(oXML, "") : FillDBFob(oXML, "");
  return true;
}

MyXMLElement& MakeDBFob(MyXMLElement& oXML, const std::string&) {
  WriteSkeleton(oXML, GetDir_XMLDBFOB(), false);
  return oXML;
}

MyXMLElement& MakeDBFob177(MyXMLElement& oXML, const std::string&) {
  WriteSkeleton(oXML, GetDir_XMLDBFOB(), true);
  return oXML;
}

// The attribute of the first matching row stands for one occurrence, so an element with several
// attributes isn't counted once for each. Rows P/X, P/X, Q/X, P/Y, P/X give 3 for "P": the Y row
// is passed over. lUsed plays no part.
int CountElementOccurs(const std::vector<TemplateRow>& aTabs, std::string_view cElName) {
  std::size_t first = 0;
  while (first < aTabs.size() && aTabs[first].EL_NAME != cElName) ++first;
  if (first == aTabs.size()) return 0;
  int count = 1;
  for (std::size_t i = first + 1; i < aTabs.size(); ++i) {
    if (aTabs[i].EL_NAME == cElName && aTabs[i].EL_ATTR == aTabs[first].EL_ATTR) ++count;
  }
  return count;
}

int TransXML(const std::string& folder) {
  const std::string file1 = os::JoinPath(folder, "file1.dbf");
  const std::string file2 = os::JoinPath(folder, "file2.dbf");
  if (os::FileExists(file1) && os::FileExists(file2)) {
    std::vector<TemplateRow> list;
    {
      // The inner scope closes file1 before file2 is opened; from then on only the copy in list is
      // used.
      TemplateTable t(file1, true);
      if (t) {
        for (t->GoTop(); !t->Eof(); t->Skip()) {
          TemplateRow r;
          r.EL_NAME = Trimmed(*t, "EL_NAME");
          // Rows without a path are left out, so records of file2 with an empty path find no match
          // and keep what they have.
          if (r.EL_NAME.empty()) continue;
          r.EL_ATTR = Trimmed(*t, "EL_ATTR");
          r.DB_ROW = Trimmed(*t, "DB_ROW");
          r.DB_CLM = Trimmed(*t, "DB_CLM");
          r.DB_NAME = Trimmed(*t, "DB_NAME");
          list.push_back(std::move(r));
        }
      }
    }
    TemplateTable t(file2, false);
    if (t) {
      for (t->GoTop(); !t->Eof(); t->Skip()) {
        const std::string path = Trimmed(*t, "EL_NAME"), attr = Trimmed(*t, "EL_ATTR");
        for (const auto& r : list) {
          if (r.EL_NAME != path || r.EL_ATTR != attr) continue;
          WriteFieldOnce(*t, "DB_ROW", Value(r.DB_ROW));
          WriteFieldOnce(*t, "DB_CLM", Value(r.DB_CLM));
          // DB_NAME is optional in general, but each row in list had it assigned during loading,
          // even if only to an empty text.
          WriteFieldOnce(*t, "DB_NAME", Value(*r.DB_NAME));
          // The first match wins; later rows of file1 with the same path and attribute are
          // ignored.
          break;
        }
      }
    }
    table::Areas().CloseAll();
    table::Areas().Select(1);
  }
  gui::Ui().Message("fin");
  return 0;
}

int TransXML() { return TransXML(std::filesystem::current_path().string()); }

}  // namespace tamrel::xml
