#pragma once
// What already stands at a name the user chose for a file the program writes (a save dialog's
// answer): the program finds names in any letter case and writes over the entry it finds, so a
// user's "b.xml" is what a chosen "B.XML" replaces, and the question and the message must name it.
#include <string>

namespace tamrel::os {

struct ChosenName {
  enum class Stands { Nothing, File, Link, Other };
  Stands stands = Stands::Nothing;
  // The entry that stands there in its own spelling (the file the write replaces); the chosen
  // path when nothing does.
  std::string path;
  // The entry is spelled otherwise than chosen (letter case only): no dialog has asked about it.
  bool otherSpelling = false;
  // A link whose target is missing: there is no file to replace, and a new-file write finds the
  // name taken.
  bool dangling = false;
  // For a link or another entry: what stands there, in the user's words ("символическая ссылка
  // на «…» (такого файла нет)", "папка", "особый файл").
  std::string what;
};

// Judged without following a link; the exact spelling first, then any letter case.
ChosenName JudgeChosenName(const std::string& chosen);

}  // namespace tamrel::os
