// The brush library files: brush.def (the editable brushes, read at
// start-up and written back on request), the animated brushes (*.tba) of
// the brush folder, and the import of sampled brushes from Photoshop brush
// files (*.abr, versions 1, 2 and 6).
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "tools/brushes.h"

namespace tobra {

// Set when a new editable brush is added; cleared when the brush picker
// opens and after a successful save.
extern int32_t BrushesChanged;

// The brush one brush.def line describes: name; size; hardness; distortion;
// angle; spacing; shape. Fields the line lacks take a new brush's values;
// every number is limited to the brush editor's range. False for a comment
// or an empty line.
bool ParseBrushLine(std::string_view line, tbrush& brush);
// The text SaveBrushDefinitions writes: the header and one line per
// editable brush, in table order.
std::string BrushDefinitionsText();
std::string BrushDefinitionsPath();

// An animated brush file's bytes as a brush (from file, with its frames);
// false when the header or the frames it announces are not all there.
bool ParseAnimatedBrush(std::string_view data, tbrush& brush);

// An animated brush file as the library keeps it: the header's brush, its
// frames counted against the file's size, and the first frame as its mask
// when that is small; the frames stay in the file (read on a pick).
bool ReadAnimatedBrushHead(const std::string& path, tbrush& brush);
// Brush n's frames from its file when they are not in memory; false when
// the file no longer holds the same brush (it then paints its first frame).
bool LoadAnimatedFrames(int32_t n);
// Drops the frames of every animated brush but keep and the active one.
void ReleaseAnimatedFrames(int32_t keep);

// Start-up: brush.def, then the animated brushes, then the active brush.
void init_brushes();
// Writes brush.def whole through a temporary file; on failure the message
// "Error writing brushes to file:;%s" and false.
bool SaveBrushDefinitions();
// Inserts "Custom n" after the last editable brush and makes it active.
void AddCustomBrush();

// Imports the sampled brushes of a Photoshop brush file's bytes into the
// table, ending with the message the import shows; computed and sampled
// get the numbers imported.
void ImportPhotoshopBrushData(std::string_view data, const std::string& path, int32_t& computed,
                              int32_t& sampled);
// The picker's Import item: asks for a file, then imports it.
void ImportPhotoshopBrushes();
bool ImportPhotoshopBrushFile(const std::string& path);

}  // namespace tobra
