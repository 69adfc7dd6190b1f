/*
 * Holds the table that ties each file format to its names, extensions, abilities and procedures,
 * and registers the modules built from it. FormatsInit goes through the modules by number, takes
 * the first row of each and hands the registry its order, key and query entry. Nothing is read or
 * written at that point: the rows are used again when a query describes them and when FormatMain
 * looks up the procedure for a message. The table is constant and shared by the modules, so its
 * row order is part of how a module is found.
 */
#include "formats/formats.h"

#include <iterator>

#include "formats/formatmodule.h"
#include "formats/anibrush/anibrush.h"
#include "formats/bmp/bmp.h"
#include "formats/gif/gif.h"
#include "formats/hdr/hdr.h"
#include "formats/jpeg/jpeg.h"
#include "formats/pat/pat.h"
#include "formats/pcd/pcd.h"
#include "formats/miscie/miscie.h"
#include "formats/pcx/pcx.h"
#include "formats/png/png.h"
#include "formats/psd/psd.h"
#include "formats/scx/scx.h"
#include "formats/sgi/sgi.h"
#include "formats/sunras/sunras.h"
#include "formats/tb/tb.h"
#include "formats/tga/tga.h"
#include "formats/tiff/tiff.h"
#include "formats/ttx/ttx.h"
#include "formats/wbmp/wbmp.h"
#include "formats/xx/xx.h"
#include "plugins/registry.h"

