// Rows and text are reserved ahead while a table is read, so a row or field
// index past the end reads memory no sanitizer reports. The debug build (the
// sanitizer preset among them) stops at such a read instead.
#include <gtest/gtest.h>

#include <functional>

#include "Snapshot.h"

namespace {

TEST(BoundsDeathTest, AWrongRowOrFieldStopsTheDebugBuild) {
#ifdef NDEBUG
#ifdef __SANITIZE_ADDRESS__
    FAIL() << "the sanitizer build compiles the bounds checks out (NDEBUG)";
#else
    GTEST_SKIP() << "bounds checks are compiled out of this build";
#endif
#else
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Snapshot s(2);
    s.reserve(4096, 64);
    s.append({"Ann", "Lee"});
    s.append({"ÅSA", std::nullopt});  // folds unlike ASCII: has a folded copy
    ASSERT_TRUE(s.hasFolded(1));
    const struct {
        const char* name;
        std::function<void()> read;
    } cases[] = {
        {"row past the end", [&] { (void)s.text(2, 0); }},
        {"negative row", [&] { (void)s.isNull(-1, 0); }},
        {"field past the end", [&] { (void)s.text(0, 2); }},
        {"negative field", [&] { (void)s.isNull(0, -1); }},
        {"folded field past the end", [&] { (void)s.folded(1, 2); }},
        {"row without a folded copy", [&] { (void)s.folded(0, 0); }},
        {"segment past the end", [&] { (void)s.raw().cell(s.raw().segmentCount(), 0); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DEATH(c.read(), "Assertion");
    }
#endif
}

}  // namespace
