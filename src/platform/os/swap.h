#pragma once
// Replacing a set of files as one step, surviving a kill or a power cut at any point.
//
// The new contents are written and flushed into a stage folder beside the run's record
// (on the targets' volume); then a record naming every swap is written whole (temporary +
// rename) and flushed with its folder; the swaps follow (old file → stage, new file → place);
// the record is marked done, the old files are dropped and the record goes last, its folder
// flushed. A record left by a dead run is undone (every old file put back) when it was not
// marked done, and finished (the new set kept) when it was; the stage folder of a dead run
// is removed. A run holds a byte lock on its lock file while it lives, so the sweep never
// touches another workplace's live run. Files in folder: <name>.SWAP (the record),
// <name>.SWAPDIR/ (the stage) and <name>.SWAPLCK (the lock file, which stays: removing it would
// let two runs lock two different files of one name). A record names its files relative to its
// folder, so it follows the folder when moved, copied or reached by another mount path; while a
// run lives, the new files it moved in are held as an open table holds its file. The record
// stamps each old file in place and each new one by content: a settle that finds an old file
// written since the record neither undoes nor finishes (record and stage kept, the user told),
// and a record that does not match its stage, or names what its kind of run never writes, is
// never acted on.
#include <functional>
#include <string>
#include <vector>

namespace tamrel::os {

// What the sweep did to a run left behind.
struct SwapRecovery {
  std::string name;                  // the run's name ("RECEIVE-D1")
  std::string kind;                  // the user's words for it ("Прием отчетов: учреждение 1")
  bool completed = false;            // true: the new set kept; false: the old set put back
  std::vector<std::string> targets;  // every file of the set
  std::string error;                 // non-empty when a file could not be put right
  bool refused = false;   // the record was not acted on (unreadable, foreign, naming outside files)
  bool deferred = false;  // its new files are open at another workplace: left for a later start
  bool forward = false;   // a new file was written into since the break: the run was finished instead
  bool abandoned = false;  // cut off before it swapped anything: its stage went, no file changed
  // Old files it had not yet replaced were written into since the break: neither undone nor
  // finished, the record and the stage kept (changedFiles: those files).
  bool changed = false;
  std::vector<std::string> changedFiles;
  // A settle of the user's ("finish" or "keep") cut off and finished that way by this sweep.
  std::string choice;
  std::string record, stage;  // where the kept record and stage lie
};

// Whether the run is still not settled: its record stays (refused, deferred, changed since, failed).
inline bool LeftUnsettled(const SwapRecovery& r) { return r.refused || r.deferred || r.changed || !r.error.empty(); }

// The byte a table locks while it is open (shared, or exclusive for use alone): a run holds it
// on the files it swaps, so no workplace opens a file that is being replaced or put back.
constexpr long long kTableOpenByte = 3000000000LL;

// Files held by kTableOpenByte until released; an absent file counts as held.
class FileHolds {
 public:
  FileHolds() = default;
  ~FileHolds();
  FileHolds(const FileHolds&) = delete;
  FileHolds& operator=(const FileHolds&) = delete;
  bool Take(const std::string& path);  // false: another workplace has it open
  void Release();

 private:
  std::vector<int> fds_;
};

// A kind of run, stated by the subsystem that runs it: the engine keeps only the mechanism, and
// takes as a run record only a name some registered kind owns.
struct RunKind {
  // Whether a run name is of this kind ("RECEIVE-D1" of the receive).
  std::function<bool(const std::string& name)> owns;
  // The user's words for a run of that name, when its record does not give them.
  std::function<std::string(const std::string& name)> words;
  // What a run of that name under root may write: a test of a file relative to root ('/'
  // separated), made once per settle or commit (it may read what the run really writes).
  std::function<std::function<bool(const std::string& target)>(const std::string& root, const std::string& name)> writes;
  // For a kind whose runs write more than their name tells (an installation: the files of its
  // signed package): what a run of that name may write by the grant its record carries (see
  // FileSwap::SetGrant); an empty test when the grant does not hold. A record with a grant is
  // judged by it alone, so its settle needs nothing outside the record and its stage.
  std::function<std::function<bool(const std::string& target)>(const std::string& root, const std::string& name,
                                                                const std::string& grant)>
      granted;
  // The folders (relative to root, '/' separated) a run of that name writes, for a record that
  // does not read.
  std::function<std::vector<std::string>(const std::string& root, const std::string& name)> folders;
};
// Registers (or replaces) the kind of that id; every subsystem registers its own before it runs
// or settles runs, the start-up registers every one.
void RegisterRunKind(const std::string& id, RunKind kind);

// The ids of the kinds registered so far, sorted (a test drives each one).
std::vector<std::string> RegisteredRunKinds();
// Whether a registered kind owns the name. Nothing else is taken as a run record.
bool IsRunName(const std::string& name);

// The user's message for a recovered run (Russian, names every file).
std::string DescribeSwapRecovery(const SwapRecovery& r);

class FileSwap {
 public:
  // folder: where the record, the lock file and the stage folder live; it must be on the
  // targets' volume (renames never copy). name: a bare file name unique per kind and scope.
  // kind: what the user calls the run, for the recovery message.
  FileSwap(std::string folder, std::string name, std::string kind);
  ~FileSwap();  // a run not committed is undone and its stage removed
  FileSwap(const FileSwap&) = delete;
  FileSwap& operator=(const FileSwap&) = delete;

