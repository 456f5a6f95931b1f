// The first panel of the main window's status bar: the last logged line with its kind's icon and
// colour. A click on it opens the event-log tab. Fading and scrolling belong to the surveillance
// timers; a new line always replaces the old one at full colour.
#pragma once

#include <QLabel>
#include <QWidget>

class TStatusLine : public QWidget {
    Q_OBJECT

public:
    explicit TStatusLine(QWidget* parent = nullptr);

    void setLine(const QString& displayText, int kind);
    QString text() const { return text_->text(); }
    int kind() const { return kind_; }
    // The text colour as drawn.
    QColor textColor() const;

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* e) override;

private:
    QLabel* icon_;  // owned by this widget
    QLabel* text_;  // owned by this widget
    int kind_ = 0;
};
