// DbgLog.Events: the technical report text kept zlib-compressed.
//
// SQLite has no compressed column type, so the MEMO column holds a BLOB value in this layout:
//   "KZB1"                                   magic, 4 bytes
//   repeated for each block of the UTF-8 text (kDbgLogBlockSize = 102400 bytes, the last shorter):
//     uint32 little-endian  plain length of the block, bytes
//     uint32 little-endian  compressed length, bytes
//     zlib stream (RFC 1950) of the block
// A value without the magic (plain text written by another tool) reads back as UTF-8 text as is.
// Blocks keep every inflate call bounded; a damaged block ends the text with what came before it.
#pragma once

#include <QByteArray>
#include <QString>

QByteArray compressDbgLogMemo(const QString& text);
QString decompressDbgLogMemo(const QByteArray& stored);
