// Where the e-mail worker keeps its pictures until they are mailed, and their names.
//
// The folder is the program's own: "<temp>/kavro-cctv-<uid>", created with mode 0700 and refused
// when it is not a directory owned by this user (another user could otherwise read the pictures or
// plant a link). Names are "YYYY-MM-DD-[Kamera_N]-HH-NN-SS.jpg"; a second picture of the same second
// gets "-2", "-3"… before ".jpg". Files are created exclusively, so two writers never share one.
//
// Threads: any; the folder is checked (and made) under a process-wide lock.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

// The private folder, created on first use. Throws std::runtime_error with a Polish text when it
// cannot be made safe.
QString privatePictureFolder();

// "YYYY-MM-DD-[Kamera_N]-HH-NN-SS.jpg"
QString pictureFileName(int cameraNo, const QDateTime& t);

// Writes jpeg as a new file in folder under the picture name of t (or the next free variant);
// returns its full path. Throws std::runtime_error with a Polish text on failure (nothing is left).
QString savePictureFile(const QString& folder, int cameraNo, const QDateTime& t, const QByteArray& jpeg);
