// The text tool's editing mode with DejaVu Sans: keys pushed into the event
// queue and read by the edit's own loop (dead keys, Ctrl+Tab, Esc keeps,
// Cancel removes), editing a stored text again and undoing it, the
// clipboard, text files, the spell-check words and the refusal of a text
// of a newer version.
#include "tools/textedit.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "cmake/test_files.h"
#include "image/docwindow.h"
#include "image/history.h"
#include "image/image.h"
#include "image/render.h"
#include "platform/core/os_log.h"
#include "platform/core/os_utf8.h"
#include "platform/screen/caspeno_colors.h"
#include "platform/screen/caspeno_cursors.h"
#include "platform/screen/caspeno_routines.h"
#include "platform/screen/caspeno_screen.h"
#include "platform/screen/caspeno_target.h"
#include "platform/screen/os_clipboard.h"
#include "platform/screen/os_events.h"
#include "system/config_keys.h"
#include "system/fonts.h"
#include "system/swatches.h"
#include "system/tob_sys.h"
#include "toolkit/menus.h"
#include "toolkit/tests/interaction_support.h"
#include "tools/canvasclick.h"
#include "tools/fontlib.h"
#include "tools/infobar.h"
#include "tools/overlays.h"
#include "tools/stroke.h"
#include "tools/tests/tools_support.h"
#include "tools/textlayer.h"
#include "tools/textrender.h"
#include "tools/toolsettings.h"

