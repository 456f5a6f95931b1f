// Column names of CamProps and AppProps, spelled as the schema (uDbSchema.cpp) stores them, in
// stored order. Use these instead of string literals when addressing a column through a cursor or a
// value map: a typo becomes a compile error instead of an EDatabaseError at run time.
//
// The names are QStringLiteral data: passing or copying one allocates nothing. SQL text keeps its
// own spelling of the names.
#pragma once

#include <QString>

// CamProps
namespace camcol {
// The number calcMMSURL adds to 8080. MMSURL, FTPUploadSummary and EMailSendSummary have no
// constants in this list because they are calculated, not stored. Being inline, each constant is
// one object shared by all the source files that include the header.
inline const QString Id = QStringLiteral("Id");
inline const QString Enabled = QStringLiteral("Enabled");
inline const QString VideoEnabled = QStringLiteral("VideoEnabled");
inline const QString VideoSource = QStringLiteral("VideoSource");
inline const QString VideoFormat = QStringLiteral("VideoFormat");
inline const QString AudioEnabled = QStringLiteral("AudioEnabled");
inline const QString AudioSource = QStringLiteral("AudioSource");
inline const QString AudioFormat = QStringLiteral("AudioFormat");
// AppProps has a column of the same name, so keep the qualifier: camcol::Recording and
// appcol::Recording hold equal text but belong to different tables. With using directives for both
// namespaces, the bare name would be ambiguous.
inline const QString Recording = QStringLiteral("Recording");
inline const QString RecordingQuality = QStringLiteral("RecordingQuality");
inline const QString RecordingOutput = QStringLiteral("RecordingOutput");
inline const QString MotionDetection = QStringLiteral("MotionDetection");
inline const QString MotionDetectionLevel = QStringLiteral("MotionDetectionLevel");
inline const QString Description = QStringLiteral("Description");
// Written with other capitals than FeAsfPla further down; keep each as it stands.
inline const QString FeASF = QStringLiteral("FeASF");
inline const QString TimeCode = QStringLiteral("TimeCode");
// A column of its own beside TimeCodePosX and TimeCodePosY, which come later because the list
// follows the stored order.
inline const QString TimeCodePos = QStringLiteral("TimeCodePos");
inline const QString TimeCodeFontName = QStringLiteral("TimeCodeFontName");
inline const QString TimeCodeFontColor = QStringLiteral("TimeCodeFontColor");
inline const QString TimeCodeBGColor = QStringLiteral("TimeCodeBGColor");
inline const QString TimeCodeFontSize = QStringLiteral("TimeCodeFontSize");
inline const QString VoiceDetection = QStringLiteral("VoiceDetection");
inline const QString VoiceDetectionLevel = QStringLiteral("VoiceDetectionLevel");
// This spelling is the column's name. Changing the text to the dictionary form would still
// compile, but it would name a column the table does not have, and that shows only at run time.
inline const QString RecordingContinous = QStringLiteral("RecordingContinous");
inline const QString IPCamURL = QStringLiteral("IPCamURL");
inline const QString IPCamUser = QStringLiteral("IPCamUser");
// CamProps has three Pass columns, this one, FTPUploadPass and EMailSendPass, told apart by prefix
// alone.
inline const QString IPCamPass = QStringLiteral("IPCamPass");
inline const QString IPCamMaxBitrate = QStringLiteral("IPCamMaxBitrate");
inline const QString FPS = QStringLiteral("FPS");
inline const QString Storing = QStringLiteral("Storing");
inline const QString Streaming = QStringLiteral("Streaming");
inline const QString TimeCodePosX = QStringLiteral("TimeCodePosX");
inline const QString TimeCodePosY = QStringLiteral("TimeCodePosY");
inline const QString FeAsfPla = QStringLiteral("FeAsfPla");
inline const QString AnalogVideoStandard = QStringLiteral("AnalogVideoStandard");
inline const QString FTPUpload = QStringLiteral("FTPUpload");
// Host, path and file are the parts calcFTPUploadSummary joins, in that order; the user and
// password columns do not enter the summary.
inline const QString FTPUploadHost = QStringLiteral("FTPUploadHost");
inline const QString FTPUploadPath = QStringLiteral("FTPUploadPath");
inline const QString FTPUploadFile = QStringLiteral("FTPUploadFile");
inline const QString FTPUploadUser = QStringLiteral("FTPUploadUser");
inline const QString FTPUploadPass = QStringLiteral("FTPUploadPass");
inline const QString FTPUploadFreq = QStringLiteral("FTPUploadFreq");
inline const QString FTPUploadBack = QStringLiteral("FTPUploadBack");
inline const QString EMailSend = QStringLiteral("EMailSend");
// The address that calcEMailSendSummary puts after "mailto:", not to be confused with
// EMailSendUser.
inline const QString EMailSendEmail = QStringLiteral("EMailSendEmail");
inline const QString EMailSendHost = QStringLiteral("EMailSendHost");
inline const QString EMailSendUser = QStringLiteral("EMailSendUser");
inline const QString EMailSendPass = QStringLiteral("EMailSendPass");
inline const QString EMailSendPort = QStringLiteral("EMailSendPort");
inline const QString EMailSendFreq = QStringLiteral("EMailSendFreq");
inline const QString EMailSendAgre = QStringLiteral("EMailSendAgre");
inline const QString VideoPreview = QStringLiteral("VideoPreview");
inline const QString AudioPreview = QStringLiteral("AudioPreview");
inline const QString AudioPreviewLevel = QStringLiteral("AudioPreviewLevel");
inline const QString DetSignalVisual = QStringLiteral("DetSignalVisual");
inline const QString DetSignalVisualColor = QStringLiteral("DetSignalVisualColor");
inline const QString DetSignalAudio = QStringLiteral("DetSignalAudio");
inline const QString DetSignalAudioSound = QStringLiteral("DetSignalAudioSound");
// Exposure, iris and focus each have a second column ending in Auto; ControlLens and ControlPTZ
// have none.
inline const QString ControlExposure = QStringLiteral("ControlExposure");
inline const QString ControlIris = QStringLiteral("ControlIris");
inline const QString ControlFocus = QStringLiteral("ControlFocus");
inline const QString ControlExposureAuto = QStringLiteral("ControlExposureAuto");
inline const QString ControlIrisAuto = QStringLiteral("ControlIrisAuto");
inline const QString ControlFocusAuto = QStringLiteral("ControlFocusAuto");
inline const QString ControlLens = QStringLiteral("ControlLens");
inline const QString ControlPTZ = QStringLiteral("ControlPTZ");
// Last in stored order, so a column appended to CamProps gets its constant after this one.
inline const QString AspectRatio = QStringLiteral("AspectRatio");
}  // namespace camcol

