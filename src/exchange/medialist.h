#pragma once
// The inventory a media send leaves on the medium ("OPIS.TXT"): written first as begun, with
// the forms the send means to write, and rewritten last as done, with the forms it wrote and
// their sizes. A medium whose inventory says begun is one a send was cut off on; a form the done
// inventory names and the medium lacks (or holds at another size) is one it lost. A medium
// without an inventory was written by an older version and is taken as before. A file under the
// inventory's name in any letter case whose text does not open with the program's mark is a
// user's own: never taken for the inventory, and replaced by a send only after a question.
#include <string>
#include <vector>

namespace tamrel::exchange {

inline constexpr const char* kMediumList = "OPIS.TXT";
// The inventory names at most a catalogue's forms (999 rows, a file name and a size each): some
// 300 KB at the very most; anything larger is not one.
inline constexpr long long kMaxMediumListBytes = 1LL << 20;
// The send's own folder in the system's temporary folder ("<prefix>XXXXXX", marked live while it
// runs), where each form is made before it replaces its file on the medium.
inline constexpr const char* kMediaOutboxPrefix = "tamrel-media-";

struct MediumList {
  bool present = false;   // the medium has one
  bool readable = false;  // and it reads (its checksum holds)
  std::string path;       // where it lies on the medium
  std::vector<std::string> usersFiles;  // paths of a user's own files under the name, passed over
  std::string fault;      // why a present one is not read, when its file is not a plain one of its bound
  bool done = false;      // the send that wrote it ended
  struct Form {
    std::string name;      // the form's file name as the send wrote it
    long long size = -1;   // its size; -1 in a begun inventory
  };
  std::vector<Form> forms;
};

MediumList ReadMediumList(const std::string& folder);
// Whether the entry at path is a user's own file under the inventory's name: a plain file within
// the inventory's bound whose text does not open with the program's mark. A link, a special file
// or a file past the bound is not judged so (a receive refuses it by name).
bool IsUsersFileUnderListName(const std::string& path);
// Whether a plain file under the inventory's name opens with the program's mark, however large
// (a send asks before it replaces one that does not).
bool OpensWithListMark(const std::string& path);
// Written whole (temporary + rename) and flushed with its folder. False with the user's words.
// Through the send's marked temporary (token: the run's).
bool WriteMediumList(const std::string& folder, const MediumList& list, const std::string& token, std::string* error);

}  // namespace tamrel::exchange
