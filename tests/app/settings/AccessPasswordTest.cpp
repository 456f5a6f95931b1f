// The access password: salted hash of the lower-cased text, case-insensitive check, conversion of
// a plain value left by an older version.
#include "SettingsTestSupport.h"
#include "app/settings/uAccessPassword.h"
#include "app/settings/uDatabase.h"

using namespace settingstest;

// Only letter case is folded before hashing, so the three spellings in the first loop match while
// a shortened text, a trailing space or plain letters in place of the Polish ones do not.
TEST(AccessPassword, HashAcceptsAnyLetterCaseAndRejectsOtherTexts) {
    const QByteArray stored = hashAccessPassword(QStringLiteral("Zażółć-Gęślą"));
    EXPECT_TRUE(isHashedAccessPassword(stored));
    // The stored value must not carry the typed text in readable form, neither as typed nor, on
    // the next line, in lower case.
    EXPECT_FALSE(stored.contains("ażółć"));
    EXPECT_FALSE(stored.toLower().contains(QStringLiteral("zażółć").toUtf8()));
    for (const char* typed : {"Zażółć-Gęślą", "zażółć-gęślą", "ZAŻÓŁĆ-GĘŚLĄ"})
        EXPECT_TRUE(verifyAccessPassword(QString::fromUtf8(typed), stored)) << typed;
    for (const char* typed : {"", "Zażółć", "Zażółć-Gęślą ", "Zazolc-Gesla"})
        EXPECT_FALSE(verifyAccessPassword(QString::fromUtf8(typed), stored)) << typed;
}

TEST(AccessPassword, SaltMakesEveryHashDifferent) {
    const QByteArray a = hashAccessPassword("haslo");
    const QByteArray b = hashAccessPassword("haslo");
    // Equal texts give different stored values, so two hashes must never be compared with each
    // other; a check needs verifyAccessPassword, which finds the salt in the stored value.
    EXPECT_NE(a, b);
    EXPECT_TRUE(verifyAccessPassword("HASLO", a));
    EXPECT_TRUE(verifyAccessPassword("HASLO", b));
}

TEST(AccessPassword, DamagedHashNeverMatches) {
    QByteArray stored = hashAccessPassword("haslo");
    // Cutting four characters leaves the start of the value intact, so a familiar beginning alone
    // must not be enough for a match.
    stored.chop(4);
    EXPECT_FALSE(verifyAccessPassword("haslo", stored));
    EXPECT_FALSE(verifyAccessPassword("haslo", "pbkdf2-sha256$0$AAAA$AAAA"));
}

TEST(AccessPassword, PlainValueStillComparesIgnoringCase) {
    EXPECT_FALSE(isHashedAccessPassword("Tajne"));
    // A value that is not in the hash form is compared as text, ignoring case but at full length.
    // An empty stored value accepts the empty text.
    EXPECT_TRUE(verifyAccessPassword("tAJNE", "Tajne"));
    EXPECT_FALSE(verifyAccessPassword("Tajn", "Tajne"));
    EXPECT_TRUE(verifyAccessPassword("", QByteArray()));
}

using AccessPasswordInDb = InstalledDb;

TEST_F(AccessPasswordInDb, PlainValueIsConvertedOnceOnOpen) {
    {
        // The raw connection has its own scope, so it is gone before the settings database opens
        // the same file.
        RawDb raw(path_);
        raw.exec("UPDATE AppProps SET PwdProtectionEnabled = 1, PwdProtection = ?", {QByteArray("Ochrona-Ą")});
    }
    QByteArray first;
    {
        TSettingsDatabase db;
        db.OpenSettingsDatabase(path_);
        first = db.AppProps().fieldValue("PwdProtection").toByteArray();
        EXPECT_TRUE(isHashedAccessPassword(first));
        EXPECT_TRUE(verifyAccessPassword(QStringLiteral("ochrona-ą"), first));
        EXPECT_FALSE(convertPlainAccessPassword(db.AppProps()));  // already a hash
    }
    {
        RawDb raw(path_);
        // Read from the file and not through the cursor, this shows that the converted value was
        // really written.
        EXPECT_EQ(raw.scalar("SELECT PwdProtection FROM AppProps").toByteArray(), first);
    }
    TSettingsDatabase db;
    // A second conversion would draw a new salt and change the bytes, so equality here proves that
    // the hash was left alone.
    db.OpenSettingsDatabase(path_);
    EXPECT_EQ(db.AppProps().fieldValue("PwdProtection").toByteArray(), first);
}

TEST_F(AccessPasswordInDb, EmptyPasswordStaysEmpty) {
    TSettingsDatabase db;
    db.OpenSettingsDatabase(path_);
    // Empty means no password, and opening must not turn it into a hash of the empty text.
    EXPECT_TRUE(db.AppProps().fieldValue("PwdProtection").toByteArray().isEmpty());
}
