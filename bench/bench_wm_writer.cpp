// The ASF writer's cost per 640x480 frame (YUYV in, WMV 8 at 1436 kb/s into a file sink) against
// the ffmpeg command line encoding the same raw frames to the same codec and bit rate, one thread
// each, measured in the same run. The ffmpeg figure is its processor time (children's rusage)
// divided by the frames, so its start-up cost counts against it only a little.
//
// Also the writer's video encoder on its own, fed the same moving 640x480 picture as RGB24 (a
// bottom-up DIB, converted to 4:2:0 by libyuv) and as I420 (copied plane by plane), with the
// ratio of their processor time per frame.
#include <benchmark/benchmark.h>
#include <libyuv/convert.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/com/ComRuntime.h"
#include "platform/media/Allocator.h"
#include "platform/media/DeviceInterfaces.h"
#include "platform/media/MediaType.h"
#include "platform/media/filters/FrameConverter.h"
#include "platform/media/filters/TestPattern.h"
#include "platform/media/filters/TestPatternSource.h"
#include "platform/wm/AsfWriter.h"
#include "platform/wm/WMEncoders.h"
#include "platform/wm/WMInterfaces.h"

extern "C" {
#include <libavcodec/packet.h>
}
#include "platform/wm/WriterFileSink.h"

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr int kFrames = 250;  // 10 s at 25 fps
constexpr int kBitrate = 1436000;
// Matches the profile's maxkeyframespacing: 50000000 units of 100 ns are 5 s, which at 25 fps is
// 125 frames. Change one and the other has to follow, or the two encoders no longer do the same
// work.
constexpr int kKeyFrameFrames = 125;

// Best result so far in microseconds per frame; zero means not measured yet. keepBest, the ratio
// counter and main all test for that zero, so a benchmark that was filtered out or failed leaves
// its ratio unprinted.
double writerMicros = 0;
double ffmpegMicros = 0;

