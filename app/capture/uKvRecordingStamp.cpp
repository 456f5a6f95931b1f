/*
 * Formats a recording's title and description and writes them with its start time into the file's
 * header. stampRecording opens the file, rewrites matching attributes, adds the time and flushes;
 * a failed step raises, except an unreadable attribute, which is passed over. Both time
 * conversions leave out the time zone, so they must stay a matching pair.
 */
#include "uKvRecordingStamp.h"

#include "platform/com/ComPtr.h"
#include "platform/wm/MetadataEditor.h"
#include "uKvExceptions.h"

namespace {

QString timeText(const QDateTime& t) { return t.toString("yyyy-MM-dd HH:mm:ss:zzz"); }

}  // namespace

QString recordingTitle(int cameraNo, const QDateTime& start) {
    return QString("Kamera %1, Sekwencja %2").arg(cameraNo).arg(timeText(start));
}

QString recordingDescription(int cameraNo, const QDateTime& start) {
    return QString("Nagranie z kamery nr %1 utworzone %2.").arg(cameraNo).arg(timeText(start));
}

int64_t localFileTime(const QDateTime& t) {
    const QDateTime epoch(QDate(1601, 1, 1), QTime(0, 0), Qt::UTC);
    // Labelling the wall-clock time as UTC keeps zone and daylight-saving offsets out of the
    // difference; one second past the epoch is 1000 ms, thus 10000000 units.
    const QDateTime asUtc(t.date(), t.time(), Qt::UTC);
    return epoch.msecsTo(asUtc) * 10000;
}

QDateTime fromLocalFileTime(int64_t fileTime) {
    const QDateTime epoch(QDate(1601, 1, 1), QTime(0, 0), Qt::UTC);
    // The division drops anything below a millisecond.
    const QDateTime asUtc = epoch.addMSecs(fileTime / 10000);
    return QDateTime(asUtc.date(), asUtc.time(), Qt::LocalTime);
}

void stampRecording(const std::string& fileName, int cameraNo, const QDateTime& start) {
    ComPtr<IWMMetadataEditor> editor;
    dsCheck(WMCreateEditor(editor.put()));
    dsCheck(editor->Open(fileName.c_str()));
    ComPtr<IWMHeaderInfo3> header;
    dsCheck(editor.as(header));
    WORD count = 0;
    dsCheck(header->GetAttributeCountEx(0, &count));
    const QByteArray title = recordingTitle(cameraNo, start).toUtf8();
    const QByteArray description = recordingDescription(cameraNo, start).toUtf8();
    // The signed index lets the loop end below zero and skip a count of 0. Each Title or
    // Description found is rewritten, and one that is absent is not added.
    for (int i = int(count) - 1; i >= 0; --i) {
        std::string name;
        WMT_ATTR_DATATYPE type{};
        WORD lang = 0;
        DWORD length = 0;
        if (FAILED(header->GetAttributeByIndexEx(0, WORD(i), &name, &type, &lang, nullptr, &length))) continue;
        const QString n = QString::fromStdString(name);
        const QByteArray* value = nullptr;
        if (n.compare("Title", Qt::CaseInsensitive) == 0) value = &title;
        if (n.compare("Description", Qt::CaseInsensitive) == 0) value = &description;
        if (value)
            dsCheck(header->ModifyAttribute(0, WORD(i), WMT_TYPE_STRING, 0,
                                            reinterpret_cast<const BYTE*>(value->constData()), DWORD(value->size())));
    }
    const int64_t encodingTime = localFileTime(start);
    WORD index = 0;
    dsCheck(header->AddAttribute(0, "WM/EncodingTime", &index, WMT_TYPE_QWORD, 0,
                                 reinterpret_cast<const BYTE*>(&encodingTime), sizeof encodingTime));
    // The changes reach the file here; an exception above skips this.
    dsCheck(editor->Flush());
}
