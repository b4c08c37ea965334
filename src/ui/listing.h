#pragma once
// The text listing of a reference book and the reading of text files into lines.
#include <string>
#include <vector>

#include "platform/xbase/value.h"

namespace tamrel {
namespace table { class WorkArea; }

// The listing of the open reference book chosen by CKP (1 requisites, 2 institutions,
// 3 report catalogue, 4 in-form check formulas, 5 link formulas, 80 a one-line notice).
// Other books give no lines at all. Written to the listing file, every line is started by a
// line end, so the file's first line (the layout line) is empty.
// ntxPath: where the check formulas' index goes (CKP 4).
std::vector<std::string> BuildReferenceListing(int CKP, table::WorkArea* wa, const std::string& ntxPath);

// The listing file: code page 866, every line started by CR LF, no line end after the last.
// False (and *error) when a character cannot be held by 866 or the file cannot be written.
bool WriteListingFile(const std::string& path, const std::vector<std::string>& lines, std::string* error);

// Splits a text into lines at line ends, wrapping longer lines at the last blank within
// `width` characters (cut at `width` when none); trailing blanks removed.
std::vector<std::string> SplitTextLines(const std::string& text, int width = 232);

// read_tex: appends the lines of a code page 866 text file to sapka (a missing file reads
// as empty) and raises nWidtxt to the longest line. Returns 0.
int read_tex(const std::string& ff, std::vector<std::string>& sapka);

// Public variables of the working store, with their start values when not declared.
Value PublicValue(const std::string& name, const Value& fallback = Value());
double PublicNum(const std::string& name, double fallback);
std::string PublicText(const std::string& name);

}  // namespace tamrel
