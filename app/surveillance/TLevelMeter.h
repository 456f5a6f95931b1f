// The live level meters and sensitivity sliders of the "Detekcja" ribbon group.
//
// TLevelMeter (pbMotionLevel, pbVoiceLevel): a horizontal bar 0..255 showing a level, with a text
// (the level in decimal) over it; the part of the bar above the overload value (the detection
// threshold) is drawn in the overload colour, red.
//
// TLevelSlider (tbMotionLevel, tbVoiceLevel): a sensitivity slider 0..255 with a tick every 26
// whose selection end marks the live level under the handle's scale.
//
// Thread: main thread only.
#pragma once

#include <QColor>
#include <QSlider>
#include <QString>
#include <QWidget>

class TLevelMeter : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMax = 255;
    static inline const QColor kBarColor{0x3C, 0xB4, 0x4B};
    static inline const QColor kOverloadColor{0xFF, 0x00, 0x00};

    explicit TLevelMeter(QWidget* parent = nullptr);

    // Clamped to 0..kMax.
    void setPosition(int position);
    int position() const { return position_; }
    void setText(const QString& text);
    QString text() const { return text_; }
    // The bar above this value shows in the overload colour (clamped to 0..kMax).
    void setOverloadValue(int value);
    int overloadValue() const { return overload_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    int position_ = 0;
    int overload_ = kMax;
    QString text_;
};

class TLevelSlider : public QSlider {
    Q_OBJECT
public:
    explicit TLevelSlider(QWidget* parent = nullptr);

    // The end of the selection band (from the minimum); -1 = no selection shown.
    void setSelEnd(int value);
    int selEnd() const { return selEnd_; }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    int selEnd_ = -1;
};
