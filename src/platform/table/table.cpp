#include "platform/table/table.h"

namespace tamrel::table {
namespace {
bool g_deletedHidden = true;
}
void SetDeleted(bool hidden) { g_deletedHidden = hidden; }
bool DeletedHidden() { return g_deletedHidden; }
}  // namespace tamrel::table
