// The libraries of module BrushFX types: found by file name in a trusted
// plug-in folder, loaded for one stroke or shape, initialised through the
// type's descriptor and released after it.
#pragma once

namespace tobra {

// Assigns the tool unit's load and free hooks.
void BrushFxLibraryInit();

}  // namespace tobra
