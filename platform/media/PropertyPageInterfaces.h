// Property pages: a filter names the pages that edit it (ISpecifyPropertyPages, FilterInterfaces.h),
// each page is a COM object created by its class id, and a property frame hosts them.
//
// Here a page's window is a Qt widget: Activate receives the parent widget as an OAHWND (a
// QWidget* cast to an integer, as the rest of the platform passes windows) and the page creates
// its form as a child of it. The frame calls, in order: SetPageSite, SetObjects(n, objects),
// GetPageInfo, Activate, then Apply / IsPageDirty as the user works, Deactivate and
// SetObjects(0, nullptr) when it closes. A page reports changes through its site
// (OnStatusChange with PROPPAGESTATUS_DIRTY).
//
// Thread: every call comes from the GUI thread.
#pragma once

#include <cstdint>

#include "platform/media/GraphInterfaces.h"

// {B196B28D-BAB4-101A-B69C-00AA00341D07}
KAVRO_DS_GUID(IID_IPropertyPage, 0xB196B28D, 0xBAB4, 0x101A, 0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07);
// {B196B28C-BAB4-101A-B69C-00AA00341D07}
KAVRO_DS_GUID(IID_IPropertyPageSite, 0xB196B28C, 0xBAB4, 0x101A, 0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07);

inline constexpr uint32_t PROPPAGESTATUS_DIRTY = 0x1;
inline constexpr uint32_t PROPPAGESTATUS_VALIDATE = 0x2;

struct PROPPAGEINFO {
    char Title[128];  // UTF-8, zero-terminated
    int32_t Width;    // design size of the form, pixels
    int32_t Height;
};

struct IPropertyPageSite : IUnknown {
    KAVRO_IID(IID_IPropertyPageSite);
    virtual HRESULT OnStatusChange(uint32_t flags) = 0;

protected:
    ~IPropertyPageSite() = default;
};

struct IPropertyPage : IUnknown {
    KAVRO_IID(IID_IPropertyPage);
    virtual HRESULT SetPageSite(IPropertyPageSite* site) = 0;
    virtual HRESULT Activate(OAHWND parent, int32_t x, int32_t y, int32_t width, int32_t height, int32_t modal) = 0;
    virtual HRESULT Deactivate() = 0;
    virtual HRESULT GetPageInfo(PROPPAGEINFO* info) = 0;
    virtual HRESULT SetObjects(uint32_t count, IUnknown** objects) = 0;
    virtual HRESULT Show(uint32_t show) = 0;
    virtual HRESULT Move(int32_t x, int32_t y, int32_t width, int32_t height) = 0;
    virtual HRESULT IsPageDirty() = 0;  // S_OK dirty, S_FALSE clean
    virtual HRESULT Apply() = 0;

protected:
    ~IPropertyPage() = default;
};
