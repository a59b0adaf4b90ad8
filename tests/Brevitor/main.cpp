// The application's tests run with one QApplication on the X server scripts/test starts (on Qt's
// offscreen platform in the sanitizer pass).
#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

// CTest hands each test one of the virtual X servers of scripts/test as the resource
// "displays", in CTEST_RESOURCE_GROUP_0_DISPLAYS as "id:NUMBER,slots:1"; the test, and every
// program it starts, runs on that display. An id that is no number means the shared display.
void useGivenDisplay()
{
    const char* given = std::getenv("CTEST_RESOURCE_GROUP_0_DISPLAYS");
    if (given == nullptr) return;
    std::string_view text(given);
    constexpr std::string_view prefix = "id:";
    if (!text.starts_with(prefix)) return;
    text.remove_prefix(prefix.size());
    text = text.substr(0, text.find(','));
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) return;
    const std::string display = ":" + std::string(text);
    setenv("DISPLAY", display.c_str(), 1);
}

} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--gtest_list_tests") == 0) return RUN_ALL_TESTS();
    qputenv("QT_QPA_PLATFORM", BREVITOR_TEST_PLATFORM);
    useGivenDisplay();
    // The application state of these tests leaves the user's real data alone.
    qputenv("BREVITOR_TEST_HOST", "1");
    QApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
