/*
 * Copies a module's option records into a store the caller holds, and frees that store again. The
 * first save creates the fixed-size block, each record gets its value array when it is first
 * filled, and later saves overwrite both in place. The pointer passed in must therefore be null or
 * come from an earlier save.
 */
#include "system/params.h"

#include <cstring>
#include <string>

#include "platform/core/os_log.h"
#include "platform/core/os_memory.h"

namespace tobra {

namespace {

const char* KindLogName(int32_t kind) {
  switch (kind) {
    case paramkindmeter: return " Meter(";
    case paramkindmenu: return " Menu(";
    case paramkindradio: return " OptionList(";
    case paramkindcheckbox: return " CheckBox(";
    default: return nullptr;
  }
}

}  // namespace

void ParametersSave(const tparameter* list, int32_t count, tparameter*& store,
                    std::string_view id) {
  debuglog("ParametersSave(" + std::to_string(count) + "/" + std::string(id) + ")");
  if (!store) {
    MemAlloc(store, int64_t(paramstorerecords) * int64_t(sizeof(tparameter)));
    // Zero filling leaves every values pointer null, which is how the copy loop below tells that a
    // record still needs its array.
    std::memset(static_cast<void*>(store), 0, paramstorerecords * sizeof(tparameter));
  }
  if (count > paramstorerecords) {
    debuglog(" only the first " + std::to_string(paramstorerecords) + " options are kept");
    count = paramstorerecords;
  }
  // A null list copies nothing, yet the store exists afterwards; records past count keep what an
  // earlier save put there.
  for (int32_t i = 0; i < count && list; ++i) {
    const tparameter& src = list[i];
    int32_t values = src.values ? src.count : 0;
    if (values < 0) values = 0;
    if (const char* name = KindLogName(src.kind)) {
      debuglog(std::string(name) + std::to_string(src.count) + ") \"" +
               std::string(src.caption.text, src.caption.length > 31 ? 31 : src.caption.length) +
               "\"");
    }
    for (int32_t j = 0; j < values; ++j)
      debuglog("  Value[" + std::to_string(j + 1) + "] = " + std::to_string(src.values[j].i));
    if (values > paramstorevalues) {
      debuglog(" only the first " + std::to_string(paramstorevalues) + " values are kept");
      values = paramstorevalues;
    }
    tparameter& dst = store[i];
    std::memset(&dst.caption, 0, sizeof dst.caption);
    dst.caption.length = src.caption.length > 31 ? 31 : src.caption.length;
    std::memcpy(dst.caption.text, src.caption.text, dst.caption.length);
    dst.kind = src.kind;
    dst.count = values;
    if (!dst.values) {
      MemAlloc(dst.values, int64_t(paramstorevalues) * int64_t(sizeof(tvalue)));
      std::memset(static_cast<void*>(dst.values), 0, paramstorevalues * sizeof(tvalue));
    }
    // Only dst.count entries are current: saving 2 values over 5 leaves the old third to fifth in
    // the array.
    if (values > 0) std::memcpy(dst.values, src.values, size_t(values) * sizeof(tvalue));
  }
}

void ParametersFree(tparameter*& store) {
  if (!store) return;
  // All slots are walked because the store does not record how many were filled.
  for (int32_t i = 0; i < paramstorerecords; ++i) MemFree(store[i].values);
  MemFree(store);
}

}  // namespace tobra
