// The network camera's property page "Ustawienia kamery IP": host, port, account and stream format
// of the camera; Apply detects the camera's picture stream and hands the URL found to the filter
// (IKavroCCTVNSF::SetSettings).
//
// Detection runs on a worker thread of the page; the page keeps the event loop running meanwhile
// (progress label and bar repaint, the frame stays responsive). A second Apply while one runs, or
// the frame closing (Deactivate / SetObjects(0)), cancels the running detection at once.
//
// The URL keeps the scheme the user gave (an https camera stays https); credentials travel in the
// user and password fields, never inside the URL handed to the filter. An RTSP camera is typed
// as "rtsp://[user:password@]host[:port]/path" into the host box (its scheme stays shown there)
// and checked by its RTSP session instead of the HTTP path detection.
//
// Thread: GUI thread, except the detection worker (which touches only its own copies and posts
// its progress to the form).
#pragma once

#include <QPointer>
#include <QString>
#include <atomic>
#include <memory>
#include <thread>

#include "common/KavroCCTVConsts.h"
#include "platform/com/ComPtr.h"
#include "platform/com/Unknown.h"
#include "platform/media/PropertyPageInterfaces.h"

class QComboBox;
class QEventLoop;
class QLabel;
class QLineEdit;
class QProgressBar;
class QWidget;
class TDetectCancel;

class TFPropertyPage : public CUnknown, public IPropertyPage {
public:
    KAVRO_DECLARE_IUNKNOWN
    static CUnknown* CreateInstance(IUnknown* outer, HRESULT* hr);
    TFPropertyPage();
    ~TFPropertyPage() override;
    HRESULT nonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // IPropertyPage
    HRESULT SetPageSite(IPropertyPageSite* site) override;
    HRESULT Activate(OAHWND parent, int32_t x, int32_t y, int32_t width, int32_t height, int32_t modal) override;
    HRESULT Deactivate() override;
    HRESULT GetPageInfo(PROPPAGEINFO* info) override;
    HRESULT SetObjects(uint32_t count, IUnknown** objects) override;
    HRESULT Show(uint32_t show) override;
    HRESULT Move(int32_t x, int32_t y, int32_t width, int32_t height) override;
    HRESULT IsPageDirty() override;
    HRESULT Apply() override;

    // Error classes of the last failed Apply, for the field colours.
    enum class ErrorClass { None, Connection, Auth, Format, Other };

    // The URL the controls describe (Build the URL); cleans the host box as it goes.
    QString BuildUrl();
    // Shows url (and the account, where the URL has none) in the controls.
    void ShowUrl(const QString& url, const QString& user, const QString& password);

private:
    void buildForm(QWidget* parent);
    void setDirty();
    // An "rtsp://[user:password@]host[:port]/path" typed into the host box: its parts shown in
    // their fields, the URL built without the account.
    QString buildRtspUrl(const QString& text);
    // url with the typed path, if any; takes the account from its fields.
    QString withPathAndAccount(QString url);
    // The format box as a fixed list, or editable holding a typed path (typing filter attached).
    void setFormatTyped(bool typed, const QString& path);
    void colourFields(ErrorClass kind);
    void cancelRunning();
    void offerCertificate(class QMessageBox* box, const QString& url, const QString& error);

    ComPtr<IPropertyPageSite> site_;
    ComPtr<IKavroCCTVNSF> camera_;
    QPointer<QWidget> form_;
    QComboBox* cbURL_ = nullptr;  // controls: owned by form_
    QLineEdit* ePort_ = nullptr;
    QLineEdit* eUser_ = nullptr;
    QLineEdit* ePass_ = nullptr;
    QComboBox* cbFormat_ = nullptr;
    QWidget* pSettings_ = nullptr;
    QLabel* pbt_ = nullptr;
    QProgressBar* pb_ = nullptr;
    bool dirty_ = false;
    QString scheme_ = QStringLiteral("http");
    QString user_, password_;  // working account of the last shown URL
    // The running detection.
    std::shared_ptr<TDetectCancel> cancel_;
    QEventLoop* loop_ = nullptr;
    bool running_ = false;
};
