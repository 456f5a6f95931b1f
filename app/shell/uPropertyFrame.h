// The property frame: a dialog owned by the main window that hosts the property pages of one object
// (IPropertyPage, platform/media/PropertyPageInterfaces.h), one tab per page, with "OK", "Anuluj"
// and "Zastosuj". OK applies the dirty pages and closes when they all succeed; "Zastosuj" applies
// and stays; closing deactivates the pages (a page cancels what it still runs).
//
// Thread: GUI thread.
#pragma once

#include <QDialog>
#include <vector>

#include "platform/com/ComPtr.h"
#include "platform/media/FilterInterfaces.h"
#include "platform/media/PropertyPageInterfaces.h"

class QTabWidget;
class QPushButton;

class TPropertyFrame : public QDialog {
    Q_OBJECT
public:
    // Creates the pages named by `pages` for `object`; pages that cannot be created are left out.
    TPropertyFrame(const QString& caption, IUnknown* object, const CAUUID& pages, QWidget* owner);
    ~TPropertyFrame() override;
    int pageCount() const { return int(pages_.size()); }
    // Applies every dirty page; true when all succeeded.
    bool applyPages();
    QPushButton* applyButton() const { return apply_; }
    void markDirty();

    void accept() override;
    void done(int result) override;

private:
    struct Site;
    std::vector<ComPtr<IPropertyPage>> pages_;
    Site* site_ = nullptr;  // its own reference count; released in the destructor
    QTabWidget* tabs_ = nullptr;
    QPushButton* apply_ = nullptr;
    bool closed_ = false;
};

// ShowFilterSettings' frame: "Kavro Video Capture" at (30, 30) over owner for the object's pages,
// modal. -1 when the object names no page it can show, 0 cancelled, 1 OK.
int ShowPropertyFrame(IUnknown* object, QWidget* owner);
