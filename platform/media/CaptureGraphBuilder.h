// The capture graph builder (CLSID_CaptureGraphBuilder2): helpers over a filter graph for
// capture devices — finding interfaces along a filter's streams, finding pins by category or
// media type, and rendering a stream through an optional intermediate filter to a sink.
//
// Supported: SetFiltergraph, GetFiltergraph (creates a graph when none was set), FindInterface,
// RenderStream, FindPin. The file and stream-control methods answer E_NOTIMPL.
//
// Pin category: what the pin reports through IKsPropertySet (AMPROPSETID_Pin,
// AMPROPERTY_PIN_CATEGORY). Media type: the major type of the pin's connection when connected,
// else of the first type it enumerates.
#pragma once

#include <mutex>

#include "platform/com/ComPtr.h"
#include "GraphInterfaces.h"

class CCaptureGraphBuilder2 : public ICaptureGraphBuilder2, public CUnknown {
public:
    static CUnknown* createInstance(IUnknown* outer, HRESULT* result);
    explicit CCaptureGraphBuilder2(IUnknown* outer) : CUnknown(outer) {}

    KAVRO_DECLARE_IUNKNOWN
    HRESULT nonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    HRESULT SetFiltergraph(IGraphBuilder* graph) override;
    HRESULT GetFiltergraph(IGraphBuilder** graph) override;
    HRESULT SetOutputFileName(const GUID* type, const char* file, IBaseFilter** mux, IUnknown** sink) override;
    HRESULT FindInterface(const GUID* category, const GUID* type, IBaseFilter* filter, REFIID riid,
                          void** ppv) override;
    HRESULT RenderStream(const GUID* category, const GUID* type, IUnknown* source, IBaseFilter* intermediate,
                         IBaseFilter* sink) override;
    HRESULT ControlStream(const GUID* category, const GUID* type, IBaseFilter* filter, REFERENCE_TIME* start,
                          REFERENCE_TIME* stop, uint16_t startCookie, uint16_t stopCookie) override;
    HRESULT AllocCapFile(const char* file, uint64_t size) override;
    HRESULT CopyCaptureFile(const char* oldFile, const char* newFile, int allowEscAbort, IUnknown* callback) override;
    HRESULT FindPin(IUnknown* source, PIN_DIRECTION dir, const GUID* category, const GUID* type, bool unconnected,
                    int index, IPin** pin) override;

private:
    ComPtr<IGraphBuilder> graph();

    std::mutex lock_;
    ComPtr<IGraphBuilder> graph_;  // guarded by lock_
};
