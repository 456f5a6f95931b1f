// Autocap and SchedCap exclude each other: writing one true writes the other false, and a file
// holding both true reads as Autocap alone.
#include "SettingsTestSupport.h"
#include "app/settings/uCamPropsColumns.h"
#include "app/settings/uCaptureStartSettings.h"
#include "app/settings/uDatabase.h"
#include "app/settings/uDbErrors.h"

using namespace settingstest;

namespace {

class CaptureStartSettings : public InstalledDb {
protected:
    void SetUp() override {
        InstalledDb::SetUp();
        db_.OpenSettingsDatabase(path_);
    }
    // Reads Autocap and SchedCap, in that order, over a separate connection, so the result is what
    // the file holds and not what the cursor remembers.
    std::pair<bool, bool> stored() {
        RawDb raw(path_);
        return {raw.scalar(QStringLiteral("SELECT Autocap FROM AppProps")).toBool(),
                raw.scalar(QStringLiteral("SELECT SchedCap FROM AppProps")).toBool()};
    }
    TSettingsDatabase db_;
};

TEST_F(CaptureStartSettings, WritingOneOnWritesTheOtherOffTableOfCases) {
    // The cases run in sequence on one database, each starting from the result of the one before,
    // so they cannot be reordered freely. Writing false leaves the other switch alone: the third
    // case starts with SchedCap on and ends with both off. Column names are accepted in any letter
    // case.
    const struct {
        QString column;
        bool value;
        bool autocap, schedCap;  // stored afterwards, starting from Autocap off, SchedCap on
    } cases[] = {
        {appcol::Autocap, true, true, false},
        {appcol::SchedCap, true, false, true},
        {QStringLiteral("SCHEDCAP"), false, false, false},
        {appcol::Autocap, false, false, false},
        {appcol::Autocap, true, true, false},
        {QStringLiteral("schedcap"), true, false, true},
    };
    // Guards the starting state that the first case depends on.
    EXPECT_EQ(stored(), std::make_pair(false, true));
    for (const auto& c : cases) {
        setCaptureStartSetting(db_, c.column, c.value);
        EXPECT_EQ(stored(), std::make_pair(c.autocap, c.schedCap)) << c.column.toStdString() << c.value;
        const TCaptureStartSettings read = readCaptureStartSettings(db_);
        EXPECT_EQ(read.Autocap, c.autocap);
        EXPECT_EQ(read.SchedCap, c.schedCap);
    }
    // The function accepts just its two columns; even another real AppProps column is refused.
    EXPECT_THROW(setCaptureStartSetting(db_, appcol::HideOnStart, true), EDatabaseError);
}

TEST_F(CaptureStartSettings, BothOnInTheFileReadsAsAutocapAlone) {
    // Direct SQL goes around setCaptureStartSetting, which would not let both be on.
    RawDb(path_).exec(QStringLiteral("UPDATE AppProps SET Autocap = 1, SchedCap = 1"));
    // The change came over another connection, so the open cursor has to fetch the row again.
    db_.AppProps().refresh();
    const TCaptureStartSettings read = readCaptureStartSettings(db_);
    EXPECT_TRUE(read.Autocap);
    EXPECT_FALSE(read.SchedCap);
    EXPECT_EQ(stored(), std::make_pair(true, true));  // the file is left as it is
}

}  // namespace
