// The filters of the event-log view, turned into one SQL condition over EvtLog with bound values.
//
//   kind button      at most one of 1000, 3000, 5000: "(TypeE = ?)"
//   kind column      the kinds ticked in the kind column's drop-down (none ticked: no condition)
//   camera column    the cameras ticked in the camera column's drop-down (0 = the station)
//   builder          the conditions of "Filtruj": kind, camera, dates (compared without the time
//                    of day, both ends included) and a text the message contains
#pragma once

#include <QDate>
#include <QString>
#include <QVariantList>
#include <optional>
#include <set>

struct TEvtLogBuilderFilter {
    std::optional<int> kind;
    std::optional<int> camera;
    std::optional<QDate> fromDate;
    std::optional<QDate> toDate;
    QString textContains;
    bool isEmpty() const { return !kind && !camera && !fromDate && !toDate && textContains.isEmpty(); }
};

struct TEvtLogFilter {
    int kindButton = 0;  // 0: no button down
    std::set<int> kinds;
    std::set<int> cameras;
    TEvtLogBuilderFilter builder;

    // Empty condition when nothing filters.
    QString condition() const;
    QVariantList params() const;
};
