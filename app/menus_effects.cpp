/*
 * Builds the Effects drop-down from the effect table each time it opens and runs the row chosen
 * from it. Effects are grouped and sorted first, then each category's position in that order
 * becomes the hundreds of its row ids, which is how a choice is traced back to its category. Rows
 * and generated captions live in storage shared by successive openings, so a table has to be used
 * up before the next is built. A separate hook answers one loop condition and hands other names
 * on.
 */
#include "app/menus_effects.h"

#include <algorithm>
#include <cctype>
#include <deque>
#include <string_view>

#include "app/menus_table.h"
#include "app/mainloop.h"
#include "platform/core/os_text.h"
#include "plugins/effectdialog.h"
#include "plugins/effecthost.h"
#include "plugins/registry.h"
#include "system/commandtable.h"
#include "toolkit/menubar.h"

namespace tobra {

namespace {

// These limits keep the row ids apart: a full category uses base + 1 to base + 34, counting its
// separator and explorer row, and the top-level ids stay below 100.
constexpr size_t maxcategories = 32, maxcategoryeffects = 32;

// Sizes are compared first, so std::equal cannot run past the end of b. The casts matter because
// tolower is undefined for negative char values.
bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

std::string Lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The rows of one opening and the texts they point to.
std::deque<std::string> texts;
std::vector<tmenurow> rows;

// A deque does not move its elements when it grows at the end, so pointers returned earlier stay
// valid while more captions are added; a vector could break them.
const char* Keep(std::string s) { return texts.emplace_back(std::move(s)).c_str(); }

}  // namespace

tmenutable EffectsMenuTable() {
  texts.clear();
  rows.clear();
  rows.push_back({1, "Repeat effect", skctrl, "F", "Repeat last used effect on this image.",
                  mcimage, "runeffect", 0, nullptr, 0});
  rows.push_back({2, nullptr, sknone, nullptr, nullptr, mcalways, nullptr, 0});
  const std::vector<teffectcategory> categories = GroupEffects();
  int32_t id = 3;
  bool external = false;
  for (size_t k = 1; k <= categories.size(); ++k) {
    const teffectcategory& c = categories[k - 1];
    // A leading underscore marks a category for the External part and is cut from its caption.
    // With "Blur" and "_Extra", the heading goes in between and the second submenu reads "Extra".
    // If the first category is already marked, no heading is added.
    const bool hidden = !c.name.empty() && c.name[0] == '_';
    if (hidden && !external && k > 1 && categories[k - 2].name[0] != '_')
      rows.push_back({id++, "External", sknone, nullptr, nullptr, mcnever, nullptr, 0});
    external = external || hidden;
    // Category 3 gets base 300, so its effects are 301, 302 and so on, each carrying its effect
    // table index as the argument.
    const int32_t base = int32_t(k) * 100;
    rows.push_back({id++, Keep(hidden ? c.name.substr(1) : c.name), sknone, nullptr, nullptr,
                    mcalways, nullptr, base});
    int32_t j = 1;
    for (int32_t e : c.effects)
      rows.push_back({base + j++, Keep(effects[e]->name), sknone, nullptr, nullptr, mcalways,
                      "runeffect", 0, nullptr, e});
    if (!hidden) {
      rows.push_back({base + j++, nullptr, sknone, nullptr, nullptr, mcalways, nullptr, 0});
      std::string caption(TranslateMessage("Explore %s"));
      const size_t at = caption.find("%s");
      // A translation without the placeholder is kept as it stands.
      if (at != std::string::npos) caption.replace(at, 2, Lower(c.name));
      rows.push_back({base + j, Keep(caption), sknone, nullptr, nullptr, mcraster,
                      "tobra_effect_explorer", 0, nullptr, int32_t(k)});
    }
  }
  rows.push_back({id++, nullptr, sknone, nullptr, nullptr, mcalways, nullptr, 0});
  rows.push_back({id, "Effect explorer", skplain, "F6", "Preview effects in categories.", mcraster,
                  "tobra_effect_explorer", 0, nullptr, 1});
  return tmenutable{rows.data(), rows.size(), nullptr, 0};
}

namespace {

bool (*previouscondition)(std::string_view) = nullptr;
// Only this name is answered here; others go to the hook installed earlier, or count as false if
// there was none.
bool EffectsCondition(std::string_view name) {
  if (name == "LastEffectReady") return CommandReady(CommandId("LastEffectReady"), 0);
  return previouscondition != nullptr && previouscondition(name);
}

}  // namespace

std::vector<teffectcategory> GroupEffects() {
  std::vector<teffectcategory> out;
  for (int32_t n = 1; n <= effectcount; ++n) {
    if (!effects[n]) continue;
    teffectcategory* into = nullptr;
    for (teffectcategory& c : out)
      if (SameName(c.name, effects[n]->category)) into = &c;  // the last match
    if (!into) {
      // A further category past the limit is dropped, yet the loop goes on, since later effects
      // may still belong to a category already held.
      if (out.size() >= maxcategories) continue;
      into = &out.emplace_back(teffectcategory{effects[n]->category, {}});
    }
    if (into->effects.size() < maxcategoryeffects) into->effects.push_back(n);
  }
  for (teffectcategory& c : out)
    std::stable_sort(c.effects.begin(), c.effects.end(),
                     [](int32_t a, int32_t b) { return effects[a]->name < effects[b]->name; });
  // Must stay the last step: callers number categories by their place in this sorted list,
  // starting at 1.
  std::stable_sort(out.begin(), out.end(), [](const teffectcategory& a, const teffectcategory& b) {
    return a.name < b.name;
  });
  return out;
}

bool RunEffectsMenuItem(const tmenutable& table, int32_t id) {
  // An effect of category k: its dialog's Explore button opens k.
  if (id >= 100) {
    for (size_t i = 0; i < table.rowcount; ++i)
      if (table.rows[i].id == id && table.rows[i].command != nullptr &&
          std::string_view(table.rows[i].command) == "runeffect") {
        // Integer division recovers the category, so 305 gives 3. It is set before RunMenuItem so
        // that a dialog opened there finds it; separators and explorer rows leave it unchanged.
        effectmenucategory = id / 100;
        explorermode = 0;
      }
  }
  return RunMenuItem(table, id);
}

void menu_efekty() {
  // The same table serves both the display and the choice, so the chosen id is looked up among the
  // rows that were shown.
  const tmenutable table = EffectsMenuTable();
  tmenu* menu = BuildMenuTable(table);
  RunDropDown(6, menu);
  RunEffectsMenuItem(table, menuchoice);
}

void EffectsMenuInit() {
  // Without this test a repeated call would save the hook as its own predecessor, and an unknown
  // name would recurse without end.
  if (loopconditionhook != EffectsCondition) {
    previouscondition = loopconditionhook;
    loopconditionhook = EffectsCondition;
  }
}

}  // namespace tobra
