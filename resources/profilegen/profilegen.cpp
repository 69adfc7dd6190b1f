// profilegen: writes the working profiles the shipped configuration names:
// "sRGB IEC61966-2.1" (Little CMS's own sRGB under the name the
// configuration gives it), "sGray" (a grey profile with the sRGB tone curve
// and white point) and "ISO Coated" (an output CMYK profile from the ink
// model below). A host tool linking Little CMS 2 directly; each
// profile's copyright tag says this project made it.
//
// The ink model: each of cyan, magenta and yellow absorbs one sRGB primary
// in proportion to its amount and black absorbs all three, so an ink
// amount c, m, y, k (0..1) reflects the sRGB colour
//   r = (1 - c)(1 - k), g = (1 - m)(1 - k), b = (1 - y)(1 - k).
// The way back takes the most black the colour allows (full grey
// component replacement): k = 1 - max(r, g, b), c = (1 - r - k) / (1 - k)
// and likewise m and y (0 when k = 1). Both ways meet the profile
// connection space (Lab, D50) through the sRGB profile, on sampled grids;
// the one pair of tables serves every rendering intent.
//
// Usage: profilegen <folder>; writes <folder>/sRGB.icc, <folder>/sGray.icc
// and <folder>/ISO Coated.icc.
#include <lcms2.h>

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <string>

