// AppProps.PwdProtection: the access password, kept as a salted hash of its lower-cased text so
// that the case-insensitive comparison of the prompt still works.
//
// Stored value (the blob's bytes, ASCII): "pbkdf2-sha256$<iterations>$<salt, base64>$<key, base64>",
// PBKDF2-HMAC-SHA256 over the UTF-8 of the lower-cased password, 16-byte random salt, 32-byte key.
// An empty value means an empty password. Any other value is a plain password left by an older
// version; convertPlainAccessPassword replaces it with its hash on the first start.
#pragma once

#include <QByteArray>
#include <QString>

class TSettingsTable;

QByteArray hashAccessPassword(const QString& password);
bool isHashedAccessPassword(const QByteArray& stored);
// True when typed is the password, ignoring letter case (also for a not yet converted plain value).
bool verifyAccessPassword(const QString& typed, const QByteArray& stored);
// Replaces a plain PwdProtection of the current AppProps row by its hash; true when it did.
bool convertPlainAccessPassword(TSettingsTable& appProps);
