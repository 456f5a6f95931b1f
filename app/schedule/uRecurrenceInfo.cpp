/*
 * Converts a weekly rule to its stored text and back; the encoder produces text for whatever
 * weekday it is given, while the decoder returns nullopt for a blob it can't accept.
 */
#include "uRecurrenceInfo.h"

#include <QList>
#include <QMap>

namespace {

const char* const kDays[] = {"MO", "TU", "WE", "TH", "FR", "SA", "SU"};

}  // namespace

QByteArray encodeRecurrenceInfo(const TWeeklyRule& rule) {
    // A weekday outside 1..7 is stored as Monday, which also keeps the kDays index within 0..6.
    const int day = (rule.DayOfWeek >= 1 && rule.DayOfWeek <= 7) ? rule.DayOfWeek : 1;
    return QByteArray("KAVRO-RECURRENCE=1;FREQ=WEEKLY;INTERVAL=1;BYDAY=") + kDays[day - 1] +
           ";DAYTYPE=DAY;DAYNUMBER=1;END=NONE";
}

std::optional<TWeeklyRule> decodeRecurrenceInfo(const QByteArray& blob) {
    QMap<QByteArray, QByteArray> fields;
    for (const QByteArray& part : blob.trimmed().split(';')) {
        const int eq = part.indexOf('=');
        // One part without a name and "=" rejects the whole blob, so an empty blob or a trailing
        // ";" does not decode.
        if (eq <= 0) return std::nullopt;
        // When a name is repeated, its last value wins.
        fields.insert(part.left(eq).trimmed().toUpper(), part.mid(eq + 1).trimmed().toUpper());
    }
    const std::pair<const char*, const char*> required[] = {
        {"KAVRO-RECURRENCE", "1"}, {"FREQ", "WEEKLY"}, {"INTERVAL", "1"},
        {"DAYTYPE", "DAY"},        {"DAYNUMBER", "1"}, {"END", "NONE"},
    };
    for (const auto& [name, value] : required)
        if (fields.value(name) != value) return std::nullopt;
    const QByteArray day = fields.value("BYDAY");
    for (int i = 0; i < 7; ++i)
        if (day == kDays[i]) return TWeeklyRule{i + 1};
    return std::nullopt;
}
