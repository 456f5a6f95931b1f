// Analog video on recorded devices: television standards through IAMAnalogVideoDecoder and the
// inputs of a four-input card through IAMCrossbar.
#include <gtest/gtest.h>
#include <linux/videodev2.h>

#include "RecordedFilter.h"
#include "platform/com/ComRuntime.h"
#include "platform/media/GraphInterfaces.h"
#include "platform/media/devices/V4l2Crossbar.h"
#include "platform/media/devices/V4l2Standards.h"
#include "tests/support/TestFolders.h"

// Drives the analog side of a recorded four-input capture card through COM interfaces and compares
// the answers with the state the replayed device then holds. The conversion between analog
// standard bits and V4L2 masks is tested first as plain functions, and the decoder test later
// relies on analogStandardOf for its expected values. Decoder and crossbar calls go through a
// RecordedFilter, whose device member shows whether a setting arrived. Each test that changes a
// standard or a route builds its own filter, so tests do not affect one another, while steps
// inside a test build on earlier ones.
TEST(V4l2Standards, AnalogValuesMapToV4l2StandardsAndBack) {
    struct Case {
        long analog;
        uint64_t v4l2;
    } const cases[] = {
        {AnalogVideo_NTSC_M, V4L2_STD_NTSC_M},
        {AnalogVideo_NTSC_M_J, V4L2_STD_NTSC_M_JP},
        {AnalogVideo_NTSC_433, V4L2_STD_NTSC_443},
        {AnalogVideo_PAL_B, V4L2_STD_PAL_B},
        {AnalogVideo_PAL_D, V4L2_STD_PAL_D},
        {AnalogVideo_PAL_I, V4L2_STD_PAL_I},
        {AnalogVideo_PAL_M, V4L2_STD_PAL_M},
        {AnalogVideo_PAL_N, V4L2_STD_PAL_N},
        {AnalogVideo_SECAM_B, V4L2_STD_SECAM_B},
        {AnalogVideo_SECAM_D, V4L2_STD_SECAM_D},
        {AnalogVideo_SECAM_G, V4L2_STD_SECAM_G},
        {AnalogVideo_SECAM_H, V4L2_STD_SECAM_H},
        {AnalogVideo_SECAM_K, V4L2_STD_SECAM_K},
        {AnalogVideo_PAL_N_COMBO, V4L2_STD_PAL_Nc},
        {AnalogVideo_NTSC_M | AnalogVideo_NTSC_M_J, V4L2_STD_NTSC_M | V4L2_STD_NTSC_M_JP},
    };
    // One table serves both directions, so a pair must survive the round trip. The last row
    // combines two bits and expects two bits back, which a lookup of whole values without
    // splitting would miss.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.analog);
        EXPECT_EQ(v4l2StandardOf(c.analog), c.v4l2);
        EXPECT_EQ(analogStandardOf(c.v4l2), c.analog);
    }
    // Zero is the answer both for an empty request and for one that cannot be translated, so a
    // caller cannot tell the two apart by the result.
    EXPECT_EQ(v4l2StandardOf(0), 0u);
    EXPECT_EQ(v4l2StandardOf(0x40000000), 0u);                      // no such standard
    EXPECT_EQ(v4l2StandardOf(AnalogVideo_PAL_B | 0x40000000), 0u);  // one unknown bit spoils it
    // Variants without an equivalent of their own read back as their family's value.
    EXPECT_EQ(analogStandardOf(V4L2_STD_PAL_B1), AnalogVideo_PAL_B);
}

