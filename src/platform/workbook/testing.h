#pragma once
// Test hook of the spreadsheet application: where shown workbooks are saved.
#include <string>

namespace tamrel {

void SetOfficeOutputFolderForTests(std::string folder);  // empty: back to the data root's

}  // namespace tamrel
