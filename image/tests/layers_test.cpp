// The layer commands on the active image: each changes what it says, keeps
// the rest, and leaves one undo step that puts the image back.
#include <gtest/gtest.h>

#include <SDL/SDL.h>

#include <cstring>
#include <string>
#include <vector>

#include "image/docwindow.h"
#include "image/history.h"
#include "image/image.h"
#include "image/layers.h"
#include "image/memory.h"
#include "image/tests/document_support.h"
#include "platform/screen/os_events.h"
#include "toolkit/desktop.h"
#include "toolkit/tests/desktop_support.h"
#include "toolkit/dispatch.h"
#include "toolkit/menus.h"

namespace tobra {
namespace {

int32_t active = 0;
std::vector<std::string> told;

class LayersTest : public testsupport::DocumentFixture {
 protected:
  void SetUp() override {
    DocumentFixture::SetUp();
    proc1_init();
    layersactiveimagehook = [] { return active; };
    layersmessagehook = [](const std::string& text) { told.push_back(text); };
    told.clear();
    active = NewImage(40, 30, 1);
    AddLayer(active, 40, 30, 0, 0, {10, 20, 30, 0});
    SetRecordName(Layer(images[active], 1).name, 32, "Background");
    images[active].currentlayer = 1;
  }
  void TearDown() override {
    layersactiveimagehook = nullptr;
    layersmessagehook = nullptr;
    EraseHistory(active);
    proc1_done();
    DocumentFixture::TearDown();
  }
  timage& img() { return images[active]; }
  tlayer& L(int32_t n) { return Layer(images[active], n); }
  std::vector<std::string> Names() {
    std::vector<std::string> out;
    for (int32_t k = 1; k <= img().layercount; ++k) out.emplace_back(L(k).name);
    return out;
  }
  std::string Step() {
    return histories[active].count ? histories[active].snapshots[histories[active].count - 1].name
                                   : "";
  }
  void Undo() {
    int32_t x1, y1, x2, y2;
    ASSERT_TRUE(Back(active, x1, y1, x2, y2));
  }
  std::vector<uint8_t> Block(int32_t handle, int64_t row, int32_t rows) {
    std::vector<uint8_t> out(size_t(row * rows));
    for (int32_t y = 0; y < rows; ++y) MemoryRead(handle, y * row, &out[size_t(y * row)], row);
    return out;
  }
};

TEST_F(LayersTest, NewLayersAndSetsAreNamedPlacedAndUndone) {
  NewNormalLayer();
  EXPECT_EQ(Names(), (std::vector<std::string>{"Background", "Layer 2"}));
  EXPECT_EQ(img().currentlayer, 2);
  EXPECT_EQ(L(2).transparency, 0);
  EXPECT_EQ(Block(L(2).pixels, 4, 1)[3], 255);  // transparent content
  EXPECT_EQ(img().modified, 1);
  EXPECT_EQ(Step(), "new layer");
  newlayerstate.opacity = 50;
  newlayer_real(layergroup, false);
  EXPECT_EQ(L(3).kind, layergroup);
  EXPECT_STREQ(L(3).name, "Layer set 1");
  EXPECT_EQ(L(3).setnumber, 1);
  Undo();
  Undo();
  EXPECT_EQ(Names(), std::vector<std::string>{"Background"});

  img().animation = 1;
  NewNormalLayer();
  EXPECT_STREQ(L(2).name, "Frame 2");
  EXPECT_EQ(Block(L(2).pixels, 4, 1)[3], 0);  // frames are filled opaque
  EXPECT_EQ(Step(), "new frame");
}

// A document of thousands of layers grows the layer array by doubling, not
// a move of the whole array for every layer.
TEST_F(LayersTest, TheLayerArrayGrowsGeometrically) {
  int32_t moves = 0;
  const tlayer* last = nullptr;
  timage& img = images[active];
  for (int32_t i = 0; i < 3000; ++i) {
    img.currentlayer = img.layercount;
    ASSERT_EQ(CreateLayer(active, -1, -1, 255, 255, 255, 0), img.layercount);
    if (img.layers != last) ++moves, last = img.layers;
  }
  EXPECT_LT(moves, 30);
  EXPECT_EQ(img.layercount, 3001);
  EXPECT_NE(Layer(img, 1).pixels, 0) << "the first layer kept";
}

TEST_F(LayersTest, TheOpacityRuleRoundsHalvesUp) {
  EXPECT_EQ(OpacityToTransparency(50), 127);
  EXPECT_EQ(TransparencyToOpacity(127), 50);
  EXPECT_EQ(OpacityToTransparency(100), 0);
  EXPECT_EQ(OpacityToTransparency(0), 255);
}

TEST_F(LayersTest, DeletingKeepsAtLeastOneLayerAndUndoBringsTheMaskBack) {
  deletelayer_real(false);
  EXPECT_EQ(told, std::vector<std::string>{
                      "Cannot delete layer, image must contain at least one layer."});
  NewNormalLayer();
  NewNormalLayer();
  img().currentlayer = 3;
  deletelayer_real(false);
  EXPECT_EQ(img().currentlayer, 2);
  NewNormalLayer();
  img().currentlayer = 1;
  deletelayer_real(false);
  EXPECT_EQ(img().currentlayer, 1);
  EXPECT_EQ(Names(), (std::vector<std::string>{"Layer 2", "Layer 3"}));

  tlayer& l = L(2);
  ASSERT_TRUE(AllocateMemory(l.mask, int64_t(l.width) * l.height, l.width));
  l.maskpresent = l.maskenabled = 1;
  const uint8_t seven[40] = {7, 7, 7};
  MemoryWrite(seven, 3, l.mask, 0);
  img().currentlayer = 2;
  const int32_t before = histories[active].count;
  deletelayer_real(false);
  ASSERT_EQ(histories[active].count, before + 2);
  EXPECT_STREQ(histories[active].snapshots[before].name, "delete layer mask");
  EXPECT_EQ(Step(), "delete layer");
  Undo();
  ASSERT_EQ(img().layercount, 2);
  EXPECT_EQ(L(2).maskpresent, 1);
  EXPECT_EQ(Block(L(2).mask, 3, 1), (std::vector<uint8_t>{7, 7, 7}));
}

// A copy is a layer of its own: its own id and blocks, the same pixels.
TEST_F(LayersTest, DuplicatesGetTheirOwnIdAndBlocks) {
  tlayer& s = L(1);
  ASSERT_TRUE(AllocateMemory(s.mask, int64_t(s.width) * s.height, s.width));
  s.maskpresent = 1;
  s.blendmode = 3;
  s.x = 4;
  DuplicateActiveLayer();
  ASSERT_EQ(img().layercount, 2);
  EXPECT_STREQ(L(2).name, "Background copy");
  EXPECT_EQ(Step(), "duplicate layer");
  EXPECT_NE(L(2).uniqueid, L(1).uniqueid);
  EXPECT_NE(L(2).pixels, L(1).pixels);
  EXPECT_NE(L(2).mask, L(1).mask);
  EXPECT_EQ(L(2).maskpresent, 1);
  EXPECT_EQ(L(2).blendmode, 3);
  EXPECT_EQ(L(2).x, 4);
  EXPECT_EQ(Block(L(2).pixels, 160, 30), Block(L(1).pixels, 160, 30));
  const uint8_t one = 1;
  MemoryWrite(&one, 1, L(2).mask, 0);
  EXPECT_EQ(Block(L(1).mask, 1, 1)[0], 0);

  img().currentlayer = 1;
  duplicatestate.image = active;
  duplicatestate.copies = 2;
  applyduplicate();
  EXPECT_EQ(Names(), (std::vector<std::string>{"Background", "Background copy 1",
                                               "Background copy 2", "Background copy"}));
  for (int32_t a = 1; a <= 4; ++a)
    for (int32_t b = a + 1; b <= 4; ++b) EXPECT_NE(L(a).uniqueid, L(b).uniqueid);
}

TEST_F(LayersTest, MovesRotateTheStackAndAreUndone) {
  for (int32_t k = 2; k <= 5; ++k) NewNormalLayer();
  img().currentlayer = 2;
  MoveLayerToFront();
  EXPECT_EQ(Names(),
            (std::vector<std::string>{"Background", "Layer 3", "Layer 4", "Layer 5", "Layer 2"}));
  EXPECT_EQ(img().currentlayer, 5);
  img().modified = 0;
  MoveLayerForward();  // the top layer stays
  EXPECT_EQ(img().modified, 0);
  MoveLayerToBack();
  EXPECT_EQ(Names()[0], "Layer 2");
  EXPECT_EQ(img().currentlayer, 1);
  MoveLayerBackward();
  EXPECT_EQ(img().modified, 1);
  MoveLayerForward();
  EXPECT_EQ(Names()[1], "Layer 2");
  Undo();
  Undo();
  EXPECT_EQ(Names(),
            (std::vector<std::string>{"Background", "Layer 3", "Layer 4", "Layer 5", "Layer 2"}));
}

TEST_F(LayersTest, RenameCutsTheNameAndIsUndone) {
  RenameLayerConfirmed(std::string(40, 'n'));
  EXPECT_EQ(std::string(L(1).name), std::string(31, 'n'));
  EXPECT_EQ(Step(), "rename layer");
  Undo();
  EXPECT_STREQ(L(1).name, "Background");
}

// The dialog moves the layer while it is open; closing keeps the values,
// one undo step puts them back, and a dialog that changed nothing leaves no
// step.
TEST_F(LayersTest, PropertiesFollowTheDialogAndAreOneUndoStep) {
  const int32_t before = histories[active].count;
  layer_properties();
  ASSERT_NE(layerpropertystate.window, 0);
  EXPECT_EQ(windows[layerpropertystate.window].title, "Layer properties");
  LayerPropertiesClosed();
  EXPECT_EQ(histories[active].count, before);

  layer_properties();
  layerpropertystate.x = -7;
  layerpropertystate.opacity = 50;
  layerpropertystate.blendmode = 4;
  ApplyLayerProperties();
  EXPECT_EQ(L(1).x, -7);
  EXPECT_EQ(L(1).transparency, 127);
  LayerPropertiesClosed();
  EXPECT_EQ(L(1).blendmode, 4);
  EXPECT_EQ(img().modified, 1);
  EXPECT_EQ(Step(), "layer properties");
  Undo();
  EXPECT_EQ(L(1).x, 0);
  EXPECT_EQ(L(1).transparency, 0);
  EXPECT_EQ(L(1).blendmode, 1);
}

// Keys for the field editor the dialog opens on its name field.
void TypeKeys(const std::string& text) {
  for (char c : text) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.type = SDL_KEYDOWN;
    e.key.state = SDL_PRESSED;
    e.key.keysym.sym = c == '\r' ? SDLK_RETURN : static_cast<SDLKey>(c);
    e.key.keysym.unicode = static_cast<Uint16>(c);
    SDL_PushEvent(&e);
  }
}

// Pixels of the text inside a field (client rectangle x1..y2) that differ
// from its empty left margin.
int32_t FieldInk(int32_t window, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  DrawWindow(window);
  const trect c = ClientRect(window);
  const uint32_t empty = ScreenPixel(c.x1 + x1 + 3, c.y1 + (y1 + y2) / 2);
  int32_t ink = 0;
  for (int32_t y = c.y1 + y1 + 3; y <= c.y1 + y2 - 3; ++y)
    for (int32_t x = c.x1 + x1 + 6; x <= c.x1 + x2 - 6; ++x) ink += ScreenPixel(x, y) != empty;
  return ink;
}

// The Return an edit left with Enter hands on, served as the main loop
// serves the active dialog's Return: its default button.
void ServeReturn() {
  ASSERT_TRUE(KeyPending()) << "Enter is handed on to the dialog";
  const int32_t key = ReadKey();
  EXPECT_EQ(key, SDLK_RETURN);
  EXPECT_TRUE(DispatchWindowKey(activewindow, key));
}

void ClickAt(int32_t window, int32_t x, int32_t y) {
  const trect c = ClientRect(window);
  PressAt(c.x1 + x, c.y1 + y);
  PushButton(false, c.x1 + x, c.y1 + y);
  DispatchWindowClick(window);
  mousebuttons[0] = 0;
}

// The name field shows the name and takes the typed one, which the dialog's
// OK gives the layer; New layer and Rename open with the field being edited.
TEST_F(LayersTest, TheNameFieldsOfTheLayerDialogsShowAndTakeText) {
  TypeKeys("Sky\r");
  renamelayer();
  int32_t rename = 0;
  for (int32_t i = 1; i <= maxwindows; ++i)
    if (windows[i].inuse && windows[i].title == "Rename layer") rename = i;
  ASSERT_NE(rename, 0);
  EXPECT_GT(FieldInk(rename, 45, 7, 208, 24), 20) << "the name is shown";
  ServeReturn();
  EXPECT_STREQ(L(1).name, "Sky");

  layer_properties();
  ASSERT_NE(layerpropertystate.window, 0);
  EXPECT_GT(FieldInk(layerpropertystate.window, 75, 16, 300, 33), 20);
  TypeKeys("Cloud\r");
  ClickAt(layerpropertystate.window, 150, 24);
  ServeReturn();
  EXPECT_STREQ(L(1).name, "Cloud");
}

// New layer opens with its name field being edited: one Return ends the
// edit and presses OK, and so does one click on OK, also a quick one whose
// release the pump takes in with its press.
TEST_F(LayersTest, OneReturnOrOneClickOnOkMakesTheNewLayer) {
  TypeKeys("Rain\r");
  newlayer_real(layerraster, true);
  ASSERT_NE(newlayerstate.window, 0);
  EXPECT_GT(FieldInk(newlayerstate.window, 65, 5, 197, 22), 20) << "the name is shown";
  ServeReturn();
  ASSERT_EQ(img().layercount, 2);
  EXPECT_STREQ(L(2).name, "Rain");
  EXPECT_EQ(windows[newlayerstate.window].inuse, 0);

  TypeKeys("Sea");
  QuickClickWhenOpen(&newlayerstate.window, 110, 118);
  newlayer_real(layerraster, true);
  ASSERT_EQ(img().layercount, 3) << "the click that ended the edit pressed OK";
  EXPECT_STREQ(L(3).name, "Sea");
  EXPECT_EQ(windows[newlayerstate.window].inuse, 0);
  EXPECT_FALSE(KeyPending());
}

TEST_F(LayersTest, TheBlendMenuIdsAreTheBlendNumbers) {
  ASSERT_NE(BlendModeMenu, nullptr);
  EXPECT_EQ(BlendModeMenu->count, 31);
  std::string caption;
  MenuItemCaption(BlendModeMenu, 31, caption);
  EXPECT_EQ(caption, "Luminosity");
  MenuItemCaption(BlendModeMenu, 13, caption);
  EXPECT_EQ(caption, "Lighten colors");
  EXPECT_EQ(brushfxcount, 30);
  EXPECT_STREQ(brushfxtable[16].name, "Dodge tool");
  EXPECT_EQ(brushfxtable[16].flags, 0);
}

}  // namespace
}  // namespace tobra
