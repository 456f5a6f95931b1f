// The video renderer pool: ready-made renderer filters, made in one go before the camera slots are
// created, from which every graph object takes its renderer. The main thread fills and empties it;
// graph objects take from it on their owner's thread (a camera channel's); one lock guards it.
#pragma once

#include "platform/com/ComPtr.h"
#include "platform/media/FilterInterfaces.h"

// Empties the pool; for count >= 1 fills it with `count` renderers of the first class that can
// make them all: the Video Mixing Renderer 9 (only with preferVMR9), the default renderer, the
// classic renderer. False when no class could fill it (the pool is then empty).
bool CreateRendererPool(bool preferVMR9, int count);
// The pool's first renderer, or a new one (preferVMR9: VMR-9, default, classic; else only the
// classic renderer). Raises EDirectShowException(REGDB_E_CLASSNOTREG) when none can be made.
ComPtr<IBaseFilter> TakeRenderer(bool preferVMR9);
// Renderers waiting in the pool.
int RendererPoolSize();