// Selects standards on one card in sequence and checks after each attempt that the device, the
// line count and the standard read back agree, whether the attempt was accepted or refused.
TEST(V4l2Standards, TheCardSwitchesBetweenPalNtscAndSecam) {
    RecordedFilter card("pci-dvr4.v4l2");
    auto decoder = card.as<IAMAnalogVideoDecoder>();
    ASSERT_TRUE(decoder);
    long available = 0;
    ASSERT_EQ(decoder->get_AvailableTVFormats(&available), S_OK);
    // The answer is a bit mask, so each standard is tested with a bitwise and; further standards
    // in the card's list do not fail the test.
    for (long s : {AnalogVideo_PAL_B, AnalogVideo_PAL_D, AnalogVideo_PAL_I, AnalogVideo_NTSC_M, AnalogVideo_NTSC_M_J,
                   AnalogVideo_SECAM_B, AnalogVideo_SECAM_K, AnalogVideo_SECAM_L})
        EXPECT_TRUE(available & s) << s;
    EXPECT_FALSE(available & AnalogVideo_PAL_M);  // not in this card's list

    // v4l2After is the standard the device holds once the call is over. For refused rows it
    // repeats the last accepted one, PAL_B, so the order of the rows matters.
    struct Case {
        long standard;
        HRESULT result;
        uint64_t v4l2After;
        long lines;
    } const cases[] = {
        {AnalogVideo_NTSC_M, S_OK, V4L2_STD_NTSC_M, 525},
        {AnalogVideo_SECAM_K, S_OK, V4L2_STD_SECAM_K, 625},
        {AnalogVideo_PAL_B, S_OK, V4L2_STD_PAL_B, 625},
        {AnalogVideo_PAL_M, E_INVALIDARG, V4L2_STD_PAL_B, 625},  // the card has no PAL-M
        {0, E_INVALIDARG, V4L2_STD_PAL_B, 625},
        {0x40000000, E_INVALIDARG, V4L2_STD_PAL_B, 625},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.standard);
        EXPECT_EQ(decoder->put_TVFormat(c.standard), c.result);
        EXPECT_EQ(card.device->currentStandard(), c.v4l2After);
        long lines = 0, now = 0;
        EXPECT_EQ(decoder->get_NumberOfLines(&lines), S_OK);
        EXPECT_EQ(lines, c.lines);
        EXPECT_EQ(decoder->get_TVFormat(&now), S_OK);
        // The expected value is derived from the device's mask rather than from c.standard,
        // because after a refusal the two differ: asking for PAL_M must still read back PAL_B.
        EXPECT_EQ(now, analogStandardOf(c.v4l2After));
    }
    // The start value -1 makes a call that succeeds without writing its result fail the next
    // check.
    long locked = -1;
    EXPECT_EQ(decoder->get_HorizontalLocked(&locked), S_OK);
    EXPECT_EQ(locked, 1);
    EXPECT_EQ(decoder->put_OutputEnable(1), E_NOTIMPL);
}

// The counterpart of the card tests: as() has to come back empty for both interfaces, so a caller
// can take a null pointer as the sign that a device has no analog side.
TEST(V4l2Standards, AWebcamHasNoAnalogDecoderOrCrossbar) {
    RecordedFilter cam("usb-webcam.v4l2");
    EXPECT_FALSE(cam.as<IAMAnalogVideoDecoder>());
    EXPECT_FALSE(cam.as<IAMCrossbar>());
}

