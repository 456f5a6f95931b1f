// Steps of start-up and shutdown whose subsystems are built by later parts of the program: the
// camera and application editors, snapshots and playback mode. Each is called at its
// place in the sequence and does nothing yet beyond what is noted.
#include <QToolButton>

#include "app/settings/uDatabase.h"
#include "uKavroCCTV.h"
#include "uMainRibbon.h"

void TfKavroCCTV::SetBusyCursorResource() {}
void TfKavroCCTV::AttachCameraEditorButtons() {}
void TfKavroCCTV::ApplyGlassFrame(bool) {}
