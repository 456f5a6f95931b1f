/*
 * Runs ffprobe and ffmpeg through the shell and turns their output into values a test can compare,
 * next to small readers for files and the process I/O counters. The media helpers build a command
 * line, pass the path through shellQuote and hand it to runCommand, which collects the output and
 * the exit code. stampRecording goes another way and edits a file's attributes in process through
 * the metadata editor. Nothing is kept between calls.
 */
#include "WmTestSupport.h"

#include <strings.h>
#include <sys/wait.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "platform/com/ComPtr.h"
#include "platform/wm/MetadataEditor.h"

// Within single quotes the shell takes all characters literally except the single quote, so each
// of those closes the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'. An
// empty string becomes a pair of quotes and so stays one argument.
std::string shellQuote(const std::string& s) {
    std::string out = "'";
    for (char c : s) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

std::string runCommand(const std::string& command, int* status) {
    std::string out;
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) {
        if (status) *status = -1;
        return out;
    }
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    // pclose gives a wait status, which has to be unpacked to get the exit code. A shell ended by
    // a signal reports -1, the same as a failed popen.
    const int rc = ::pclose(p);
    if (status) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return out;
}

QJsonObject probeFile(const std::string& path) {
    int status = 0;
    std::string out = runCommand(
        "timeout 20 ffprobe -v error -of json -show_format -show_streams " + shellQuote(path) + " 2>/dev/null",
        &status);
    // timeout ends a hanging ffprobe with a nonzero code, so a hang gives the same empty object as
    // an unreadable file.
    if (status != 0) return {};
    return QJsonDocument::fromJson(QByteArray::fromStdString(out)).object();
}

QJsonObject probeStream(const QJsonObject& probe, const char* codecType) {
    for (const QJsonValue& s : probe.value("streams").toArray())
        if (s.toObject().value("codec_type").toString() == QLatin1String(codecType)) return s.toObject();
    return {};
}

int countVideoFrames(const std::string& path) {
    int status = 0;
    std::string out = runCommand(
        "timeout 25 ffprobe -v error -count_frames -select_streams v:0 -show_entries "
        "stream=nb_read_frames -of json " +
            shellQuote(path) + " 2>/dev/null",
        &status);
    if (status != 0) return -1;
    QJsonArray streams = QJsonDocument::fromJson(QByteArray::fromStdString(out)).object().value("streams").toArray();
    if (streams.isEmpty()) return -1;
    // ffprobe writes nb_read_frames as a JSON string; toInt on the JSON value itself would give 0.
    return streams[0].toObject().value("nb_read_frames").toString().toInt();
}

std::vector<bool> videoPacketKeyFlags(const std::string& path) {
    std::string out =
        runCommand("timeout 25 ffprobe -v error -select_streams v:0 -show_entries packet=flags -of csv=p=0 " +
                   shellQuote(path) + " 2>/dev/null");
    std::vector<bool> flags;
    size_t at = 0;
    while (at < out.size()) {
        size_t end = out.find('\n', at);
        // A last line without a newline runs to the end of the output; at then lands past the end
        // and the loop stops.
        if (end == std::string::npos) end = out.size();
        std::string line = out.substr(at, end - at);
        // Output lines K__, ___, K__ give true, false, true.
        if (!line.empty()) flags.push_back(line.find('K') != std::string::npos);
        at = end + 1;
    }
    return flags;
}

bool makeReferenceAsf(const std::string& path, int seconds) {
    int status = 0;
    const std::string d = std::to_string(seconds);
    runCommand("timeout 25 ffmpeg -v error -y -f lavfi -i testsrc=s=320x240:r=15:d=" + d +
                   " -f lavfi -i sine=r=22050:d=" + d +
                   " -c:v wmv2 -b:v 300k -c:a wmav2 -b:a 32k -metadata Title=Reference -metadata Author=ffmpeg "
                   "-f asf " +
                   shellQuote(path) + " 2>&1",
               &status);
    return status == 0;
}

std::vector<uint8_t> readWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened gives an empty vector, just as an empty file does.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

uint64_t processBytesWritten() {
    std::ifstream in("/proc/self/io");
    std::string key;
    uint64_t value = 0;
    // The name is read up to the blank and keeps its colon, hence "wchar:" in the comparison.
    while (in >> key >> value)
        if (key == "wchar:") return value;
    return 0;
}

uint64_t processBytesRead() {
    std::ifstream in("/proc/self/io");
    std::string key;
    uint64_t value = 0;
    while (in >> key >> value)
        if (key == "rchar:") return value;
    return 0;
}

HRESULT stampRecording(const std::string& file, const std::string& title, const std::string& description,
                       uint64_t encodingTime, int* modified) {
    ComPtr<IWMMetadataEditor> editor;
    HRESULT h = WMCreateEditor(editor.put());
    if (FAILED(h)) return h;
    if (FAILED(h = editor->Open(file.c_str()))) return h;
    ComPtr<IWMHeaderInfo3> info = editor.as<IWMHeaderInfo3>();
    if (!info) return E_NOINTERFACE;
    WORD count = 0;
    if (FAILED(h = info->GetAttributeCountEx(0, &count))) return h;
    int found = 0;
    // i is an int because it has to reach -1 to end the loop; with a count of 0 it starts there.
    for (int i = count - 1; i >= 0; --i) {
        std::string name;
        DWORD len = 0;
        if (FAILED(h = info->GetAttributeByIndexEx(0, WORD(i), &name, nullptr, nullptr, nullptr, &len))) return h;
        // Names match in any letter case. Other attributes leave value null and are skipped, while
        // a repeated Title is rewritten and counted each time.
        const std::string* value = strcasecmp(name.c_str(), "Title") == 0         ? &title
                                   : strcasecmp(name.c_str(), "Description") == 0 ? &description
                                                                                  : nullptr;
        if (!value) continue;
        h = info->ModifyAttribute(0, WORD(i), WMT_TYPE_STRING, 0, reinterpret_cast<const BYTE*>(value->data()),
                                  DWORD(value->size()));
        if (FAILED(h)) return h;
        ++found;
    }
    if (modified) *modified = found;
    WORD index = 0;
    // Added after the walk, so the new attribute cannot disturb the indices that count was read
    // for.
    h = info->AddAttribute(0, "WM/EncodingTime", &index, WMT_TYPE_QWORD, 0,
                           reinterpret_cast<const BYTE*>(&encodingTime), 8);
    if (FAILED(h)) return h;
    return editor->Flush();
}
