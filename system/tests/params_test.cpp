/*
 * Follows one store pointer through a run of ParametersSave calls: a null pointer is given a
 * store, later calls copy records and values into that same store, and ParametersFree ends it and
 * nulls the pointer.
 */
#include <gtest/gtest.h>

#include <string>

#include "system/params.h"

namespace tobra {
namespace {

TEST(ParametersSave, CreatesOnceReusesAndCuts) {
  tvalue values[3] = {};
  values[0].i = 5, values[1].i = -256, values[2].i = 255;
  tparameter list[2] = {};
  const std::string caption(40, 'n');
  list[0].caption.length = 31;
  // The caption carries its own length: std::string::copy writes 31 characters and no terminator.
  caption.copy(list[0].caption.text, 31);
  list[0].kind = paramkindmeter;
  list[0].count = 3;
  list[0].values = values;
  list[1].kind = paramkindseparator;

  tparameter* store = nullptr;
  ParametersSave(list, 0, store, "empty");  // count 0 still creates the store
  ASSERT_NE(store, nullptr);
  EXPECT_EQ(store[0].values, nullptr);
  tparameter* const first = store;
  ParametersSave(list, 2, store, "test");
  EXPECT_EQ(store, first);
  EXPECT_EQ(store[0].caption.length, 31);
  EXPECT_EQ(store[0].kind, paramkindmeter);
  ASSERT_EQ(store[0].count, 3);
  EXPECT_EQ(store[0].values[1].i, -256);
  EXPECT_NE(store[0].values, values);  // a copy, not the module's list
  tvalue* const kept = store[0].values;
  values[0].i = 9;
  // Only list[0] is passed this time, so record 1 still holds the separator that the call before
  // stored.
  ParametersSave(list, 1, store, "again");
  EXPECT_EQ(store[0].values, kept);  // the value array is reused
  EXPECT_EQ(store[0].values[0].i, 9);
  EXPECT_EQ(store[1].kind, paramkindseparator);

  // Beyond the store's 32 records and 75 values nothing is written.
  tparameter many[40] = {};
  tvalue lots[80] = {};
  lots[74].i = 74, lots[79].i = 79;
  for (tparameter& p : many) p.kind = paramkindcheckbox;
  many[0].count = 80;
  many[0].values = lots;
  ParametersSave(many, 40, store, "many");
  // Of the 80 values offered, 0 to 74 are kept, so the count is cut to 75 and lots[79] finds no
  // place.
  EXPECT_EQ(store[0].count, paramstorevalues);
  EXPECT_EQ(store[0].values[74].i, 74);
  EXPECT_EQ(store[31].kind, paramkindcheckbox);
  ParametersFree(store);
  EXPECT_EQ(store, nullptr);
}

}  // namespace
}  // namespace tobra
