/*
 * Lets the user edit the XML-export settings and stores them once they pass the checks.
 * ChangeParam2 reloads the shared ExportSettings(), then CreateDlgParam2 copies them into seven
 * strings that the field and OK handlers own jointly. OK gathers the fields into those copies and
 * hands them to SetParam2, which validates, stores and then replaces ExportSettings(). One fixed
 * order of the seven values links the copies, the field names and the arguments of SetParam2.
 */
#include "xml/export/dialog.h"

#include <array>

#include "catalog/dialogs.h"
#include "catalog/paths.h"
#include "catalog/school.h"
#include "platform/gui/colors.h"
#include "platform/gui/events.h"
#include "platform/gui/ui_port.h"
#include "platform/os/paths.h"
#include "platform/xbase/functions.h"
#include "ui/actions.h"
#include "ui/windows.h"
#include "xml/export/names.h"
#include "xml/export/settings.h"

namespace tamrel {

namespace {

constexpr int nH = 5, nW1 = 300, nW2 = 50;
constexpr int kWidth = 800, kHeight = 530;

const std::string kTitle = "Настройки учредителя и орг-ии, осущ.полномочия учр., параметров, необходимых для выгрузки в XML";

}  // namespace

bool SetParam2(const std::string& cUh, const std::string& cUhName, const std::string& cUhOkpo,
               const std::string& cUhInn, const std::string& cUhKPP, const std::string& cKodNO,
               const std::string& cDirSave) {
  const std::string kod = AllTrim(cKodNO);
  // An empty code passes, because the export reports it itself. Both tests are needed: "99/1" has
  // four characters but is not all digits.
  if (!kod.empty() && !(IsDigits(kod) && kod.size() == 4)) {
    gui::Ui().Message("Код налогового органа по СОНО должен состоять из 4 цифр: " + kod +
                          "\rНастройки не сохранены.",
                      "Ошибка");
    return false;
  }
  // The body's numbers go into every file of the export: an empty one is asked for there, a
  // wrong one is refused here rather than cut or padded into another taxpayer's.
  const struct {
    const char* field;
    std::string value;
    Identity kind;
  } numbers[] = {{"ИНН", AllTrim(cUhInn), Identity::Inn}, {"КПП", AllTrim(cUhKPP), Identity::Kpp}};
  for (const auto& n : numbers) {
    if (n.value.empty()) continue;
    // An empty result means the number is valid; otherwise the text becomes the message, and the
    // first bad number ends the call before anything is stored.
    const std::string fault =
        IdentityFault(std::string(n.field) + " органа, осуществляющего полномочия учредителя", n.value, n.kind);
    if (!fault.empty()) {
      gui::Ui().Message(fault + "\rНастройки не сохранены.", "Ошибка");
      return false;
    }
  }
  // An empty folder stays empty: the export then asks for one instead of writing to the root.
  const std::string folder = cDirSave.empty() ? cDirSave : os::WithSeparator(cDirSave);
  XmlExportSettings s{cUh, cUhName, cUhOkpo, cUhInn, cUhKPP, cKodNO, folder};
  const StoreResult r = StoreXmlSettings(s);
  if (r == StoreResult::TooLong) return false;
  // A value too long for the table has already returned and left the shared settings alone. With
  // another failure the new values still take effect in memory, but the result is false.
  ExportSettings() = s;
  return r == StoreResult::Stored;
}

std::shared_ptr<gui::Dialog> CreateDlgParam2() {
  auto* root = dynamic_cast<gui::Dialog*>(RootWindow());
  if (!root) return nullptr;
  const XmlExportSettings& s = ExportSettings();
  // The working copies, shared by the fields and the OK action.
  auto copies = std::make_shared<std::array<std::string, 7>>(std::array<std::string, 7>{
      s.P_UH_UH, s.P_UH_NAME, s.P_UH_OKPO, s.P_UH_INN, s.P_UH_KPP, s.P_KOD_NALOG_ORG,
      s.P_DIR_SAVEXML.empty() ? DataPath("XML_EXPORT/") : s.P_DIR_SAVEXML});

  auto dlg = ChildDialog(root, {kWidth, kHeight}, kTitle);
  dlg->name = "ChangeParam2";
  dlg->sysMenu = false;
  dlg->configure();
  gui::DrawingArea* area = dlg->drawingArea();
  const struct {
    const char* caption;
    int copy;  // -1: a hint without a field
    int length;
  } rows[] = {
      {"Учредитель  ", 0, 15},
      {"Наим.органа, осущ.полномочия учр-ля.", 1, 500},
      {"ОКПО органа, осущ.\u00A0полномочия\u00A0учр-ля  ", 2, 500},
      {"ИНН органа, осущ.\u00A0полномочия\u00A0учр-ля  ", 3, 12},
      {"КПП органа, осущ.\u00A0полномочия\u00A0учр-ля \u00A0   ", 4, 10},
      {"Код налогового органа по СОНО  ", 5, 4},
      {"Коды СОНО смотрите в Cправочниках -> Справочник кодов ИФНС(кодов СОНО)  ", -1, 0},
      {"Директория, куда выгружать файлы XML  ", 6, 500},
  };
  // Static, so that the OK action can still read the names after this function has returned. Their
  // order must follow the copies, since row.copy indexes both.
  static const char* names[] = {"uh", "uhname", "uhokpo", "uhinn", "uhkpp", "kodno", "dirsave"};
  for (int k = 1; k <= 8; ++k) {
    const auto& row = rows[k - 1];
    // Rows are 29 apart: the first gets y = 530 - 40 - 29 = 461, the eighth 258, well clear of the
    // buttons at 15.
    const int y = kHeight - 40 - k * (24 + nH);
    auto caption = gui::New<gui::Static>(area, nullptr, gui::Point{4 * nH, y},
                                         gui::Size{row.copy < 0 ? 3 * nW1 : nW1, 24});
    caption->type = gui::stat::Text;
    caption->options = gui::textopt::Left | gui::textopt::VCenter;
    caption->caption = row.caption;
    caption->create();
    // The hint must leave the loop here, as its -1 would become a huge index below.
    if (row.copy < 0) {
      caption->setColorFG(gui::clr::DarkGreen);
      continue;
    }
    // An ordinary field gets 800 - 320 - 20 = 460, which leaves a right margin of 20 like the left
    // one.
    const int width = row.copy == 5 ? nW2 : kWidth - (4 * nH + nW1) - 4 * nH;
    auto field = gui::New<gui::Sle>(area, nullptr, gui::Point{4 * nH + nW1, y}, gui::Size{width, 24});
    field->bufferLength = row.length;
    field->tabStop = true;
    field->name = names[row.copy];
    field->create();
    field->setData(AllTrim((*copies)[static_cast<std::size_t>(row.copy)]));
    // The handler is stored in the field itself, so a shared pointer captured there would keep the
    // field alive forever.
    gui::Sle* raw = field.get();
    const std::size_t i = static_cast<std::size_t>(row.copy);
    field->killInputFocus = [copies, raw, i](const Value&, const Value&, gui::Part*) {
      (*copies)[i] = AllTrim(raw->getData());
    };
  }
  gui::Dialog* self = dlg.get();
  auto ok = gui::New<gui::PushButton>(area, nullptr, gui::Point{kWidth - 200, 15}, gui::Size{80, 24});
  ok->caption = "OK";
  ok->tabStop = true;
  ok->name = "ok";
  ok->activate = [copies, self, area](const Value&, const Value&, gui::Part*) {
    // The field being edited hands over its text first.
    for (std::size_t i = 0; i < copies->size(); ++i) {
      // Every field is read again, so the result does not depend on focus handlers having run. A
      // field that is not found keeps its copy.
      if (auto* f = dynamic_cast<gui::Sle*>(FindPartByName(area, names[i]))) (*copies)[i] = AllTrim(f->getData());
    }
    const auto& c = *copies;
    // The dialog closes only after a successful store; after a refusal it stays open with the
    // entries to correct.
    if (SetParam2(c[0], c[1], c[2], c[3], c[4], c[5], c[6])) gui::PostAppEvent(gui::ev::Close, Value(), Value(), self);
  };
  ok->create();
  auto cancel = gui::New<gui::PushButton>(area, nullptr, gui::Point{kWidth - 100, 15}, gui::Size{80, 24});
  cancel->caption = "Отмена";
  cancel->tabStop = true;
  cancel->name = "cancel";
  cancel->activate = [self](const Value&, const Value&, gui::Part*) {
    gui::PostAppEvent(gui::ev::Close, Value(), Value(), self);
  };
  cancel->create();
  NotifyDialogShown("ChangeParam2", *dlg);
  return dlg;
}

void ChangeParam2() {
  // Reset first, so that whatever the read below does not fill holds a default and not an earlier
  // value.
  ExportSettings() = XmlExportSettings();
  // A failure here is reported but does not stop the dialog from opening.
  if (!EnsureXmlSettingsTable()) {
    gui::Ui().Message("Не удалось создать файл настроек: \r" + GetDir_PARAM(), "Ошибка");
  }
  Get_PARAMR(ExportSettings());
  CreateDlgParam2();
}

}  // namespace tamrel