  // Takes the run's lock (false and a Russian *error when the same run is live elsewhere),
  // finishes or undoes a dead run of the same name (see Recovered()), clears its stage and
  // makes a fresh one.
  bool Begin(std::string* error = nullptr);
  const std::vector<SwapRecovery>& Recovered() const { return recovered_; }

  // A fresh path in the stage for target's new content: the caller writes it (the file is
  // flushed at Commit). Staging a target twice gives the same path.
  std::string StagePath(const std::string& target);
  // Stages a copy of source, or the given bytes, as target's new content.
  bool StageCopy(const std::string& source, const std::string& target, std::string* error = nullptr);
  bool StageBytes(const std::string& bytes, const std::string& target, std::string* error = nullptr);
  // The swap removes target (kept until the run is done, put back on undo).
  void StageRemoval(const std::string& target);

  // Flushes the staged files, writes the record, swaps, marks it done, drops the old files and
  // the record. On a failure every swap made is undone: false and a Russian *error.
  bool Commit(std::string* error = nullptr);
  // Drops the staged files without touching any target.
  void Abandon();

  const std::string& stageFolder() const { return stage_; }
  // What the run may write, written into its record for its kind's `granted` (before Commit).
  void SetGrant(std::string grant) { grant_ = std::move(grant); }

 private:
  struct Item {
    std::string target;
    std::string staged;  // empty: the target is removed
    std::string backup;
    bool hadOld = false;
  };
  std::string folder_, name_, kind_, stage_, grant_;
  std::vector<Item> items_;
  std::vector<SwapRecovery> recovered_;
  FileHolds holds_;  // the new files, from before the first rename until the record is gone
  int lockFd_ = -1;
  bool begun_ = false;
};

// Holds a run's name (its lock file, as a live FileSwap of that name does) without replacing
// files: a run that writes an institution's forms in place keeps that institution's receive out
// while it lasts, and is kept out by it.
class RunHold {
 public:
  RunHold() = default;
  ~RunHold();
  RunHold(const RunHold&) = delete;
  RunHold& operator=(const RunHold&) = delete;
  // False when the run of that name is live (here or at another workplace).
  bool Take(const std::string& folder, const std::string& name);
  // Why a hold was not taken: the run of that name is live, or its record stays unsettled.
  enum class Refusal { None, Live, Unsettled };
  // Takes the hold and settles a dead run of that name left behind, as the run itself would
  // (what was put right in *settled, for the user). False, the hold not kept, with the user's
  // words in *error and the cause in *refusal when the run is live or its record stays unsettled.
  bool TakeSettled(const std::string& folder, const std::string& name, std::vector<SwapRecovery>* settled,
                   std::string* error, Refusal* refusal = nullptr);

 private:
  int fd_ = -1;
};

// A run's own work folder "<prefix>XXXXXX" under parent (an update unpacked in the system's
// temporary folder), marked live by a lock on a mark file inside it while the object lives and
// removed with everything in it when it goes (the mark last); what a killed run left is removed by
// SweepDeadWorkFolders at the next start.
class LiveFolder {
 public:
  LiveFolder() = default;
  ~LiveFolder();
  LiveFolder(const LiveFolder&) = delete;
  LiveFolder& operator=(const LiveFolder&) = delete;
  bool Make(const std::string& parent, const std::string& prefix, std::string* error = nullptr);
  const std::string& folder() const { return folder_; }  // with a closing separator