// Counts processor time of all threads of this process, so work on encoder threads is included
// while time spent waiting is not. Child processes are left out, which is why ffmpeg needs
// childrenSeconds.
double processSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Adds user and system time of children that have ended and been waited for. The total is
// cumulative, so callers take a difference around std::system, which waits for its child before
// returning.
double childrenSeconds() {
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

// Takes the time for one whole pass of kFrames frames: 0.5 s becomes 0.5 * 1e6 / 250 = 2000 us per
// frame. Keeping the minimum over the iterations damps noise from the rest of the machine.
void keepBest(double& best, double seconds) {
    const double micros = seconds * 1e6 / kFrames;
    if (best == 0 || micros < best) best = micros;
}

std::string workDir() {
    // Made on the first call and then reused, so every caller builds paths in the same directory.
    // mkdtemp overwrites the six X characters in the string itself.
    static const std::string dir = [] {
        std::string t = (std::filesystem::temp_directory_path() / "kavro-bench-wm-XXXXXX").string();
        return std::string(mkdtemp(t.data()) ? t : "/tmp");
    }();
    return dir;
}

const std::vector<std::vector<uint8_t>>& frames() {
    // Rendered once, before any timed section, so pattern generation is in no figure. At two bytes
    // per pixel a frame is 614400 bytes and the whole set about 154 MB, held until the process
    // ends.
    static const std::vector<std::vector<uint8_t>> all = [] {
        TestPatternGenerator pattern(kWidth, kHeight, true);
        std::vector<std::vector<uint8_t>> f(kFrames, std::vector<uint8_t>(pattern.yuyvSize()));
        for (int i = 0; i < kFrames; ++i) pattern.renderYuyv(uint64_t(i), f[i].data(), f[i].size());
        return f;
    }();
    return all;
}

// The bit rate goes in twice, once for the stream and once for its video header; avgtimeperframe
// 400000 is 40 ms, the 25 fps used throughout. Braces and quotes must stay balanced by hand, as
// the text is only parsed at run time.
std::string profileXml() {
    char xml[2048];
    std::snprintf(xml, sizeof xml,
                  "<profile version=\"589824\" storageformat=\"1\" name=\"bench\" description=\"\">"
                  "<streamconfig majortype=\"{73646976-0000-0010-8000-00AA00389B71}\" streamnumber=\"2\" "
                  "streamname=\"Video Stream\" inputname=\"Video409\" bitrate=\"%d\" bufferwindow=\"5000\">"
                  "<videomediaprops maxkeyframespacing=\"50000000\" quality=\"85\"/>"
                  "<wmmediatype subtype=\"{32564D57-0000-0010-8000-00AA00389B71}\" bfixedsizesamples=\"0\" "
                  "btemporalcompression=\"1\" lsamplesize=\"0\">"
                  "<videoinfoheader dwbitrate=\"%d\" dwbiterrorrate=\"0\" avgtimeperframe=\"400000\">"
                  "<rcsource left=\"0\" top=\"0\" right=\"0\" bottom=\"0\"/><rctarget left=\"0\" top=\"0\" right=\"0\" "
                  "bottom=\"0\"/><bitmapinfoheader biwidth=\"0\" biheight=\"0\" biplanes=\"1\" bibitcount=\"24\" "
                  "bicompression=\"WMV2\" bisizeimage=\"0\"/></videoinfoheader></wmmediatype></streamconfig></profile>",
                  kBitrate, kBitrate);
    return xml;
}

// Returns a borrowed pointer: the local ComPtr gives up its reference on return, so the caller
// must keep the filter alive while using the pin. Null when no pin has the wanted direction.
IPin* firstPin(IBaseFilter* filter, PIN_DIRECTION dir) {
    ComPtr<IEnumPins> pins;
    filter->EnumPins(pins.put());
    ComPtr<IPin> pin;
    while (pins->Next(1, pin.put(), nullptr) == S_OK) {
        PIN_DIRECTION d;
        pin->QueryDirection(&d);
        if (d == dir) return pin.get();
    }
    return nullptr;
}

// Writer: frames pushed straight into its video pin (the test pattern device only lends its
// output pin for the connection), encoded and written by a file sink.
void writer(benchmark::State& state) {
    registerWindowsMediaClasses();
    const auto& f = frames();
    for (auto _ : state) {
        ComPtr<IBaseFilter> asf;
        CoCreateInstance(CLSID_WMAsfWriter, nullptr, CLSCTX_INPROC, IID_IBaseFilter, asf.putVoid());
        ComPtr<IWMProfileManager> manager;
        WMCreateProfileManager(manager.put());
        ComPtr<IWMProfile> profile;
        manager->LoadProfileByData(profileXml().c_str(), profile.put());
        // The profile is applied before the input pin is looked up below, because an ASF writer's
        // input pins follow from the streams of its profile.
        asf.as<IConfigAsfWriter>()->ConfigureFilterUsingProfile(profile.get());
        ComPtr<IBaseFilter> source;
        CTestPatternSource::Create(true, source.put());
        IPin* out = firstPin(source.get(), PINDIR_OUTPUT);
        IPin* in = firstPin(asf.get(), PINDIR_INPUT);
        // The device's 640x480 YUYV format, as a camera driver offers it.
        ComPtr<IAMStreamConfig> config;
        out->QueryInterface(IID_IAMStreamConfig, config.putVoid());
        // Picks the first offered format that is 640 wide and not RGB24. Each AM_MEDIA_TYPE
        // returned is the caller's to free, so it is copied into a CMediaType and deleted before
        // the test, which lets both continue and break leave nothing behind.
        int count = 0, size = 0;
        config->GetNumberOfCapabilities(&count, &size);
        for (int c = 0; c < count; ++c) {
            AM_MEDIA_TYPE* mt = nullptr;
            VIDEO_STREAM_CONFIG_CAPS caps{};
            if (FAILED(config->GetStreamCaps(c, &mt, reinterpret_cast<BYTE*>(&caps)))) continue;
            const CMediaType type(*mt);
            deleteMediaType(mt);
            const VIDEOINFOHEADER* vih = type.videoInfo();
            if (vih && vih->bmiHeader.biWidth == kWidth && type.subtype != MEDIASUBTYPE_RGB24) {
                CMediaType wanted(type);
                config->SetFormat(&wanted);
                break;
            }
        }
        if (FAILED(out->Connect(in, nullptr))) {
            state.SkipWithError("cannot connect the writer");
            return;
        }
        ComPtr<IWMWriterFileSink> sink;
        WMCreateWriterFileSink(sink.put());
        asf.as<IWMWriterAdvanced2>()->AddSink(sink.get());
        sink->Open((workDir() + "/writer.wmv").c_str());
        ComPtr<IMemAllocator> allocator(new CMemAllocator());
        // Two buffers of one YUYV frame each, byte alignment, no prefix. GetBuffer blocks while
        // both are in use, and it fails unless Commit has come first.
        ALLOCATOR_PROPERTIES want{2, int32_t(f[0].size()), 1, 0}, got{};
        allocator->SetProperties(&want, &got);
        allocator->Commit();
        ComPtr<IMemInputPin> input;
        in->QueryInterface(IID_IMemInputPin, input.putVoid());

        // Creation, connection and opening the file lie before this point and are not counted. The
        // span covers Pause through Stop, including the copy of each frame into its sample.
        const double begin = processSeconds();
        // Only the writer is started, without a filter graph. The source stays stopped, since the
        // loop below plays its part by calling Receive itself.
        asf->Pause();
        asf->Run(0);
        for (int i = 0; i < kFrames; ++i) {
            ComPtr<IMediaSample> sample;
            allocator->GetBuffer(sample.put(), nullptr, nullptr, 0);
            BYTE* p = nullptr;
            sample->GetPointer(&p);
            std::memcpy(p, f[size_t(i)].data(), f[size_t(i)].size());
            sample->SetActualDataLength(long(f[size_t(i)].size()));
            // Times are in 100 ns units and each frame ends where the next begins: frame 1 runs
            // from 400000 to 800000, and the last, 249, ends at 100000000, which is 10 s.
            REFERENCE_TIME s = i * 400000LL, e = s + 400000;
            sample->SetTime(&s, &e);
            input->Receive(sample.get());
        }
        // Stopping is inside the measured span, so work the writer leaves until the end of the
        // stream counts towards its frames.
        asf->Stop();
        keepBest(writerMicros, processSeconds() - begin);
        allocator->Decommit();
        // In DirectShow, Disconnect breaks only the side it is called on, so both pins need the
        // call.
        out->Disconnect();
        in->Disconnect();
    }
    // Needs the ffmpeg benchmark to have run earlier in the same process; otherwise the counter is
    // left out. It compares the best passes, not the averages.
    if (ffmpegMicros > 0) state.counters["ratio_to_ffmpeg"] = writerMicros / ffmpegMicros;
}

// --- the video encoder, RGB24 input against I420 input -------------------------------------------

double rgb24EncoderMicros = 0;
double i420EncoderMicros = 0;

// The pattern's frames as RGB24 DIBs, or converted to I420 by libyuv.
const std::vector<std::vector<uint8_t>>& encoderFrames(bool i420) {
    static const std::vector<std::vector<uint8_t>> rgb = [] {
        TestPatternGenerator pattern(kWidth, kHeight, true);
        std::vector<std::vector<uint8_t>> f(kFrames, std::vector<uint8_t>(pattern.rgb24Size()));
        for (int i = 0; i < kFrames; ++i) pattern.renderRgb24(uint64_t(i), f[i].data(), f[i].size());
        return f;
    }();
    // Both sets are built on the first call, whichever is asked for, and rgb must come first
    // because this one reads it. The conversion is done here, outside the timing, so the I420
    // figure doesn't pay for it.
    static const std::vector<std::vector<uint8_t>> yuv = [] {
        std::vector<std::vector<uint8_t>> f(kFrames, std::vector<uint8_t>(size_t(kWidth) * kHeight * 3 / 2));
        for (int i = 0; i < kFrames; ++i) {
            uint8_t* y = f[i].data();
            // The planes lie back to back without padding: Y takes 307200 bytes, U starts there, V
            // starts at 384000, and the frame ends at 460800, which is width * height * 3 / 2.
            uint8_t* u = y + kWidth * kHeight;
            uint8_t* v = u + (kWidth / 2) * (kHeight / 2);
            // Negative height: the DIB's bottom row is read last.
            libyuv::RGB24ToI420(rgb[i].data(), kWidth * 3, y, kWidth, u, kWidth / 2, v, kWidth / 2, kWidth, -kHeight);
        }
        return f;
    }();
    return i420 ? yuv : rgb;
}

void videoEncoder(benchmark::State& state) {
    // Argument 0 selects RGB24 input, 1 selects I420. The same flag picks the frames, the input
    // type and the variable that keeps the result, so these must stay in step.
    const bool i420 = state.range(0) != 0;
    const auto& f = encoderFrames(i420);
    CMediaType input;
    makeVideoMediaType(i420 ? MEDIASUBTYPE_I420 : MEDIASUBTYPE_RGB24, kWidth, kHeight, 400000, &input);
    WMStreamData stream;
    stream.majortype = MEDIATYPE_Video;
    stream.number = 1;
    stream.bitrate = kBitrate;
    stream.maxKeyFrameSpacing = 50000000;
    // Built as RGB24 to get the size and frame duration filled in, then turned into WMV2 by
    // replacing both the subtype and biCompression, which have to name the same codec.
    makeVideoMediaType(MEDIASUBTYPE_RGB24, kWidth, kHeight, 400000, &stream.mediaType);
    stream.mediaType.subtype = WMMEDIASUBTYPE_WMV2;
    stream.mediaType.videoInfo()->bmiHeader.biCompression = makeFourCC('W', 'M', 'V', '2');
    size_t bytes = 0;
    // Packets are only counted, not stored or written, so no file output enters the encoder's
    // figure.
    const PacketSink sink = [&](AVPacket* p) { bytes += size_t(p->size); };
    for (auto _ : state) {
        // A fresh encoder for each pass starts without state from the previous one; opening it is
        // not timed.
        WMVideoEncoder encoder;
        if (encoder.open(stream, input) != S_OK) {
            state.SkipWithError("cannot open the encoder");
            return;
        }
        const double begin = processSeconds();
        for (int i = 0; i < kFrames; ++i)
            encoder.encode(f[size_t(i)].data(), long(f[size_t(i)].size()), i * 400000LL, false, sink);
        // Flushed within the timed span so that frames the encoder still holds are paid for too.
        encoder.flush(sink);
        keepBest(i420 ? i420EncoderMicros : rgb24EncoderMicros, processSeconds() - begin);
    }
    benchmark::DoNotOptimize(bytes);
}

// The ffmpeg command line on the same frames (raw YUYV file), same codec, rate and key-frame distance.
void ffmpegCommandLine(benchmark::State& state) {
    const std::string raw = workDir() + "/frames.yuyv";
    {
        // The inner block closes the stream, and so writes out its buffer, before ffmpeg opens the
        // file.
        std::ofstream out(raw, std::ios::binary);
        for (const auto& f : frames()) out.write(reinterpret_cast<const char*>(f.data()), long(f.size()));
    }
    // Raw video carries no size, format or rate, so these are given before -i. The first -threads
    // 1 applies to reading the input, the second to the encoder. -y lets later passes overwrite
    // the output without asking.
    const std::string command = "ffmpeg -v error -y -threads 1 -f rawvideo -pix_fmt yuyv422 -s " +
                                std::to_string(kWidth) + "x" + std::to_string(kHeight) + " -r 25 -i " + raw +
                                " -threads 1 -c:v wmv2 -b:v " + std::to_string(kBitrate) + " -g " +
                                std::to_string(kKeyFrameFrames) + " -f asf " + workDir() + "/ffmpeg.wmv";
    for (auto _ : state) {
        const double before = childrenSeconds();
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("ffmpeg failed");
            return;
        }
        keepBest(ffmpegMicros, childrenSeconds() - before);
    }
}

}  // namespace

