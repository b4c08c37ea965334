#pragma once
// The start-up dialog (reporting year, print date, period), the date dialog and the drive
// tree dialog.
#include <string>
#include <vector>

namespace tamrel::gui {
class Part;
}

namespace tamrel {

class XbpGetController;

int VVOD_DAT3(gui::Part* oRoot);
// What the start-up dialog does with its answers, without the dialog: the year typed, the
// period's button (Vibr_Peri through the registry), today's date as the print date.
void ApplyStartupChoice(int year, int period);
void VVOD_DAT2();
int tyty4(XbpGetController* oCtrl2);
int PODGOT(XbpGetController* oCtrl2 = nullptr);

// The drive tree: the media folder first ("A:\" of old), then the folders AvailDrives lists;
// the chosen folder goes to vv_path. Returns 0.
int TREE();
// The home folder first (the current drive of old), then every mount point of removable
// media (/media/<user>/…, /run/media/<user>/…, /mnt/…); each ends with a separator.
std::vector<std::string> AvailDrives();

}  // namespace tamrel