namespace tobra {

// Rows of one key must stay together, and the keys must follow the enum in formatmodule.h, because
// FormatModuleRows counts key changes to find a module. A second xx group after ttx would count as
// a new module and shift those behind it. The first number is only the registration order: gif has
// 3 though it stands at index 7. Within a key, the position gives the descriptor number, so a row
// put in the middle renumbers the ones after it. Keep the flags in step with the procedures:
// fmtread and fmtwrite stand just where read and write are set.
const tformatrow formatrows[] = {
    {1, "jpeg", "JPEG", "*.jpg,jpe,jpeg",
     fmtread | fmtwrite | fmtoptions | fmtweb | fmtrgb | fmtgrey | fmtcmyk | fmtlossy |
         fmtweboptions,
     "JPEG", true, ReadJpeg, WriteJpeg, JpegOptions, JpegWebOptions, JpegAbout},
    {2, "png", "Portable Network Graphics", "*.png",
     fmtread | fmtwrite | fmtoptions | fmtweb | fmtindexed | fmtindexedalpha | fmtrgb | fmtalpha |
         fmtgrey | fmtprofile | fmt16bit | fmtweboptions,
     "PNG", true, ReadPng, WritePng, PngOptions, nullptr, PngAbout},
    {11, "tb", "Tobra Image", "*.tb",
     // HDR too: the module keeps every layout, and no other module writes
     // an HDR image, which the host refuses to a format without the bit.
     fmtread | fmtwrite | fmtlayers | fmtmaps | fmtnotes | fmtrgb | fmtalpha | fmtgrey | fmtcmyk |
         fmtlab | fmtprofile | fmt16bit | fmthdr,
     "", false, ReadImageFile, WriteTob, nullptr, nullptr, TbAbout},
    {12, "ras", "Sun RasterFile Format", "*.ras", fmtread | fmtwrite | fmtoptions | fmtrgb, "",
     false, ReadRas, WriteRas, RasOptions, nullptr, RasAbout},
    {8, "pcx", "ZSoft Paintbrush", "*.pcx", fmtread | fmtwrite | fmtindexed | fmtrgb, "", false,
     ReadPcx, WritePcx, nullptr, nullptr, PcxAbout},
    {17, "wbmp", "Wireless Bitmap", "*.wbm,wbmp,wap",
     fmtread | fmtwrite | fmtweb | fmtindexed | fmt1bit | fmtweboptions, "WAP Bitmap", true,
     ReadWbmp, WriteWbmp, WbmpOptions, WbmpWebOptions, WbmpAbout},
    {15, "tga", "TrueVision Targa", "*.tga,vda,icb,vst",
     fmtread | fmtwrite | fmtoptions | fmtrgb | fmtalpha, "", false, ReadTga, WriteTga, TgaOptions,
     nullptr, TgaAbout},
    {3, "gif", "CompuServe GIF", "*.gif",
     fmtread | fmtwrite | fmtweb | fmtindexed | fmtindexedalpha, "GIF", true, ReadGif, WriteGif,
     nullptr, nullptr, GifAbout},
    {4, "bmp", "Microsoft Bitmap", "*.bmp,dib", fmtread | fmtwrite | fmtoptions | fmtrgb | fmtalpha,
     "", false, ReadBmp, WriteBmp, BmpOptions, nullptr, BmpAbout},
    // No Lab bit: the writer has no Lab choice, so the host refuses a Lab
    // image before it offers the options (Lab files are still read).
    {16, "tiff", "Tagged Interchange Format", "*.tif,tiff,dng",
     fmtread | fmtwrite | fmtoptions | fmtrgb | fmtgrey | fmtcmyk | fmtprofile | fmt16bit, "",
     false, ReadTiff, WriteTiff, TiffOptions, nullptr, TiffAbout},
    {9, "psd", "Adobe Photoshop", "*.psd", fmtread, "", false, ReadPsd, nullptr, nullptr, nullptr,
     PsdAbout},
    // One row per descriptor of the xx module, numbered 1..9 in this order.
    {18, "xx", "Portable Bitmap", "*.pbm,pbm.gz", fmtread | fmtwrite | fmtrgb, "", false, ReadPbm,
     WritePbm, nullptr, nullptr, XxAbout},
    // ".pnm", the ending of any Netpbm form, opens with the one reader of
    // every form.
    {18, "xx", "Portable Pixmap", "*.ppm,ppm.gz,pnm,pnm.gz", fmtread | fmtwrite | fmtrgb, "", false,
     ReadPpm, WritePpm, nullptr, nullptr, XxAbout},
    {18, "xx", "X Bitmap", "*.xbm,xbm.gz", fmtread | fmtwrite | fmtrgb, "", false, ReadXbm,
     WriteXbm, nullptr, nullptr, XxAbout},
    {18, "xx", "X Pixmap", "*.xpm,xpm.gz", fmtread | fmtwrite | fmtindexed | fmtrgb, "", false,
     ReadXpm, WriteXpm, nullptr, nullptr, XxAbout},
    {18, "xx", "Portable Graymap", "*.pgm,pgm.gz", fmtread | fmtwrite | fmtoptions | fmtgrey, "",
     false, ReadPpm, WritePgm, PgmOptions, nullptr, XxAbout},
    {18, "xx", "X Window Dump", "*.xwd", fmtread, "", false, ReadXwd, nullptr, nullptr, nullptr,
     XxAbout},
    {18, "xx", "SDL Cursor", "*.sdl", fmtwrite | fmtrgb | fmtalpha, "", false, nullptr,
     WriteSdlCursor, nullptr, nullptr, XxAbout},
    // Each layer a frame of its own: the X cursor and the animated brush
    // keep every layer, which the host must not call merging.
    {18, "xx", "X Cursor", "*.xcr,xcur", fmtread | fmtwrite | fmtlayers | fmtrgb, "", false,
     ReadXcur, WriteXcur, nullptr, nullptr, XxAbout},
    {18, "xx", "PostScript", "*.ps", fmtwrite | fmtrgb | fmtgrey | fmtcmyk, "", false, nullptr,
     WriteEps, nullptr, nullptr, XxAbout},
    {10, "ttx", "Tobra32 Pattern", "*.ttx", fmtread | fmtwrite | fmtrgb, "", false, ReadTtx,
     WriteTtx, nullptr, nullptr, TtxAbout},
    {19, "anibrush", "Tobra32 Animated Brush", "*.tba", fmtwrite | fmtlayers | fmtoptions | fmtrgb,
     "", false, nullptr, WriteAnimatedBrush, AnimatedBrushOptions, nullptr, AnimatedBrushAbout},
    {6, "pat", "Gimp Pattern", "*.pat", fmtread, "", false, ReadGimpPattern, nullptr, nullptr,
     nullptr, GimpPatternAbout},
    {7, "pcd", "Kodak PCD", "*.pcd", fmtread, "", false, ReadPcd, nullptr, nullptr, nullptr,
     PcdAbout},
    {14, "sgi", "Silicon Graphics Image", "*.sgi,rle,rgb,bw", fmtwrite | fmtrgb, "", false, nullptr,
     WriteSgi, nullptr, nullptr, SgiAbout},
    {13, "scx", "ColoRIX", "*.scx,sct,sci", fmtread, "", false, ReadScx, nullptr, nullptr, nullptr,
     ScxAbout},
    {20, "hdr", "Radiance HDR", "*.hdr", fmtread | fmtnothumbnail, "", false, ReadHdr, nullptr,
     nullptr, nullptr, HdrAbout},
    {20, "hdr", "Portable Floatmap", "*.pfm,pfm.gz", fmtread | fmtnothumbnail, "", false, ReadPfm,
     nullptr, nullptr, nullptr, HdrAbout},
    {20, "hdr", "ILM OpenEXR", "*.exr", fmtread | fmtwrite | fmtoptions | fmtnothumbnail | fmthdr,
     "", false, ReadExr, WriteExr, ExrOptions, nullptr, HdrAbout},
    {20, "hdr", "Digital Camera RAW (dcraw)",
     "*.raw,crw,mrw,nef,bay,bmq,cr2,cs1,dc2,dcr,erf,fff,k25,kdc,mdc,mos,orf,pef,pxn,raf,rdc,sr2,"
     "srf,"
     "sti,x3f",
     fmtread | fmtnothumbnail, "", false, ReadRaw, nullptr, nullptr, nullptr, HdrAbout},
    {5, "miscie", "RAW Image", "*.raw",
     fmtwrite | fmtoptions | fmtrgb | fmtalpha | fmtgrey | fmtcmyk | fmtlab | fmt16bit, "", false,
     nullptr, WriteRawData, RawDataOptions, nullptr, MisciAbout},
    {5, "miscie", "HTML Image", "*.htm", fmtwrite | fmtoptions | fmtrgb, "", false, nullptr,
     WriteHtmlTable, HtmlTableOptions, nullptr, MisciAbout},
    // An icon's entries and an animated cursor's steps are an animation's
    // frames.
    {5, "miscie", "Icon", "*.ico",
     fmtread | fmtwrite | fmtoptions | fmtframes | fmtindexed | fmtindexedalpha | fmtrgb | fmtalpha,
     "", false, ReadIcon, WriteIcon, IconOptions, nullptr, MisciAbout},
    {5, "miscie", "Cursor", "*.cur",
     fmtread | fmtwrite | fmtoptions | fmtindexed | fmtindexedalpha | fmtrgb | fmtalpha, "", false,
     ReadIcon, WriteCursor, CursorOptions, nullptr, MisciAbout},
    {5, "miscie", "Animated cursor", "*.ani",
     fmtread | fmtwrite | fmtoptions | fmtframes | fmtindexed | fmtindexedalpha | fmtrgb | fmtalpha,
     "", false, ReadAnimatedCursor, WriteAnimatedCursor, CursorOptions, nullptr, MisciAbout},
    // No options: an options flag without a list would stop every save.
    {5, "miscie", "Tobra32 Color mixer", "*.mix", fmtwrite | fmtrgb, "", false, nullptr, WriteMixer,
     nullptr, nullptr, MisciAbout},
    {5, "miscie", "IFF Interleaved Bitmap", "*.iff,ilbm", fmtread, "", false, ReadIff, nullptr,
     nullptr, nullptr, MisciAbout},
    {5, "miscie", "Icon library", "*.exe,dll,cpl,icl", fmtread | fmtnothumbnail, "", false,
     ReadIconLibrary, nullptr, nullptr, nullptr, MisciAbout},
};

// Counted from the table, so a new row needs no change here. The header declares the array without
// a length, so other files depend on this number to end their loops. Both constants are visible
// outside this file only because that header, included above, declares them extern; a plain const
// at namespace scope would stay local.
const int32_t formatrowcount = int32_t(std::size(formatrows));

// Makes one entry per module, not per row: the 38 rows give 20 calls of AddCompiledModule. Formats
// that share a key, such as the four of hdr, enter the registry together and are told apart later
// by their descriptor numbers.
void FormatsInit() {
  // Runs once and ahead of the loop, so it is finished before the first module is added.
  HdrInit();
  // k follows the enum, not the registration order: the third turn adds tb, whose order is 11. The
  // order is therefore passed along as a number and does not come from the sequence of these
  // calls.
  for (int32_t k = 0; k < formatcount; ++k) {
    // The first row speaks for the module, so its order and key are the ones that count. For k =
    // 18, hdr, first is 26 and the row gives order 20. Each k below formatcount needs at least one
    // row: without one, first would be 0 and the module would be added under the order and key of
    // jpeg.
    const tformatrow& row = formatrows[FormatModuleRows(k).first];
    // FormatQuery only returns a function pointer here. The descriptors are filled when that
    // function is called, so the table in formatstates is still empty after this loop. k is always
    // in range, so the pointer is never null.
    AddCompiledModule(row.order, row.key, FormatQuery(k));
  }
}

}  // namespace tobra
