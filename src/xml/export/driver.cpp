#include "xml/export/driver.h"

#include "ui/boundedlist.h"

#include <memory>
#include <optional>

#include "catalog/files.h"
#include "catalog/paths.h"
#include "catalog/school.h"
#include "catalog/settings.h"
#include "catalog/tables.h"
#include "platform/gui/part.h"
#include "platform/gui/ui_port.h"
#include "platform/os/paths.h"
#include "platform/table/table.h"
#include "platform/xbase/context.h"
#include "platform/xbase/functions.h"
#include "ui/actions.h"
#include "ui/boundedlist.h"
#include "ui/listing.h"
#include "ui/progressbar.h"
#include "ui/savename.h"
#include "xml/export/names.h"
#include "xml/export/resources.h"
#include "xml/export/settings.h"
#include "xml/model/writer.h"

namespace tamrel {

namespace {

const std::string kNbsp = "\u00A0";
const std::string kFailed = "Не удалось сформировать файл XML.";

bool IsGov(int k) { return k >= 1700; }
bool Is769(int k) { return (k >= 912 && k <= 917) || (k >= 922 && k <= 927); }
bool UsesSecondTable(int k) { return k == 6 || k == 7; }
bool Writes769AsText(int k) { return Is769(k) && Ctx().GODD >= 2018; }

std::string Digit769(int k) { return std::to_string(k % 10); }

void Fail() { gui::Ui().Message(kFailed, "Ошибка"); }

// The driver's own tables, closed whatever happens.
struct OpenTables {
  ~OpenTables() { Close(); }
  void Close() {
    auto& ws = table::Areas();
    for (const char* alias : {"A_DB", "A_DB2", "A_KODAN"}) {
      if (ws.Find(alias)) ws.Close(alias);
    }
    ws.Select(1);
  }
  int Open(const std::string& path, const char* alias) {
    table::OpenOptions o;
    o.alias = alias;
    return table::Areas().Use(path, o).number();
  }
};

// The main window's progress bar of one export (none without a main window).
class ExportProgress {
 public:
  ExportProgress() {
    gui::Part* root = RootWindow();
    if (!root) return;
    const gui::Size size = root->currentSize();
    bar_ = std::make_unique<ProgressBar>(root, nullptr, gui::Point{size.width / 2 - 200, size.height / 2},
                                         gui::Size{400, 24}, false);
    bar_->create();
    bar_->setMinimum(1);
    bar_->setMaximum(10);
    Step();
  }
  ~ExportProgress() {
    if (bar_) bar_->destroy();
  }
  void Step() {
    if (bar_) bar_->increment();
  }

 private:
  std::unique_ptr<ProgressBar> bar_;
};

std::string Blank(const std::string& s) { return AllTrim(s); }

// A consolidated report is the consolidating body's: for the one export its requisites stand
// in the context where the value routines and file names read an institution's, and nothing
// of the last chosen institution stays. The body's requisites have one owner, REGIM.DBF (its
// name, ИНН, head and chief accountant, as the archive and the medium's card take them), read
// when the export starts, so that a change under «Настройка → Реквизиты» holds for the next
// export; the КПП and ОКПО, which it does not hold, come from the export settings of the same
// body. The context is given back whatever happens.
class ConsolidatedRequisites {
 public:
  ConsolidatedRequisites(const XmlExportSettings& s, const Requisites& body) : saved_(Ctx()) {
    WorkContext& c = Ctx();
    c.ry5 = Blank(body.INNO);
    c.koKPP = Blank(s.P_UH_KPP);
    c.ORG_POLN = Blank(body.BANK);
    c.kokop = Blank(s.P_UH_OKPO);
    c.OKTMOkod.clear();
    c.REENUMkod.clear();
    c.ry2 = Blank(body.RYKORG);
    c.ry3 = Blank(body.GLABUX);
    c.RYKOV_POLN.clear();
    c.GLBUX_POLN.clear();
  }
  ~ConsolidatedRequisites() {
    WorkContext& c = Ctx();
    c.ry5 = saved_.ry5;
    c.koKPP = saved_.koKPP;
    c.ORG_POLN = saved_.ORG_POLN;
    c.kokop = saved_.kokop;
    c.OKTMOkod = saved_.OKTMOkod;
    c.REENUMkod = saved_.REENUMkod;
    c.ry2 = saved_.ry2;
    c.ry3 = saved_.ry3;
    c.RYKOV_POLN = saved_.RYKOV_POLN;
    c.GLBUX_POLN = saved_.GLBUX_POLN;
  }
  ConsolidatedRequisites(const ConsolidatedRequisites&) = delete;
  ConsolidatedRequisites& operator=(const ConsolidatedRequisites&) = delete;

