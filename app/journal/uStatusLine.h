// The first panel of the main window's status bar: the last logged line with its kind's icon and
// colour. A click on it opens the event-log tab. Fading and scrolling belong to the surveillance
// timers; a new line always replaces the old one at full colour.
#pragma once

#include <QLabel>
#include <QWidget>
#include <cstdint>

class TStatusLine : public QWidget {
    Q_OBJECT

public:
    explicit TStatusLine(QWidget* parent = nullptr);

    void setLine(const QString& displayText, int kind);
    QString text() const { return text_->text(); }
    int kind() const { return kind_; }
    // The text colour as drawn.
    QColor textColor() const;

    // For the fading and scrolling of the surveillance timers: the text colour as a COLORREF
    // (0x00BBGGRR), the text alone (kind, colour and icon stay), and the icon.
    uint32_t textColorRef() const;
    void setTextColorRef(uint32_t colorRef);
    void setText(const QString& text);
    bool hasIcon() const;
    void clearIcon();

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* e) override;

private:
    QLabel* icon_;  // owned by this widget
    QLabel* text_;  // owned by this widget
    int kind_ = 0;
};
