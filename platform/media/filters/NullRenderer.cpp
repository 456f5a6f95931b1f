/*
 * Ends a stream by accepting its samples and doing nothing with them, with a type check that the
 * Smart Tee's input pin also calls, and adds the filter to the built-in table during static
 * initialisation.
 */
#include "NullRenderer.h"

#include "platform/media/BuiltinFilters.h"

HRESULT checkWellFormedType(const CMediaType& type) {
    if (!type.IsValid()) return VFW_E_INVALIDMEDIATYPE;
    if (type.formattype == FORMAT_VideoInfo) return validateVideoInfo(type);
    if (type.formattype == FORMAT_WaveFormatEx) return validateWaveFormat(type);
    // Other format types pass on IsValid alone, since there is no validator for their blocks here.
    return S_OK;
}

CNullRenderer::CNullRenderer(IUnknown* outer) : CBaseRenderer("Null Renderer", outer, CLSID_NullRenderer, "In") {}

CUnknown* CNullRenderer::CreateInstance(IUnknown* outer, HRESULT* result) {
    if (result) *result = S_OK;
    return new CNullRenderer(outer);
}

HRESULT CNullRenderer::CheckMediaType(const CMediaType* type) { return checkWellFormedType(*type); }

HRESULT CNullRenderer::DoRenderSample(IMediaSample*) { return S_OK; }

namespace {

BuiltinFilterInfo nullRendererInfo() {
    BuiltinFilterInfo info;
    info.clsid = CLSID_NullRenderer;
    info.name = "Null Renderer";
    info.category = CLSID_LegacyAmFilterCategory;
    // This merit keeps automatic graph building from choosing the filter, which would otherwise
    // match any stream.
    info.merit = MERIT_DO_NOT_USE;
    BuiltinFilterInfo::Pin in;
    in.output = false;
    in.types = {{GUID_NULL, GUID_NULL}};
    in.rendered = true;
    info.pins = {in};
    return info;
}

[[maybe_unused]] const bool registered = registerBuiltinFilter(nullRendererInfo(), &CNullRenderer::CreateInstance);

}  // namespace
