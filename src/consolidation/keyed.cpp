#include "consolidation/keyed.h"

#include <map>

#include "platform/xbase/context.h"
#include "platform/xbase/functions.h"

namespace tamrel::keyed {

std::vector<long> VisibleRecords(table::WorkArea& wa) {
  std::vector<long> out;
  for (wa.GoTop(); !wa.Eof(); wa.Skip()) out.push_back(wa.RecNo());
  return out;
}

void PutIf(table::WorkArea& wa, std::string_view field, const Value& v) {
  const int p = wa.FieldPos(field);
  if (p == 0) return;
  if (wa.Field(p).type == 'N' && v.IsChar()) {
    wa.Put(p, Value(Val(v.str())));
  } else if (wa.Field(p).type == 'C' && v.IsNum()) {
    wa.Put(p, Value(AllTrim(Str(v.num()))));
  } else {
    wa.Put(p, v);
  }
}

double NumIf(table::WorkArea& wa, std::string_view field) {
  const int p = wa.FieldPos(field);
  return p ? wa.GetNum(p) : 0.0;
}

std::string TextIf(table::WorkArea& wa, std::string_view field) {
  const int p = wa.FieldPos(field);
  return p ? wa.Get(p).str() : std::string();
}

long AppendRecord(table::WorkArea& wa) {
  if (!wa.AppendBlank()) throw table::TableError("Запись не добавлена в сводный отчет", wa.path());
  return wa.RecNo();
}

namespace {

// Whole-number value of the leading digits of a text ("0704x" -> 704, "abc" -> 0).
double LeadingNumber(std::string_view s) {
  double v = 0;
  std::size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  bool any = false;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
    v = v * 10 + (s[i] - '0');
    any = true;
  }
  return any ? v : 0;
}

std::string Digits(double v, int width) {
  std::string s = std::to_string(static_cast<long long>(v < 0 ? 0 : v));
  while (static_cast<int>(s.size()) < width) s = "0" + s;
  return s;
}

}  // namespace

void RAZNES769(table::WorkArea& wa) {
  if (!wa.HasField("TTN1")) return;
  const int mediki = Ctx().MEDIKI;
  for (long rec : VisibleRecords(wa)) {
    wa.GoTo(rec);
    const double kodpokaz = NumIf(wa, "KODPOKAZ");
    const std::string name = AllTrim(TextIf(wa, "NAME"));
    const double k1 = NumIf(wa, "K1");
    if (kodpokaz > 100000000) {
      const std::string t = StrTran(name, " ");
      const std::string chapter = SubStr(t, 1, 3);
      std::string section = SubStr(t, 4, 4);
      std::string article = SubStr(t, 8, 10);
      std::string kind = SubStr(t, 18, 3);
      const std::string account = SubStr(t, 21, 6);
      std::string op = SubStr(t, 27, 3);
      const double ttn1 = NumIf(wa, "TTN1");
      if (ttn1 <= 10) PutIf(wa, "TTN1", Value(LeadingNumber(section)));
      else section = Digits(ttn1, 4);
      if (mediki == 2) {
        const std::string ttn2 = AllTrim(TextIf(wa, "TTN2"));
        if (!ttn2.empty()) article = ttn2;
        PutIf(wa, "TTN2", Value(article));
      } else {
        article = "0000000000";
        PutIf(wa, "TTN2", Value(article));
      }
      const double ttn3 = NumIf(wa, "TTN3");
      if (ttn3 <= 100) PutIf(wa, "TTN3", Value(LeadingNumber(kind)));
      else kind = Digits(ttn3, 3);
      const double ttn5 = NumIf(wa, "TTN5");
      if (ttn5 <= 100) PutIf(wa, "TTN5", Value(LeadingNumber(op)));
      else op = Digits(ttn5, 3);
      PutIf(wa, "NAME", Value(chapter + " " + section + article + " " + kind + " " + account + op));
    } else if (kodpokaz == 0 && k1 == 0) {
      if (name == "Итого по коду счета 430234000") PutIf(wa, "K1", Value(30234));
      else if (name == "Итого по коду счета 240160000") PutIf(wa, "K1", Value(40160));
    }
    const std::string kp = AllTrim(Str(NumIf(wa, "KODPOKAZ"), 20, 0));
    if (SubStr(name, 24, 6) == "230403" && SubStr(kp, 4, 6) == "230303") PutIf(wa, "KODPOKAZ", Value(111230403000.0));
    if (SubStr(name, 24, 6) == "530406" && SubStr(kp, 4, 6) == "530406" && NumIf(wa, "K1") == 30403)
      PutIf(wa, "K1", Value(0));
  }
  wa.GoTop();
}

