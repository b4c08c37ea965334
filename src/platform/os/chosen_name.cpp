/*
 * Splits the chosen path into folder and name, looks for the name as spelled and then for the
 * first folder entry equal to it in any letter case, and classifies what it found. The kind is
 * read from the entry itself, so a link to a plain file is still reported as a link. When nothing
 * is found, the result keeps its defaults and the path as chosen.
 */
#include "platform/os/chosen_name.h"

#include <QString>

#include <filesystem>
#include <system_error>

#include "platform/os/file.h"
#include "platform/os/paths.h"

namespace tamrel::os {

ChosenName JudgeChosenName(const std::string& chosen) {
  ChosenName out;
  out.path = chosen;
  const std::string norm = NormalizeSeparators(chosen);
  const std::string name = FileNameOf(norm);
  if (name.empty()) return out;
  const std::string folderGiven = FolderOf(norm);
  const std::string folder = folderGiven.empty() ? std::string() : WithSeparator(ResolveOrSame(folderGiven));
  std::string entry;
  if (KindAt(folder + name) != EntryKind::Missing) {
    entry = name;
  } else {
    // Compared as QString so that Cyrillic letters fold too, which a byte comparison of UTF-8
    // would miss.
    const QString wanted = QString::fromStdString(name);
    for (const std::string& n : FolderEntryNames(folder.empty() ? "." : folder))
      if (QString::fromStdString(n).compare(wanted, Qt::CaseInsensitive) == 0) {
        entry = n;
        break;
      }
  }
  if (entry.empty()) return out;
  out.path = folder + entry;
  out.otherSpelling = entry != name;
  switch (KindAt(out.path)) {
    // The entry can vanish between the lookup and this second check; the answer then goes back to
    // "nothing stands here".
    case EntryKind::Missing:
      out.path = chosen;
      out.otherSpelling = false;
      return out;
    case EntryKind::File:
      out.stands = ChosenName::Stands::File;
      return out;
    case EntryKind::Link: {
      out.stands = ChosenName::Stands::Link;
      std::error_code ec;
      const std::string target = std::filesystem::read_symlink(out.path, ec).string();
      // exists follows the link, so it is false when the target is gone.
      out.dangling = !std::filesystem::exists(out.path, ec);
      out.what = "символическая ссылка" + (target.empty() ? std::string() : " на «" + target + "»") +
                 (out.dangling ? " (такого файла нет)" : "");
      return out;
    }
    case EntryKind::Folder:
      out.stands = ChosenName::Stands::Other;
      out.what = "папка";
      return out;
    case EntryKind::Special:
      out.stands = ChosenName::Stands::Other;
      out.what = "особый файл (не обычный файл)";
      return out;
  }
  return out;
}

}  // namespace tamrel::os
