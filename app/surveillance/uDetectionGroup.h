// The contents of the "Detekcja" group of the camera settings tab: the live motion and sound
// meters with their sensitivity sliders "Czułość". The surveillance cycle feeds the meters and
// marks the levels on the sliders; the sliders' values are the detection thresholds the main
// window keeps in step with MotionDetectionLevel / VoiceDetectionLevel.
#pragma once

#include <QWidget>

#include "TLevelMeter.h"

struct TDetectionMeters {
    QWidget* contents = nullptr;  // child of the parent given to buildDetectionGroup
    TLevelMeter* pbMotionLevel = nullptr;
    TLevelMeter* pbVoiceLevel = nullptr;
    TLevelSlider* tbMotionLevel = nullptr;
    TLevelSlider* tbVoiceLevel = nullptr;
};

// Builds the group's contents in one new widget, a child of `parent`, which the caller places
// (for a ribbon group: TRibbonGroup::addControl). All widgets carry their component names.
TDetectionMeters buildDetectionGroup(QWidget* parent);
