/*
 * Reads and writes the two capture start flags so that a caller never gets both as true.
 */
#include "uCaptureStartSettings.h"

#include "uCamPropsColumns.h"
#include "uDatabase.h"
#include "uDbErrors.h"

TCaptureStartSettings readCaptureStartSettings(TSettingsDatabase& db) {
    TSettingsTable& app = db.AppProps();
    TCaptureStartSettings s;
    s.Autocap = app.fieldValue(appcol::Autocap).toBool();
    // A NULL SchedCap is the column's default, True.
    const QVariant sched = app.fieldValue(appcol::SchedCap);
    // With both stored true the result is Autocap alone; with Autocap false and SchedCap NULL it
    // is SchedCap.
    s.SchedCap = (sched.isNull() ? true : sched.toBool()) && !s.Autocap;
    return s;
}

void setCaptureStartSetting(TSettingsDatabase& db, const QString& column, bool value) {
    const bool autocap = column.compare(appcol::Autocap, Qt::CaseInsensitive) == 0;
    const bool schedCap = column.compare(appcol::SchedCap, Qt::CaseInsensitive) == 0;
    if (!autocap && !schedCap)
        throw EDatabaseError(QStringLiteral("%1: to nie jest ustawienie uruchamiania przechwytywania.").arg(column));
    TSettingsTable& app = db.AppProps();
    // The other flag is cleared first, so if the second write fails both are off, not both on.
    // Writing false leaves the other flag alone.
    if (value) db.SetFieldValue(app, autocap ? appcol::SchedCap : appcol::Autocap, false);
    db.SetFieldValue(app, autocap ? appcol::Autocap : appcol::SchedCap, value);
}
