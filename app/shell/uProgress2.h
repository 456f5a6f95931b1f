// The start-up and shutdown splash: a borderless 279 × 90 form centred on the screen with the
// status label LStatus, the product label and the progress bar pb (0 to 100).
//
// One splash exists per process, created by the program entry before anything else (so that it
// shows while the database opens) and freed at the end of the shutdown.
// Thread: main thread only.
#pragma once

#include <QLabel>
#include <QProgressBar>
#include <QWidget>

class TfProgress2 : public QWidget {
    Q_OBJECT

public:
    explicit TfProgress2(QWidget* parent = nullptr);
    ~TfProgress2() override;

    QLabel* LStatus() const { return status_; }
    QProgressBar* pb() const { return pb_; }

    // The process's splash, or nullptr.
    static TfProgress2* instance();

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    QLabel* status_;    // owned by this widget
    QLabel* product_;   // owned by this widget
    QProgressBar* pb_;  // owned by this widget
};

// Stores the position, moves the bar, repaints it and lets pending events run. No splash: only
// the events run.
void SetStartupProgress(int position);
// The last position given to SetStartupProgress.
int StartupProgress();
