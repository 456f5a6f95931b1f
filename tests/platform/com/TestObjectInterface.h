// The class and interface of the test module (tests/fixtures/testmodule), declared again on the
// caller's side as a program declares the interfaces of a module it never links.
#pragma once

#include "platform/com/Unknown.h"

// {6B1A0C01-2D7E-4C3A-9A51-306E1F0AFF01}
inline constexpr CLSID CLSID_KavroTestObject{
    0x6B1A0C01, 0x2D7E, 0x4C3A, {0x9A, 0x51, 0x30, 0x6E, 0x1F, 0x0A, 0xFF, 0x01}};
// {6B1A0C02-2D7E-4C3A-9A51-306E1F0AFF01}
inline constexpr IID IID_ITestObject{0x6B1A0C02, 0x2D7E, 0x4C3A, {0x9A, 0x51, 0x30, 0x6E, 0x1F, 0x0A, 0xFF, 0x01}};

struct ITestObject : IUnknown {
    KAVRO_IID(IID_ITestObject);
    virtual int Add(int a, int b) = 0;
    virtual int Next() = 0;

protected:
    ~ITestObject() = default;
};