std::string OperationShortName(int code) {
  static const std::map<int, std::string> names = {
      {211, "Заработная плата"},
      {212, "Прочие несоциальные выплаты"},
      {213, "Начисления на выплаты по оплате труда"},
      {214, "Прочие несоциальные выплаты в натуральной форме"},
      {215, "Выплаты в натуральной форме"},
      {221, "Услуги связи"},
      {222, "Транспортные услуги"},
      {223, "Коммунальные услуги"},
      {224, "Арендная плата за пользование имуществом"},
      {225, "Работы, услуги по содержанию имущества"},
      {226, "Прочие работы, услуги"},
      {227, "Страхование"},
      {228, "Услуги, работы для целей капитальных вложений"},
      {229, "Арендная плата за пользование земельными участками"},
      {231, "Обслуживание внутреннего долга"},
      {232, "Обслуживание внешнего долга"},
      {241, "Безвозмездные перечисления гос. и мун. организациям"},
      {242, "Безвозмездные перечисления финансовым организациям"},
      {243, "Безвозмездные перечисления нефинансовым организациям"},
      {244, "Безвозмездные перечисления некоммерческим организациям"},
      {245, "Перечисления наднациональным организациям"},
      {246, "Безвозмездные перечисления иным организациям"},
      {251, "Перечисления текущего характера другим бюджетам"},
      {252, "Перечисления капитального характера другим бюджетам"},
      {253, "Перечисления текущего характера международным организациям"},
      {261, "Пенсии, пособия, выплачиваемые организациями сектора гос. управления"},
      {262, "Пособия по социальной помощи населению в денежной форме"},
      {263, "Пособия по социальной помощи населению в натуральной форме"},
      {264, "Пенсии, пособия, выплачиваемые работодателями"},
      {265, "Пособия по социальной помощи, выплачиваемые работодателями"},
      {266, "Социальные пособия и компенсации персоналу"},
      {267, "Социальные компенсации персоналу в натуральной форме"},
      {291, "Налоги, пошлины и сборы"},
      {292, "Штрафы за нарушение законодательства о налогах и сборах"},
      {293, "Штрафы за нарушение законодательства о закупках"},
      {295, "Другие экономические санкции"},
      {296, "Иные выплаты текущего характера физическим лицам"},
      {297, "Иные выплаты текущего характера организациям"},
      {310, "Увеличение стоимости основных средств"},
      {330, "Увеличение стоимости непроизведенных активов"},
      {340, "Увеличение стоимости материальных запасов"},
      {349, "Увеличение стоимости прочих материальных запасов однократного применения"},
  };
  auto it = names.find(code);
  return it == names.end() ? std::to_string(code) : it->second;
}

void RAZNE24SV(table::WorkArea& wa) {
  for (long rec : VisibleRecords(wa)) {
    wa.GoTo(rec);
    const double n1 = NumIf(wa, "N1");
    if (NumIf(wa, "KODN") != 900 && n1 > 100) PutIf(wa, "NAME", Value(OperationShortName(static_cast<int>(n1))));
  }
  wa.GoTop();
}

void RAZNE714SV(table::WorkArea& wa) {
  const std::vector<long> recs = VisibleRecords(wa);
  for (long rec : recs) {
    wa.GoTo(rec);
    const double kodn = NumIf(wa, "KODN");
    if (kodn >= 80 && kodn < 1200) {
      for (const char* f : {"TTN1", "TTN2", "TTN3", "TTN4", "TTN5"}) PutIf(wa, f, Value(0));
    }
  }
  for (long rec : recs) {
    wa.GoTo(rec);
    const double kodn = NumIf(wa, "KODN");
    if (!(kodn >= 80 && kodn < 1200)) continue;
    const std::string t = AllTrim(TextIf(wa, "NAME"));
    PutIf(wa, "TTN1", Value(LeadingNumber(SubStr(t, 1, 4))));
    PutIf(wa, "TTN2", Value(0));
    PutIf(wa, "TTN3", Value(LeadingNumber(SubStr(t, 15, 3))));
    PutIf(wa, "TTN4", Value(LeadingNumber(SubStr(t, 19, 6))));
    PutIf(wa, "TTN5", Value(LeadingNumber(SubStr(t, 25, 3))));
  }
  wa.GoTop();
}

void RAZNE712SV(table::WorkArea& wa) {
  const std::vector<long> recs = VisibleRecords(wa);
  for (long rec : recs) {
    wa.GoTo(rec);
    const double kodn = NumIf(wa, "KODN");
    if (kodn >= 101 && kodn < 305) {
      for (const char* f : {"TTN1", "TTN2", "TTN3", "TTN4", "TTN5", "TTN6", "TTN7"}) PutIf(wa, f, Value(0));
    }
  }
  for (long rec : recs) {
    wa.GoTo(rec);
    const double kodn = NumIf(wa, "KODN");
    if (kodn >= 101 && kodn < 305) {
      const std::string old = TextIf(wa, "NAME");
      std::string name = old;
      std::string parsed = old;
      const int hash = At("#", SubStr(old, 2));
      if (hash > 0) {
        name = Left(old, hash);            // text before the first "#" (after the first character)
        parsed = SubStr(old, hash + 2);    // the rest after it
      }
      const int next = At("#", SubStr(parsed, 2));
      if (next > 0) {
        PutIf(wa, "TTN6", Value(LeadingNumber(AllTrim(Left(parsed, next)))));
        PutIf(wa, "TTN7", Value(LeadingNumber(AllTrim(SubStr(parsed, next + 2, 3)))));
      } else {
        PutIf(wa, "TTN6", Value(LeadingNumber(Left(parsed, 4))));
        PutIf(wa, "TTN7", Value(LeadingNumber(SubStr(parsed, 6, 6))));
      }
      const std::string t = AllTrim(old);
      PutIf(wa, "TTN1", Value(LeadingNumber(SubStr(t, 1, 4))));
      PutIf(wa, "TTN2", Value(0));
      PutIf(wa, "TTN3", Value(LeadingNumber(SubStr(t, 15, 3))));
      PutIf(wa, "TTN4", Value(LeadingNumber(SubStr(t, 19, 6))));
      PutIf(wa, "TTN5", Value(LeadingNumber(SubStr(t, 25, 3))));
      PutIf(wa, "NAME", Value(name));
    } else if (Ctx().MEDIKI == 2 && kodn == 305) {
      PutIf(wa, "NAME", Value("Итого 1"));
    } else if (Ctx().MEDIKI == 2 && kodn == 306) {
      PutIf(wa, "NAME", Value("Итого 2"));
    }
  }
  wa.GoTop();
}

}  // namespace tamrel::keyed
