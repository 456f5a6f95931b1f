// The camera settings editor vgCamProps: a property grid bound to the current CamProps row, at
// the right of the preview while the ribbon tab "Ustawienia kamer" is shown.
//
// Every row posts its value to the row at once and then applies it by its tag through the camera
// slots (0: rebuild the camera after 400 ms, 1: filter settings after 100 ms, 2: recording
// settings at once, 3: the lens rows). Rows of an inactive camera, rows under an unchecked switch
// and lens rows the device does not report cannot be edited and are grey. While capture is on
// nothing can be edited.
//
// The profile commands of the ribbon group "Profil" (reset, copy, paste) and the remote-preview
// information live here as well.
//
// Thread: GUI thread.
#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>
#include <functional>

#include "app/ui/uPropertyGrid.h"

class TSettingsDatabase;
class TSettingsTable;
class TCameraSlots;

class TCamPropsEditor : public QObject {
    Q_OBJECT
public:
    // grid: the widget "vgCamProps" (owned by its page); db and slots outlive the editor.
    TCamPropsEditor(TPropertyGrid* grid, TSettingsDatabase* db, TCameraSlots* slots, QObject* parent = nullptr);

    // --- what the main window supplies ---------------------------------------------------------
    std::function<bool()> captureIsOn;
    // Opens the device settings of the current camera's video or audio source (the row's "...").
    std::function<void()> showVideoDeviceSettings;
    std::function<void()> showAudioDeviceSettings;
    // Remote-preview information: this computer's addresses (comma-separated) and the stream URL
    // template ("mms://<address>:[PORT]" for every address).
    std::function<QString()> localAddresses;
    std::function<QString()> streamUrlTemplate;
    // Shows the remote-preview information window.
    std::function<void(const QString& caption, const QString& text)> showInfoWindow;
    // The folder a reset camera records into.
    QString defaultRecordingFolder;
    // The names offered by "Dźwięk WAV" (LoadAlarmSoundNames).
    QStringList alarmSoundNames;

    // Builds the rows (device lists of the slots, RecProfs names, installed fonts) and shows the
    // current row.
    void buildRows();
    TPropertyGrid* grid() const { return grid_; }
    TPropertyModel* model() const { return grid_->propertyModel(); }
    // The row index of a column (or a category's caption); -1 when none.
    int rowOf(const QString& field) const { return model()->findRow(field); }

    // vgCamPropsEditing: may this row be edited now.
    bool vgCamPropsEditing(int row) const;
    // Entering the tab: editing only while capture is off; the caption and the lens rows.
    void TabShown();
    // Leaving the tab: the pending value is committed.
    void CommitPending();
    // The current CamProps row changed.
    void ShowCameraProfileCaption();
    // Lens rows from the current camera's camera control.
    void UpdateCameraControlRows();

    // Profile commands.
    void CamProfileResetClick();
    void CamProfileCopyClick();
    void CamProfilePasteClick();
    bool canPaste() const { return !clipboardRow_.isEmpty(); }
    std::function<void(bool)> pasteEnabledChanged;
    // After the editor has changed values of the current row (a row, reset, paste) or shown
    // another row.
    std::function<void()> rowValuesChanged;
    // A value set from outside the grid (the ribbon's detection sliders) as if the row had been
    // edited: refused (false) when the row may not be edited now.
    bool setRowValue(const QString& field, const QVariant& value);

    // The remote-preview information of the current camera.
    void ShowRemotePreviewInfo();
    static QString RemotePreviewText(int camNo, const QString& localAddresses, const QString& streamUrlTemplate);
    // The text as HTML for the information window: lines kept, addresses made links.
    static QString LinkedHtml(const QString& text);

    // The lens row tags (negative: not reported by the device).
    int lensTag(int prop) const;

private:
    QVariant read(const TPropRow& row) const;
    void write(const TPropRow& row, const QVariant& value);
    void fillVideoFormats(class QComboBox* box);
    void testConnection(bool mail);
    bool eventFilter(QObject* watched, QEvent* e) override;
    TSettingsTable& cams() const;

    TPropertyGrid* grid_;
    TSettingsDatabase* db_;
    TCameraSlots* slots_;
    bool editingAllowed_ = true;
    int lensTags_[3] = {-1, -1, -1};
    QVariantList clipboardRow_;  // ClipboardRow: one value per CamProps column, in stored order
    QStringList clipboardColumns_;
};
