// The application settings editor vgAppProps: a property grid bound to the single AppProps row,
// filling the page of the ribbon tab "Ustawienia programu". Every check box posts at once.
//
// Reactions: Autocap and SchedCap exclude each other (written together by
// setCaptureStartSetting); the time and size limits exclude each other; the two switches that
// take effect at the next start say so; the access password is stored only as its hash (the grid
// never shows it, an empty entry keeps the stored hash); the restore shortcut is typed on its row
// with Ctrl or Alt held.
//
// Thread: GUI thread.
#pragma once

#include <QObject>
#include <functional>

#include "app/ui/uPropertyGrid.h"

class TSettingsDatabase;
class TSettingsTable;

class TAppPropsEditor : public QObject {
    Q_OBJECT
public:
    TAppPropsEditor(TPropertyGrid* grid, TSettingsDatabase* db, QObject* parent = nullptr);

    // --- what the main window supplies (the handlers of start-up and the window) --------------
    std::function<void(bool)> autostartChange;
    std::function<void(bool)> hideOnStartChange;
    std::function<void(bool)> enableAeroChange;
    std::function<bool()> registerRestoreHotkey;
    std::function<QString(int packed)> shortcutText;

    void buildRows();
    TPropertyGrid* grid() const { return grid_; }
    TPropertyModel* model() const { return grid_->propertyModel(); }
    int rowOf(const QString& field) const { return model()->findRow(field); }
    // The restore shortcut typed on its row: qtKey with modifiers; true when it was taken.
    bool vgAppPropsKeyDown(int qtKey, Qt::KeyboardModifiers modifiers);

private:
    QVariant read(const TPropRow& row) const;
    void write(const TPropRow& row, const QVariant& value);
    bool eventFilter(QObject* watched, QEvent* e) override;
    TSettingsTable& app() const;

    TPropertyGrid* grid_;
    TSettingsDatabase* db_;
};
