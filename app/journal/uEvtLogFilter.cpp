/*
 * Turns the filter settings into one AND-joined SQL condition and the values for its ? marks.
 * condition() and params() walk the same fields in the same order through build(), so the n-th
 * mark belongs to the n-th value as long as the filter does not change between the two calls.
 */
#include "uEvtLogFilter.h"

#include <QStringList>

namespace {

// One mark per value: n = 3 on TypeE gives "TypeE" IN (?, ?, ?). The caller skips empty sets, as n
// = 0 would give an empty list.
QString inList(const char* column, size_t n) {
    QStringList marks;
    for (size_t i = 0; i < n; ++i) marks << QStringLiteral("?");
    return QStringLiteral("\"%1\" IN (%2)").arg(QLatin1String(column), marks.join(QStringLiteral(", ")));
}

// The condition parts and their values, in the same order.
void build(const TEvtLogFilter& f, QStringList* parts, QVariantList* values) {
    auto add = [&](const QString& part, const QVariantList& v) {
        if (parts) *parts << part;
        if (values) *values << v;
    };
    if (f.kindButton != 0) add(QStringLiteral("(\"TypeE\" = ?)"), {f.kindButton});
    if (!f.kinds.empty()) {
        QVariantList v;
        for (int k : f.kinds) v << k;
        add(inList("TypeE", f.kinds.size()), v);
    }
    if (!f.cameras.empty()) {
        QVariantList v;
        for (int c : f.cameras) v << c;
        add(inList("CamID", f.cameras.size()), v);
    }
    const TEvtLogBuilderFilter& b = f.builder;
    if (b.kind) add(QStringLiteral("\"TypeE\" = ?"), {*b.kind});
    // Presence is tested, not the number: camera 0 is a valid choice and still filters.
    if (b.camera) add(QStringLiteral("\"CamID\" = ?"), {*b.camera});
    // TimeN is ISO text "yyyy-MM-ddTHH:mm:ss.zzz": its first ten characters are the date.
    if (b.fromDate) add(QStringLiteral("substr(\"TimeN\", 1, 10) >= ?"), {b.fromDate->toString(Qt::ISODate)});
    if (b.toDate) add(QStringLiteral("substr(\"TimeN\", 1, 10) <= ?"), {b.toDate->toString(Qt::ISODate)});
    if (!b.textContains.isEmpty()) add(QStringLiteral("instr(\"Text\", ?) > 0"), {b.textContains});
}

}  // namespace

QString TEvtLogFilter::condition() const {
    QStringList parts;
    build(*this, &parts, nullptr);
    return parts.join(QStringLiteral(" AND "));
}

QVariantList TEvtLogFilter::params() const {
    QVariantList values;
    build(*this, nullptr, &values);
    return values;
}
