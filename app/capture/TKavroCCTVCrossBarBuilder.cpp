/*
 * Finds the crossbar upstream of a capture filter and records its video inputs and its decoder
 * output. The capture stream is first rendered into a temporary null renderer, because the
 * crossbar has to be in the graph before FindInterface can reach it; the record is then filled
 * from the crossbar's pin list.
 */
#include "TKavroCCTVCrossBarBuilder.h"

#include "platform/com/ComRuntime.h"
#include "platform/media/MediaTypes.h"
#include "uKvExceptions.h"

TKavroCCTVCrossBarOwner::~TKavroCCTVCrossBarOwner() {
    if (Record.Crossbar) Record.Crossbar->Release();
}

std::unique_ptr<TKavroCCTVCrossBarOwner> CreateKavroCCTVCrossBar(IGraphBuilder* graph, IBaseFilter* captureFilter) {
    const char* kNotMultiInput = "To nie jest wielokanałowe urządzenie przechwytujące";
    ComPtr<IBaseFilter> nullRenderer;
    dsCheck(createInstance(CLSID_NullRenderer, nullRenderer));
    dsCheck(graph->AddFilter(nullRenderer.get(), "NullRenderer"));
    ComPtr<ICaptureGraphBuilder2> builder;
    HRESULT made = createInstance(CLSID_CaptureGraphBuilder2, builder);
    if (SUCCEEDED(made)) {
        builder->SetFiltergraph(graph);
        // Rendering makes the builder insert the card's crossbar (and tuner) upstream.
        builder->RenderStream(nullptr, nullptr, captureFilter, nullptr, nullRenderer.get());
    }
    // Removed before the builder's result is checked, so a failed creation does not leave the
    // helper filter in the caller's graph.
    graph->RemoveFilter(nullRenderer.get());
    dsCheck(made);

    auto owner = std::make_unique<TKavroCCTVCrossBarOwner>();
    TKavroCCTVCrossBar& record = owner->Record;
    record.OutputPin = -1;
    ComPtr<IAMCrossbar> crossbar;
    if (FAILED(builder->FindInterface(&LOOK_UPSTREAM_ONLY, nullptr, captureFilter, IID_IAMCrossbar,
                                      crossbar.putVoid())) ||
        !crossbar)
        throw EKavroCCTVCrossBar(kNotMultiInput);
    // From here the owner holds the reference, so the throw further down releases the crossbar
    // through its destructor.
    record.Crossbar = crossbar.detach();
    long outputs = 0, inputs = 0;
    record.Crossbar->get_PinCounts(&outputs, &inputs);
    // Types below 0x1000 are video connectors, audio ones start there: inputs of types 1, 2 and
    // 0x1000 give InputPins 0 and 1 and Count 2.
    for (long i = 0; i < inputs && record.Count < kMaxBridgeChannels; ++i) {
        long related = 0, type = 0;
        if (SUCCEEDED(record.Crossbar->get_CrossbarPinInfo(true, i, &related, &type)) && type < 0x1000)
            record.InputPins[record.Count++] = int32_t(i);
    }
    for (long o = 0; o < outputs; ++o) {
        long related = 0, type = 0;
        if (SUCCEEDED(record.Crossbar->get_CrossbarPinInfo(false, o, &related, &type)) &&
            type == PhysConn_Video_VideoDecoder) {
            record.OutputPin = int32_t(o);
            break;
        }
    }
    if (record.Count < 2 || record.OutputPin < 0) throw EKavroCCTVCrossBar(kNotMultiInput);
    record.reserved = owner.get();
    return owner;
}
