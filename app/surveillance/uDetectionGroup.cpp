/*
 * Lays out two pairs of meter and slider in a grid and hands back pointers to them. The widgets
 * belong to the contents widget, so the returned pointers are valid only as long as it lives.
 */
#include "uDetectionGroup.h"

#include <QGridLayout>
#include <QLabel>

TDetectionMeters buildDetectionGroup(QWidget* parent) {
    TDetectionMeters m;
    m.contents = new QWidget(parent);  // owned by parent
    m.contents->setObjectName(QStringLiteral("gDetectionContents"));
    auto* grid = new QGridLayout(m.contents);  // owned by contents
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(1);

    // Fills two grid rows and sets the caller's pointers through the reference parameters. Meter
    // and slider share column 1, which keeps their scales one above the other, while the caption
    // sits in column 0.
    auto addPair = [&](int row, const QString& meterName, const QString& sliderName, TLevelMeter*& meter,
                       TLevelSlider*& slider) {
        meter = new TLevelMeter(m.contents);  // owned by contents
        meter->setObjectName(meterName);
        meter->setText(QStringLiteral("0"));
        slider = new TLevelSlider(m.contents);  // owned by contents
        slider->setObjectName(sliderName);
        auto* caption = new QLabel(QStringLiteral("Czułość"), m.contents);  // owned by contents
        caption->setBuddy(slider);
        grid->addWidget(meter, row, 1);
        grid->addWidget(caption, row + 1, 0);
        grid->addWidget(slider, row + 1, 1);
    };
    addPair(0, QStringLiteral("pbMotionLevel"), QStringLiteral("tbMotionLevel"), m.pbMotionLevel, m.tbMotionLevel);
    // Starts at row 2 because the motion pair takes rows 0 and 1.
    addPair(2, QStringLiteral("pbVoiceLevel"), QStringLiteral("tbVoiceLevel"), m.pbVoiceLevel, m.tbVoiceLevel);
    m.tbMotionLevel->setToolTip(QStringLiteral("Wysoka - Niska"));
    return m;
}