 private:
  std::string folder_;
  int fd_ = -1;
};
// Removes every "<prefix>XXXXXX" folder in parent whose mark no live run holds (one without a
// mark is not this version's and stays), and every hidden ".<prefix>XXXXXX" a run killed before
// its rename left with its mark free, or holding nothing but its free ".live.new" (Make does the
// same for its prefix before it makes one), each through RemoveMarkedFolder (its mark last); a
// count of those removed.
int SweepDeadWorkFolders(const std::string& parent, const std::string& prefix);
// Registers the work folders of the prefix as a leftover kind (where they lie, who sweeps them);
// Make and SweepDeadWorkFolders register a prefix not registered yet.
void RegisterWorkFolderKind(const std::string& prefix, const std::string& where, const std::string& sweeper);

// A run left unsettled over the files of folder (its record in root names a file there, or,
// unreadable, its kind writes there): the user's words for a run that would write there now,
// refused; empty when none. Every run that writes an institution's forms asks it first.
std::string UnsettledRunOver(const std::string& root, const std::string& folder);

// A run kept for the user: files it had not yet replaced were written into since, so the start
// neither undoes nor finishes it. Its files as they stand, for the user's choice of a way out.
struct KeptRun {
  std::string name, kind, record, stage;
  enum class State {
    Written,  // written into (or made) since the break: the user's figures
    Old,      // the old file in place, not yet replaced
    New,      // replaced: the run's new file in place
    Aside,    // moved into the stage (replaced or removed), nothing in its place yet
  };
  struct Entry {
    std::string path;
    State state = State::Old;
  };
  std::vector<Entry> files;
  // Non-empty: a record the start refuses (why, in the user's words): it does not read, is of a
  // kind this version does not know, names what its kind does not write, or does not match its
  // stage. It blocks the forms it names all the same, so it is listed with the kept ones.
  std::string refusal;
  bool readable = true;     // its files are known (files lists them)
  bool canPutBack = false;  // a refused record whose stage is as it says: its old files can go back
};
// Every run of the folder left for the user: kept (written since) or refused.
std::vector<KeptRun> KeptRuns(const std::string& folder);

// How the user settles a kept run: keep every file written since and put every other back as it
// was before the run (the run's new files go), or finish it (its new files in every place, the
// files written since replaced).
// A refused record is settled by putting its old files back (KeepWritten, when it can: files
// written since stay) or by keeping every file as it is (KeepInPlace); either way its record and
// stage are moved whole into "SWAPKEPT/" of the folder (*movedTo), nothing deleted.
enum class KeptChoice { KeepWritten, Finish, KeepInPlace };
// Settles the run as shown (the same files written since; otherwise nothing is done), under its
// lock and holding its files. False and the user's words in *error when it could not.
bool SettleKeptRun(const std::string& folder, const KeptRun& shown, KeptChoice choice, std::string* error,
                   std::string* movedTo = nullptr);

// The run, in the user's words with its record, that moved the file (absent now) into its stage
// and is not settled yet; empty when none did. No blank is put where such a run will put a form.
std::string RunHoldingAside(const std::string& root, const std::string& path);

// Where the figures of an absent form lie when a refused run was settled by keeping every file as
// it was: the run's old file of that form in its stage moved into "SWAPKEPT/" (found by the lines
// of its record, read line by line as a damaged record still reads); empty when none holds it.
std::string FormKeptAside(const std::string& root, const std::string& path);
// When FormKeptAside names none because the form's own line of the record is the damaged one: the
// old files of the set-aside stages of records over the form's folder that are not a sound line's
// form standing in its place again. The form's figures are in one of them; empty when there is none.
std::vector<std::string> FormsPossiblyKeptAside(const std::string& root, const std::string& path);

// A sentence that names the program's own way out of a kept run (its menu command), added to the
// messages that tell of one. Empty: none.
void SetKeptRunAdvice(std::string advice);

// The start-up sweep: every run record left in folder (not held by a live run) is finished or
// undone and its stage removed; what was done, refused or left for later is returned for the
// user's message. keepUntilTold: a run put right keeps its record (marked settled) until
// ForgetToldSwap, so a start cut off before its message tells it at the next start.
std::vector<SwapRecovery> RecoverFileSwaps(const std::string& folder, bool keepUntilTold = false);
// The user has been told of a run put right: its settled record goes.
void ForgetToldSwap(const std::string& folder, const SwapRecovery& told);

}  // namespace tamrel::os
