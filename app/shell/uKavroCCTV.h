// The main window of the station. For now only the frame: the title and an empty client area;
// the views, slots and editors are added by concern in files of their own.
#pragma once

#include <QMainWindow>

class TfKavroCCTV : public QMainWindow {
    Q_OBJECT

public:
    explicit TfKavroCCTV(QWidget* parent = nullptr);
};
