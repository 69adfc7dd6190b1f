// colormode: conversion of a whole image between colour modes and channel
// depths, through the working profile of the target mode when the image is
// colour managed, else through the per-pixel colour helpers.
#pragma once
#include <cstdint>
#include <string>

namespace tobra {

// Rewrites every layer into the layout of the target mode (1..5) and
// channel size (1, 2, 4); one undo step. An HDR source becomes 16-bit.
void colormgmt_convert(int32_t image, int32_t mode, int32_t channelsize);
// The same without the whole render it ends with: the image invalidated,
// its composites freed, not rendered again. false when nothing changed.
bool ConvertImageMode(int32_t image, int32_t mode, int32_t channelsize);

// The Little CMS word that reads and writes the pixel layout n (an index of
// pixellayouts) in place, as ImagePixelFormat gives it; 0 for HDR.
uint32_t ConversionFormat(int32_t layout);

// Threads that share the profile transform of a conversion; 0 takes one a
// processor. The bytes written are the same for every count.
extern int32_t conversionthreads;

// The Image > Mode rows' commands.
void ColorModeUnitInit();

}  // namespace tobra
