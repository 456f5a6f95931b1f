// The gallery "Skala" of the schedule tab: the heading "Skala czasowa" over the items "60 minut"
// to "5 minut". A click selects a scale; hovering over an item offers it for preview at once, and
// leaving the gallery takes the preview back.
//
// Thread: main thread.
#pragma once

#include <QWidget>

class QButtonGroup;
class QToolButton;

class TScaleGallery : public QWidget {
    Q_OBJECT

public:
    static constexpr int kScales[] = {60, 30, 15, 10, 6, 5};

    explicit TScaleGallery(QWidget* parent = nullptr);
    int selectedScale() const;
    void selectScale(int minutes);
    QToolButton* item(int minutes) const;

signals:
    void scaleSelected(int minutes);
    void scaleHovered(int minutes);
    void hoverEnded();

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;
    void leaveEvent(QEvent* e) override;

private:
    QButtonGroup* group_;  // owned by this gallery
};
