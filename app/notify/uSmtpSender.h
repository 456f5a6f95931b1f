// One mail transaction through libcurl's SMTP: connect (implicit TLS on port 465, STARTTLS when the
// server offers it), log in when a user name is set (AUTH LOGIN, or PLAIN when the server offers
// only that), send one message to every recipient, close.
//
// Threads: one call on one thread; the cancelled callback is asked on the same thread.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>

#include "uCurlSession.h"
#include "uNotifySettings.h"

// Sends text (a complete RFC 5322 message) from `from` to every address of `to`. Throws
// ENotifyTransfer with the text to report.
void sendMail(const TEMailSettings& server, const QString& from, const QStringList& to, const QByteArray& text,
              const std::function<bool()>& cancelled = {});
