// The workspace: numbered work areas with their aliases, the current one, and fields named
// through an alias.
#include "platform/table/table.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>

#include "platform/os/clock.h"
#include "platform/os/paths.h"
#include "platform/os/process.h"
#include "platform/table/internal.h"
#include "platform/table/testing.h"
#include "platform/table/workarea_impl.h"

namespace tamrel::table {

using namespace detail;

namespace {
// Closing an area destroys its object, so a reference from Use or Find lasts only until that area
// is closed or its slot is reused.
Workspace g_workspace;
// Borrowed, not owned: a test must restore nullptr before its workspace dies. Areas() checks it on
// each call, so a reference taken earlier keeps pointing at the previous workspace.
Workspace* g_override = nullptr;
}  // namespace

Workspace& Areas() { return g_override ? *g_override : g_workspace; }
void SetWorkspaceForTests(Workspace* ws) { g_override = ws; }

Workspace::Workspace() = default;
Workspace::~Workspace() = default;

// Builds the area in a local Impl and puts it into areas_ only after locking, recovery and header
// reading succeed, so a failed open never leaves a half-built area behind.
WorkArea& Workspace::Use(const std::string& path, const OpenOptions& options) {
  auto resolved = os::Resolve(path);
  if (!resolved) Fail("Файл " + path + " не найден", path);
  std::string alias = options.alias.empty() ? Upper(os::StemOf(os::FileNameOf(*resolved))) : Upper(options.alias);
  int slot;
  if (options.newArea) {
    // Takes the lowest free slot: with areas 1 and 3 open, slot becomes 1 and the table opens as
    // area 2.
    slot = 0;
    while (slot < static_cast<int>(areas_.size()) && areas_[slot]) ++slot;
  } else {
    slot = current_ - 1;
    // Closing comes before the alias check, so a table can be reopened in its own area under the
    // same alias. If the open then fails, the area stays empty.
    Close(current_);
  }
  // Find returns the first match, so aliases must stay unique regardless of case.
  for (auto& a : areas_)
    if (a && Upper(a->alias()) == alias)
      Fail("Псевдоним " + alias + " уже используется (" + *resolved + ")", *resolved);

  auto m = std::make_unique<WorkArea::Impl>();
  m->path = *resolved;
  m->alias = alias;
  m->readOnly = options.readOnly;
  m->exclusive = options.exclusive;
  std::string error;
  bool opened = m->file.Open(m->path, true, &error);
  if (!opened && options.readOnly) opened = m->file.Open(m->path, false, &error);
  if (!opened) Fail(error, m->path);
  auto lockKind = options.exclusive && m->file.Writable() ? os::File::LockKind::Exclusive : os::File::LockKind::Shared;
  if (!m->file.TryLock(kOpenModeByte, 1, lockKind))
    Fail(options.exclusive ? "Таблица " + m->path + " открыта другим пользователем; монопольный доступ невозможен"
                           : "Таблица " + m->path + " занята другим пользователем в монопольном режиме",
         m->path);
  // A journal left by a run that died: the table is put back before it is read.
  const std::optional<RestoreNotice> restored = RecoverOnOpen(m->file, m->path);
  // Must follow the recovery, which can change the file this layout describes.
  m->layout = ReadLayout(m->file, m->path);
  m->journalOn = options.journal;
  if (options.codePageGiven) {
    m->cp = options.codePage;
  } else {
    auto cp = CodePageOfByte(m->layout.cpByte);
    // A recognised language byte in the header wins; the option's code page is only the fallback.
    m->cp = cp ? *cp : options.codePage;
  }
  for (auto& f : m->layout.fields) m->names.push_back(f.name);
  m->blank.assign(m->layout.recordSize, ' ');
  m->record = m->blank;
  m->cur = m->record.data();

  // Resizing moves the owning pointers, not the areas, so references to other open areas stay
  // valid.
  if (slot >= static_cast<int>(areas_.size())) areas_.resize(slot + 1);
  areas_[slot].reset(new WorkArea(slot + 1, std::move(m)));
  current_ = slot + 1;
  WorkArea& area = *areas_[slot];
  area.GoTop();
  // Told last, when the area is already installed, current and positioned.
  if (restored) Tell(*restored);
  return area;
}

WorkArea* Workspace::Find(std::string_view alias) const {
  std::string a = Upper(alias);
  while (!a.empty() && a.back() == ' ') a.pop_back();
  for (auto& w : areas_)
    if (w && Upper(w->alias()) == a) return w.get();
  return nullptr;
}

// An unknown alias leaves the current area unchanged.
WorkArea* Workspace::Select(std::string_view alias) {
  WorkArea* w = Find(alias);
  if (w) current_ = w->number();
  return w;
}

// Accepts the number of an empty area: after Select(5) with two slots, Current() is null, and a
// Use without newArea grows the list to five and opens there.
WorkArea* Workspace::Select(int number) {
  if (number < 1) return nullptr;
  current_ = number;
  return Current();
}

WorkArea* Workspace::Current() const {
  if (current_ < 1 || current_ > static_cast<int>(areas_.size())) return nullptr;
  return areas_[current_ - 1].get();
}

void Workspace::Close(std::string_view alias) {
  if (WorkArea* w = Find(alias)) Close(w->number());
}

void Workspace::Close(int number) {
  if (number < 1 || number > static_cast<int>(areas_.size())) return;
  // The slot stays, since erasing it would shift the numbers of later areas.
  areas_[number - 1].reset();
}

void Workspace::CloseAll() {
  areas_.clear();
  current_ = 1;
}

namespace {
// Splits at the first arrow: "cust ->NAME" gives "CUST" and "NAME". Without an arrow the alias is
// empty, which callers take as the current area.
std::pair<std::string, std::string> SplitQualified(std::string_view q) {
  std::size_t arrow = q.find("->");
  if (arrow == std::string_view::npos) return {std::string(), std::string(q)};
  std::string alias(q.substr(0, arrow));
  while (!alias.empty() && alias.back() == ' ') alias.pop_back();
  return {Upper(alias), std::string(q.substr(arrow + 2))};
}
}  // namespace

Value Workspace::GetField(std::string_view qualifiedName) const {
  auto [alias, name] = SplitQualified(qualifiedName);
  WorkArea* w = alias.empty() || alias == "FIELD" || alias == "_FIELD" ? Current() : Find(alias);
  if (!w) Fail("Нет открытой таблицы с псевдонимом " + (alias.empty() ? std::string("(текущая)") : alias), "");
  return w->Get(name);
}

void Workspace::PutField(std::string_view qualifiedName, const Value& value) {
  auto [alias, name] = SplitQualified(qualifiedName);
  WorkArea* w = alias.empty() || alias == "FIELD" || alias == "_FIELD" ? Current() : Find(alias);
  if (!w) Fail("Нет открытой таблицы с псевдонимом " + (alias.empty() ? std::string("(текущая)") : alias), "");
  w->Put(name, value);
}

}  // namespace tamrel::table
