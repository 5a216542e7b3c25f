/*
 * Checks that an empty JSON object reads as a valid state.
 */
#include "state.h"

#include <gtest/gtest.h>

TEST(State, Smoke) { EXPECT_TRUE(tw::state::read_state("{}")); }
