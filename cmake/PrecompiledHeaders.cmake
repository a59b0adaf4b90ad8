# Headers that nearly every file of a target includes, parsed once a target rather than once a
# file. Only the standard library's and the libraries' own headers: our headers change too often.
set(BREVITOR_STANDARD_HEADERS
  <algorithm> <array> <atomic> <chrono> <cmath> <condition_variable> <cstddef> <cstdint> <cstring>
  <deque> <exception> <filesystem> <functional> <limits> <map> <memory> <mutex> <optional> <set>
  <stdexcept> <stop_token> <string> <string_view> <thread> <utility> <vector>)
set(BREVITOR_QT_HEADERS
  <QAbstractButton> <QAccessible> <QAction> <QApplication> <QCoreApplication> <QDialog> <QEvent>
  <QFontMetricsF> <QGuiApplication> <QHBoxLayout> <QLabel> <QLineEdit> <QMenu> <QObject> <QPainter>
  <QPainterPath> <QPointer> <QPropertyAnimation> <QPushButton> <QScrollArea> <QString> <QTimer>
  <QUrl> <QVBoxLayout> <QWidget>)
set(BREVITOR_TEST_HEADERS <gmock/gmock.h> <gtest/gtest.h>)

# brevitor_precompile(target [QT] [TESTS])
function(brevitor_precompile target)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "QT;TESTS" "" "")
  # The fuzz build instruments every file; it stays as plain as it can.
  if(BREVITOR_FUZZ)
    return()
  endif()
  set(headers ${BREVITOR_STANDARD_HEADERS} <nlohmann/json.hpp>)
  if(ARG_QT)
    list(APPEND headers ${BREVITOR_QT_HEADERS})
  endif()
  if(ARG_TESTS)
    list(APPEND headers ${BREVITOR_TEST_HEADERS})
    if(ARG_QT)
      list(APPEND headers <QSignalSpy> <QTest>)
    endif()
  endif()
  target_precompile_headers(${target} PRIVATE ${headers})
  # Through a precompiled header GCC 12 reports its own false bounds and size warnings from
  # inside std::string's copies, which it leaves unsaid in a system header read the usual way.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE -Wno-array-bounds -Wno-stringop-overflow -Wno-stringop-overread)
  endif()
endfunction()
