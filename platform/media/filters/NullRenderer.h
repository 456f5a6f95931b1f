// The Null Renderer (CLSID_NullRenderer): takes any well-formed media type and discards every
// sample. Capture graphs end unused streams in it.
#pragma once

#include "platform/media/BaseRenderer.h"

class CNullRenderer : public CBaseRenderer {
public:
    explicit CNullRenderer(IUnknown* outer = nullptr);

    static CUnknown* CreateInstance(IUnknown* outer, HRESULT* result);

    // Any type; a video or audio format block, when present, must be consistent.
    HRESULT CheckMediaType(const CMediaType* type) override;
    HRESULT DoRenderSample(IMediaSample* sample) override;
};

// A media type is taken by a pass-through filter when its format block, if it is one that the
// media layer knows (VIDEOINFOHEADER, WAVEFORMATEX), holds sane values.
HRESULT checkWellFormedType(const CMediaType& type);
