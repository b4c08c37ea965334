/*
 * Binds the checks to the action names by which they can be called. A handler takes loosely typed
 * positional arguments, turns them into C++ ones through Num and Text, calls the check and wraps
 * its result in a Value. Absent or mistyped arguments fall back to defaults rather than fail.
 * CalcCurNORM also carries its error count between calls in a memory variable.
 */
#include "checks/checks.h"
#include "checks/collectors.h"
#include "checks/errorcount.h"
#include "checks/files.h"
#include "checks/fullcheck.h"
#include "checks/norms.h"
#include "checks/rules769.h"
#include "platform/xbase/memvars.h"
#include "ui/actions.h"

namespace tamrel {

namespace {
// A missing argument and one of another type are treated alike: both give def.
double Num(const ActionArgs& a, std::size_t i, double def = 0) {
  return i < a.size() && a[i].IsNum() ? a[i].num() : def;
}
std::string Text(const ActionArgs& a, std::size_t i) { return i < a.size() && a[i].IsChar() ? a[i].str() : std::string(); }
}  // namespace

void RegisterCheckActions() {
  checks::DeclareCollectors();
  // A second argument .T.: the missing forms are made once the user has agreed to the check.
  RegisterAction("Proverk2", [](const ActionArgs& a) {
    // Only a logical .T. in second place counts; a number there leaves openFirst false.
    const bool openFirst = a.size() > 1 && a[1].IsLogical() && a[1].logical();
    return Value(checks::Proverk2(static_cast<int>(Num(a, 0, 2299)), openFirst));
  });
  RegisterAction("SVER0910", [](const ActionArgs& a) { return Value(checks::SVER0910(static_cast<int>(Num(a, 0, 1)))); });
  RegisterAction("ReadCurKolErrors", [](const ActionArgs&) { return Value(checks::ReadCurKolErrors()); });
  RegisterAction("WriteCurKolErrors", [](const ActionArgs& a) {
    checks::WriteCurKolErrors(static_cast<int>(Num(a, 0, 99)));
    return Value(true);
  });
  RegisterAction("OpenAllForms", [](const ActionArgs&) { return Value(checks::OpenAllForms()); });
  RegisterAction("CheckKolForm", [](const ActionArgs&) { return Value(checks::CheckKolForm()); });
  RegisterAction("CheckAllKorrupt", [](const ActionArgs&) { return Value(checks::CheckAllKorrupt()); });
  RegisterAction("CheckKorruptDB", [](const ActionArgs& a) {
    return Value(CheckKorruptDB(Text(a, 0)));
  });
  RegisterAction("Proverk1", [](const ActionArgs&) { return Value(Proverk1()); });
  RegisterAction("ZAPO_N769", [](const ActionArgs&) { return Value(checks::ZAPO_N769()); });
  RegisterAction("GetDirNORM", [](const ActionArgs& a) { return Value(checks::GetDirNORM(Text(a, 0))); });
  RegisterAction("InitNormYY", [](const ActionArgs&) {
    checks::InitNormYY();
    return Value();
  });
  // CalcCurNORM(oMLE, nGrup, nKodOth, nNumClm1, nKolClm, cCurIM, lNeedOpen) -> {checked, errors}
  RegisterAction("CalcCurNORM", [](const ActionArgs& a) {
    // The running error count lives in IE between calls and starts from 0 when the variable does
    // not exist.
    int ie = Memvars().Exists("IE") ? static_cast<int>(Memvars().GetNum("IE")) : 0;
    // Opening is the default: only an explicit .F. as seventh argument turns it off.
    const bool open = !(a.size() > 6 && a[6].IsLogical() && !a[6].logical());
    const checks::NormResult r = checks::CalcCurNORM(Num(a, 1), Num(a, 2), static_cast<int>(Num(a, 3)),
                                                     static_cast<int>(Num(a, 4)), Text(a, 5), open, ie);
    // Stored after the call, so the next action goes on from the new count.
    Memvars().Set("IE", Value(ie));
    return Value::Array({Value(r.checked), Value(r.errors)});
  });
}

}  // namespace tamrel
