#pragma once
// The fixed spreadsheet templates of WED/XLSS/, which no period's blank describes.
#include <string>

namespace tamrel::demo {

// WED/XLSS/svod1str.xlsx: one report line across the institutions.
void WriteSvod1StrTemplate(const std::string& path);
// WED/XLSS/LOG_ARH.xlsx: the reception log of the consolidating body.
void WriteLogArhTemplate(const std::string& path);

}  // namespace tamrel::demo
