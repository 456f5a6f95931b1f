// One journal line on its way from another thread to the main thread. The sender fills it and
// hands it over with the queued call; from then on it belongs to the main thread, which logs it
// and drops it. For a technical (DbgLog) line only camNo and text are used.
#pragma once

#include <QString>

struct TEvtData {
    int camNo = 0;
    int kind = 0;
    QString text;
    QString filePath;
};
