// RecProfs.Data: a Windows Media profile as XML text in UTF-16LE ending with one zero character.
#pragma once

#include <QByteArray>
#include <QString>

// Text → UTF-16LE bytes with a terminating zero character (two zero bytes).
QByteArray encodeProfileData(const QString& xml);
// UTF-16LE up to the first zero character (or the end; an odd last byte is ignored).
QString decodeProfileData(const QByteArray& data);
// The name as the "Jakość" editor lists it: up to, not including, the first "-".
QString profileDisplayName(const QString& name);
