#include "assets.h"
#include <gtest/gtest.h>
TEST(Assets, Placeholder) { EXPECT_NE(varnel::frontend_assets().find("js_app.html"), nullptr); }