// Pins are numbered separately per direction, video before audio: inputs 0 to 3 are video and 4 is
// audio, outputs are 0 and 1. The related index refers to a pin of the same direction.
TEST(V4l2Crossbar, FourInputCardExposesDecoderOutputAndItsInputs) {
    RecordedFilter card("pci-dvr4.v4l2");
    auto crossbar = card.as<IAMCrossbar>();
    ASSERT_TRUE(crossbar);
    long outputs = 0, inputs = 0;
    ASSERT_EQ(crossbar->get_PinCounts(&outputs, &inputs), S_OK);
    EXPECT_EQ(outputs, 2);  // video decoder, audio decoder
    EXPECT_EQ(inputs, 5);   // four video inputs, one audio input

    // All four video inputs name audio input 4 as related, but that pin can name just one partner
    // and answers 0.
    struct Pin {
        bool input;
        long index, related, type;
    } const pins[] = {
        {false, 0, 1, PhysConn_Video_VideoDecoder}, {false, 1, 0, PhysConn_Audio_AudioDecoder},
        {true, 0, 4, PhysConn_Video_Composite},     {true, 1, 4, PhysConn_Video_Composite},
        {true, 2, 4, PhysConn_Video_Composite},     {true, 3, 4, PhysConn_Video_SVideo},
        {true, 4, 0, PhysConn_Audio_Line},
    };
    // The start value -2 appears nowhere in the table, so an output left unwritten shows up as a
    // mismatch.
    for (const auto& p : pins) {
        SCOPED_TRACE(testing::Message() << p.input << " " << p.index);
        long related = -2, type = -2;
        EXPECT_EQ(crossbar->get_CrossbarPinInfo(p.input, p.index, &related, &type), S_OK);
        EXPECT_EQ(related, p.related);
        EXPECT_EQ(type, p.type);
    }
    // These are the first indexes past the end: five inputs stop at 4 and two outputs at 1.
    long related = 0, type = 0;
    EXPECT_EQ(crossbar->get_CrossbarPinInfo(true, 5, &related, &type), E_INVALIDARG);
    EXPECT_EQ(crossbar->get_CrossbarPinInfo(false, 2, &related, &type), E_INVALIDARG);
}

TEST(V4l2Crossbar, RouteSelectsTheInput) {
    RecordedFilter card("pci-dvr4.v4l2");
    auto crossbar = card.as<IAMCrossbar>();
    ASSERT_TRUE(crossbar);
    // Starting at 2 makes the first route a real change from the device's initial input 0. Ending
    // at 1 leaves a value that the refused routes below can be checked against.
    for (long input : {2L, 0L, 3L, 1L}) {
        ASSERT_EQ(crossbar->Route(0, input), S_OK);
        EXPECT_EQ(card.device->currentInput(), input);
        long routed = -1;
        EXPECT_EQ(crossbar->get_IsRoutedTo(0, &routed), S_OK);
        EXPECT_EQ(routed, input);
    }
    EXPECT_EQ(crossbar->CanRoute(0, 3), S_OK);
    // S_FALSE is a success code, so callers have to compare with S_OK; SUCCEEDED would accept this
    // pair. Route refuses the same pair with an error.
    EXPECT_EQ(crossbar->CanRoute(0, 4), S_FALSE);  // audio input to the video decoder
    EXPECT_EQ(crossbar->CanRoute(1, 4), S_OK);
    EXPECT_EQ(crossbar->Route(0, 4), E_INVALIDARG);
    EXPECT_EQ(crossbar->Route(0, 7), E_INVALIDARG);
    EXPECT_EQ(crossbar->Route(2, 0), E_INVALIDARG);
    // None of the three refused routes, a wrong kind of pin, an input past the end and an output
    // past the end, has moved the selection from 1.
    EXPECT_EQ(card.device->currentInput(), 1);
    long routed = -1;
    EXPECT_EQ(crossbar->Route(1, 4), S_OK);
    EXPECT_EQ(crossbar->get_IsRoutedTo(1, &routed), S_OK);
    EXPECT_EQ(routed, 4);
}

// A tuner is recognised by its V4L2 type; other inputs are told apart by words in their name. A
// name without a known word, such as "Camera 1", falls back to composite.
TEST(V4l2Crossbar, VideoInputTypesFollowTunerAndNames) {
    struct Case {
        uint32_t type;
        const char* name;
        long physical;
    } const cases[] = {
        {V4L2_INPUT_TYPE_TUNER, "Television", PhysConn_Video_Tuner},
        {V4L2_INPUT_TYPE_CAMERA, "Composite1", PhysConn_Video_Composite},
        {V4L2_INPUT_TYPE_CAMERA, "S-Video", PhysConn_Video_SVideo},
        {V4L2_INPUT_TYPE_CAMERA, "SVideo 2", PhysConn_Video_SVideo},
        {V4L2_INPUT_TYPE_CAMERA, "Component (YPbPr)", PhysConn_Video_YRYBY},
        {V4L2_INPUT_TYPE_CAMERA, "SCART", PhysConn_Video_SCART},
        {V4L2_INPUT_TYPE_CAMERA, "Camera 1", PhysConn_Video_Composite},
    };
    for (const auto& c : cases) EXPECT_EQ(physicalTypeOfVideoInput(c.type, c.name), c.physical) << c.name;
}

