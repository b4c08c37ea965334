#pragma once
// What the program can leave behind when a run is killed — a temporary beside a file it
// replaces, a work copy of a form, a record's rewrite, a work folder — and the one sweep that
// removes it. Every such name is made here: it carries the program's mark (".tamrel-", a word
// naming its kind and a token whose last four characters check the first eight), so a user's
// "F1263.DBF.backup", "notes.20261231.tmp" or ".X.tamrel-mycopy202603" is never taken for one.
// Every kind is registered (its shape, where it lies, who sweeps it, how a live run shows), and
// the sweep removes only a marked name of a registered kind whose run is dead. No subsystem
// lists a folder and erases by a pattern of its own (scripts/check-sweeps keeps it so).
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tamrel::os {

// A fresh token: eight random lower-case letters or digits and four that check them.
std::string NewMarkToken();
// A token with the given eight characters (lower-case letters or digits) and their check: a kind
// that needs a number in its name (a lock byte) puts it there. Empty when body is not such.
std::string MarkTokenOf(std::string_view body);
// Whether the text is a token NewMarkToken or MarkTokenOf made (its check holds).
bool IsMarkToken(std::string_view token);

struct LeftoverKind {
  enum class Shape { File, Folder };
  std::string id;  // "import-work"
  Shape shape = Shape::File;
  // A file: "[.]<base>.tamrel-<tag>.<token>" ("[.]<base>.tamrel-<token>" when the tag is empty).
  // A folder: "<tag><six letters or digits>" (".<tag>…" before its rename), marked by a ".live"
  // file inside that its run holds locked.
  std::string tag;
  bool hidden = false;                  // a file kind's name starts with '.'
  std::vector<std::string> companions;  // what another layer adds to the name ("-journal")
  std::string where;                    // where it lies, in the developer's words
  std::string sweeper;                  // who sweeps it, and when
  std::string sampleBase;               // a base its runs use (for the clutter test)
  // Whether the run that made a leftover of this base still lives (its form held, its lock byte
  // taken). Empty: the file's own lock (a maker holds it, see LockAsLive), for a folder its mark.
  std::function<bool(const std::string& folder, const std::string& base, const std::string& token)> live;
};
// Registers (or replaces) the kind of that id. The file kinds of platform/os are registered from
// the start; every subsystem registers its own before it makes or sweeps one.
void RegisterLeftoverKind(LeftoverKind kind);
std::vector<LeftoverKind> LeftoverKinds();  // sorted by id
std::optional<LeftoverKind> LeftoverKindOf(const std::string& id);

// The kinds of platform/os itself.
inline constexpr const char* kSafeWriteKind = "safe-write";     // CopyFileSafe, WriteFileSafe
inline constexpr const char* kRunTemporaryKind = "run-temporary";  // a record's or form's rewrite

// A fresh name (bare) of a file kind for base: the maker of every leftover file.
std::string MarkedName(const std::string& kindId, const std::string& base, const std::string& token = NewMarkToken());
// A work folder's name of a folder kind: its tag and six characters.
bool IsWorkFolderName(std::string_view name, const std::string& tag);

// What a marked name is: its kind, the base it was made for, its token, and the companion
// suffix another layer added ("" when none).
struct MarkedLeftover {
  std::string kind, base, token, companion;
  bool throughSafeWrite = false;  // the safe write's own temporary of such a name
};
// The marked file leftover the name is, by the registered kinds; nullopt for any other name.
std::optional<MarkedLeftover> MarkOf(std::string_view name);

// Holds a leftover file open by its maker as live (a lock on its first byte); the sweep takes
// one whose lock is free as a dead run's. False when another holds it.
bool LockAsLive(int fd);

struct LeftoverSweep {
  std::vector<std::string> kinds;  // the kinds to sweep (empty: every file kind)
  std::string only;                // the base, any letter case (empty: any base)
  std::vector<std::string> bases;  // or any of these bases, any letter case (empty: as `only` says)
  // The caller holds the run these belong to (its lock, its form for exclusive use): every one
  // it meets is dead. Otherwise each is judged by its kind's `live`.
  bool callerHoldsRun = false;
};
struct SweptLeftover {
  std::string path;
  MarkedLeftover mark;
};
// The one sweep of files: removes from folder (its entries only, never below it; a link never
// followed, only a plain file) every marked name of the kinds asked whose run is dead; what was
// removed.
std::vector<SweptLeftover> SweepLeftovers(const std::string& folder, const LeftoverSweep& ask = {});

// The dead safe writes' temporaries of that file's own name beside it (any letter case): what a
// killed write to a folder the start-up does not sweep (a chosen export folder, a flash drive)
// left, removed by the next write of that name.
std::vector<SweptLeftover> SweepDeadSafeWritesOf(const std::string& path);

// The content of a work folder's ".live" mark: a token NewMarkToken made, so that a user's folder
// holding a ".live" of its own (an empty one, notes) is never taken for a run's.
std::string LiveMarkText(const std::string& token = NewMarkToken());
// Whether the file at path (never through a link) is such a mark: a plain file holding a
// checked token and nothing else.
bool IsLiveMarkFile(const std::string& path);

// The one removal of a marked work folder: everything but its mark first, the mark last, then
// the folder, so a kill midway leaves a folder the next sweep still knows as a dead run's.
bool RemoveMarkedFolder(const std::string& folder);

}  // namespace tamrel::os
