// The tutorial texts' keys: found whatever the runs of blanks, none for other texts.
#include <gtest/gtest.h>

#include "dvh_tutorial.h"

namespace {

TEST(Tutorial, TextsFindTheirKeysWhateverTheirBlanks) {
  struct Case {
    const char *text;
    const char *key;  // null: not a tutorial text
  } cases[] = {
      {"Welcome to Dravenholt.", "Tutorial::Welcome to Dravenholt."},
      {"  Welcome to\r\nDravenholt.\t", "Tutorial::Welcome to Dravenholt."},
      {"Good.  Try picking up some other items.", "Tutorial::Good. Try picking up some other items."},
      {"Good. Try picking up some other items.", "Tutorial::Good. Try picking up some other items."},
      {"To look around, move your mouse.", "Tutorial::To look around, move <LOOK>."},
      {"To move forward, press and hold 'W'.", "Tutorial::To move forward, press and hold <RUN>."},
      {"Then click the right mouse button.", "Tutorial::Then click <GRAB>."},
      {"You can always press F1 for a hint about what to do next.",
       "Tutorial::You can always press <HINT> for a hint about what to do next."},
      {"welcome to dravenholt.", nullptr},  // letter case matters
      {"Welcome to Dravenholt", nullptr},
      {"", nullptr},
      {"   ", nullptr},
      {nullptr, nullptr},
  };
  for (const Case &c : cases) {
    const char *key = dvh_tutorial_key(c.text);
    if (c.key)
      EXPECT_STREQ(key, c.key) << c.text;
    else
      EXPECT_EQ(key, nullptr) << (c.text ? c.text : "(null)");
  }
}

TEST(Tutorial, RowsInTheirOrder) {
  EXPECT_STREQ(dvh_tutorial_english(0), "Welcome to Dravenholt.");
  EXPECT_STREQ(dvh_tutorial_key_at(0), "Tutorial::Welcome to Dravenholt.");
  EXPECT_EQ(dvh_tutorial_english(29), nullptr);
  EXPECT_EQ(dvh_tutorial_key_at(29), nullptr);
  // Every row that is known has its key formed from its own text.
  for (uint32_t i = 0; i < DVH_TUTORIAL_ROWS; ++i)
    if (const char *english = dvh_tutorial_english(i)) {
      EXPECT_STREQ(dvh_tutorial_key(english), dvh_tutorial_key_at(i)) << i;
    }
}

}  // namespace