// AppProps
namespace appcol {
inline const QString Autostart = QStringLiteral("Autostart");
inline const QString Autocap = QStringLiteral("Autocap");
// Stands alone, while TimeLimit, SizeLimit and FreeOlderThan each have their own Enabled column
// besides.
inline const QString LimitEnabled = QStringLiteral("LimitEnabled");
inline const QString TimeLimitEnabled = QStringLiteral("TimeLimitEnabled");
inline const QString TimeLimit = QStringLiteral("TimeLimit");
inline const QString SizeLimitEnabled = QStringLiteral("SizeLimitEnabled");
inline const QString SizeLimit = QStringLiteral("SizeLimit");
inline const QString AutoFree = QStringLiteral("AutoFree");
inline const QString HideOnStart = QStringLiteral("HideOnStart");
inline const QString HideShortcut = QStringLiteral("HideShortcut");
// Separate from the password itself: convertPlainAccessPassword neither reads nor changes this
// column.
inline const QString PwdProtectionEnabled = QStringLiteral("PwdProtectionEnabled");
// Holds the output of hashAccessPassword, or a plain value until it is converted. Test typed text
// with verifyAccessPassword, since the random salt rules out comparing hashes as text.
inline const QString PwdProtection = QStringLiteral("PwdProtection");
inline const QString Recording = QStringLiteral("Recording");
inline const QString FreeOlderThanEnabled = QStringLiteral("FreeOlderThanEnabled");
inline const QString FreeOlderThan = QStringLiteral("FreeOlderThan");
inline const QString MaxLogRecords = QStringLiteral("MaxLogRecords");
inline const QString LastSetCam = QStringLiteral("LastSetCam");
inline const QString LastView = QStringLiteral("LastView");
inline const QString PosX = QStringLiteral("PosX");
inline const QString PosY = QStringLiteral("PosY");
inline const QString PosW = QStringLiteral("PosW");
inline const QString PosH = QStringLiteral("PosH");
// From here several names are in capitals, and DISABLEAudioPrev mixes both styles. The constants
// repeat the text exactly, so search for a column by its stored spelling.
inline const QString STAYONTOP = QStringLiteral("STAYONTOP");
inline const QString COMPACTSTYLE = QStringLiteral("COMPACTSTYLE");
inline const QString ENABLEAERO = QStringLiteral("ENABLEAERO");
inline const QString DISABLEVMR9 = QStringLiteral("DISABLEVMR9");
inline const QString SchedCap = QStringLiteral("SchedCap");
inline const QString DISABLEAudioPrev = QStringLiteral("DISABLEAudioPrev");
inline const QString USEEXTERNALCODECS = QStringLiteral("USEEXTERNALCODECS");
inline const QString DBProgVer = QStringLiteral("DBProgVer");
// An AppProps column of its own, separate from camcol::VideoFormat, which belongs to a camera's
// row.
inline const QString PlayVideoFormat = QStringLiteral("PlayVideoFormat");
}  // namespace appcol
