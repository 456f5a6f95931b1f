/*
 * Packs report text into separately compressed blocks behind a four-byte mark and unpacks it
 * again. Blocks are cut by bytes, so a border may fall inside a UTF-8 character; the reader
 * therefore joins all blocks before decoding.
 */
#include "uDbgLogMemo.h"

#include <zlib.h>

#include <QtEndian>

#include "uDbSchema.h"

namespace {

constexpr char kMagic[4] = {'K', 'Z', 'B', '1'};

void appendLe32(QByteArray& out, quint32 v) {
    char b[4];
    qToLittleEndian(v, b);
    out.append(b, 4);
}

}  // namespace

QByteArray compressDbgLogMemo(const QString& text) {
    const QByteArray plain = text.toUtf8();
    QByteArray out(kMagic, 4);
    // A text of 250000 bytes gives blocks of 102400, 102400 and 45200. An empty text skips the
    // loop and is stored as the magic alone.
    for (qsizetype pos = 0; pos < plain.size(); pos += dbschema::kDbgLogBlockSize) {
        const qsizetype len = std::min<qsizetype>(dbschema::kDbgLogBlockSize, plain.size() - pos);
        // compressBound gives the worst-case size; compress2 then lowers packedLen to the bytes
        // really written.
        uLongf packedLen = compressBound(uLong(len));
        QByteArray packed(qsizetype(packedLen), Qt::Uninitialized);
        if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packedLen,
                      reinterpret_cast<const Bytef*>(plain.constData() + pos), uLong(len), Z_BEST_COMPRESSION) != Z_OK)
            break;  // only Z_MEM_ERROR is possible here; the report keeps the blocks written so far
        appendLe32(out, quint32(len));
        appendLe32(out, quint32(packedLen));
        out.append(packed.constData(), qsizetype(packedLen));
    }
    return out;
}

QString decompressDbgLogMemo(const QByteArray& stored) {
    if (!stored.startsWith(QByteArray(kMagic, 4))) return QString::fromUtf8(stored);
    QByteArray plain;
    qsizetype pos = 4;
    while (pos + 8 <= stored.size()) {
        const quint32 len = qFromLittleEndian<quint32>(stored.constData() + pos);
        const quint32 packedLen = qFromLittleEndian<quint32>(stored.constData() + pos + 4);
        pos += 8;
        // Both lengths come from the stored value, so they are checked before the buffer is
        // allocated and the input is read.
        if (len > quint32(dbschema::kDbgLogBlockSize) || packedLen > quint32(stored.size() - pos)) break;
        QByteArray block(qsizetype(len), Qt::Uninitialized);
        uLongf outLen = len;
        if (uncompress(reinterpret_cast<Bytef*>(block.data()), &outLen,
                       reinterpret_cast<const Bytef*>(stored.constData() + pos), packedLen) != Z_OK ||
            outLen != len)
            break;
        plain.append(block);
        pos += packedLen;
    }
    return QString::fromUtf8(plain);
}
