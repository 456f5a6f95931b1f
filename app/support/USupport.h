// The support request window "KAVRO Software - Pomoc techniczna/formularz kontaktowy": the user's
// message and e-mail address, sent with the support package through the desktop's mail program
// (xdg-email) or saved as a ZIP archive to be sent later.
//
// Thread: GUI thread. The package is built in a private folder that is removed when the window
// closes; an archive handed to the mail program is kept (owner-only) until the next request,
// because the mail program reads it after xdg-email has returned.
#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

#include "uSystemReport.h"

class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class TSupportPackage;

// Support address, product pages: set by whoever ships the station.
inline constexpr const char* kSupportAddress = "pomoc@kavro-cctv.example";
inline constexpr const char* kHomePage = "https://kavro-cctv.example/";
inline constexpr const char* kDownloadPage = "https://kavro-cctv.example/pobierz";

class TFSupport : public QDialog {
    Q_OBJECT

public:
    // files: the files to pack; the first is the settings database backup (".bak"), packed as a
    // copy without secrets.
    TFSupport(bool system, bool graphics, bool devices, const QStringList& files, const TReportContext& context,
              QWidget* parent = nullptr);
    ~TFSupport() override;

    QPlainTextEdit* mtext() const { return mtext_; }
    QLineEdit* eMail() const { return eMail_; }
    QProgressBar* pb() const { return pb_; }
    QPushButton* bSend() const { return bSend_; }
    QPushButton* bSave() const { return bSave_; }

    // The report file's text: the sender's address, the message, the report and the list of
    // attachments.
    QString ReportText();
    // Builds the package; returns the archive's path, or empty after a message (error, cancel).
    QString BuildPackage();

    void bSendClick();
    void bSaveClick();

    // Seams for tests: the save dialog (empty = cancelled), the mail tool and its time limit, the
    // system-information job's bound and tools.
    std::function<QString()> askSavePath;
    QString mailProgram = QStringLiteral("xdg-email");
    int mailTimeoutMs = 60000;
    std::function<void(TSupportPackage&)> configurePackage;

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void reject() override;

private:
    bool confirmClose();
    void setBusy(bool busy);
    bool saveArchive(const QString& archive);

    bool system_, graphics_, devices_;
    QStringList files_;
    TReportContext context_;
    QPlainTextEdit* mtext_ = nullptr;  // all owned by this dialog
    QLineEdit* eMail_ = nullptr;
    QProgressBar* pb_ = nullptr;
    QPushButton* bSend_ = nullptr;
    QPushButton* bSave_ = nullptr;
    std::unique_ptr<TSupportPackage> package_;
    bool building_ = false;
    bool escPressed_ = false;
};

// Opens the support window modally. files: comma text of paths, each may be double-quoted.
void ShowSupportRequest(bool system, bool graphics, bool devices, const QString& files, const TReportContext& context,
                        QWidget* parent);
// Splits a comma text of paths ("\"a\",\"b\"" or a,b).
QStringList splitCommaText(const QString& text);
