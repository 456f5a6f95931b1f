/*
 * Hashes the access password and checks typed text against the stored value, which also carries
 * the salt and iteration count needed to repeat the derivation. Hashing and checking share
 * deriveKey, so both treat letter case alike; plain values are compared directly until converted.
 */
#include "uAccessPassword.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <QList>

#include "uCamPropsColumns.h"
#include "uDbErrors.h"
#include "uSettingsTable.h"

namespace {

constexpr char kScheme[] = "pbkdf2-sha256";
constexpr int kIterations = 100000;
constexpr int kSaltBytes = 16;
constexpr int kKeyBytes = 32;

// The iteration count is a parameter because checking must use the stored one: values made with
// another count still verify after kIterations changes.
QByteArray deriveKey(const QString& password, const QByteArray& salt, int iterations) {
    const QByteArray text = password.toLower().toUtf8();
    QByteArray key(kKeyBytes, Qt::Uninitialized);
    if (PKCS5_PBKDF2_HMAC(text.constData(), int(text.size()), reinterpret_cast<const unsigned char*>(salt.constData()),
                          int(salt.size()), iterations, EVP_sha256(), kKeyBytes,
                          reinterpret_cast<unsigned char*>(key.data())) != 1)
        throw EDatabaseError(QStringLiteral("Nie można zabezpieczyć hasła dostępu."));
    return key;
}

}  // namespace

QByteArray hashAccessPassword(const QString& password) {
    QByteArray salt(kSaltBytes, Qt::Uninitialized);
    // A fresh salt per call means the same password gives a different text each time, so stored
    // values cannot be compared with each other.
    if (RAND_bytes(reinterpret_cast<unsigned char*>(salt.data()), kSaltBytes) != 1)
        throw EDatabaseError(QStringLiteral("Nie można zabezpieczyć hasła dostępu."));
    return QByteArray(kScheme) + '$' + QByteArray::number(kIterations) + '$' + salt.toBase64() + '$' +
           deriveKey(password, salt, kIterations).toBase64();
}

bool isHashedAccessPassword(const QByteArray& stored) { return stored.startsWith(QByteArray(kScheme) + '$'); }

bool verifyAccessPassword(const QString& typed, const QByteArray& stored) {
    // An empty stored value lands here too and matches only empty input.
    if (!isHashedAccessPassword(stored)) return typed.toLower() == QString::fromUtf8(stored).toLower();
    const QList<QByteArray> parts = stored.split('$');
    // Base64 has no '$', so a well-formed value splits into exactly four parts.
    if (parts.size() != 4) return false;
    bool ok = false;
    const int iterations = parts[1].toInt(&ok);
    if (!ok || iterations < 1) return false;
    const QByteArray salt = QByteArray::fromBase64(parts[2]);
    const QByteArray expected = QByteArray::fromBase64(parts[3]);
    // The comparison below reads kKeyBytes from both buffers, so the length must be settled first.
    if (expected.size() != kKeyBytes) return false;
    const QByteArray key = deriveKey(typed, salt, iterations);
    return CRYPTO_memcmp(key.constData(), expected.constData(), kKeyBytes) == 0;
}

bool convertPlainAccessPassword(TSettingsTable& appProps) {
    if (!appProps.hasCurrent()) return false;
    const QByteArray stored = appProps.fieldValue(appcol::PwdProtection).toByteArray();
    // Makes a repeated call harmless: a hash is not hashed again, and an empty password stays
    // empty.
    if (stored.isEmpty() || isHashedAccessPassword(stored)) return false;
    appProps.setFieldValue(appcol::PwdProtection, hashAccessPassword(QString::fromUtf8(stored)));
    return true;
}
