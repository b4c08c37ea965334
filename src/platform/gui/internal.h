#pragma once
// Shared between the toolkit's sources; not for use outside platform/gui.
#include <QObject>

#include "platform/gui/part.h"

class QWidget;

namespace tamrel::gui::detail {

// Marks a widget as the Qt side of a part (Part::FromWidget finds it).
void BindWidget(QWidget* widget, Part* part);
// True while the toolkit itself moves the Qt focus or delivers a key natively.
bool InternalFocusChange();
bool NativeDelivery();
void SetNativeDelivery(bool on);
// Called by a part that is destroyed: drops its events and the focus it held.
void ForgetPart(Part* part);
// Whether a part object still exists.
bool IsLive(const Part* part);
void RegisterPart(Part* part);
void UnregisterPart(Part* part);
// Installs the application-wide filter that turns Qt input into queue events.
void InstallInputFilter();
// The lower-left position of a Qt point inside a widget.
Value PosParam(QWidget* widget, int qx, int qy);
Value SizeParam(Size size);
// Disables/enables top-level windows for application-modal dialogs.
void PushModal(Part* dialog);
void PopModal(Part* dialog);
// A window raised above the others and made active (a no-op without a window system).
void BringToFront(QWidget* window);

}  // namespace tamrel::gui::detail
