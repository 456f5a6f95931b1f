// The program's own error above the capture engine: "Brak kamery" and the like.
#pragma once

#include <stdexcept>

class EKavroCCTV : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
