/*
 * Hosts an object's COM property pages in a tabbed dialog and passes their changes back to it.
 * ShowPropertyFrame asks the object for its page classes, and the constructor creates, connects
 * and activates each page in a tab. A page reports a change through the Site, which enables the
 * apply button; applyPages then calls the dirty pages. Closing by any route deactivates the pages
 * once, guarded by closed_.
 */
#include "uPropertyFrame.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "platform/com/ComRuntime.h"
#include "platform/com/Unknown.h"
#include "platform/media/MediaTypes.h"

// The frame as the pages' site: a page that changes says so and "Zastosuj" becomes available.
struct TPropertyFrame::Site : CUnknown, IPropertyPageSite {
    KAVRO_DECLARE_IUNKNOWN
    explicit Site(TPropertyFrame* frame) : frame(frame) {}
    HRESULT nonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IPropertyPageSite) return getInterface(static_cast<IPropertyPageSite*>(this), ppv);
        return CUnknown::nonDelegatingQueryInterface(riid, ppv);
    }
    HRESULT OnStatusChange(uint32_t flags) override {
        if (frame && (flags & PROPPAGESTATUS_DIRTY)) frame->markDirty();
        return S_OK;
    }
    // Not owned; set to null when the frame goes, because a page may hold its site reference for
    // longer.
    TPropertyFrame* frame;
};

TPropertyFrame::TPropertyFrame(const QString& caption, IUnknown* object, const CAUUID& pages, QWidget* owner)
    : QDialog(owner) {
    setObjectName(QStringLiteral("TPropertyFrame"));
    setWindowTitle(caption);
    auto* lay = new QVBoxLayout(this);  // owned by this dialog
    tabs_ = new QTabWidget(this);
    lay->addWidget(tabs_, 1);
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole)->setObjectName(QStringLiteral("bOK"));
    buttons->addButton(QStringLiteral("Anuluj"), QDialogButtonBox::RejectRole)->setObjectName(QStringLiteral("bCancel"));
    apply_ = buttons->addButton(QStringLiteral("Zastosuj"), QDialogButtonBox::ApplyRole);
    apply_->setObjectName(QStringLiteral("bApply"));
    apply_->setEnabled(false);
    lay->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(apply_, &QPushButton::clicked, this, [this] { applyPages(); });

    // The apply button already exists here, so a page that reports a change while being set up
    // finds it.
    site_ = new Site(this);
    // The frame's own reference, which keeps the site alive whatever the pages release.
    site_->nonDelegatingAddRef();
    int width = 0, height = 0;
    for (uint32_t i = 0; i < pages.cElems; ++i) {
        ComPtr<IPropertyPage> page;
        if (FAILED(createInstance(pages.pElems[i], page)) || !page) continue;
        page->SetPageSite(site_);
        if (FAILED(page->SetObjects(1, &object))) continue;
        // Zeroed, so a page that fills in nothing gets a tab of size 0 instead of random numbers.
        PROPPAGEINFO info{};
        page->GetPageInfo(&info);
        auto* area = new QWidget(tabs_);  // owned by the tabs
        area->setMinimumSize(info.Width, info.Height);
        tabs_->addTab(area, QString::fromUtf8(info.Title));
        width = std::max(width, int(info.Width));
        height = std::max(height, int(info.Height));
        // Stored before activation, so that closing the frame also deactivates this page.
        pages_.push_back(page);
        page->Activate(OAHWND(area), 0, 0, info.Width, info.Height, 1);
    }
    resize(width + 40, height + 100);
}

TPropertyFrame::~TPropertyFrame() {
    // Covers a dialog destroyed without having passed through done().
    if (!closed_) {
        closed_ = true;
        for (const ComPtr<IPropertyPage>& page : pages_) {
            page->Deactivate();
            page->SetObjects(0, nullptr);
        }
    }
    site_->frame = nullptr;
    site_->nonDelegatingRelease();
}

void TPropertyFrame::markDirty() { apply_->setEnabled(true); }

bool TPropertyFrame::applyPages() {
    bool ok = true;
    for (const ComPtr<IPropertyPage>& page : pages_) {
        // If the frame closes while a page applies, the pages still to come are already
        // deactivated and must not be called.
        if (closed_) return false;
        // A failing page does not stop the others; it only keeps the result false and the apply
        // button enabled.
        if (page->IsPageDirty() == S_OK && FAILED(page->Apply())) ok = false;
    }
    if (ok && !closed_) apply_->setEnabled(false);
    return ok;
}

void TPropertyFrame::accept() {
    // QDialog::accept ends in done(), which deactivates the pages, so applying has to come first.
    if (applyPages()) QDialog::accept();
}

void TPropertyFrame::done(int result) {
    if (!closed_) {
        // Set before the loop so that a nested close during Deactivate does not run it again.
        closed_ = true;
        for (const ComPtr<IPropertyPage>& page : pages_) {
            page->Deactivate();
            page->SetObjects(0, nullptr);
        }
    }
    QDialog::done(result);
}

int ShowPropertyFrame(IUnknown* object, QWidget* owner) {
    ComPtr<ISpecifyPropertyPages> specify;
    if (!object || FAILED(object->QueryInterface(IID_ISpecifyPropertyPages, specify.putVoid())) || !specify) return -1;
    CAUUID pages{};
    if (FAILED(specify->GetPages(&pages)) || pages.cElems == 0) {
        CoTaskMemFree(pages.pElems);
        return -1;
    }
    TPropertyFrame frame(QStringLiteral("Kavro Video Capture"), object, pages, owner);
    // The constructor reads the class list only while it runs, so the list can be freed before the
    // dialog is shown.
    CoTaskMemFree(pages.pElems);
    if (frame.pageCount() == 0) return -1;
    frame.move((owner ? owner->mapToGlobal(QPoint(0, 0)) : QPoint()) + QPoint(30, 30));
    return frame.exec() == QDialog::Accepted ? 1 : 0;
}