namespace {

constexpr const char* copyright =
    "Made by the Tobra project with Little CMS 2; no rights reserved.";
// Grid points per input: 33 for Lab in, 17 for the four inks (a 17^4 grid
// keeps the profile near half a megabyte).
constexpr int labgrid = 33, inkgrid = 17;

bool Tag(cmsHPROFILE p, cmsTagSignature sig, const char* text) {
  cmsMLU* mlu = cmsMLUalloc(nullptr, 1);
  const bool ok = mlu && cmsMLUsetASCII(mlu, "en", "US", text) && cmsWriteTag(p, sig, mlu);
  cmsMLUfree(mlu);
  return ok;
}

bool Describe(cmsHPROFILE p, const char* description) {
  return Tag(p, cmsSigProfileDescriptionTag, description) &&
         Tag(p, cmsSigCopyrightTag, copyright) && Tag(p, cmsSigDeviceMfgDescTag, "Tobra project") &&
         Tag(p, cmsSigDeviceModelDescTag, description);
}

bool Save(cmsHPROFILE p, const std::string& path) {
  const bool ok = cmsSaveProfileToFile(p, path.c_str());
  cmsCloseProfile(p);
  if (!ok) std::fprintf(stderr, "profilegen: cannot write %s\n", path.c_str());
  return ok;
}

bool WriteGrey(const std::string& path) {
  // The sRGB curve: the linear segment below 0.04045, the 2.4 power above.
  const cmsFloat64Number srgb[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};
  cmsToneCurve* curve = cmsBuildParametricToneCurve(nullptr, 4, srgb);
  cmsCIExyY d65;
  cmsWhitePointFromTemp(&d65, 6504);
  cmsHPROFILE p = curve ? cmsCreateGrayProfile(&d65, curve) : nullptr;
  cmsFreeToneCurve(curve);
  if (!p) return false;
  cmsSetProfileVersion(p, 4.3);
  if (!Describe(p, "sGray")) {
    cmsCloseProfile(p);
    return false;
  }
  return Save(p, path);
}

struct tcargo {
  cmsHTRANSFORM transform;
};

// Stage values are 16-bit: device amounts 0..65535, Lab in the ICC v4
// encoding (L 0..100, a and b -128..127 over 0..65535).
float Unit(cmsUInt16Number v) { return float(v) / 65535.0f; }
cmsUInt16Number Word(double v) { return cmsUInt16Number(std::clamp(v, 0.0, 1.0) * 65535.0 + 0.5); }

// CMYK to Lab through the ink model and sRGB.
cmsInt32Number InkToLab(const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo) {
  const float k = Unit(in[3]);
  const float rgb[3] = {(1 - Unit(in[0])) * (1 - k), (1 - Unit(in[1])) * (1 - k),
                        (1 - Unit(in[2])) * (1 - k)};
  cmsCIELab lab;
  cmsDoTransform(static_cast<tcargo*>(cargo)->transform, rgb, &lab, 1);
  out[0] = Word(lab.L / 100.0);
  out[1] = Word((lab.a + 128.0) / 255.0);
  out[2] = Word((lab.b + 128.0) / 255.0);
  return 1;
}

// Lab to CMYK: sRGB, clipped, then the ink model backwards.
cmsInt32Number LabToInk(const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo) {
  const cmsCIELab lab = {Unit(in[0]) * 100.0, Unit(in[1]) * 255.0 - 128.0,
                         Unit(in[2]) * 255.0 - 128.0};
  float rgb[3];
  cmsDoTransform(static_cast<tcargo*>(cargo)->transform, &lab, rgb, 1);
  for (float& v : rgb) v = std::clamp(v, 0.0f, 1.0f);
  const float k = 1 - std::max({rgb[0], rgb[1], rgb[2]});
  for (int i = 0; i < 3; ++i) out[i] = Word(k >= 1 ? 0.0 : (1 - rgb[i] - k) / (1 - k));
  out[3] = Word(k);
  return 1;
}

// Identity curves, the grid, identity curves: the layout of an A-to-B and
// a B-to-A tag.
cmsPipeline* Sampled(int in, int out, int grid, cmsSAMPLER16 sampler, void* cargo) {
  cmsPipeline* pipe = cmsPipelineAlloc(nullptr, cmsUInt32Number(in), cmsUInt32Number(out));
  if (!pipe) return nullptr;
  cmsStage* clut =
      cmsStageAllocCLut16bit(nullptr, grid, cmsUInt32Number(in), cmsUInt32Number(out), nullptr);
  if (clut && !cmsStageSampleCLut16bit(clut, sampler, cargo, 0)) {
    cmsStageFree(clut);
    clut = nullptr;
  }
  cmsStage* before = cmsStageAllocToneCurves(nullptr, cmsUInt32Number(in), nullptr);
  cmsStage* after = cmsStageAllocToneCurves(nullptr, cmsUInt32Number(out), nullptr);
  bool ok = true;
  for (cmsStage* stage : {before, clut, after}) {
    if (ok && stage && cmsPipelineInsertStage(pipe, cmsAT_END, stage)) continue;
    ok = false;
    if (stage) cmsStageFree(stage);
  }
  if (!ok) {
    cmsPipelineFree(pipe);
    return nullptr;
  }
  return pipe;
}

bool WriteRGB(const std::string& path) {
  cmsHPROFILE p = cmsCreate_sRGBProfile();
  if (!p || !Describe(p, "sRGB IEC61966-2.1")) {
    if (p) cmsCloseProfile(p);
    return false;
  }
  return Save(p, path);
}

bool WriteCMYK(const std::string& path) {
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
  tcargo forward{cmsCreateTransform(srgb, TYPE_RGB_FLT, lab, TYPE_Lab_DBL,
                                    INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE)};
  tcargo backward{cmsCreateTransform(lab, TYPE_Lab_DBL, srgb, TYPE_RGB_FLT,
                                     INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE)};
  cmsCloseProfile(srgb);
  cmsCloseProfile(lab);
  bool ok = forward.transform && backward.transform;
  cmsPipeline* atob = ok ? Sampled(4, 3, inkgrid, InkToLab, &forward) : nullptr;
  cmsPipeline* btoa = ok ? Sampled(3, 4, labgrid, LabToInk, &backward) : nullptr;
  cmsHPROFILE p = cmsCreateProfilePlaceholder(nullptr);
  ok = ok && atob && btoa && p;
  if (ok) {
    cmsSetProfileVersion(p, 4.3);
    cmsSetDeviceClass(p, cmsSigOutputClass);
    cmsSetColorSpace(p, cmsSigCmykData);
    cmsSetPCS(p, cmsSigLabData);
    cmsSetHeaderRenderingIntent(p, INTENT_PERCEPTUAL);
    ok = Describe(p, "ISO Coated") && cmsWriteTag(p, cmsSigMediaWhitePointTag, cmsD50_XYZ()) &&
         cmsWriteTag(p, cmsSigAToB0Tag, atob) && cmsWriteTag(p, cmsSigBToA0Tag, btoa);
  }
  if (atob) cmsPipelineFree(atob);
  if (btoa) cmsPipelineFree(btoa);
  if (forward.transform) cmsDeleteTransform(forward.transform);
  if (backward.transform) cmsDeleteTransform(backward.transform);
  if (!ok) {
    if (p) cmsCloseProfile(p);
    return false;
  }
  return Save(p, path);
}

}  // namespace

int main(int argc, char** argv) {
  cmsSetLogErrorHandler([](cmsContext, cmsUInt32Number, const char* text) {
    std::fprintf(stderr, "profilegen: Little CMS: %s\n", text);
  });
  if (argc != 2) {
    std::fprintf(stderr, "usage: profilegen <folder>\n");
    return 2;
  }
  const std::string folder = argv[1];
  if (!WriteRGB(folder + "/sRGB.icc") || !WriteGrey(folder + "/sGray.icc") ||
      !WriteCMYK(folder + "/ISO Coated.icc")) {
    std::fprintf(stderr, "profilegen: failed\n");
    return 1;
  }
  return 0;
}
