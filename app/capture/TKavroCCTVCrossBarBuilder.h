// Builds the crossbar record of a multi-input capture card (TKavroCCTVCrossBar, the bridge
// contract's record) from a capture filter that is already in a graph. The owner keeps the record
// and the reference on its crossbar; TKavroCCTVCrossBarOwner releases it.
#pragma once

#include <memory>

#include "common/KavroCCTVConsts.h"

struct TKavroCCTVCrossBarOwner {
    TKavroCCTVCrossBar Record{};
    ~TKavroCCTVCrossBarOwner();
};

// Raises EKavroCCTVCrossBar "To nie jest wielokanałowe urządzenie przechwytujące" when there is no
// crossbar upstream, fewer than two video inputs or no video-decoder output.
std::unique_ptr<TKavroCCTVCrossBarOwner> CreateKavroCCTVCrossBar(IGraphBuilder* graph, IBaseFilter* captureFilter);