// Registered ahead of the writer because benchmarks run in this order and the writer's ratio needs
// this result. The reported milliseconds are wall time for a whole pass of 250 frames, not for one
// frame.
BENCHMARK(ffmpegCommandLine)
    ->Name("ffmpeg_cli_yuyv_to_wmv2_640x480")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK(writer)->Name("asf_writer_yuyv_to_wmv2_640x480")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
// The argument is appended to the name, so the variant ending in /0 is RGB24 and the one ending in
// /1 is I420.
BENCHMARK(videoEncoder)
    ->Name("video_encoder_wmv2_640x480/i420")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Printed only when both sides were measured, which also keeps the division below away from
    // zero. With 2000 us against 1900 us the ratio would show as 1.05.
    if (writerMicros > 0 && ffmpegMicros > 0) {
        std::printf("best processor time per frame: writer %.1f us, ffmpeg command line %.1f us\n", writerMicros,
                    ffmpegMicros);
        std::printf("ratio: %.2f (goal <= 1.1)\n", writerMicros / ffmpegMicros);
    }
    if (rgb24EncoderMicros > 0 && i420EncoderMicros > 0) {
        std::printf("video encoder, best processor time per frame: RGB24 input %.1f us, I420 input %.1f us\n",
                    rgb24EncoderMicros, i420EncoderMicros);
        std::printf("ratio I420 / RGB24: %.3f\n", i420EncoderMicros / rgb24EncoderMicros);
    }
    std::error_code ec;
    std::filesystem::remove_all(workDir(), ec);
    return 0;
}
