// Exception classes of the capture engine. Inside the program failures travel as exceptions with a
// message text; media-framework failure codes become EDirectShowException, whose message is the
// system's text for the code followed by " ($%x).".
#pragma once

#include <stdexcept>
#include <string>

#include "platform/com/HResult.h"

class EDirectShowException : public std::runtime_error {
public:
    explicit EDirectShowException(HRESULT code);
    EDirectShowException(HRESULT code, const std::string& message) : std::runtime_error(message), ErrorCode(code) {}
    HRESULT ErrorCode;
};

// Raises EDirectShowException for a failure code; passes success codes (S_FALSE too) through.
HRESULT dsCheck(HRESULT code);

class EKvASF : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
class EKvASFInvalidParameter : public EKvASF {
public:
    using EKvASF::EKvASF;
};
class EKvASFNotPCIAGP : public EKvASF {
public:
    using EKvASF::EKvASF;
};
class EKvASFUSBCamFailed : public EKvASF {
public:
    using EKvASF::EKvASF;
};
class EKvASFSnapshot : public EKvASF {
public:
    using EKvASF::EKvASF;
};

class EKvDeviceEnumerator : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
class EKvDevEnumDevNotFound : public EKvDeviceEnumerator {
public:
    using EKvDeviceEnumerator::EKvDeviceEnumerator;
};

class EKavroCCTVCrossBar : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Failures of a shared multi-input card's bridge; EKavroCCTVBridgeNotFound: the card's capture
// pin or the sink's input pin is missing ("Nie odnaleziono wyjścia lub wejścia").
class EKavroCCTVBridge : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class EKavroCCTVBridgeNotFound : public EKavroCCTVBridge {
public:
    using EKavroCCTVBridge::EKavroCCTVBridge;
};

// Out of memory while preparing a picture ("Brak pamięci").
class EKvOutOfMemory : public std::runtime_error {
public:
    EKvOutOfMemory() : std::runtime_error("Brak pamięci") {}
};
