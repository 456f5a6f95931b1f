// Failures of camera detection. The property page colours its input fields by the class, so
// each kind of failure keeps a class of its own; the message is the text shown to the user.
#pragma once

#include <stdexcept>
#include <string>

class EIPCam : public std::runtime_error {
public:
    explicit EIPCam(const std::string& message) : std::runtime_error(message) {}
};

// The camera's host could not be reached at all.
class EIPCamConnection : public EIPCam {
public:
    using EIPCam::EIPCam;
};

// The user's own path answered with an HTTP error or with something that is not a picture.
class EIPCamManualSettings : public EIPCam {
public:
    using EIPCam::EIPCam;
};

// No path of the built-in table answered with a picture.
class EIPCamAutoDetect : public EIPCam {
public:
    using EIPCam::EIPCam;
};

// The camera refused the user name or password (HTTP 401).
class EIPCamAuth : public EIPCam {
public:
    using EIPCam::EIPCam;
};