namespace tobra {
namespace {

namespace fs = std::filesystem;
const std::string dejavu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

void PushKey(int32_t symbol, uint16_t unicode, int32_t modifiers = 0) {
  SDL_Event e = {};
  e.type = SDL_KEYDOWN;
  e.key.type = SDL_KEYDOWN;
  e.key.state = SDL_PRESSED;
  e.key.keysym.sym = SDLKey(symbol);
  e.key.keysym.mod = SDLMod(modifiers);
  e.key.keysym.unicode = unicode;
  ASSERT_EQ(SDL_PushEvent(&e), 0);
  e.type = e.key.type = SDL_KEYUP;
  e.key.state = SDL_RELEASED;
  ASSERT_EQ(SDL_PushEvent(&e), 0);
}
void Type(const std::string& ascii) {
  for (char c : ascii) PushKey(c == ' ' ? int32_t(SDLK_SPACE) : int32_t(c), uint16_t(uint8_t(c)));
}

// The bar's Cancel (or Ok) pressed once the keys before it are handled.
int32_t decisionafter = 0, decision = 0;
std::vector<std::string> said;  // the messages the unit showed
// The pump's reader of the key after a dead key, as the program has it.
uint32_t (*const programdeadkeynext)() = deadkeynexthook;
void DecideWhenIdle(bool) {
  SDL_Event pending;
  const bool idle =
      keyqueue.empty() && SDL_PeepEvents(&pending, 1, SDL_PEEKEVENT, SDL_ALLEVENTS) == 0;
  if (TextEditingActive && decisionafter > 0 && idle && --decisionafter == 0) {
    TextEditDecision = decision;
    // The button's release wakes the waiting pump, as the click would.
    SDL_Event e = {};
    e.type = SDL_MOUSEMOTION;
    SDL_PushEvent(&e);
  }
}

class TextEdit : public toolstest::ImageFixture {
 protected:
  void SetUp() override {
    ImageFixture::SetUp();
    if (!fs::exists(dejavu)) GTEST_SKIP() << "fonts-dejavu-core is not installed";
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0);
    ASSERT_NE(SDL_SetVideoMode(320, 240, 32, 0), nullptr);
    SDL_EnableUNICODE(1);
    ResetInputState();
    if (FreeTypeLibrary == nullptr) {
      ASSERT_TRUE(LoadFreeType());
      ASSERT_EQ(freetype.FT_Init_FreeType(&FreeTypeLibrary), 0);
    }
    FontTable.clear();
    tfont f;
    f.name = "DejaVu Sans";
    f.preview.assign(size_t(fontpreviewsize), 200);
    tfontstyle s;
    s.name = "Book";
    s.file = dejavu;
    s.upperfile = dejavu;
    f.styles.push_back(s);
    FontTable.push_back(f);
    TextFont = "DejaVu Sans";
    TextFontSize = 12;
    TextStyle = 1;
    TextToolColor[0] = 10, TextToolColor[1] = 20, TextToolColor[2] = 30;
    // Two keyboards; the first has the acute accent as a dead key on '.
    tkeyboard en;
    en.keys = {{'\'', 0xB4, "acute"}, {0, 0xE9, "eacute"}, {0, 0xE1, "aacute"}};
    KeyboardTable = {en, tkeyboard()};
    KeyboardLayout = 1;
    SpellcheckAuto = 0;
    MaxFontMemory = 1024;
    TextEditDecision = 0;
    decisionafter = 0;
    ActiveTool = tooltext;
    InstallTextToolHooks();
    HistoryUnitInit();
    said.clear();
    deadkeynexthook = programdeadkeynext;
    toolmessagehook = [](const std::string& text) { said.push_back(text); };
  }
  void TearDown() override {
    pumphook = nullptr;
    toolmessagehook = nullptr;
    for (int32_t id = 1; id <= maximages; ++id)
      if (images[id].inuse) EraseHistory(id);
    EndOpenText();
    FontCacheDestroy();
    FontTable.clear();
    KeyboardTable.clear();
    ActiveTool = toolbrush;
    TextEditDecision = 0;
    if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_Quit();
    ResetMouseCursors();  // SDL freed the cursors with its video
    ImageFixture::TearDown();
  }
  static std::string Codes(const ttextdata* t) {
    std::string s;
    for (int32_t i = 0; t && i < t->charcount; ++i) {
      const uint16_t c = t->characters[i].character;
      s += c == textspace       ? std::string(" ")
           : c == textlinebreak ? std::string("|")
                                : Utf8Encode(c);
    }
    return s;
  }
  static std::string OpenCodes() {
    std::string s;
    for (const ttextobj& c : OpenText.characters)
      s += c.character == textspace       ? std::string(" ")
           : c.character == textlinebreak ? std::string("|")
                                          : Utf8Encode(c.character);
    return s;
  }
  // Whether any pixel of a glyph box holds ink on the image's current layer.
  bool Inked(int32_t id, const ttextobj& c) {
    for (int32_t y = c.top; y <= c.bottom; ++y) {
      const std::vector<uint8_t> row = Row(id, y);
      for (int32_t x = c.left; x <= c.right; ++x)
        if (size_t(x) * 4 + 3 < row.size() && row[size_t(x) * 4 + 3] != 255) return true;
    }
    return false;
  }
  // An open text on a new layer of a fresh image, for the editing
  // procedures called one by one.
  int32_t Open() {
    const int32_t id = Make(200, 80, 1, 1);
    const int32_t layer = CreateTextLayer(id);
    EXPECT_EQ(layer, 2);
    FontCacheInit(1 << 20);
    BeginNewText(id, layer, 2, 2, 197, 77);
    return id;
  }
};

TEST_F(TextEdit, TypingThroughTheLoopWithADeadKeyAndEscKeeps) {
  const int32_t id = Make(400, 300, 1, 1);
  Type("Caf");
  PushKey('\'', '\'');  // the dead key, then the letter it accents
  PushKey('e', 'e');
  Type(" au");
  PushKey(SDLK_LEFT, 0);
  PushKey(SDLK_BACKSPACE, 0);        // the "a" goes
  PushKey(SDLK_TAB, 9, KMOD_RCTRL);  // the right Ctrl types a tab
  PushKey(SDLK_TAB, 9, KMOD_LCTRL);  // the left one switches keyboards
  PushKey(SDLK_ESCAPE, 27);
  ToolPressAt(id, 20, 10, 20.0f, 10.0f);
  EXPECT_EQ(TextEditDecision, 0);
  EXPECT_EQ(TextEditingActive, 0);
  EXPECT_EQ(KeyboardLayout, 2);
  ASSERT_EQ(images[id].layercount, 2);
  const tlayer& l = images[id].layers[1];
  EXPECT_EQ(l.kind, layertext);
  ASSERT_NE(l.textobject, nullptr);
  EXPECT_EQ(Codes(l.textobject), "Caf\xc3\xa9 \tu");
  // A click makes a 321 x 201 area from the press (relative to the layer).
  EXPECT_EQ(l.textobject->area[0], 20);
  EXPECT_EQ(l.textobject->area[1], 10);
  EXPECT_EQ(l.textobject->area[2], 340);
  EXPECT_EQ(l.textobject->area[3], 210);
  EXPECT_EQ(images[id].modified, 1);
  ASSERT_GE(histories[id].count, 1);
  EXPECT_STREQ(histories[id].snapshots[histories[id].count - 1].name, "text");
  // Something was drawn into the layer.
  EXPECT_EQ(OpenText.layer, 0);
}

// The shipped keyboards loaded as the start-up loads them, after the tool
// settings' start values: the English one types the apostrophe itself, not
// the International one's dead acute ("it\u015b ok").
TEST_F(TextEdit, TheStartUpsKeyboardTypesTheApostrophe) {
  const std::string kept = systemfolder;
  systemfolder = std::string(std::getenv("TOBRA_TEST_PROGRAM_DIR")) + "/System";
  ToolSettingsInit();
  init_locales();
  systemfolder = kept;
  ASSERT_EQ(KeyboardTable.size(), 2u);
  const int32_t id = Make(400, 300, 1, 1);
  Type("it's ok");
  PushKey(SDLK_ESCAPE, 27);
  ToolPressAt(id, 20, 10, 20.0f, 10.0f);
  ASSERT_EQ(images[id].layercount, 2);
  EXPECT_EQ(Codes(images[id].layers[1].textobject), "it's ok");
  FreeSwatchesAndKeyboards();
}

TEST_F(TextEdit, CancelRemovesANewTextAndRestoresAnEditedOne) {
  const int32_t id = Make(400, 300, 1, 1);
  Type("ab");
  PushKey(SDLK_ESCAPE, 27);
  ToolPressAt(id, 5, 5, 5.0f, 5.0f);
  ASSERT_EQ(images[id].layercount, 2);
  // A new text cancelled: the layer goes again.
  Type("new");
  decision = 0, decisionafter = 1;
  pumphook = DecideWhenIdle;
  ToolPressAt(id, 5, 250, 5.0f, 250.0f);
  pumphook = nullptr;
  EXPECT_TRUE(keyqueue.empty());  // the keys were typed before the Cancel
  EXPECT_EQ(images[id].layercount, 2);
  EXPECT_EQ(Codes(images[id].layers[1].textobject), "ab");
  // The stored text edited and cancelled: the record is the old one.
  PushKey(SDLK_END, 0);
  Type("cd");
  decision = 0, decisionafter = 1;
  pumphook = DecideWhenIdle;
  TextEditDecision = 0;
  ToolPressAt(id, 10, 10, 10.0f, 10.0f);
  pumphook = nullptr;
  EXPECT_EQ(images[id].layercount, 2);
  EXPECT_EQ(Codes(images[id].layers[1].textobject), "ab");
}

TEST_F(TextEdit, EditingAgainIsOneUndoStepThatDrawsTheOldText) {
  const int32_t id = Make(300, 120, 1, 1);
  Type("one");
  PushKey(SDLK_ESCAPE, 27);
  ToolPressAt(id, 5, 5, 5.0f, 5.0f);
  const int32_t steps = histories[id].count;
  std::vector<uint8_t> before;
  for (int32_t y = 0; y < 40; ++y) {
    const std::vector<uint8_t> row = Row(id, y);
    before.insert(before.end(), row.begin(), row.end());
  }
  images[id].currentlayer = 1;
  PushKey(SDLK_END, 0);
  Type(" two");
  PushKey(SDLK_ESCAPE, 27);
  ToolPressAt(id, 10, 10, 10.0f, 10.0f);
  EXPECT_EQ(images[id].currentlayer, 2);
  EXPECT_EQ(Codes(images[id].layers[1].textobject), "one two");
  ASSERT_EQ(histories[id].count, steps + 1);
  const thistorysnap& s = histories[id].snapshots[histories[id].count - 1];
  EXPECT_STREQ(s.name, "text");
  EXPECT_EQ(s.callback, &HistoryRestoreText);
  UndoLastStep(id);
  EXPECT_EQ(Codes(images[id].layers[1].textobject), "one");
  std::vector<uint8_t> after;
  for (int32_t y = 0; y < 40; ++y) {
    const std::vector<uint8_t> row = Row(id, y);
    after.insert(after.end(), row.begin(), row.end());
  }
  EXPECT_EQ(after, before);
}

// Editing a stored text takes its family and style, and the style list is
// that family's at once: the pages' draw, which rebuilds the list for a new
// family and starts it over at the first style, then keeps the loaded one.
TEST_F(TextEdit, EditingATextLoadsItsFamilysStyleList) {
  FontTable[0].styles.push_back(tfontstyle{"Bold", dejavu, dejavu, {}});
  tfont other;
  other.name = "Other";
  other.styles.push_back(tfontstyle{"Regular", dejavu, dejavu, {}});
  FontTable.push_back(other);
  const int32_t id = Make(300, 120, 1, 1);
  FontStylesUpdate();
  TextStyle = 2;
  Type("ab");
  PushKey(SDLK_ESCAPE, 27);
  ToolPressAt(id, 5, 5, 5.0f, 5.0f);
  TextFont = "Other";
  FontStylesUpdate();
  ASSERT_EQ(TextStyle, 1);
  PushKey(SDLK_END, 0);
  PushKey(SDLK_ESCAPE, 27);
  ToolPressAt(id, 10, 10, 10.0f, 10.0f);
  EXPECT_EQ(TextFont, "DejaVu Sans");
  EXPECT_EQ(TextStyle, 2);
  ASSERT_NE(FontStyleMenu, nullptr);
  ASSERT_EQ(FontStyleMenu->count, 2);
  EXPECT_EQ(FontStyleMenu->items[1].caption, "Bold");
  FontStylesUpdate();
  EXPECT_EQ(TextStyle, 2);
}

// A line too long for the area breaks at the blank before the word that
// would pass its right edge; a word wider than the area alone breaks where
// it must. Either way no glyph passes the edge, and the area's bottom
// follows the lines down so that every one is drawn.
TEST_F(TextEdit, TextWrapsAtBlanksAndTheAreaHoldsEveryLine) {
  const int32_t id = Make(200, 300, 1, 1);
  const int32_t layer = CreateTextLayer(id);
  images[id].currentlayer = layer;
  FontCacheInit(1 << 20);
  const struct {
    const char* text;
    int32_t x2;
    bool wholewords;
  } cases[] = {{"Tobra 2026 wraps its words at the blanks between them", 90, true},
               {"Tobra  2026   two blanks", 60, true},
               {"Supercalifragilistic", 60, false}};
  for (const auto& c : cases) {
    ResetTextLayerPixels(id, layer);  // no ink of the case before
    BeginNewText(id, layer, 2, 2, c.x2, 20);
    const int32_t font = AddCurrentStyleFont(id);
    ASSERT_EQ(font, 1);
    InsertTextUtf8(id, layer, c.text, font);
    TextFormatting(id, layer);
    TextRender(id, layer, 1, TextCount());
    std::vector<int32_t> baselines;
    int32_t wordbaseline = -1;
    for (int32_t i = 1; i <= TextCount(); ++i) {
      const ttextobj& t = TextChar(i);
      if (t.character == textspace) {
        wordbaseline = -1;
        continue;
      }
      EXPECT_LE(t.right, c.x2) << c.text << " at " << i;
      if (c.wholewords && wordbaseline >= 0) {
        EXPECT_EQ(t.baseline, wordbaseline) << c.text << " at " << i;
      }
      wordbaseline = t.baseline;
      if (baselines.empty() || baselines.back() != t.baseline) baselines.push_back(t.baseline);
      EXPECT_LE(t.bottom, OpenText.area[3]) << c.text << " at " << i;
      EXPECT_TRUE(Inked(id, t)) << c.text << " at " << i;
    }
    EXPECT_GE(baselines.size(), 2u) << c.text;
    EXPECT_TRUE(std::is_sorted(baselines.begin(), baselines.end())) << c.text;
  }
  // The area grows no further than the layer.
  BeginNewText(id, layer, 2, 280, 190, 290);
  const int32_t font = AddCurrentStyleFont(id);
  InsertTextUtf8(id, layer, "one\ntwo\nthree\nfour", font);
  TextFormatting(id, layer);
  TextRender(id, layer, 1, TextCount());
  EXPECT_EQ(OpenText.area[3], 299);
}

// Through the editing loop: a text of more lines than the clicked area
// holds is committed with an area that holds them, every line drawn.
TEST_F(TextEdit, ACommittedTextKeepsItsLastLine) {
  const int32_t id = Make(400, 500, 1, 1);
  TextFontSize = 40;  // six lines pass the area's 201 rows (SDL queues 128 events)
  Type("ab");
  for (int32_t n = 0; n < 5; ++n) {
    PushKey(SDLK_RETURN, 13);
    Type("ab");
  }
  PushKey(SDLK_ESCAPE, 27);
  ToolPressAt(id, 10, 10, 10.0f, 10.0f);
  ASSERT_EQ(images[id].layercount, 2);
  const tlayer& l = images[id].layers[1];
  ASSERT_NE(l.textobject, nullptr);
  const ttextdata& t = *l.textobject;
  ASSERT_EQ(t.charcount, 2 + 5 * 3);
  const ttextobj& lastchar = t.characters[t.charcount - 1];
  EXPECT_GT(lastchar.bottom, 10 + 200) << "more lines than the clicked area";
  EXPECT_GE(t.area[3], lastchar.bottom);
  images[id].currentlayer = 2;
  EXPECT_TRUE(Inked(id, lastchar));
}

// A text of a newer version is refused before an undo step or the glyph
// cache exists.
TEST_F(TextEdit, ANewerTextIsRefusedFirst) {
  const int32_t id = Make(300, 120, 1, 1);
  Type("x");
  PushKey(SDLK_ESCAPE, 27);
  ToolPressAt(id, 5, 5, 5.0f, 5.0f);
  images[id].layers[1].textobject->version = 257;
  const int32_t steps = histories[id].count;
  FontCacheDestroy();
  ToolPressAt(id, 6, 6, 6.0f, 6.0f);
  EXPECT_EQ(histories[id].count, steps);
  EXPECT_EQ(FontCache.budget, 0);
  EXPECT_EQ(said, std::vector<std::string>{
                      "You cannot edit this layer as it was created in newer format."});
}

TEST_F(TextEdit, PasteCopyAndCut) {
  const int32_t id = Open();
  // CR LF is one line break; a lone CR or LF one each; a byte that starts
  // no character, as another program may offer it, arrives replaced.
  SetClipboard(
      "a\r\nb\rc\nd\xff"
      "e");
  PasteText(id);
  EXPECT_EQ(OpenCodes(),
            "a|b|c|d\xEF\xBF\xBD"
            "e");
  EXPECT_EQ(OpenText.cursor, 9);
  // The clipboard's text is logged by its length only.
  const std::string log = ReadAll(DebugLogPath());
  EXPECT_EQ(log.find("a\\r\\nb"), std::string::npos);
  OpenText.selectionfirst = 1, OpenText.selectionlast = 3;
  CopyText(id, false);
  EXPECT_EQ(ClipboardGet(), "a\rb");
  EXPECT_EQ(TextCount(), 9);
  CopyText(id, true);
  EXPECT_EQ(OpenCodes(),
            "|c|d\xEF\xBF\xBD"
            "e");
  EXPECT_EQ(OpenText.cursor, 0);
  EXPECT_FALSE(HasTextSelection());
  // Nothing selected: nothing copied.
  ClipboardSet("kept");
  CopyText(id, true);
  EXPECT_EQ(ClipboardGet(), "kept");
}

TEST_F(TextEdit, TextFilesInsertTheirLines) {
  const int32_t id = Open();
  const fs::path dir = fs::path(TOBRA_TEST_HOME) / "tmp";
  fs::create_directories(dir);
  const fs::path file = dir / "textedit-insert.txt";
  WriteAll(file, "\xef\xbb\xbfHi there\r\n\nx\xc3\xa9\xfe");
  const int32_t font = AddCurrentStyleFont(id);
  ASSERT_EQ(font, 1);
  EXPECT_TRUE(image_text_insertfile(id, OpenText.layer, font, file.string(), 1));
  // The byte-order mark is a character; the invalid byte is skipped; each
  // of the three lines ends with a break.
  EXPECT_EQ(OpenCodes(), "\xef\xbb\xbfHi there||x\xc3\xa9|");
  ASSERT_EQ(said.size(), 1u);
  EXPECT_EQ(said.back(), "Inserted 11 characters from selected text file.");
  EXPECT_FALSE(image_text_insertfile(id, OpenText.layer, font, (dir / "missing.txt").string(), 1));
  EXPECT_EQ(said.back(),
            "Error while trying to open selected file:;" + (dir / "missing.txt").string());
  fs::remove(file);
}

TEST_F(TextEdit, KeysMoveTheCursorWithinTheText) {
  const int32_t id = Open();
  for (const char* c : {"a", "b", "c"}) ASSERT_TRUE(TypeTextCharacter(id, uint8_t(*c)));
  const struct {
    int32_t symbol, cursor, count;
  } steps[] = {{SDLK_HOME, 0, 3},  {SDLK_LEFT, 0, 3},   {SDLK_BACKSPACE, 0, 3},
               {SDLK_RIGHT, 1, 3}, {SDLK_DELETE, 1, 2}, {SDLK_END, 2, 2},
               {SDLK_RIGHT, 2, 2}, {SDLK_DELETE, 2, 2}, {SDLK_BACKSPACE, 1, 1}};
  for (const auto& s : steps) {
    EXPECT_FALSE(TextEditKey(id, s.symbol, 0, 0));
    EXPECT_EQ(OpenText.cursor, s.cursor) << s.symbol;
    EXPECT_EQ(TextCount(), s.count) << s.symbol;
  }
  EXPECT_EQ(OpenCodes(), "a");
  // Ctrl+A selects all; typing replaces the selection.
  TextEditKey(id, SDLK_a, 'a', KMOD_LCTRL);
  EXPECT_EQ(OpenText.selectionfirst, 1);
  EXPECT_EQ(OpenText.selectionlast, 1);
  TextEditKey(id, SDLK_z, 'z', 0);
  EXPECT_EQ(OpenCodes(), "z");
  EXPECT_TRUE(TextEditKey(id, SDLK_ESCAPE, 27, 0));
}

TEST_F(TextEdit, SpellWordsWithTheRealLibrary) {
  SpellcheckUnload();
  spellcheck_init();
  if (!SpellcheckAvailable || tdictlist.empty()) GTEST_SKIP() << "GNU Aspell is not installed";
  const int32_t id = Open();
  const int32_t font = AddCurrentStyleFont(id);
  InsertTextUtf8(id, OpenText.layer, "teh cat,sat", font);
  SpellcheckAuto = 1;
  SpellcheckLanguage = "en_GB";
  SpellcheckText();
  ASSERT_EQ(SpellWords.size(), 3u);
  EXPECT_EQ(SpellWords[0].word, "teh");
  EXPECT_FALSE(SpellWords[0].correct);
  ASSERT_NE(SpellWords[0].suggestions, nullptr);
  EXPECT_EQ(SpellWords[0].before, 0);
  EXPECT_EQ(SpellWords[0].end, 4);
  EXPECT_TRUE(SpellWords[1].correct);
  EXPECT_EQ(SpellWords[1].word, "cat");
  EXPECT_EQ(SpellWords[1].before, 4);
  EXPECT_EQ(SpellWords[1].end, 8);
  EXPECT_EQ(SpellWords[2].word, "sat");
  EXPECT_EQ(SpellWords[2].end, 11);
  ClearSpellWords();
  EXPECT_TRUE(SpellWords.empty());
  SpellcheckUnload();
}

// The view's painter: nothing outside an edit; the area's outline with its
// eight handles and a misspelt word's underline in the configured colour.
TEST_F(TextEdit, TheOverlayDrawsTheAreaHandlesAndUnderlines) {
  static SDL_Surface* target =
      SDL_CreateRGBSurface(SDL_SWSURFACE, 320, 240, 32, 0xFF0000, 0xFF00, 0xFF, 0);
  ASSERT_NE(target, nullptr);
  const tscreenformat f = DeriveScreenFormat(target->format);
  screendepth = f.depth;
  IsRGB = f.isrgb;
  IsRGBEndian = f.isrgbendian;
  bytesperpixel = 0;
  SetDrawRoutines();
  ASSERT_TRUE(SetDrawTarget(target));
  const int32_t id = Open();  // the area 2,2 - 197,77, the view at the origin
  images[id].zoom = 1, images[id].scrollx = images[id].scrolly = 0;
  const uint32_t white = rgbtocolor(255, 255, 255), black = rgbtocolor(0, 0, 0);
  bar(0, 0, 319, 239, white);
  tspellobj w;
  w.word = "teh", w.correct = false, w.left = 20, w.right = 40, w.baseline = 30;
  SpellWords.push_back(w);
  SpellcheckColor[0] = 100, SpellcheckColor[1] = 153, SpellcheckColor[2] = 226;
  TextEditingActive = 0;
  DrawTextBoxOverlay(id, 0, 0, 319, 239, 0, 0);
  size_t changed = 0;
  for (int32_t y = 0; y < 240; ++y)
    for (int32_t x = 0; x < 320; ++x) changed += getpixel(x, y) != white;
  EXPECT_EQ(changed, 0u);
  TextEditingActive = 1;
  // Drawn in its place among the view's overlays, through the slot the
  // start-up filled.
  ASSERT_EQ(textboxoverlayhook, &DrawTextBoxOverlay);
  textboxoverlayhook(id, 0, 0, 319, 239, 0, 0);
  TextEditingActive = 0;
  // The top-left handle: a white box with a black outline around (2, 2).
  EXPECT_EQ(getpixel(0, 0), black);
  EXPECT_EQ(getpixel(4, 4), black);
  EXPECT_EQ(getpixel(2, 2), white);
  // The right-middle handle at (197, (2 + 77) / 2).
  EXPECT_EQ(getpixel(199, 39), black);
  EXPECT_EQ(getpixel(197, 39), white);
  // The underline runs below the baseline from the word's left to right.
  const uint32_t wave = rgbtocolor(100, 153, 226);
  for (int32_t x = 20; x <= 40; ++x)
    EXPECT_TRUE(getpixel(x, 32) == wave || getpixel(x, 33) == wave) << x;
  EXPECT_NE(getpixel(19, 32), wave);
  EXPECT_NE(getpixel(41, 32), wave);
  ClearSpellWords();
}

// ---- A fake GNU Aspell: "teh" is the one misspelt word ----
std::vector<std::string> fakesuggestions;
struct tfakelist {
  size_t at = 0;
};
AspellDictInfo fakedict = {"en", "en", "", 0, nullptr};
const taspellprocs fakeaspell = {
    [] { return reinterpret_cast<AspellConfig*>(0x10); },
    [](AspellConfig*) { return reinterpret_cast<AspellDictInfoList*>(0x20); },
    [](AspellConfig*) {},
    [](const AspellDictInfoList*) {
      return reinterpret_cast<AspellDictInfoEnumeration*>(new tfakelist);
    },
    [](AspellDictInfoEnumeration* e) -> const AspellDictInfo* {
      return reinterpret_cast<tfakelist*>(e)->at++ == 0 ? &fakedict : nullptr;
    },
    [](const AspellDictInfoEnumeration* e) {
      return int(reinterpret_cast<const tfakelist*>(e)->at >= 1);
    },
    [](AspellDictInfoEnumeration* e) { delete reinterpret_cast<tfakelist*>(e); },
    [](AspellConfig*, const char*, const char*) { return 1; },
    [](AspellConfig*) { return reinterpret_cast<AspellCanHaveError*>(0x30); },
    [](const AspellCanHaveError*) { return 0u; },
    [](AspellCanHaveError*) { return reinterpret_cast<AspellSpeller*>(0x40); },
    [](AspellSpeller*, const char* word, int) { return int(std::string(word) != "teh"); },
    [](AspellSpeller*, const char*, int) { return reinterpret_cast<const AspellWordList*>(0x50); },
    [](const AspellWordList*) { return reinterpret_cast<AspellStringEnumeration*>(new tfakelist); },
    [](AspellStringEnumeration* e) -> const char* {
      auto* f = reinterpret_cast<tfakelist*>(e);
      return f->at < fakesuggestions.size() ? fakesuggestions[f->at++].c_str() : nullptr;
    },
    [](AspellStringEnumeration* e) { delete reinterpret_cast<tfakelist*>(e); },
    [](AspellSpeller*, const char*, int) { return 0; },
    [](AspellSpeller*, const char*, int) { return 0; },
    [](AspellSpeller*, const char*, int, const char*, int) { return 0; },
    [](AspellSpeller*) { return 1; },
    [](AspellSpeller*) {},
};

class TextSuggestions : public TextEdit {
 protected:
  void SetUp() override {
    TextEdit::SetUp();
    if (IsSkipped()) return;
    fakesuggestions = {"the", "ten", "tech"};
    aspellloadhook = [] {
      aspell = fakeaspell;
      SpellcheckAvailable = true;
      return true;
    };
    spellcheck_init();
    ASSERT_EQ(tdictlist.size(), 1u);
    SpellcheckAuto = 1;
    SpellcheckLanguage = "en";
  }
  void TearDown() override {
    ClearSpellWords();
    SpellcheckUnload();
    aspellloadhook = AspellLoad;
    SpellcheckAuto = 0;
    TextEdit::TearDown();
  }
};

// Down and Up pick a line of the box under the misspelt word at the
// cursor, Enter puts the pick in its place; elsewhere Enter breaks the line.
TEST_F(TextSuggestions, PickedThroughTheLoopWithTheKeys) {
  const int32_t id = Make(400, 300, 1, 1);
  Type("teh cat");
  for (int i = 0; i < 4; ++i) PushKey(SDLK_LEFT, 0);  // just after "teh"
  PushKey(SDLK_DOWN, 0);
  PushKey(SDLK_DOWN, 0);
  PushKey(SDLK_DOWN, 0);
  PushKey(SDLK_DOWN, 0);  // stays on the last line, "tech"
  PushKey(SDLK_UP, 0);
  PushKey(SDLK_UP, 0);  // "the"
  PushKey(SDLK_RETURN, 13);
  PushKey(SDLK_END, 0);
  PushKey(SDLK_RETURN, 13);  // "cat" is correct: a line break
  PushKey(SDLK_ESCAPE, 27);
  ToolPressAt(id, 20, 10, 20.0f, 10.0f);
  ASSERT_EQ(images[id].layercount, 2);
  EXPECT_EQ(Codes(images[id].layers[1].textobject), "the cat|");
  EXPECT_EQ(SuggestionPick, -1);
}

// The box lists at most ten suggestions below the cursor; a choice keeps
// the word's colour and font, also for the last word of the text.
TEST_F(TextSuggestions, TheBoxAndAChoiceInTheWordsStyle) {
  const int32_t id = Open();
  images[id].zoom = 1, images[id].scrollx = images[id].scrolly = 0;
  fakesuggestions.clear();
  for (int i = 0; i < 12; ++i) fakesuggestions.push_back("s" + std::to_string(i));
  fakesuggestions[1] = "th\xc3\xa9 ";
  for (char c : std::string("ok teh")) ASSERT_TRUE(TypeTextCharacter(id, c == ' ' ? textspace : c));
  ASSERT_EQ(SpellWords.size(), 2u);
  EXPECT_EQ(SpellWordAtCursor(), 1);
  int32_t x1, y1, x2, y2, lines;
  ASSERT_TRUE(SuggestionBoxRect(id, x1, y1, x2, y2, lines));
  EXPECT_EQ(lines, suggestionboxlines);
  EXPECT_EQ(y2 - y1, 10 * suggestionlineheight + 3);
  EXPECT_GT(y1, OpenText.cursorbottom);
  // Outside a misspelt word: no box, no choice.
  OpenText.cursor = 1;
  EXPECT_EQ(SpellWordAtCursor(), -1);
  EXPECT_FALSE(SuggestionBoxRect(id, x1, y1, x2, y2, lines));
  OpenText.cursor = 3;  // just before "teh"
  EXPECT_EQ(SpellWordAtCursor(), 1);
  EXPECT_FALSE(ChooseSuggestion(id, 1, 10));  // beyond the box's lines
  EXPECT_FALSE(ChooseSuggestion(id, 0, 0));   // "ok" has none
  const tRGBa colour = TextChar(4).colour;
  TextToolColor[0] = 200;
  ASSERT_TRUE(ChooseSuggestion(id, 1, 1));
  EXPECT_EQ(OpenCodes(), "ok th\xc3\xa9 ");
  EXPECT_EQ(OpenText.cursor, 7);
  for (int32_t n = 4; n <= TextCount(); ++n) {
    EXPECT_EQ(TextChar(n).colour.r, colour.r) << n;
    EXPECT_EQ(TextChar(n).font, 1) << n;
  }
  // The words were checked again: nothing misspelt is left.
  for (const tspellobj& w : SpellWords) EXPECT_TRUE(w.correct) << w.word;
}

// A word met again in a pass gets the same answer in a list of its own.
TEST_F(TextSuggestions, ARepeatedWordOwnsItsSuggestions) {
  const int32_t id = Open();
  for (char c : std::string("teh ok teh"))
    ASSERT_TRUE(TypeTextCharacter(id, c == ' ' ? textspace : c));
  ASSERT_EQ(SpellWords.size(), 3u);
  EXPECT_TRUE(SpellWords[1].correct);
  EXPECT_EQ(SpellWords[1].suggestions, nullptr);
  for (size_t i : {size_t(0), size_t(2)}) {
    EXPECT_FALSE(SpellWords[i].correct);
    ASSERT_NE(SpellWords[i].suggestions, nullptr);
    EXPECT_EQ(SpellWords[i].suggestions->list, fakesuggestions);
  }
  EXPECT_NE(SpellWords[0].suggestions, SpellWords[2].suggestions);
  ASSERT_TRUE(ChooseSuggestion(id, 0, 0));
  EXPECT_EQ(OpenCodes(), "the ok teh");
}

// Baseline, kerning and leading of the context menu lay the whole text
// out again; its export writes the text as UTF-8 with LF line breaks.
TEST_F(TextEdit, TheMenusBaselineKerningLeadingAndExport) {
  const int32_t id = Open();
  for (uint32_t c : {uint32_t('a'), uint32_t(0xE9), uint32_t(textspace), uint32_t('b'),
                     uint32_t(textlinebreak), uint32_t('c')})
    ASSERT_TRUE(TypeTextCharacter(id, c));
  TextKerning = 0, TextBaseline = 0;
  TextMenuChoice(id, 506);  // 0: nothing changes
  const ttextobj before2 = TextChar(2), before4 = TextChar(4), before6 = TextChar(6);
  const int32_t leading = TextLeading;
  const struct {
    int32_t item;
    int32_t* setting;
    int32_t value;
  } items[] = {{503, &TextKerning, -3}, {611, &TextLeading, 5}, {401, &TextBaseline, -5}};
  for (const auto& i : items) {
    TextMenuChoice(id, i.item);
    EXPECT_EQ(*i.setting, i.value) << i.item;
  }
  EXPECT_EQ(TextChar(2).left, before2.left - 3);
  EXPECT_EQ(TextChar(4).left, before4.left - 9);
  EXPECT_EQ(TextChar(6).top, before6.top + 5 - leading);
  EXPECT_EQ(TextChar(6).baseline, before6.baseline + 5 - leading - 5);
  const fs::path dir = fs::path(TOBRA_TEST_HOME) / "tmp";
  fs::create_directories(dir);
  const fs::path file = dir / "textedit-export.txt";
  ASSERT_TRUE(ExportTextFile(file.string()));
  EXPECT_EQ(ReadAll(file), "a\xc3\xa9 b\nc");
  fs::remove(file);
  EXPECT_FALSE(ExportTextFile((dir / "no-such-folder" / "x.txt").string()));
  ASSERT_FALSE(said.empty());
  EXPECT_EQ(said.back(), "Error while trying to write the text file:;" +
                             (dir / "no-such-folder" / "x.txt").string());
  TextKerning = TextBaseline = 0, TextLeading = 1;
}

// Widening a range to the glyphs that overlap it gives the smallest range
// no outside glyph overlaps: the same as trying every pair, on crowded
// lines of overlapping, undrawn and blank characters.
TEST(TextOverlap, WideningMatchesTheTestOfEveryPair) {
  auto everypair = [](int32_t& first, int32_t& last) {
    for (bool again = true; again;) {
      again = false;
      for (int32_t t = first; t <= last && !again; ++t) {
        if (TextChar(t).character == textspace || TextChar(t).character == textlinebreak) continue;
        for (int32_t b = first - 1; b >= 1 && !again; --b)
          if (GlyphsOverlap(TextChar(t), TextChar(b))) first = b, again = true;
        for (int32_t b = last + 1; b <= TextCount() && !again; ++b)
          if (GlyphsOverlap(TextChar(t), TextChar(b))) last = b, again = true;
      }
    }
  };
  uint32_t seed = 12345;
  auto next = [&seed](uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % n;
  };
  for (int round = 0; round < 8; ++round) {
    OpenText.characters.clear();
    for (int32_t i = 0; i < 300; ++i) {
      ttextobj c{};
      const uint32_t kind = next(10);
      c.character = kind == 0 ? textspace : kind == 1 ? textlinebreak : uint16_t('a' + kind);
      const int32_t line = i / 40, x = (i % 40) * 6 + int32_t(next(5)) - 2;
      c.left = int16_t(x), c.right = int16_t(x + 3 + int32_t(next(8)));
      c.top = int16_t(line * 12 + int32_t(next(6))), c.bottom = int16_t(c.top + 6 + next(12));
      if (next(15) == 0) c.left = c.top = c.right = c.bottom = -1;
      OpenText.characters.push_back(c);
    }
    for (int k = 0; k < 20; ++k) {
      int32_t first = 1 + int32_t(next(300)), last = first + int32_t(next(20));
      last = std::min(last, 300);
      int32_t f2 = first, l2 = last;
      everypair(f2, l2);
      FindingOverlappedGlyphs(0, 0, first, last);
      EXPECT_EQ(first, f2) << round << " " << k;
      EXPECT_EQ(last, l2) << round << " " << k;
    }
  }
  OpenText.characters.clear();
}

}  // namespace
}  // namespace tobra
