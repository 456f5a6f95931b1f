// The surveillance cycle of the main window, working on its camera slots. Kept apart from the
// cycle itself so that code using only the cycle does not pull in the slots.
#include "app/slots/uCameraSlots.h"
#include "uSurveillanceCycle.h"

TSurveillanceCycle::TSurveillanceCycle(TCameraSlots* cameraSlots, QObject* parent)
    : TSurveillanceCycle(
          [cameraSlots] {
              std::vector<TDisplayPanel*> panels;
              TPanelCursor cursor;
              for (bool more = cameraSlots->FirstPanel(cursor); more; more = cameraSlots->NextPanel(cursor))
                  panels.push_back(cursor.Panel);
              return panels;
          },
          [cameraSlots](int number) { return cameraSlots->channels().channel(number); },
          [cameraSlots] { return &cameraSlots->CurrentChannel(); }, parent) {}
