// The application's tests run with one QApplication on the X server scripts/test starts (on Qt's
// offscreen platform in the sanitizer pass).
#include <QApplication>

#include <gtest/gtest.h>

#include <cstring>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--gtest_list_tests") == 0) return RUN_ALL_TESTS();
    qputenv("QT_QPA_PLATFORM", BREVITOR_TEST_PLATFORM);
    // The application state of these tests leaves the user's real data alone.
    qputenv("BREVITOR_TEST_HOST", "1");
    QApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
