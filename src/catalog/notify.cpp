#include "catalog/notify.h"

namespace tamrel {

namespace {
CatalogNotifier* g_notifier = nullptr;
}

void SetCatalogNotifierForTests(CatalogNotifier* n) { g_notifier = n; }

void ShowMessage(const std::string& text, const std::string& title) {
  if (g_notifier) return g_notifier->Message(text, title);
}

bool AskYesNo(const std::string& text, const std::string& title, bool defaultNo) {
  if (g_notifier) return g_notifier->YesNo(text, title, defaultNo);
  return !defaultNo;
}

void ShowTimedInfo(const std::string& text, double seconds) {
  if (g_notifier) return g_notifier->TimedInfo(text, seconds);
}

}  // namespace tamrel