namespace {

// The capture engine's crossbar step for a card: render its stream into a Null Renderer with a
// capture graph builder, then look for IAMCrossbar upstream of the capture filter. Returns the
// video input pins (types below 0x1000) and the decoder output, or false without a crossbar.
bool crossbarStep(IBaseFilter* card, std::vector<long>* videoInputs, long* decoderOutput) {
    ComPtr<IGraphBuilder> graph;
    ComPtr<ICaptureGraphBuilder2> builder;
    ComPtr<IBaseFilter> nullRenderer;
    EXPECT_EQ(createInstance(CLSID_FilterGraph, graph), S_OK);
    EXPECT_EQ(createInstance(CLSID_CaptureGraphBuilder2, builder), S_OK);
    EXPECT_EQ(createInstance(CLSID_NullRenderer, nullRenderer), S_OK);
    EXPECT_EQ(graph->AddFilter(card, "Device"), S_OK);
    EXPECT_EQ(graph->AddFilter(nullRenderer.get(), "NullRenderer"), S_OK);
    builder->SetFiltergraph(graph.get());
    EXPECT_EQ(builder->RenderStream(nullptr, nullptr, card, nullptr, nullRenderer.get()), S_OK);
    graph->RemoveFilter(nullRenderer.get());
    ComPtr<IAMCrossbar> crossbar;
    const bool found =
        SUCCEEDED(builder->FindInterface(&LOOK_UPSTREAM_ONLY, nullptr, card, IID_IAMCrossbar, crossbar.putVoid()));
    if (found) {
        long outputs = 0, inputs = 0, related = 0, type = 0;
        crossbar->get_PinCounts(&outputs, &inputs);
        // The limit of eight counts what the vector already holds, so callers pass it in empty. On
        // the four-input card pins 0 to 3 are kept, and pin 4 is dropped because its audio type is
        // not below 0x1000.
        for (long i = 0; i < inputs && videoInputs->size() < 8; ++i)
            if (SUCCEEDED(crossbar->get_CrossbarPinInfo(true, i, &related, &type)) && type < 0x1000)
                videoInputs->push_back(i);
        *decoderOutput = -1;
        // Stays at -1 when no output is a video decoder; otherwise the first match ends the loop,
        // output 0 on the four-input card.
        for (long o = 0; o < outputs && *decoderOutput < 0; ++o)
            if (SUCCEEDED(crossbar->get_CrossbarPinInfo(false, o, &related, &type)) &&
                type == PhysConn_Video_VideoDecoder)
                *decoderOutput = o;
    }
    // Runs with or without a crossbar, because the card belongs to the caller and outlives this
    // local graph.
    graph->RemoveFilter(card);
    return found;
}

}  // namespace

// decoder starts at -2 to differ from the -1 that stands for a crossbar without a video decoder.
// For the webcam just the return value counts, since the helper leaves both outputs untouched when
// it finds nothing.
TEST(V4l2Crossbar, TheCaptureEnginesCrossbarStepFindsFourChannelsOnTheCardAndNoneOnAWebcam) {
    TestFolders folders;
    RecordedFilter card("pci-dvr4.v4l2");
    std::vector<long> inputs;
    long decoder = -2;
    ASSERT_TRUE(crossbarStep(card.filter.get(), &inputs, &decoder));
    EXPECT_EQ(inputs, (std::vector<long>{0, 1, 2, 3}));
    EXPECT_EQ(decoder, 0);

    RecordedFilter cam("usb-webcam.v4l2");
    inputs.clear();
    EXPECT_FALSE(crossbarStep(cam.filter.get(), &inputs, &decoder));
}