 private:
  WorkContext saved_;
};

const std::string kBody = "органа, осуществляющего полномочия учредителя (см. в Настройках)";
const std::string kRequisites = "(Настройка → Реквизиты)";

}  // namespace

bool HoldsAnyFigure(const std::string& path) {
  try {
    table::Workspace ws;
    table::OpenOptions ro;
    ro.readOnly = true;
    table::WorkArea& t = ws.Use(path, ro);
    const table::Structure& fields = t.structure();
    for (t.GoTop(); !t.Eof(); t.Skip())
      for (std::size_t i = 0; i < fields.size(); ++i)
        if (IsFigureField(fields[i]) && t.Get(static_cast<int>(i + 1)).num() != 0) return true;
  } catch (const table::TableError&) {
    return true;  // what cannot be read here was read for the export: nothing more to say
  }
  return false;
}

bool IsFigureField(const table::FieldDef& f) {
  return f.type == 'N' && f.name.size() > 1 && (f.name[0] == 'N' || f.name[0] == 'n') &&
         f.name.find_first_not_of("0123456789", 1) == std::string::npos;
}

std::string NotCarriedLine(const std::string& code, long recNo, const std::string& table,
                           const std::vector<std::string>& cells) {
  std::string line = code.empty() ? "запись " + std::to_string(recNo) : "строка " + code;
  if (!table.empty()) line += " (" + table + ")";
  line += ":";
  for (std::size_t i = 0; i < cells.size(); ++i) line += (i ? ", " : " ") + cells[i];
  return line;
}

XmlExportSteps& XmlSteps() {
  static XmlExportSteps steps;
  return steps;
}

std::vector<xml::TemplateRow> GetXmlDBF(const std::string& cDirDB, int) {
  std::vector<xml::TemplateRow> rows;
  xml::TemplateRow sentinel;
  sentinel.ID = -1;
  if (!os::FileExists(cDirDB)) {
    rows.push_back(sentinel);
    gui::Ui().Message("Справочник не найден: \r" + cDirDB, "Ошибка");
    return rows;
  }
  xml::TemplateTable t(cDirDB, true);
  if (!t) {
    rows.push_back(sentinel);
    gui::Ui().Message("Справочник не открывается: \r" + cDirDB + "\r" + t.error(), "Ошибка");
    return rows;
  }
  const bool hasDbName = t->HasField("DB_NAME");
  for (t->GoTop(); !t->Eof(); t->Skip()) {
    xml::TemplateRow r;
    try {
      r.ID = FieldNum(*t, "ID");
      r.EL_NAME = AllTrim(FieldText(*t, "EL_NAME"));
      r.EL_ATTR = AllTrim(FieldText(*t, "EL_ATTR"));
      r.DB_ROW = AllTrim(FieldText(*t, "DB_ROW"));
      r.DB_CLM = AllTrim(FieldText(*t, "DB_CLM"));
      r.DB_NAME = hasDbName ? AllTrim(FieldText(*t, "DB_NAME")) : std::string();
    } catch (const table::TableError&) {
      // The row keeps what was read before the error.
    }
    rows.push_back(std::move(r));
  }
  if (rows.empty()) rows.push_back(sentinel);
  return rows;
}

bool ResolveXmlKind(int k, XmlKindResources& r, std::string& aValue) {
  r = XmlKindResources();
  const std::string yyq = PeriodTag();
  const std::string second = Ctx().GODD >= 2015 ? "F300" : "F30";
  r.cIdFile = Generate36();
  auto first = [&](const std::string& stem) {
    r.cNameDbf = stem + yyq;
    r.cDirDB = GetDir737Dbf(r.cNameDbf);
  };
  auto secondTable = [&](const std::string& stem) {
    r.cNameDbf2 = stem + yyq;
    r.cDirDB2 = GetDir737Dbf(r.cNameDbf2);
  };
  if (k >= 1 && k <= 5) {
    static const char* stems[] = {"F737", "F73B", "F73C", "F73D", "F73S"};
    static const char* types[] = {"NO_BOUCHR6.4", "NO_BOUCHR6.2", "NO_BOUCHR6.5", "NO_BOUCHR6.6", "NO_BOUCHR6.7"};
    r.cDirOB = GetDir_XSDOB_FHD();
    r.cDirValDBF = GetDir_XMLDBF_FHD();
    first(stems[k - 1]);
    r.cDirKodAn = GetDir_XMLDBF_FHDkod();
    r.cDirXML = GetDir_XML_FHD(types[k - 1], r.cIdFile);
  } else if (k == 6) {
    r.cDirOB = GetDir_XSDOB_BAL_KZ();
    r.cDirValDBF = GetDir_XMLDBF_BALKZ();
    first("F1");
    secondTable("F30");
    r.cDirKodAn = GetDir_XMLDBF_FHDkod();
    r.cDirXML = GetDir_XML_BAL_KZ("NO_BOBUDG", r.cIdFile);
  } else if (k == 7) {
    r.cDirOB = GetDir_XSDOB_BAL_AV();
    r.cDirValDBF = GetDir_XMLDBF_BALAV();
    first("F1");
    secondTable(second);
    r.cDirKodAn = GetDir_XMLDBF_FHDkod();
    r.cDirXML = GetDir_XML_BAL_AV("NO_BOUCHR1", r.cIdFile);
  } else if (k == 8) {
    r.cDirOB = GetDir_XSDOB_721();
    r.cDirValDBF = GetDir_XMLDBF_721();
    r.cNameDbf = "F2" + yyq;
    r.cDirDB = GetDir721Dbf(r.cNameDbf);
    r.cDirKodAn = GetDir_XMLDBF_721kod();
    r.cDirXML = GetDir_XML_FHD("NO_BOUCHR7", r.cIdFile);
  } else if (Is769(k) || k == 913 || k == 923) {
    const bool debit = k < 920;
    r.cDirOB = GetDir_XSDOB_769();
    r.cDirValDBF = debit ? GetDir_XMLDBF_769_1() : GetDir_XMLDBF_769_2();
    r.cDirKodAn = GetDir_XMLDBF_721kod();
    if (k != 913 && k != 923) {
      static const char* debitStems[] = {"F69P", "", "F69G", "F69", "F69I", "F69M"};
      static const char* creditStems[] = {"F39P", "", "F39G", "F39", "F39I", "F39M"};
      const int i = k % 10 - 2;
      r.cNameDbf = std::string(debit ? debitStems[i] : creditStems[i]) + yyq;
      r.cDirDB = GetDir721Dbf(r.cNameDbf);
      r.cDirXML = GetDir_XML_769("NO_BOUCHR9." + Digit769(k) + (debit ? ".1" : ".2"), r.cIdFile);
    }
  } else if (k >= 101 && k <= 104) {
    // 104, 0503779 (2), is filled as its three siblings are, from its own table.
    static const char* stems[] = {"F79A", "F79B", "F79D", "F79P"};
    r.cDirOB = GetDir_XSDOB_779();
    r.cDirValDBF = GetDir_XMLDBF_779();
    r.cNameDbf = std::string(stems[k - 101]) + yyq;
    r.cDirDB = GetDir721Dbf(r.cNameDbf);
    r.cDirKodAn = GetDir_XMLDBF_721kod();
    r.cDirXML = GetDir_XML_779("NO_BOUCHR10." + std::to_string(k - 100), r.cIdFile);
  } else if (k == 1772 || (k >= 1774 && k <= 1777)) {
    static const char* stems[] = {"F73B", "", "F737", "F73C", "F73D", "F73S"};
    r.cDirOB = GetDir_XSDOB_177();
    r.cDirValDBF = GetDir_XMLDBF_177();
    r.cNameDbf = std::string(stems[k - 1772]) + yyq;
    r.cDirDB = GetDir177Dbf(r.cNameDbf);
    r.cDirKodAn = GetDir_XMLDBF_177kod();
    r.cDirXML = GetDir_XML_177("annualBalance0503737", std::to_string(k - 1770));
  } else if (k == 1710 || k == 1730) {
    r.cDirOB = k == 1710 ? GetDir_XSDOB_GOV_KZ() : GetDir_XSDOB_GOV_AV();
    r.cDirValDBF = k == 1710 ? GetDir_XMLDBF_GOVKZ() : GetDir_XMLDBF_GOVAV();
    first("F1");
    secondTable(second);
    r.cDirKodAn = GetDir_XMLDBF_FHDkod();
    r.cDirXML = GetDir_XML_177(k == 1710 ? "annualBalance0503130" : "annualBalance0503730", "0");
  } else {
    return false;
  }
  aValue = r.cDirXML.empty() ? std::string() : GetFNameFromDir(r.cDirXML);
  return true;
}

namespace {

// Readiness: every item that fails is named, in this order. ИНН, КПП and the tax office's code
// go into the file's name and folder; a number of another length would be cut or padded into
// another taxpayer's, so they must be valid as the tax service's types have them.
std::vector<std::string> ReadinessFaults(const WorkContext& c, const XmlExportSettings& s, const XmlKindResources& r,
                                         int nTypeRep) {
  const bool consolidated = c.CHE == 3;
  const std::string inn = Blank(c.ry5), kpp = Blank(c.koKPP), kod = Blank(s.P_KOD_NALOG_ORG);
  std::vector<std::string> missing;
  if (!os::FileExists(r.cDirOB)) missing.push_back("Не найдены образы: " + r.cDirOB);
  if (!os::FileExists(r.cDirValDBF)) missing.push_back("Не найдены образы: " + r.cDirValDBF);
  if (!os::FileExists(r.cDirDB)) missing.push_back("Не найдена база данных отчета: " + r.cDirDB);
  // The body's ИНН and КПП (the founder's in an institution's file) come from the settings.
  auto bodyNumber = [&](const char* field, const std::string& value, Identity kind) {
    const std::string fault = IdentityFault(std::string(field) + " органа, осуществляющего полномочия учредителя",
                                            value, kind);
    if (!fault.empty()) missing.push_back(fault + " (см. в Настройках)");
  };
  if (consolidated) {
    if (Blank(c.ORG_POLN).empty()) missing.push_back("Не указано наименование в реквизитах " + kRequisites + ": " + c.Imma);
    if (inn.empty()) {
      missing.push_back("Не указан ИНН в реквизитах " + kRequisites + ": " + c.Imma);
    } else if (const std::string fault = IdentityFault("ИНН в реквизитах", inn, Identity::Inn); !fault.empty()) {
      missing.push_back(fault + " " + kRequisites);
    }
    // The settings' ИНН goes into the founder's places; the КПП and ОКПО of the settings are
    // another body's when their ИНН is another.
    if (const std::string settingsInn = Blank(s.P_UH_INN); !settingsInn.empty()) {
      const std::size_t before = missing.size();
      bodyNumber("ИНН", settingsInn, Identity::Inn);
      if (missing.size() == before && !inn.empty() && settingsInn != inn &&
          IdentityFault("ИНН", inn, Identity::Inn).empty())
        missing.push_back("ИНН в реквизитах " + kRequisites + " (" + inn + ") и ИНН " + kBody + " (" + settingsInn +
                          ") различаются: сводный отчет выгружается под ИНН реквизитов с КПП и ОКПО из Настроек. "
                          "Исправьте тот, что неверен.");
    }
    if (kpp.empty()) missing.push_back("Не указан КПП " + kBody + ": " + c.Imma);
    else bodyNumber("КПП", kpp, Identity::Kpp);
    // The file's head signs it, as an institution's does.
    if (Blank(c.ry2).empty()) missing.push_back("Не указано ФИО руководителя в реквизитах " + kRequisites + ": " + c.Imma);
  } else {
    auto ownNumber = [&](const char* field, const std::string& value, Identity kind) {
      if (value.empty()) {
        missing.push_back(std::string("Не заполнен ") + field + " подразделения" + kNbsp + ": " + c.Imma);
      } else if (const std::string fault = IdentityFault(std::string(field) + " подразделения", value, kind);
                 !fault.empty()) {
        missing.push_back(fault + " " + kInstitutionsBookHint + ": " + c.Imma);
      }
    };
    ownNumber("ИНН", inn, Identity::Inn);
    ownNumber("КПП", kpp, Identity::Kpp);
    if (Blank(c.ry2).empty() && Blank(c.RYKOV_POLN).empty()) {
      missing.push_back("Не заполнено ФИО руководителя подразделения : " + c.Imma);
    }
    if (!Blank(s.P_UH_INN).empty()) bodyNumber("ИНН", Blank(s.P_UH_INN), Identity::Inn);
    if (!Blank(s.P_UH_KPP).empty()) bodyNumber("КПП", Blank(s.P_UH_KPP), Identity::Kpp);
  }
  if (!os::FileExists(r.cDirKodAn)) missing.push_back("Нет базы данных Кодов аналитики для ФХД: " + r.cDirKodAn);
  if (kod.empty()) {
    missing.push_back("Не указан код налогового органа.");
  } else if (!IsDigits(kod) || kod.size() != 4) {
    missing.push_back("Код налогового органа должен состоять из 4 цифр (см. в Настройках): " + kod);
  }
  if (Blank(s.P_DIR_SAVEXML).empty()) {
    missing.push_back("Не указана директория, куда выгружать файлы XML (см. в Настройках).");
  }
  if (nTypeRep >= 1700 && Blank(c.REENUMkod).empty()) {
    missing.push_back("Не заполнен реестровый номер организации (см. в Спавочники->Список учреждений).");
  }
  // A kind whose document filling this version lacks cannot go further.
  const XmlExportSteps& steps = XmlSteps();
  const bool canFill = IsGov(nTypeRep) ? (steps.LoadXMLShemaGOV && steps.FillXML_GOV177)
                                       : (steps.FillXML_FHD && (!Writes769AsText(nTypeRep) || steps.WRIT_FO769));
  if (missing.empty() && !canFill) {
    missing.push_back("Заполнение документа XML этого вида (код " + std::to_string(nTypeRep) +
                      ") в этой версии программы не выполняется.");
  }
  return missing;
}

}  // namespace

void CreateXML(int nTypeRep) {
  WorkContext& c = Ctx();
  XmlExportSettings& s = ExportSettings();
  s = XmlExportSettings();
  Get_PARAMR(s);

  auto refuse = [](const std::string& text) { gui::Ui().Message(text + "\rВыгрузка невозможна."); };
  const bool consolidated = c.CHE == 3;
  if (consolidated) {
    if (c.NUFA <= 0) return refuse("Не определен вид сводного отчета.");
    if (IsGov(nTypeRep)) return refuse("Сводный отчет в реестр не выгружается: выберите учреждение.");
  } else if (c.kodorg <= 0) {
    return refuse("Не выбрана организация.");
  }
  if (c.nKvart == 0) return refuse("Не выбран период отчета.");
  if (nTypeRep == 6 && c.MEDIKI == 1) return refuse("Это баланс для казенного учреждения.");
  if (nTypeRep != 6 && c.MEDIKI == 2) return refuse("Эти отчеты для автономного учреждения.");

  std::optional<ConsolidatedRequisites> body;
  if (consolidated) {
    Requisites requisites;
    if (!ReadRequisites(os::ResolveOrSame(RequisitesPath()), requisites))
      return refuse("Не прочитаны реквизиты " + kRequisites + ": " + RequisitesPath() + ".");
    body.emplace(s, requisites);
  }
  ExportProgress progress;
  ExportState st;
  st.nTypeRep = nTypeRep;
  std::string aValue;
  ResolveXmlKind(nTypeRep, st.res, aValue);
  st.aValues.push_back(aValue);
  const XmlKindResources& r = st.res;
  progress.Step();
  progress.Step();  // the report table is opened with the document's tables below

  const std::vector<std::string> missing = ReadinessFaults(c, s, r, nTypeRep);
  const XmlExportSteps& steps = XmlSteps();
  if (!missing.empty()) {
    progress.Step();
    for (const auto& m : missing) gui::Ui().Message(m);
    return Fail();
  }
  // A line the file cannot carry is told before the user picks the file's name.
  if (Writes769AsText(nTypeRep) && steps.Judge769 && !steps.Judge769(r.cDirDB, nTypeRep)) return Fail();

  // Load and fill.
  st.aValDBF = GetXmlDBF(r.cDirValDBF, nTypeRep);
  xml::MyXML doc;
  const bool loaded = IsGov(nTypeRep) ? steps.LoadXMLShemaGOV(doc, r.cDirOB) : doc.LoadXMLShema(r.cDirOB);
  if (!loaded) return Fail();
  if (UsesSecondTable(nTypeRep) && !os::FileExists(r.cDirDB2)) {
    gui::Ui().Message("Нет отчета:\rСправка о наличии имущества и обязательств на забалансовых счетах");
    return Fail();
  }
  {
    OpenTables tables;
    try {
      st.A_DB = tables.Open(r.cDirDB, "A_DB");
      if (UsesSecondTable(nTypeRep)) st.A_DB2 = tables.Open(r.cDirDB2, "A_DB2");
      st.A_KODAN = tables.Open(r.cDirKodAn, "A_KODAN");
    } catch (const table::TableError& e) {
      gui::Ui().Message(std::string("Не удалось открыть таблицу отчета:\r") + e.what());
      return Fail();
    }
    table::Areas().Select(st.A_DB);
    if (IsGov(nTypeRep)) {
      steps.FillXML_GOV177(*doc.oRoot, st);
    } else {
      steps.FillXML_FHD(*doc.oRoot, st);
    }
  }
  if (st.stop) return Fail();
  if (IsGov(nTypeRep)) {
    doc.CheckEmptyGOV();
  } else {
    doc.CheckEmpty();
    if (steps.PruneTax) steps.PruneTax(doc, st);
  }
  progress.Step();

  // The output folder, the user's confirmation, the file.
  const std::string h = GetPathFromDir(r.cDirXML);
  if (!DirExists(h)) CreateLongDir(h);
  const std::optional<os::ChosenName> chosen = ChooseExportName({"", h, GetFileFromDir(r.cDirXML), {{"*.xml", "*.xml"}}, nullptr, true});
  if (!chosen) return;
  st.res.cDirXML = chosen->path;
  // A name free when confirmed stays this export's: a file that took it since is not replaced.
  const xml::NewExportFileScope newFile(chosen->stands == os::ChosenName::Stands::Nothing);
  // A receiver checks that the identifier is the name the file bears, whatever the user chose.
  if (!IsGov(nTypeRep) && doc.oRoot) {
    if (xml::MyXMLAttribute* id = doc.oRoot->FindAtt("ИдФайл"); id && !id->oValue.empty()) {
      id->SetValue(os::StemOf(os::FileNameOf(st.res.cDirXML)));
    }
  }
  progress.Step();
  bool written = false;
  std::string note;
  if (IsGov(nTypeRep)) {
    written = doc.WriteXMLGOV(st.res.cDirXML);
  } else if (Writes769AsText(nTypeRep)) {
    written = steps.WRIT_FO769(r.cDirDB, st.res.cDirXML, nTypeRep, note);
  } else {
    written = doc.WriteXML(st.res.cDirXML);
  }
  progress.Step();
  if (!written || !os::FileExists(st.res.cDirXML)) return Fail();
  if (!st.notCarried.empty()) {
    const std::string heading = "Суммы строк отчета, для которых в файле XML нет места (в файл не записаны, " +
                                std::to_string(st.notCarried.size()) + "):";
    const std::string kept = KeepWholeList(st.res.cDirXML + ".log", heading, st.notCarried);
    std::string shown = heading + "\r" + BoundedList(st.notCarried, kept);
    shown.pop_back();
    note = note.empty() ? shown : note + "\r\r" + shown;
  }
  // A report without a single figure (a kind of consolidated report with no member, a form never
  // filled) makes a valid file with nothing in it: that is said, not a plain success.
  if (!HoldsAnyFigure(r.cDirDB) && (!UsesSecondTable(nTypeRep) || !HoldsAnyFigure(r.cDirDB2))) {
    const std::string empty = "В отчете нет ни одной суммы: в файл записаны только сведения об отчете.";
    note = note.empty() ? empty : empty + "\r\r" + note;
  }
  gui::Ui().Message("Отчет в XML сформировался" + kNbsp + "\r" + st.res.cDirXML + (note.empty() ? "" : "\r\r" + note));
}

}  // namespace tamrel
