// The parameter store: a caller-owned copy of a module's option list, kept
// beyond the module call (the last settings of an effect, the web options of
// a format or a slice, the settings recorded with an undo step).
#pragma once
#include <cstdint>
#include <string_view>

#include "plugins/sdk/tobra_sdk.h"

namespace tobra {

// Records per store and values per record (a 5 x 5 matrix has 75).
inline constexpr int32_t paramstorerecords = TOBRA_MAXPARAMS;
inline constexpr int32_t paramstorevalues = TOBRA_MAXVALUES;

// Copies the first count records of list into store (32 records, created
// zero-filled when nil; each record's 75-value array is allocated the first
// time it is filled and reused afterwards). Records beyond 32 and values
// beyond 75 are not kept (and logged). id names the caller in the log.
void ParametersSave(const tparameter* list, int32_t count, tparameter*& store, std::string_view id);
// Frees a store and its value arrays (for owners that end before the run).
void ParametersFree(tparameter*& store);

}  // namespace tobra
